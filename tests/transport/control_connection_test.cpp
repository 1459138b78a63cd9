// label: control-channel
#include "transport/control_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/codec/byte_fields.h"
#include "core/codec/json_codec.h"
#include "core/devices/relative_pointer_motion_packet.h"
#include "platform/executor.h"
#include "platform/log.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "tests/scoped_log_sink.h"

#include "callback_record_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::ManualExecutor;
using StateKind = ControlConnectionState::Kind;

// Bounded waits for loopback events; a healthy run takes milliseconds.
constexpr auto wallLimit = std::chrono::seconds(20);
// One second in nanoseconds, the unit of ManualExecutor's virtual clock; 180 * second, for
// example, is the 180-s handshake limit.
constexpr std::uint64_t second = 1'000'000'000;

constexpr ConnectionPolicy automaticPolicy = ConnectionPolicy::automatic;

// Builds a 32-byte key with every byte set to `value`, so different fill values give different
// keys for the two directions.
platform::SymmetricKey keyFilledWith(std::uint8_t value) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(value);
  return platform::SymmetricKey(bytes);
}

// The connection under test sends with A and receives with B; its peer the reverse.
const platform::SymmetricKey keyA = keyFilledWith(0xA1);
const platform::SymmetricKey keyB = keyFilledWith(0xB2);
// Each prefix travels with the key of the same letter: the connection seals with keyA and prefixA
// and opens with keyB and prefixB.
constexpr std::uint32_t prefixA = 0x0A0A0A0A;
constexpr std::uint32_t prefixB = 0x0B0B0B0B;

// Builders for the messages the tests send, so that expected and received messages can be compared
// by value.
ControlMessage disconnect(std::string reason) { return ControlMessage{ControlMessage::Disconnect{std::move(reason)}}; }
ControlMessage ping(std::uint64_t sequence, std::uint64_t sent) {
  return ControlMessage{ControlMessage::Ping{sequence, sent}};
}
ControlMessage pong(std::uint64_t sequence, std::uint64_t sent) {
  return ControlMessage{ControlMessage::Pong{sequence, sent}};
}
// An input message carrying a relative pointer move; the tests use it for the binary motion form,
// which must travel in a sealed frame.
ControlMessage relativeMove() {
  return ControlMessage{ControlMessage::Input{RemoteInputEnvelope{
      *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"), 9,
      DeviceID{*Uuid::parse("11111111-2222-4333-8444-555555555555")}, RemoteInputEvent::RelativePointerMove{3.5, -2},
      42}}};
}

// Defaults are a 180-s handshake, a 10-s frame-read limit, no heartbeat and no established idle
// limit. The first field, fixed at 15 s, is the limit the outgoing test reaches by advancing 15 s,
// which ends the connection with connectionTimedOut.
ControlConnectionTimeouts timeouts(double handshake = 180, double frameReadIdle = 10,
                                   std::optional<double> heartbeatInterval = std::nullopt,
                                   std::optional<double> establishedReadIdle = std::nullopt) {
  return ControlConnectionTimeouts{15, handshake, frameReadIdle, heartbeatInterval, establishedReadIdle};
}

// Port 0 lets the system choose a free loopback port, read back through port() once the listener
// is ready.
platform::NetworkParameters loopbackListenerParameters() {
  platform::NetworkParameters parameters;
  parameters.noDelay = true;
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
  return parameters;
}

// Everything one connection told its owner, in order.
class Recorder : test_support::CallbackRecord {
 public:
  // Replaces all four callbacks of the connection. Each runs on the connection's queue and appends
  // under the record's lock; the lambdas capture `this`, so the Recorder must outlive every
  // callback the connection can still make.
  void attach(ControlConnection& connection) {
    connection.onStateChange = [this](const ControlConnectionState& state) {
      add([&] {
        states_.push_back(state);
        // State, message and error entries share log_, so a test can check their relative order,
        // such as an error just before cancelled.
        log_.push_back(std::string("state:").append(caseName(state.kind)));
      });
    };
    connection.onMessage = [this](const ControlMessage& message) {
      add([&] {
        messages_.push_back(message);
        log_.push_back(std::string("message:").append(message.kindName()));
      });
    };
    connection.onError = [this](const ControlChannelFailure& failure) {
      add([&] {
        errors_.push_back(failure);
        log_.push_back("error");
      });
    };
    // Round trips are kept apart and never enter log_, so heartbeats cannot disturb the order
    // checks.
    connection.onRoundTripMeasurement = [this](double milliseconds) {
      add([&] { roundTrips_.push_back(milliseconds); });
    };
  }

  // `condition` runs with the record's mutex held, so it may only use the *Unlocked readers:
  // calling saw() there would lock the same non-recursive mutex again.
  bool waitFor(const std::function<bool()>& condition) { return waitUntil(wallLimit, condition); }

  // Readers for predicates evaluated under waitFor's lock or on the test thread.
  bool saw(StateKind kind) const {
    // Locks by itself, for callers outside waitFor, such as runUntil predicates on the manual
    // executor.
    return locked([&] { return sawUnlocked(kind); });
  }
  bool sawUnlocked(StateKind kind) const {
    for (const auto& state : states_) {
      if (state.kind == kind) return true;
    }
    return false;
  }
  // Adds each comparison's bool as 0 or 1.
  std::size_t count(StateKind kind) const {
    return locked([&] {
      std::size_t n = 0;
      for (const auto& state : states_) n += state.kind == kind;
      return n;
    });
  }
  // Returns a copy, so the caller can inspect it while callbacks keep appending on other threads.
  std::vector<ControlMessage> messages() const {
    return locked([&] { return messages_; });
  }
  std::size_t messageCountUnlocked() const { return messages_.size(); }
  std::vector<ControlChannelFailure> errors() const {
    return locked([&] { return errors_; });
  }
  std::vector<double> roundTrips() const {
    return locked([&] { return roundTrips_; });
  }
  std::size_t roundTripCountUnlocked() const { return roundTrips_.size(); }
  std::vector<std::string> log() const {
    return locked([&] { return log_; });
  }

 private:
  // Every vector keeps arrival order.
  std::vector<ControlConnectionState> states_;
  std::vector<ControlMessage> messages_;
  std::vector<ControlChannelFailure> errors_;
  std::vector<double> roundTrips_;
  std::vector<std::string> log_;
};

// ---------------------------------------------------------------------------
// Two connections over loopback, each on its own serial queue.

