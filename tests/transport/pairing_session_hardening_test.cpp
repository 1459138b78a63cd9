// label: hardening
// The receiver's pairing session against a host that never authenticates:
// one resumption answer only, a bounded backlog while a code is stretched,
// one failure reported and nothing after it, a step that throws, and a
// control connection whose failure quotes the peer's bytes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/codec/byte_fields.h"
#include "core/pairing/pairing_error.h"
#include "platform/executor.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "platform/worker_pool.h"
#include "tests/scoped_log_sink.h"
#include "transport/control_connection.h"
#include "transport/pairing_channel.h"
#include "transport/receiver_pairing_session.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;
using State = PairingSessionState;

// The text a PairingError failure reports, compared with the text of the Failed states.
std::string pairingErrorText(PairingError error) { return Failure<PairingError>(error).what(); }

// A control connection reduced to what the session asks of it; closing
// reports cancelled, as a real connection does.
class HardeningChannel final : public PairingChannel {
 public:
  explicit HardeningChannel(std::shared_ptr<platform::ManualExecutor> queue) : queue_(std::move(queue)) {}

  void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void start() override {}
  void send(ControlMessage message) override {
    // Nothing is recorded once closed, so a session that failed cannot appear to have sent more.
    if (!closed) sent.push_back(std::move(message));
  }
  // The delay is ignored: the frame is recorded and the channel closes at once.
  void sendThenClose(ControlMessage message, double) override {
    send(std::move(message));
    close();
  }
  // No keys are kept. The completion is posted to the queue, so the session sees it only when the
  // queue next runs, never inside its own call.
  void enableEncryption(const platform::SymmetricKey&, const platform::SymmetricKey&, std::uint32_t, std::uint32_t,
                        std::function<void()> completion) override {
    queue_->post([completion = std::move(completion)] {
      if (completion) completion();
    });
  }
  // Only the first close posts onCancelled, so a session that closes twice still sees one
  // cancellation.
  void close() override {
    if (closed) return;
    closed = true;
    queue_->post([this] { handlers_.onCancelled(); });
  }
  void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)>) override {}
  platform::NetworkEndpoint remoteEndpoint() const override { return platform::HostPortEndpoint{"192.168.1.30", 51349}; }

  // Both helpers call the session's handlers straight from the test thread. Any work the session
  // posts waits for the next settle, and every delivered message carries receive time 1.
  void becomeReady() { handlers_.onReady(); }
  void deliver(const ControlMessage& message) { handlers_.onMessage(message, 1); }

  std::vector<ControlMessage> sent;
  bool closed = false;

 private:
  std::shared_ptr<platform::ManualExecutor> queue_;
  Handlers handlers_;
};

// Holds a worker pool's one thread until released, so that a code proof
// posted meanwhile is still being stretched for as long as a test needs.
class WorkerGate {
 public:
  // Fills the pool's thread with a job that waits until the gate opens. Anything posted to the
  // pool after construction queues behind it.
  explicit WorkerGate(platform::WorkerPool& workers) {
    workers.post([shared = shared_] {
      std::unique_lock lock(shared->mutex);
      shared->released.wait(lock, [&] { return shared->open; });
    });
  }
  // Released at the latest when the gate is destroyed, so leaving a test's scope frees the worker.
  ~WorkerGate() { release(); }
  void release() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->open = true;
    }
    shared_->released.notify_all();
  }

 private:
  // Mutex, condition and flag the held job waits on; open only ever turns true.
  struct Shared {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
  };
  // Shared with the held job, which may wake after the gate is gone.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A receiver session over a HardeningChannel, with a scripted host context and a provider that