TEST(ControlConnectionLoopback, PlainThenSealedExchangeWithHeartbeat) {
  // Two I/O threads; the listener and each connection get their own serial queue, so callbacks
  // arrive on threads other than the test's, which is why Recorder locks.
  platform::IoContextPool pool(2);
  const auto listenerQueue = std::make_shared<platform::SerialQueue>("test.listener", pool);
  // Held by shared_ptr so that the handlers, stored inside the listener, own the promises rather
  // than pointing into this frame.
  const auto acceptedConnection = std::make_shared<std::promise<std::shared_ptr<platform::TcpConnection>>>();
  const auto listening = std::make_shared<std::promise<void>>();
  auto listener = platform::TcpListener::create(pool, loopbackListenerParameters(), 0);
  listener->setStateHandler([listening](const platform::ListenerState& state) {
    if (state.kind == platform::ListenerState::Kind::ready) listening->set_value();
  });
  listener->setNewConnectionHandler(
      [acceptedConnection](std::shared_ptr<platform::TcpConnection> c) { acceptedConnection->set_value(c); });
  listener->start(listenerQueue);
  // The port is read only after the ready state, since port() is the chosen port and may be empty
  // before that.
  ASSERT_EQ(listening->get_future().wait_for(wallLimit), std::future_status::ready);
  const std::optional<std::uint16_t> port = listener->port();
  ASSERT_TRUE(port);

  // A 20-ms ping interval produces several round trips within milliseconds of real time; the
  // established idle limit is 30 s.
  const ControlConnectionTimeouts heartbeat = timeouts(180, 10, 0.02, 30);
  Recorder hostEvents;
  Recorder receiverEvents;
  auto host = ControlConnection::outgoing(ControlConnection::makeQueue(pool, "HOST"), pool, {"127.0.0.1", *port},
                                          automaticPolicy, std::nullopt, true, heartbeat);
  hostEvents.attach(*host);
  // The host is started before waiting for the accept, because its own connect is what the
  // listener accepts.
  host->start();

  auto accepted = acceptedConnection->get_future();
  ASSERT_EQ(accepted.wait_for(wallLimit), std::future_status::ready);
  // The first false says the accepted network connection is not yet started, so the control
  // connection starts it itself.
  auto receiver = ControlConnection::accepted(ControlConnection::makeQueue(pool, "RECEIVER"), accepted.get(), false,
                                              false, heartbeat);
  receiverEvents.attach(*receiver);
  receiver->start();
  // Neither side sends until both have reported ready.
  ASSERT_TRUE(hostEvents.waitFor([&] { return hostEvents.sawUnlocked(StateKind::ready); }));
  ASSERT_TRUE(receiverEvents.waitFor([&] { return receiverEvents.sawUnlocked(StateKind::ready); }));
  EXPECT_TRUE(host->linkKind().has_value());

  // Plain: a ping is an ordinary message before encryption, and unanswered.
  host->send(ping(5, 6));
  host->send(disconnect("plain from host"));
  receiver->send(disconnect("plain from receiver"));
  // Counts are cumulative: the receiver expects ping plus disconnect, the host one disconnect.
  ASSERT_TRUE(receiverEvents.waitFor([&] { return receiverEvents.messageCountUnlocked() == 2; }));
  ASSERT_TRUE(hostEvents.waitFor([&] { return hostEvents.messageCountUnlocked() == 1; }));
  EXPECT_EQ(receiverEvents.messages(), (std::vector<ControlMessage>{ping(5, 6), disconnect("plain from host")}));

  // Set from the completion callbacks, on the connections' own queues, and awaited here with the
  // wall limit.
  std::promise<void> hostSwitched;
  std::promise<void> receiverSwitched;
  // The host seals with A and opens with B; the receiver mirrors it, so each side's send key is
  // the other's receive key.
  host->enableEncryption(keyA, keyB, prefixA, prefixB, [&] { hostSwitched.set_value(); });
  receiver->enableEncryption(keyB, keyA, prefixB, prefixA, [&] { receiverSwitched.set_value(); });
  ASSERT_EQ(hostSwitched.get_future().wait_for(wallLimit), std::future_status::ready);
  ASSERT_EQ(receiverSwitched.get_future().wait_for(wallLimit), std::future_status::ready);

  // Sealed, including the binary motion form.
  host->send(disconnect("sealed from host"));
  host->send(relativeMove());
  receiver->send(disconnect("sealed from receiver"));
  // Two plain plus two sealed messages make four at the receiver; one plus one make two at the
  // host.
  ASSERT_TRUE(receiverEvents.waitFor([&] { return receiverEvents.messageCountUnlocked() == 4; }));
  ASSERT_TRUE(hostEvents.waitFor([&] { return hostEvents.messageCountUnlocked() == 2; }));
  EXPECT_EQ(receiverEvents.messages()[2], disconnect("sealed from host"));
  EXPECT_EQ(receiverEvents.messages()[3], relativeMove());
  EXPECT_EQ(hostEvents.messages()[1], disconnect("sealed from receiver"));

  // Pings flow both ways and are answered by the connections themselves.
  ASSERT_TRUE(hostEvents.waitFor([&] { return hostEvents.roundTripCountUnlocked() >= 3; }));
  ASSERT_TRUE(receiverEvents.waitFor([&] { return receiverEvents.roundTripCountUnlocked() >= 3; }));
  for (double milliseconds : hostEvents.roundTrips()) {
    EXPECT_GE(milliseconds, 0);
    // 60,000 ms is also the largest round trip that is reported at all, as
    // RoundTripsAboveOneMinuteAreNotReported shows.
    EXPECT_LT(milliseconds, 60'000);
  }
  // Still the two disconnects: after encryption pings and pongs are consumed by the connection
  // itself.
  EXPECT_EQ(hostEvents.messages().size(), 2u) << "no ping or pong reaches the owner once encrypted";
  EXPECT_TRUE(hostEvents.errors().empty());
  EXPECT_TRUE(receiverEvents.errors().empty());

  // A local close ends quietly here and as the end of the stream there.
  host->close();
  ASSERT_TRUE(hostEvents.waitFor([&] { return hostEvents.sawUnlocked(StateKind::cancelled); }));
  ASSERT_TRUE(receiverEvents.waitFor([&] { return receiverEvents.sawUnlocked(StateKind::cancelled); }));
  EXPECT_TRUE(hostEvents.errors().empty());
  // The receiver sees the host's close as end of stream: one connectionClosed error, logged just
  // before its cancelled state.
  ASSERT_EQ(receiverEvents.errors().size(), 1u);
  EXPECT_TRUE(receiverEvents.errors()[0].is(ControlConnectionError::connectionClosed));
  const auto log = receiverEvents.log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"error", "state:cancelled"}));
}

// ---------------------------------------------------------------------------
// One connection on a manual executor, facing a raw socket that writes and
// reads bytes as the test dictates. Timers run in virtual time.

class RawPeerHarness {
 public:
  // `alreadyStarted`: the test starts the accepted network connection itself,
  // on the connection's queue, before handing it over.
  RawPeerHarness(platform::IoContextPool& pool, ControlConnectionTimeouts connectionTimeouts,
                 bool alreadyStarted = false)
      : queue_(std::make_shared<ManualExecutor>()) {
    // Filled by the accept handler, which runs only while queue_ is being run below.
    std::shared_ptr<platform::TcpConnection> accepted;
    // The listener shares the manual executor with the connection, so nothing it does happens
    // until the test runs queue_.
    listener_ = platform::TcpListener::create(pool, loopbackListenerParameters(), 0);
    listener_->setNewConnectionHandler([&accepted](std::shared_ptr<platform::TcpConnection> c) { accepted = c; });
    listener_->start(queue_);
    queue_->runUntil([&] { return listener_->port().has_value(); }, wallLimit);

    // A plain blocking socket plays the peer; TCP_NODELAY sends small writes at once, which the
    // tests that split a frame into parts rely on.
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*listener_->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Runs queue_ until the listener has handed over the accepted connection.
    EXPECT_TRUE(queue_->runUntil([&] { return accepted != nullptr; }, wallLimit));

    // Starts the network connection here and waits for its ready state, so the control connection
    // receives one that is already running and must not start it again.
    if (alreadyStarted) {
      bool ready = false;
      accepted->setStateHandler([&ready](const platform::ConnectionState& state) {
        ready = state.kind == platform::ConnectionState::Kind::ready;
      });
      accepted->start(queue_);
      EXPECT_TRUE(queue_->runUntil([&] { return ready; }, wallLimit));
    }
    // The connection runs on the same manual queue, so all its timers follow virtual time and move
    // only with advanceBy.
    connection = ControlConnection::accepted(queue_, accepted, alreadyStarted, false, connectionTimeouts);
    events.attach(*connection);
    connection->start();
    // EXPECT rather than ASSERT: a constructor cannot return early through ASSERT, so a failed
    // setup is reported and the test goes on.
    EXPECT_TRUE(runUntil([&] { return events.saw(StateKind::ready); }));
  }

  // Closes and drains the queue while the connection is still held, so posted work finds it alive;
  // the listener goes before the socket.
  ~RawPeerHarness() {
    if (connection) {
      connection->close();
      queue_->runUntilIdle();
      connection.reset();
    }
    listener_.reset();
    ::close(socket_);
  }

  ManualExecutor& queue() { return *queue_; }
  // Runs queued tasks until `done` holds or the wall limit passes; virtual time stays still unless
  // a test calls advanceBy.
  bool runUntil(const std::function<bool()>& done) { return queue_->runUntil(done, wallLimit); }
  // Cancelled is the last state recorded, after any error.
  bool runUntilEnded() { return runUntil([&] { return events.saw(StateKind::cancelled); }); }
  // Only the graceful-close deadline and the close after the drained notice
  // are left, the close first. Counting alone would also hold while a posted
  // send or completion still waits its turn, and moving time then would leave
  // the close behind.
  bool closeIsDueIn(std::uint64_t delay) const {
    // With delay second / 10, true only when exactly two tasks are pending and the earliest is due
    // 100 ms from the current virtual time.
    return queue_->pendingCount() == 2 && queue_->nextDueNanoseconds() == queue_->nowNanoseconds() + delay;
  }

  // Turns encryption on at both ends, the connection's side first.
  void encryptBothSides() {
    // The connection switches first; the peer's ciphers are made only after its completion ran, so
    // nothing sealed reaches it early.
    bool switched = false;
    connection->enableEncryption(keyA, keyB, prefixA, prefixB, [&] { switched = true; });
    EXPECT_TRUE(runUntil([&] { return switched; }));
    encryptPeer();
  }
  // The peer seals with keyB and prefixB, which the connection opens, and opens with keyA and
  // prefixA, which the connection seals.
  void encryptPeer() {
    peerSend.emplace(keyB, prefixB);
    peerReceive.emplace(keyA, prefixA);
  }

  // The whole buffer must go in one send call; MSG_NOSIGNAL turns a write to a closed socket into
  // an error result instead of SIGPIPE. A failed ASSERT returns only from write.
  void write(ByteView bytes) {
    ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Builds a sealed frame once peerSend is engaged. Each sealed build uses up one of peerSend's
  // sequence numbers even if the frame is never written; the sequence gap case relies on that.
  Bytes frameOf(const ControlMessage& message) { return makeFrame(message, peerSend.has_value(), codec, peerSend); }
  void sendMessage(const ControlMessage& message) { write(frameOf(message)); }
  // Half-closes: the connection sees end of stream while the peer can still read what it sends.
  void endStream() { ::shutdown(socket_, SHUT_WR); }

  // Exactly `count` bytes, running the connection's queue meanwhile; none
  // when the stream ends first.
  std::optional<Bytes> read(std::size_t count) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + wallLimit;
    while (out.size() < count) {
      std::uint8_t buffer[4096];
      // Asks only for the bytes still missing, so one call never takes bytes of the next frame;
      // MSG_DONTWAIT keeps the loop from blocking.
      const ssize_t n = ::recv(socket_, buffer, std::min(sizeof buffer, count - out.size()), MSG_DONTWAIT);
      if (n > 0) {
        out.insert(out.end(), buffer, buffer + n);
      } else if (n == 0) {
        return std::nullopt;
      } else if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the peer received nothing";
        return std::nullopt;
      } else {
        queue_->runUntil([&] { return isReadable(); }, std::chrono::milliseconds(20));
      }
    }
    return out;
  }
  // A frame is a 4-byte big-endian length and then that many bytes; a length field of 00 00 00 03,
  // for example, reads three more bytes. The returned frame includes its length field.
  std::optional<Bytes> readFrame() {
    const auto length = read(4);
    if (!length) return std::nullopt;
    auto body = read(readBigEndianUInt32(*length, 0));
    if (!body) return std::nullopt;
    Bytes frame = *length;
    frame.insert(frame.end(), body->begin(), body->end());
    return frame;
  }
  std::optional<ControlMessage> readMessage() {
    const auto frame = readFrame();
    if (!frame) return std::nullopt;
    // The body after the length field is treated as sealed exactly when peerReceive is engaged.
    return decodeFrameBody(ByteView(*frame).subspan(4), peerReceive.has_value(), peerReceive, codec);
  }
  // True when a further read finds end of stream; a timeout also gives true, but with a failure
  // added by read.
  bool readsEndOfStream() { return !read(1).has_value(); }

  // Public, so tests can reach the connection, its events and the peer's codec and ciphers
  // directly.
  std::shared_ptr<ControlConnection> connection;
  Recorder events;
  ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> peerSend;
  std::optional<OrderedSessionCipher> peerReceive;

 private:
  // A zero timeout makes poll only report whether bytes are waiting.
  bool isReadable() const {
    pollfd descriptor{socket_, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) > 0;
  }

  std::shared_ptr<ManualExecutor> queue_;
  std::shared_ptr<platform::TcpListener> listener_;
  int socket_ = -1;
};

// One pool of two I/O threads per test, shared by every harness the test creates.
class ControlConnectionPeer : public ::testing::Test {
 protected:
  platform::IoContextPool pool{2};
};