// knows no host key, so the receiver has no key to prove a resumption with.
struct ReceiverSession {
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>(5'000'000'000);
  // A single worker thread, which WorkerGate can hold to keep a code proof pending.
  platform::WorkerPool workers{1};
  std::shared_ptr<HardeningChannel> channel = std::make_shared<HardeningChannel>(queue);
  PairingContext host{SessionRole::host, DeviceID::random(), "Studio Mac"};
  std::shared_ptr<ReceiverPairingSession> session = ReceiverPairingSession::create(
      channel, queue, workers, DeviceID::random(), "Living Room", DeviceIdentity(), std::nullopt,
      [](const DeviceID&) { return std::optional<Bytes>(); });
  std::vector<State> states;
  std::vector<std::string> terminations;

  ReceiverSession() {
    session->onStateChange = [this](const State& state) { states.push_back(state); };
    session->onTerminated = [this](const std::string& reason) { terminations.push_back(reason); };
  }

  void settle() { queue->runUntilIdle(); }
  // Start, ready, then the host's hello. By then the receiver must have sent its commitment, hello
  // and resumption request. The host derives the handshake from the receiver's hello, the second
  // frame sent.
  void openThroughHellos() {
    session->start();
    settle();
    channel->becomeReady();
    settle();
    channel->deliver(ControlMessage::PairingHello{host.makeHello()});
    settle();
    ASSERT_GE(channel->sent.size(), 3u);
    host.deriveHandshake(std::get<ControlMessage::PairingHello>(channel->sent.at(1).kind)._0);
  }
  // A refusal of resumption without a proof, at protocol version 33. The receiver answers by
  // reporting its code again.
  void declineResumption() {
    channel->deliver(ControlMessage::TrustedResumptionResponse{TrustedResumptionResponse{33, false, std::nullopt}});
    settle();
  }
  std::vector<std::string> failures() const {
    std::vector<std::string> texts;
    for (const State& state : states) {
      if (const auto* failed = std::get_if<State::Failed>(&state.value)) texts.push_back(failed->text);
    }
    return texts;
  }
  // Counts DisplayingCode reports. After the hellos and one declined resumption there are two.
  std::size_t codeReports() const {
    return static_cast<std::size_t>(std::count_if(states.begin(), states.end(), [](const State& state) {
      return std::holds_alternative<State::DisplayingCode>(state.value);
    }));
  }
  // One more than the shown code, wrapping so that 999999 gives 000000; it can never match the
  // shown code. Without a shown code it returns 000000.
  std::string wrongCode() const {
    for (const State& state : states) {
      if (const auto* shown = std::get_if<State::DisplayingCode>(&state.value)) {
        return PairingCode((shown->code.value() + 1) % 1'000'000).digits();
      }
    }
    return "000000";
  }
};

TEST(ReceiverPairingSessionHardening, ASecondResumptionAnswerEndsTheSessionInsteadOfShowingTheCodeAgain) {
  ReceiverSession f;
  f.openThroughHellos();
  f.declineResumption();
  ASSERT_EQ(f.codeReports(), 2u);
  // A second answer to the one request must fail the session rather than show the code a third
  // time.
  f.declineResumption();
  EXPECT_EQ(f.codeReports(), 2u) << "a repeated answer showed the code again, so a host could keep the session";
  EXPECT_EQ(f.failures(), std::vector<std::string>{pairingErrorText(PairingError::unexpectedHandshakeMessage)});
  EXPECT_TRUE(f.channel->closed);
}

TEST(ReceiverPairingSessionHardening, WhileACodeIsStretchedOnlyAFewMessagesWaitAndTheFirstFailureIsTheLastReport) {
  ReceiverSession f;
  f.openThroughHellos();
  f.declineResumption();
  // The count before the proof, to prove below that the late stretch adds no state.
  const std::size_t statesBefore = f.states.size();
  {
    // Until this scope ends, the proof below cannot be stretched, so everything delivered next
    // arrives while it is pending.
    WorkerGate gate(f.workers);
    f.channel->deliver(ControlMessage::PairingPINProof{f.host.makePINProof(f.wrongCode())});
    // A thousand pings during the stretch. The test expects a single unexpected-message failure
    // and a closed channel, not a thousand waiting messages.
    for (std::uint64_t i = 0; i < 1'000; ++i) f.channel->deliver(ControlMessage::Ping{i, 0});
    f.settle();
    EXPECT_EQ(f.failures(), std::vector<std::string>{pairingErrorText(PairingError::unexpectedHandshakeMessage)});
    EXPECT_TRUE(f.channel->closed);
  }
  // The stretch finishes after the session has failed: it answers nothing
  // and reports nothing, and neither do the pings.
  ASSERT_TRUE(f.queue->runUntil([&] { return !f.terminations.empty(); }, 60s));
  // The worker was released at the end of the scope. runUntil ran the queue until a termination
  // was recorded, and this settle drains whatever the finished stretch posted.
  f.settle();
  // Exactly one state, the Failed one, was added after the proof. The stretch finishing later
  // added none.
  EXPECT_EQ(f.states.size(), statesBefore + 1);
  EXPECT_EQ(f.failures().size(), 1u);
  EXPECT_EQ(f.terminations, std::vector<std::string>{std::string(PairingSession::connectionEndedText)});
  // No code response ever left, even once the stretch was done.
  EXPECT_FALSE(std::any_of(f.channel->sent.begin(), f.channel->sent.end(), [](const ControlMessage& message) {
    return std::holds_alternative<ControlMessage::PairingPINResponse>(message.kind);
  }));
}

TEST(ReceiverPairingSessionHardening, MessagesAfterAFailureAreDroppedUnreported) {
  ReceiverSession f;
  f.openThroughHellos();
  // A disconnect before pairing fails the session. The fifty pings that follow must not add a
  // second failure.
  f.channel->deliver(ControlMessage::Disconnect{"not yet"});
  for (int i = 0; i < 50; ++i) f.channel->deliver(ControlMessage::Ping{1, 0});
  f.settle();
  EXPECT_EQ(f.failures().size(), 1u);
}

TEST(ReceiverPairingSessionHardening, AStepThatThrowsEndsTheSessionWithAClearError) {
  ReceiverSession f;
  bool thrown = false;
  // Replaces the recorder with one that throws once, on the first WaitingForPeer, so a step of the
  // session throws mid-flow.
  f.session->onStateChange = [&](const State& state) {
    f.states.push_back(state);
    if (std::holds_alternative<State::WaitingForPeer>(state.value) && !thrown) {
      thrown = true;
      throw std::runtime_error("a future check that throws");
    }
  };
  f.session->start();
  f.settle();
  f.channel->becomeReady();
  // The exception must not leave the queue's run. The session turns it into internalFailureText
  // and closes the channel.
  EXPECT_NO_THROW(f.settle());
  EXPECT_TRUE(thrown);
  EXPECT_EQ(f.failures(), std::vector<std::string>{std::string(PairingSession::internalFailureText)});
  EXPECT_TRUE(f.channel->closed);
  // The peer's hello finds the session ended.
  f.channel->deliver(ControlMessage::PairingHello{f.host.makeHello()});
  f.settle();
  // The hello after the end adds neither a failure nor a termination.
  EXPECT_EQ(f.failures().size(), 1u);
  EXPECT_EQ(f.terminations.size(), 1u);
}

// A raw peer that writes one plain control frame to a real control
// connection, which a receiver pairing session reads before any
// authentication.
TEST(ControlChannelFailureHardening, APeersBytesReachNeitherTheStatusNorTheLogUnescaped) {
  // Captures the log's entries for the test's duration; they are read back below.
  const test::ScopedLogSink<> log;
  // Two I/O threads serve the real sockets. The manual executor runs the listener's, connection's
  // and session's callbacks only when the test runs it.
  platform::IoContextPool pool(2);
  const auto queue = std::make_shared<platform::ManualExecutor>();
  platform::WorkerPool workers(1);

  platform::NetworkParameters parameters;
  parameters.noDelay = true;
  // Loopback on port 0, so the system picks a free port, which port() reports once listening.
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
  std::shared_ptr<platform::TcpConnection> accepted;
  auto listener = platform::TcpListener::create(pool, parameters, 0);
  listener->setNewConnectionHandler([&](std::shared_ptr<platform::TcpConnection> c) { accepted = std::move(c); });
  listener->start(queue);
  ASSERT_TRUE(queue->runUntil([&] { return listener->port().has_value(); }, 20s));
  // A bare socket plays the peer and writes the raw frame itself.
  const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*listener->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(queue->runUntil([&] { return accepted != nullptr; }, 20s));

  auto connection = ControlConnection::accepted(queue, accepted, false, false,
                                                ControlConnectionTimeouts{15, 180, 10, std::nullopt, std::nullopt});
  // The session wraps the accepted connection. It is started before any byte arrives, so the frame
  // below is read as its first message.
  auto session = ReceiverPairingSession::create(makePairingChannel(connection), queue, workers, DeviceID::random(),
                                                "Living Room", DeviceIdentity(), std::nullopt,
                                                [](const DeviceID&) { return std::optional<Bytes>(); });
  std::vector<State> states;
  bool terminated = false;
  session->onStateChange = [&](const State& state) { states.push_back(state); };
  session->onTerminated = [&](const std::string&) { terminated = true; };
  session->start();

  // A role of the peer's choosing, with a line break, a terminal escape and a
  // direction override in it: the decoder's message quotes it.
  const std::string chosen = "PEER-TEXT\\n\\u001b[31m\xE2\x80\xAE" + std::string(10'000, 'Z');
  // A role no decoder accepts, so decoding fails and its message quotes the role. Once the JSON is
  // decoded, its escapes become a real line break and escape byte.
  const std::string payload = "{\"pairingHello\":{\"_0\":{\"protocolVersion\":33,\"role\":\"" + chosen + "\"}}}";
  Bytes frame;
  // A big-endian length counting the flag byte plus the payload. For example, a 100-byte payload
  // gives 101.
  appendBigEndian(frame, static_cast<std::uint32_t>(payload.size() + 1));
  frame.push_back(0);  // plain
  frame.insert(frame.end(), payload.begin(), payload.end());
  // MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE in the test process.
  ASSERT_EQ(::send(peer, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  ASSERT_TRUE(queue->runUntil([&] { return terminated; }, 20s));

  std::vector<std::string> failures;
  for (const State& state : states) {
    if (const auto* failed = std::get_if<State::Failed>(&state.value)) failures.push_back(failed->text);
  }
  // The session's status carries only the fixed decode-failure description, with none of the
  // peer's text.
  EXPECT_EQ(failures, std::vector<std::string>{std::string(describe(ControlConnectionError::protocolDecodeFailed))});

  std::vector<platform::LogEntry> channelFailures;
  for (const platform::LogEntry& entry : log->entries()) {
    if (entry.category == "control-channel") channelFailures.push_back(entry);
  }
  // There must be exactly one control-channel entry. It stays near maximumLoggedDetailBytes
  // despite the 10,000-byte role. It shows the line break, escape and override as escaped code
  // points, and holds no control byte.
  ASSERT_EQ(channelFailures.size(), 1u);
  const std::string& message = channelFailures[0].message;
  EXPECT_LE(message.size(), platform::maximumLoggedDetailBytes + 128);
  EXPECT_NE(message.find("PEER-TEXT\\u{000A}\\u{001B}[31m\\u{202E}ZZ"), std::string::npos) << message;
  for (const char c : message) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20);

  ::close(peer);
  // Releases in this order, then drains what the releases posted, while the queue and the pool
  // still exist.
  session.reset();
  connection.reset();
  listener.reset();
  queue->runUntilIdle();
}

}  // namespace
}  // namespace quorvex