// The connection ended with `check`'s error, reported once, then `cancelled`.
void expectEndedWith(RawPeerHarness& h, const std::function<bool(const ControlChannelFailure&)>& check,
                     const std::string& name) {
  // ASSERT here returns only from this helper, so the test goes on after a failure; `name` tags
  // each report with its case.
  ASSERT_TRUE(h.runUntilEnded()) << name;
  const auto errors = h.events.errors();
  ASSERT_EQ(errors.size(), 1u) << name;
  EXPECT_TRUE(check(errors[0])) << name << ": " << errors[0].description();
  const auto log = h.events.log();
  ASSERT_GE(log.size(), 2u);
  // The error must be reported exactly once and be followed directly by cancelled.
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"error", "state:cancelled"}))
      << name;
}

// Works for any error enum that failure.is accepts, both ControlConnectionError and
// SessionCryptoError.
template <class Error>
std::function<bool(const ControlChannelFailure&)> is(Error error) {
  return [error](const ControlChannelFailure& failure) { return failure.is(error); };
}
// Accepts any JSON error, whatever its kind.
std::function<bool(const ControlChannelFailure&)> isJsonError() {
  return [](const ControlChannelFailure& failure) { return failure.as<json::JsonError>().has_value(); };
}

// Encodes a frame's length field; 16,385 becomes 00 00 40 01.
Bytes lengthField(std::uint32_t length) {
  Bytes field;
  appendBigEndian(field, length);
  return field;
}

TEST_F(ControlConnectionPeer, BadInputFailsWithTheExactErrorThenCancels) {
  struct Case {
    std::string name;
    bool encrypted;
    ControlConnectionTimeouts timeouts;
    // Writes the bad input; may send good frames first.
    std::function<void(RawPeerHarness&)> act;
    std::function<bool(const ControlChannelFailure&)> expected;
  };
  // Frame byte 4 is a flag: 0 plain, 1 sealed, and 2 is rejected. A zero length, 16,385 before
  // encryption and 1,048,577 after it are all rejected as frame lengths.
  const std::vector<Case> cases = {
      {"length 0", false, timeouts(), [](RawPeerHarness& h) { h.write(lengthField(0)); },
       is(ControlConnectionError::invalidFrameLength)},
      {"16,385 before encryption", false, timeouts(), [](RawPeerHarness& h) { h.write(lengthField(16'385)); },
       is(ControlConnectionError::invalidFrameLength)},
      {"1,048,577 after encryption", true, timeouts(), [](RawPeerHarness& h) { h.write(lengthField(1'048'577)); },
       is(ControlConnectionError::invalidFrameLength)},
      {"plain ping after encryption", true, timeouts(),
       [](RawPeerHarness& h) {
         // An empty cipher makes makeFrame build a plain frame although the peer's ciphers are
         // set.
         std::optional<OrderedSessionCipher> none;
         h.write(makeFrame(ping(0, 1), false, h.codec, none));
       },
       is(ControlConnectionError::invalidEncryptionState)},
      {"sealed frame before encryption, no handshake under way", false, timeouts(0),
       [](RawPeerHarness& h) {
         // The peer seals while the connection has not switched. Handshake limit 0 disables that
         // timer, and here the sealed frame fails at once instead of being held as in
         // SealedFrameDuringTheHandshakeWaitsForTheSwitch.
         h.encryptPeer();
         h.sendMessage(disconnect("too early"));
       },
       is(ControlConnectionError::invalidEncryptionState)},
      {"flag 2", false, timeouts(), [](RawPeerHarness& h) { h.write(Bytes{0, 0, 0, 3, 2, '{', '}'}); },
       is(ControlConnectionError::invalidEncryptionState)},
      {"flag 2 once encrypted", true, timeouts(), [](RawPeerHarness& h) { h.write(Bytes{0, 0, 0, 3, 2, '{', '}'}); },
       is(ControlConnectionError::invalidEncryptionState)},
      {"replayed sealed frame", true, timeouts(),
       [](RawPeerHarness& h) {
         // The second copy carries a sequence number already used.
         const Bytes frame = h.frameOf(disconnect("once"));
         h.write(frame);
         h.write(frame);
       },
       is(SessionCryptoError::replayedSequence)},
      {"sequence gap", true, timeouts(),
       [](RawPeerHarness& h) {
         // Built and dropped, so the frame written next skips one sequence number.
         h.frameOf(disconnect("lost"));
         h.sendMessage(disconnect("after the lost one"));
       },
       is(SessionCryptoError::sequenceGap)},
      {"tampered ciphertext", true, timeouts(),
       [](RawPeerHarness& h) {
         Bytes frame = h.frameOf(disconnect("tampered"));
         // Offset 20 lies beyond the 13 header bytes of a sealed frame (length 4, flag 1, sequence
         // 8), so one bit of the sealed body changes.
         frame[20] ^= 0x40;
         h.write(frame);
       },
       is(SessionCryptoError::authenticationFailed)},
      {"motion packet in a plain frame", false, timeouts(),
       [](RawPeerHarness& h) {
         // The motion packet's binary form is sent under flag 0; the length counts the flag byte,
         // so it is the packet size plus one.
         const ControlMessage move = relativeMove();
         const auto& envelope = std::get<ControlMessage::Input>(move.kind)._0;
         const auto packet = RemoteInputMotionPacket::fromEnvelope(envelope).serialized();
         Bytes frame = lengthField(static_cast<std::uint32_t>(packet.size() + 1));
         frame.push_back(0);
         frame.insert(frame.end(), packet.begin(), packet.end());
         h.write(frame);
       },
       is(ControlConnectionError::invalidEncryptionState)},
      {"empty JSON object", false, timeouts(), [](RawPeerHarness& h) { h.write(Bytes{0, 0, 0, 3, 0, 0x7B, 0x7D}); },
       isJsonError()},
      {"end of stream between frames", false, timeouts(),
       [](RawPeerHarness& h) {
         h.sendMessage(disconnect("last words"));
         h.endStream();
       },
       is(ControlConnectionError::connectionClosed)},
      {"end of stream inside a length field", true, timeouts(),
       [](RawPeerHarness& h) {
         // Two of the four length bytes, then end of stream.
         h.write(Bytes{0, 0});
         h.endStream();
       },
       is(ControlConnectionError::connectionClosed)},
  };
  // Each case gets a fresh harness with its own socket and connection; encrypted cases switch both
  // sides before acting.
  for (const Case& c : cases) {
    RawPeerHarness h(pool, c.timeouts);
    if (c.encrypted) h.encryptBothSides();
    c.act(h);
    expectEndedWith(h, c.expected, c.name);
  }
}

// A frame that arrived before end of stream is delivered before the connectionClosed error.
TEST_F(ControlConnectionPeer, EndOfStreamComesAfterTheFramesBeforeIt) {
  RawPeerHarness h(pool, timeouts());
  h.sendMessage(disconnect("last words"));
  h.endStream();
  expectEndedWith(h, is(ControlConnectionError::connectionClosed), "end of stream");
  EXPECT_EQ(h.events.log().front(), "state:ready");
  EXPECT_EQ(h.events.messages(), std::vector<ControlMessage>{disconnect("last words")});
}

// A sealed frame carries flag 1 at byte 4 and a big-endian 64-bit sequence at bytes 5 to 12,
// starting at 0 in each direction independently.
TEST_F(ControlConnectionPeer, EachSidesFirstSealedFrameHasSequenceZero) {
  RawPeerHarness h(pool, timeouts());
  h.encryptBothSides();
  h.connection->send(disconnect("first sealed"));
  const auto frame = h.readFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)[4], 1);
  EXPECT_EQ(readBigEndianUInt64(*frame, 5), 0u);

  // The peer's first sealed frame, with its own sequence 0, is accepted.
  h.sendMessage(disconnect("peer's first sealed"));
  ASSERT_TRUE(h.runUntil([&] { return !h.events.messages().empty(); }));
  EXPECT_EQ(h.events.messages()[0], disconnect("peer's first sealed"));
}

// Three sends queued before the switch still go out plain; only the send after enableEncryption is
// sealed.
TEST_F(ControlConnectionPeer, MessagesQueuedBeforeTheSwitchLeavePlain) {
  RawPeerHarness h(pool, timeouts());
  h.connection->send(disconnect("one"));
  h.connection->send(disconnect("two"));
  h.connection->send(disconnect("three"));
  h.connection->enableEncryption(keyA, keyB, prefixA, prefixB);
  h.connection->send(disconnect("sealed"));
  for (const char* text : {"one", "two", "three"}) {
    EXPECT_EQ(h.readMessage(), disconnect(text));
  }
  // The peer switches its ciphers only after reading the three plain frames, as the connection did
  // on sending.
  h.encryptPeer();
  EXPECT_EQ(h.readMessage(), disconnect("sealed"));
}

// ---------------------------------------------------------------------------
// The peer's first sealed frame may overtake the local switch during the
// handshake: it waits for the switch instead of failing the connection.

TEST_F(ControlConnectionPeer, SealedFrameDuringTheHandshakeWaitsForTheSwitch) {
  // The peer seals before the connection has switched, during the 180-s handshake.
  RawPeerHarness h(pool, timeouts());
  h.encryptPeer();
  const Bytes notice = h.frameOf(disconnect("key changed"));
  // In two parts, so that the test knows when the whole frame has been read:
  // the frame-read timer is armed inside the frame and cancelled at its end.
  h.write(ByteView(notice).first(6));
  // Six bytes are the length field, the flag and one sequence byte; the frame-read timer now runs
  // beside the handshake timer.
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 2; }));  // handshake and frame read
  h.write(ByteView(notice).subspan(6));
  // The frame is complete: its read timer is cancelled and the frame is held, with no message and
  // no error.
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 1; }));  // handshake alone
  EXPECT_TRUE(h.events.messages().empty());
  EXPECT_TRUE(h.events.errors().empty());

  // The switch releases the held frame.
  h.connection->enableEncryption(keyA, keyB, prefixA, prefixB);
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  EXPECT_EQ(h.events.messages()[0], disconnect("key changed"));

  // Reading has resumed, in sequence.
  h.sendMessage(disconnect("second"));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 2; }));
  EXPECT_TRUE(h.events.errors().empty());
}

// Frames that arrive together are read together: what follows a held frame
// waits with it, and everything comes out in order after the switch.
TEST_F(ControlConnectionPeer, FramesReadTogetherWithAHeldOneKeepTheirOrder) {
  RawPeerHarness h(pool, timeouts());
  // Built before encryptPeer, so this frame is plain; the three built after it are sealed.
  const Bytes plain = h.frameOf(disconnect("plain"));
  h.encryptPeer();
  Bytes together = plain;
  for (const char* text : {"first sealed", "second sealed", "third sealed"}) {
    const Bytes frame = h.frameOf(disconnect(text));
    together.insert(together.end(), frame.begin(), frame.end());
  }
  // All four frames go in one write and are therefore read together.
  h.write(together);
  // Only the plain frame comes out; the first sealed one is held and the two behind it wait as
  // well.
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  EXPECT_EQ(h.events.messages()[0], disconnect("plain"));

  h.connection->enableEncryption(keyA, keyB, prefixA, prefixB);
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 4; }));
  EXPECT_EQ(h.events.messages(), (std::vector<ControlMessage>{disconnect("plain"), disconnect("first sealed"),
                                                              disconnect("second sealed"), disconnect("third sealed")}));
  h.sendMessage(disconnect("later"));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 5; }));
  EXPECT_TRUE(h.events.errors().empty());
}

// Holding a frame does not stop the handshake timer: at 180 s it fires, and the held frame is
// never delivered.
TEST_F(ControlConnectionPeer, HeldSealedFrameEndsWithTheHandshakeLimit) {
  RawPeerHarness h(pool, timeouts(180));
  h.encryptPeer();
  const Bytes notice = h.frameOf(disconnect("key changed"));
  h.write(ByteView(notice).first(6));
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 2; }));
  h.write(ByteView(notice).subspan(6));
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 1; }));
  h.queue().advanceBy(180 * second);
  expectEndedWith(h, is(ControlConnectionError::handshakeTimedOut), "held until the handshake limit");
  EXPECT_TRUE(h.events.messages().empty());
}

// Flipping the last byte still leaves a frame the connection holds, since it cannot open it yet;
// it fails authentication when the switch opens it.
TEST_F(ControlConnectionPeer, AHeldFrameThatDoesNotOpenFailsAtTheSwitch) {
  RawPeerHarness h(pool, timeouts());
  h.encryptPeer();
  Bytes notice = h.frameOf(disconnect("forged"));
  notice.back() ^= 0x01;
  h.write(ByteView(notice).first(6));
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 2; }));
  h.write(ByteView(notice).subspan(6));
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 1; }));
  h.connection->enableEncryption(keyA, keyB, prefixA, prefixB);
  expectEndedWith(h, is(SessionCryptoError::authenticationFailed), "forged held frame");
}

// ---------------------------------------------------------------------------
// Timers, in virtual time.

TEST_F(ControlConnectionPeer, TwoLengthBytesThenSilenceTimesOutTheRead) {
  // Two length bytes arm the 10-s frame-read timer: at 10 s minus 1 ns nothing has happened, at
  // exactly 10 s the read times out.
  RawPeerHarness h(pool, timeouts(180, 10));
  h.write(Bytes{0, 0});
  ASSERT_TRUE(h.runUntil([&] { return h.queue().pendingCount() == 2; }));  // handshake and frame read
  h.queue().advanceBy(10 * second - 1);
  EXPECT_TRUE(h.events.errors().empty());
  h.queue().advanceBy(1);
  expectEndedWith(h, is(ControlConnectionError::readTimedOut), "two length bytes");
}

// Runs the connection's queue until it has read what was just written. With
// virtual time held still, the only task that can run is that read's hop;
// a write the connection takes in one read keeps the deadline exact.
bool readsWhatWasWritten(RawPeerHarness& h) {
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (h.queue().runUntilIdle() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Frames close together leave one timer armed from the first; a stall must
// still be measured from its own last byte, to the nanosecond.
TEST_F(ControlConnectionPeer, FrameReadSilenceCountsFromTheLastByteAfterManyFrames) {
  // Eight whole frames, each followed by 1 s of virtual time, so a timer armed by an earlier frame
  // would be stale when the stall starts.
  RawPeerHarness h(pool, timeouts(180, 10));
  for (std::size_t i = 0; i < 8; ++i) {
    h.sendMessage(disconnect("frame " + std::to_string(i)));
    ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == i + 1; }));
    h.queue().advanceBy(second);
  }
  const Bytes frame = h.frameOf(disconnect("stalled"));
  // More than five bytes, so writing byte 4 still leaves the body unfinished.
  ASSERT_GT(frame.size(), 5u);
  // Each write is taken by one read: half the length field, its rest, then
  // one byte of the body; each restarts the limit.
  h.write(ByteView(frame).subspan(0, 2));
  ASSERT_TRUE(readsWhatWasWritten(h));
  // Writes land at 0, 9 s and 18 s of the stall; a limit counted from the first write would
  // already have fired at 10 s.
  h.queue().advanceBy(9 * second);
  h.write(ByteView(frame).subspan(2, 2));
  ASSERT_TRUE(readsWhatWasWritten(h));
  h.queue().advanceBy(9 * second);
  h.write(ByteView(frame).subspan(4, 1));
  ASSERT_TRUE(readsWhatWasWritten(h));
  h.queue().advanceBy(10 * second - 1);
  EXPECT_TRUE(h.events.errors().empty()) << "the limit ran from an earlier byte";
  h.queue().advanceBy(1);
  expectEndedWith(h, is(ControlConnectionError::readTimedOut), "stalled after many frames");
}

// Between whole frames no frame-read timer runs: 170 s of silence, within the 180-s handshake
// limit, brings no error.
TEST_F(ControlConnectionPeer, TheWaitForTheNextFrameIsNoFrameReadSilence) {
  RawPeerHarness h(pool, timeouts(180, 10));
  h.sendMessage(disconnect("whole frame"));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  h.queue().advanceBy(170 * second);
  EXPECT_TRUE(h.events.errors().empty());
}

// The established idle limit of 30 s applies before encryption too, counted from the last decoded
// frame.
TEST_F(ControlConnectionPeer, SilenceAfterAFrameTimesOutBeforeEncryption) {
  RawPeerHarness h(pool, timeouts(180, 10, std::nullopt, 30));
  h.sendMessage(disconnect("then nothing"));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  h.queue().advanceBy(30 * second - 1);
  EXPECT_TRUE(h.events.errors().empty());
  h.queue().advanceBy(1);
  expectEndedWith(h, is(ControlConnectionError::establishedReadIdleTimedOut), "silent before encryption");
}

// The frame arrives 20 s after the switch; the limit then fires 30 s after that frame, not 30 s
// after the switch.
TEST_F(ControlConnectionPeer, SilenceAfterEncryptionTimesOut) {
  RawPeerHarness h(pool, timeouts(180, 10, std::nullopt, 30));
  h.encryptBothSides();
  h.queue().advanceBy(20 * second);
  h.sendMessage(disconnect("sealed, then nothing"));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  // Every decoded frame restarts the wait.
  h.queue().advanceBy(30 * second - 1);
  EXPECT_TRUE(h.events.errors().empty());
  h.queue().advanceBy(1);
  expectEndedWith(h, is(ControlConnectionError::establishedReadIdleTimedOut), "silent after encryption");
}

// The gaps add up to 86 s, each below 30 s, so no timeout fires until 30 s after the last frame.
TEST_F(ControlConnectionPeer, EstablishedSilenceCountsFromTheLastFrameWhateverTheGapsBefore) {
  RawPeerHarness h(pool, timeouts(180, 10, std::nullopt, 30));
  h.encryptBothSides();
  // Gaps shorter and longer than the armed timer's own wait.
  const std::vector<std::uint64_t> gaps{1, 29, 1, 1, 20, 29, 5};
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    h.queue().advanceBy(gaps[i] * second);
    h.sendMessage(disconnect("sealed " + std::to_string(i)));
    ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == i + 1; }));
    EXPECT_TRUE(h.events.errors().empty()) << "frame " << i;
  }
  h.queue().advanceBy(30 * second - 1);
  EXPECT_TRUE(h.events.errors().empty()) << "the limit ran from an earlier frame";
  h.queue().advanceBy(1);
  expectEndedWith(h, is(ControlConnectionError::establishedReadIdleTimedOut), "silent after many frames");
}

// With no established limit, an hour of silence after the switch ends nothing, and the 180-s
// handshake limit no longer fires once encrypted.
TEST_F(ControlConnectionPeer, WithoutAnEstablishedLimitAnIdleEncryptedConnectionStaysOpen) {
  RawPeerHarness h(pool, timeouts(180, 10, std::nullopt, std::nullopt));
  h.encryptBothSides();
  h.queue().advanceBy(3600 * second);
  EXPECT_TRUE(h.events.errors().empty());
  EXPECT_FALSE(h.events.saw(StateKind::cancelled));
}

// The handshake limit fires exactly at 180 s, not 1 ns earlier.
TEST_F(ControlConnectionPeer, NoEncryptionWithinTheHandshakeLimit) {
  RawPeerHarness h(pool, timeouts(180));
  h.queue().advanceBy(180 * second - 1);
  EXPECT_TRUE(h.events.errors().empty());
  h.queue().advanceBy(1);
  expectEndedWith(h, is(ControlConnectionError::handshakeTimedOut), "handshake limit");
}

// Zero, negative, NaN and infinite values each disable the handshake, frame-read and established
// timers: half a length field and an hour of virtual time bring no error.
TEST_F(ControlConnectionPeer, TimeoutsThatAreNotFiniteAndPositiveDisableTheirTimers) {
  for (double disabled : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    RawPeerHarness h(pool, timeouts(disabled, disabled, std::nullopt, disabled));
    h.write(Bytes{0, 0});
    h.queue().advanceBy(3600 * second);
    EXPECT_TRUE(h.events.errors().empty()) << disabled;
  }
}

// ---------------------------------------------------------------------------
// Graceful close.

TEST_F(ControlConnectionPeer, SendThenCloseDeliversTheNoticeThenEndsTheStream) {
  // The same outcome is expected whether the close delay is 0, negative, NaN or 5 s.
  for (double delay : {0.0, -1.0, std::nan(""), 5.0}) {
    RawPeerHarness h(pool, timeouts(180, 10, 2.0));
    h.encryptBothSides();
    h.connection->sendThenClose(disconnect("bye"), delay);
    // Neither this send nor the second sendThenClose reaches the peer: it reads "bye" and then end
    // of stream.
    h.connection->send(disconnect("dropped"));
    h.connection->sendThenClose(disconnect("ignored"), delay);
    EXPECT_EQ(h.readMessage(), disconnect("bye")) << delay;
    // Once the network has taken the notice, the close follows 0.1 s later:
    // pending then are the graceful-close deadline and that close.
    ASSERT_TRUE(h.runUntil([&] { return h.closeIsDueIn(second / 10); })) << delay;
    h.queue().advanceBy(second / 10);
    ASSERT_TRUE(h.runUntilEnded()) << delay;
    // End of stream right after the notice shows nothing else was written.
    EXPECT_TRUE(h.readsEndOfStream()) << delay;
    EXPECT_TRUE(h.events.errors().empty()) << delay;
  }
}

// A 2-s heartbeat sends ping 0 at 2 s; sendThenClose then stops the heartbeat even with a 60-s
// close delay.
TEST_F(ControlConnectionPeer, SendThenCloseStopsTheHeartbeatButKeepsReading) {
  RawPeerHarness h(pool, timeouts(180, 10, 2.0));
  h.encryptBothSides();
  h.queue().advanceBy(2 * second);
  EXPECT_EQ(h.readMessage(), ping(0, 2 * second));
  h.connection->sendThenClose(disconnect("bye"), 60);
  EXPECT_EQ(h.readMessage(), disconnect("bye"));
  // The pong of the outstanding ping finds no entry once closing, and the
  // peer's ping goes unanswered; other messages are still delivered.
  h.sendMessage(pong(0, 2 * second));
  h.sendMessage(ping(1, 1));
  h.sendMessage(disconnect("marker"));
  // The marker arrives after the pong and the ping, so both have been handled once it is
  // delivered.
  ASSERT_TRUE(h.runUntil([&] { return !h.events.messages().empty(); }));
  EXPECT_TRUE(h.events.roundTrips().empty());
  ASSERT_TRUE(h.runUntil([&] { return h.closeIsDueIn(second / 10); }));
  h.queue().advanceBy(second / 10);
  ASSERT_TRUE(h.runUntilEnded());
  // Neither a pong nor a second ping of our own was written.
  EXPECT_TRUE(h.readsEndOfStream()) << "no pong and no ping after the notice";
}

// ---------------------------------------------------------------------------
// Heartbeat.

TEST_F(ControlConnectionPeer, PingsLeaveEveryIntervalWithSequencesFromZero) {
  // No ping leaves in 10 s before encryption. After the switch, pings carry sequences 0, 1, 2 and
  // the virtual send time; with switchedAt at 10 s they would read 12, 14 and 16 s.
  RawPeerHarness h(pool, timeouts(180, 10, 2.0));
  h.queue().advanceBy(10 * second);  // nothing before encryption
  h.encryptBothSides();
  const std::uint64_t switchedAt = h.queue().nowNanoseconds();
  for (std::uint64_t sequence : {0u, 1u, 2u}) {
    h.queue().advanceBy(2 * second);
    EXPECT_EQ(h.readMessage(), ping(sequence, switchedAt + (sequence + 1) * 2 * second));
  }
}

// The pong echoes the ping's sequence and time; received 0.25 s later it yields 250 ms and is not
// delivered as a message.
TEST_F(ControlConnectionPeer, RoundTripIsMeasuredFromTheMatchingPong) {
  RawPeerHarness h(pool, timeouts(180, 10, 2.0));
  h.encryptBothSides();
  h.queue().advanceBy(2 * second);
  ASSERT_EQ(h.readMessage(), ping(0, 2 * second));
  h.queue().advanceBy(second / 4);
  h.sendMessage(pong(0, 2 * second));
  ASSERT_TRUE(h.runUntil([&] { return !h.events.roundTrips().empty(); }));
  EXPECT_EQ(h.events.roundTrips(), std::vector<double>{250.0});
  EXPECT_TRUE(h.events.messages().empty());
}

// Five pings leave at 2, 4, 6, 8 and 10 s. Only four are remembered, so the pong for 0 is ignored
// and the pong for 1, received at 10 s, gives 6,000 ms.
TEST_F(ControlConnectionPeer, OnlyFourPingsWaitForTheirPong) {
  RawPeerHarness h(pool, timeouts(180, 10, 2.0));
  h.encryptBothSides();
  for (std::uint64_t sequence = 0; sequence < 5; ++sequence) {
    h.queue().advanceBy(2 * second);
    ASSERT_EQ(h.readMessage(), ping(sequence, (sequence + 1) * 2 * second));
  }
  // Sequence 0 was forgotten when the fifth ping left.
  h.sendMessage(pong(0, 2 * second));
  h.sendMessage(pong(1, 4 * second));
  ASSERT_TRUE(h.runUntil([&] { return !h.events.roundTrips().empty(); }));
  EXPECT_EQ(h.events.roundTrips(), std::vector<double>{6'000.0});
}

// The first pong for sequence 0, though its time is wrong, removes the entry, so the correct one
// after it finds nothing; sequence 7 and the future time find nothing either.
TEST_F(ControlConnectionPeer, AForgedPongUsesUpItsSequence) {
  RawPeerHarness h(pool, timeouts(180, 10, 2.0));
  h.encryptBothSides();
  h.queue().advanceBy(2 * second);
  ASSERT_EQ(h.readMessage(), ping(0, 2 * second));
  h.sendMessage(pong(0, 1 * second));      // wrong time
  h.sendMessage(pong(0, 2 * second));      // right time, too late
  h.sendMessage(pong(7, 2 * second));      // never sent
  h.sendMessage(pong(0, 100 * second));    // from the future
  h.sendMessage(disconnect("marker"));
  ASSERT_TRUE(h.runUntil([&] { return !h.events.messages().empty(); }));
  EXPECT_TRUE(h.events.roundTrips().empty());
}

// A 1000-s interval keeps further pings out of the way while a round trip of exactly 60 s is
// tested.
TEST_F(ControlConnectionPeer, RoundTripsAboveOneMinuteAreNotReported) {
  RawPeerHarness h(pool, timeouts(180, 10, 1000.0));
  h.encryptBothSides();
  h.queue().advanceBy(1000 * second);
  ASSERT_EQ(h.readMessage(), ping(0, 1000 * second));
  h.queue().advanceBy(60 * second);
  h.sendMessage(pong(0, 1000 * second));
  ASSERT_TRUE(h.runUntil([&] { return !h.events.roundTrips().empty(); }));
  // Exactly 60,000 ms is still reported.
  EXPECT_EQ(h.events.roundTrips(), std::vector<double>{60'000.0});

  h.queue().advanceBy(940 * second);
  ASSERT_EQ(h.readMessage(), ping(1, 2000 * second));
  // One microsecond more is not reported; the marker shows the pong was handled, and the count
  // stays 1.
  h.queue().advanceBy(60 * second + 1'000);  // 60,000.001 ms
  h.sendMessage(pong(1, 2000 * second));
  h.sendMessage(disconnect("marker"));
  ASSERT_TRUE(h.runUntil([&] { return !h.events.messages().empty(); }));
  EXPECT_EQ(h.events.roundTrips().size(), 1u);
}

// Before encryption the peer's ping reaches the owner as a message and is not answered.
TEST_F(ControlConnectionPeer, PeersPingsAreAnsweredOnlyOnceEncrypted) {
  RawPeerHarness h(pool, timeouts());
  h.sendMessage(ping(3, 33));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  EXPECT_EQ(h.events.messages()[0], ping(3, 33));
  h.connection->send(disconnect("marker"));
  EXPECT_EQ(h.readMessage(), disconnect("marker")) << "no pong before encryption";

  // After the switch the ping is answered with a pong echoing both fields and is not delivered, so
  // the count stays 1.
  h.encryptBothSides();
  h.sendMessage(ping(4, 44));
  EXPECT_EQ(h.readMessage(), pong(4, 44));
  EXPECT_EQ(h.events.messages().size(), 1u);
}

// An absent, zero, negative or infinite interval sends no ping in 100 s, so the marker is the
// first frame read, yet the peer's ping still gets its pong.
TEST_F(ControlConnectionPeer, WithoutAUsableIntervalNoPingLeavesButPingsAreAnswered) {
  for (std::optional<double> interval :
       {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-2.0),
        std::optional<double>(std::numeric_limits<double>::infinity())}) {
    RawPeerHarness h(pool, timeouts(180, 10, interval));
    h.encryptBothSides();
    h.queue().advanceBy(100 * second);
    h.connection->send(disconnect("marker"));
    EXPECT_EQ(h.readMessage(), disconnect("marker"));
    h.sendMessage(ping(9, 99));
    EXPECT_EQ(h.readMessage(), pong(9, 99));
  }
}

// ---------------------------------------------------------------------------
// Lifecycle.

TEST_F(ControlConnectionPeer, SecondStartAndStartAfterCloseDoNothing) {
  RawPeerHarness h(pool, timeouts());
  h.connection->start();
  h.queue().runUntilIdle();
  EXPECT_EQ(h.events.count(StateKind::ready), 1u);
  h.connection->close();
  ASSERT_TRUE(h.runUntilEnded());
  h.connection->start();
  h.queue().runUntilIdle();
  EXPECT_EQ(h.events.count(StateKind::ready), 1u);
  EXPECT_TRUE(h.events.errors().empty());
  EXPECT_TRUE(h.readsEndOfStream());
}

// Ready is reported once and the handshake timer is the only pending task, so the 15-s limit never
// fires: 15 s pass without error.
TEST_F(ControlConnectionPeer, AnAlreadyStartedConnectionIsReadyAtOnceWithoutAReadyTimer) {
  RawPeerHarness h(pool, timeouts(180), true);
  EXPECT_EQ(h.events.count(StateKind::ready), 1u);
  EXPECT_EQ(h.queue().pendingCount(), 1u) << "the handshake timer alone";
  h.sendMessage(disconnect("read as usual"));
  ASSERT_TRUE(h.runUntil([&] { return h.events.messages().size() == 1; }));
  h.queue().advanceBy(15 * second);
  EXPECT_TRUE(h.events.errors().empty());
}

// enableEncryption after close never calls its completion, even once the queue is drained.
TEST_F(ControlConnectionPeer, EnableEncryptionAfterTheEndNeverCompletes) {
  RawPeerHarness h(pool, timeouts());
  h.connection->close();
  bool completed = false;
  h.connection->enableEncryption(keyA, keyB, prefixA, prefixB, [&] { completed = true; });
  ASSERT_TRUE(h.runUntilEnded());
  h.queue().runUntilIdle();
  EXPECT_FALSE(completed);
}

// All 400 sends happen before the queue runs; the queue peaks at 256, overflows once and is empty
// after the failure.
TEST_F(ControlConnectionPeer, OverflowingTheOutboundQueueFailsTheConnection) {
  RawPeerHarness h(pool, timeouts());
  for (int i = 0; i < 400; ++i) h.connection->send(disconnect("flood " + std::to_string(i)));
  expectEndedWith(h, is(ControlConnectionError::outboundQueueOverflow), "flood");
  std::optional<ControlOutboundQueueSnapshot> snapshot;
  // The snapshot is taken on the connection's queue, hence the run that follows before checking
  // it.
  h.connection->outboundQueueSnapshot([&](const ControlOutboundQueueSnapshot& s) { snapshot = s; });
  h.queue().runUntilIdle();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->queuedCount, 0);
  EXPECT_EQ(snapshot->overflowCount, 1u);
  EXPECT_EQ(snapshot->peakQueuedCount, 256);
}

// Dropping the last reference with a snapshot request still queued: the request's callback never
// runs, the connection is destroyed and the peer sees end of stream.
TEST_F(ControlConnectionPeer, LetGoConnectionDoesNothingMore) {
  RawPeerHarness h(pool, timeouts());
  std::weak_ptr<ControlConnection> weak = h.connection;
  bool completed = false;
  h.connection->outboundQueueSnapshot([&](const ControlOutboundQueueSnapshot&) { completed = true; });
  // Moving out leaves h.connection empty, so the harness destructor has nothing to close.
  auto kept = std::move(h.connection);
  kept.reset();
  h.queue().runUntilIdle();
  EXPECT_FALSE(completed);
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(h.readsEndOfStream());
}

// A refused connect puts the outgoing connection in waiting, which it reports at least twice
// before the 15-s limit ends it.
TEST(ControlConnectionOutgoing, WaitingIsLoggedByCategoryAndTheReadyLimitEndsIt) {
  // A port that nothing listens on refuses the connection, which keeps trying.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);

  const test::ScopedLogSink<> log;
  platform::IoContextPool pool(2);
  const auto queue = std::make_shared<ManualExecutor>();
  auto connection = ControlConnection::outgoing(queue, pool, {"127.0.0.1", ntohs(address.sin_port)}, automaticPolicy,
                                                std::nullopt, false, timeouts());
  Recorder events;
  events.attach(*connection);
  connection->start();
  ASSERT_TRUE(queue->runUntil([&] { return events.count(StateKind::waiting) >= 2; }, wallLimit));
  // The first log entry names the waiting state's category and reason.
  EXPECT_EQ(log->entries().at(0),
            (platform::LogEntry{"app.quorvex.transport", "control-path",
                                "Control path waiting · category=posix · reason=none"}));
  EXPECT_EQ(connection->remoteEndpoint(),
            (platform::NetworkEndpoint{platform::HostPortEndpoint{"127.0.0.1", ntohs(address.sin_port)}}));

  // 15 s is the first timeouts() field; reaching it ends the connection with connectionTimedOut,
  // without any ready state.
  queue->advanceBy(15 * second);
  ASSERT_TRUE(queue->runUntil([&] { return events.saw(StateKind::cancelled); }, wallLimit));
  ASSERT_EQ(events.errors().size(), 1u);
  EXPECT_TRUE(events.errors()[0].is(ControlConnectionError::connectionTimedOut));
  EXPECT_FALSE(events.saw(StateKind::ready));
  // Released first, then drained, so work still posted runs after the connection is gone.
  connection.reset();
  queue->runUntilIdle();
}

}  // namespace
}  // namespace quorvex
