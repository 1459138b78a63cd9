// The control channel over loopback once sealed: how many 100-byte messages
// one connection delivers per second with its one frame in flight, and how
// long one message and its echo take there and back (p50 and p99 counters),
// beside the floor: the same frame's bytes echoed over a plain TCP socket.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/codec/json_codec.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/control_connection.h"
#include "transport/control_frame.h"

namespace {

using namespace quorvex;

constexpr ConnectionPolicy automaticPolicy = ConnectionPolicy::automatic;

// Each message's encoded size: messageOf100Bytes pads to it, and the throughput benchmark
// multiplies the count sent by it for the bytes processed.
constexpr std::size_t messageByteCount = 100;
// Below the outbound queue's 256, so that a burst is never refused.
constexpr std::size_t burst = 128;

// A 32-byte key with every byte equal to value; the two ends mirror each other, the host passing
// keys 1 then 2 with numbers 1 then 2, the receiver 2 then 1.
platform::SymmetricKey keyFilledWith(std::uint8_t value) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(value);
  return platform::SymmetricKey(bytes);
}

// Encodes a Disconnect with an empty reason to learn the fixed overhead, then pads the reason with
// that many fewer 'm' characters so the whole encodes to messageByteCount: a 40-byte empty
// encoding gets a 60-character reason.
ControlMessage messageOf100Bytes() {
  const std::size_t overhead = json::encode(ControlMessage{ControlMessage::Disconnect{""}}).size();
  return ControlMessage{ControlMessage::Disconnect{std::string(messageByteCount - overhead, 'm')}};
}

// A sealed host-to-receiver channel over loopback; the receiver counts what
// arrives and, when asked, echoes it back.
class SealedChannel {
 public:
  // Setup keeps a fixed order: the listener is ready before its port is read, the host starts
  // before the accepted connection is awaited, and both ends finish switching to encryption before
  // any benchmark sends.
  explicit SealedChannel(bool echo) {
    const ControlConnectionTimeouts timeouts{15, 180, 10, std::nullopt, std::nullopt};
    platform::NetworkParameters parameters;
    parameters.noDelay = true;
    parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
    listener_ = platform::TcpListener::create(pool_, parameters, 0);
    // The promises live in shared_ptrs captured by value, so they stay alive as long as the
    // handlers that fulfil them.
    auto listening = std::make_shared<std::promise<void>>();
    auto accepted = std::make_shared<std::promise<std::shared_ptr<platform::TcpConnection>>>();
    listener_->setStateHandler([listening](const platform::ListenerState& state) {
      if (state.kind == platform::ListenerState::Kind::ready) listening->set_value();
    });
    listener_->setNewConnectionHandler(
        [accepted](std::shared_ptr<platform::TcpConnection> connection) { accepted->set_value(connection); });
    listener_->start(listenerQueue_);
    listening->get_future().wait();

    host_ = ControlConnection::outgoing(ControlConnection::makeQueue(pool_, "BENCH-HOST"), pool_,
                                        {"127.0.0.1", *listener_->port()}, automaticPolicy, std::nullopt, false,
                                        timeouts);
    // Handlers are set before each start; the host counts every message it gets back as an echo.
    host_->onMessage = [this](const ControlMessage&) { count(echoed_); };
    host_->onStateChange = [this](const ControlConnectionState& state) { countCancelled(state); };
    host_->start();
    // get() blocks until the listener hands over the socket of the host's connection, which is why
    // the host is started first.
    receiver_ = ControlConnection::accepted(ControlConnection::makeQueue(pool_, "BENCH-RECEIVER"),
                                            accepted->get_future().get(), false, false, timeouts);
    receiver_->onMessage = [this, echo](const ControlMessage& message) {
      if (echo) receiver_->send(message);
      count(received_);
    };
    receiver_->onStateChange = [this](const ControlConnectionState& state) { countCancelled(state); };
    receiver_->start();

    // These promises sit on the stack and are captured by reference, so both waits must finish
    // before the constructor returns and they go out of scope.
    std::promise<void> hostSwitched, receiverSwitched;
    host_->enableEncryption(keyFilledWith(1), keyFilledWith(2), 1, 2, [&] { hostSwitched.set_value(); });
    receiver_->enableEncryption(keyFilledWith(2), keyFilledWith(1), 2, 1, [&] { receiverSwitched.set_value(); });
    hostSwitched.get_future().wait();
    receiverSwitched.get_future().wait();
  }

  // Once both have reported cancelled no callback runs any more, so the
  // counters they touch may go.
  ~SealedChannel() {
    host_->close();
    receiver_->close();
    waitUntil(cancelled_, 2);
    // The connections go before the listener; the pool, declared first, is destroyed last.
    host_.reset();
    receiver_.reset();
    listener_.reset();
  }

  ControlConnection& host() { return *host_; }
  void waitUntilReceived(std::uint64_t total) { waitUntil(received_, total); }
  void waitUntilEchoed(std::uint64_t total) { waitUntil(echoed_, total); }

 private:
  void countCancelled(const ControlConnectionState& state) {
    if (state.kind == ControlConnectionState::Kind::cancelled) count(cancelled_);
  }
  void count(std::uint64_t& counter) {
    {
      std::lock_guard lock(mutex_);
      ++counter;
    }
    changed_.notify_all();
  }
  // The predicate rereads the counter under the lock, so a wakeup without a change just waits
  // again.
  void waitUntil(const std::uint64_t& counter, std::uint64_t total) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return counter >= total; });
  }

  platform::IoContextPool pool_{2};
  std::shared_ptr<platform::SerialQueue> listenerQueue_ =
      std::make_shared<platform::SerialQueue>("bench.listener", pool_);
  std::shared_ptr<platform::TcpListener> listener_;
  std::shared_ptr<ControlConnection> host_;
  std::shared_ptr<ControlConnection> receiver_;
  // Guards received_, echoed_ and cancelled_, which callbacks raise on the connections' queues
  // while the benchmark thread waits on them.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
  std::uint64_t echoed_ = 0;
  std::uint64_t cancelled_ = 0;
};

// Each iteration sends 128 and waits until the receiver's running total reaches all sent so far,
// so after three iterations it waits for 384.
void BM_ControlConnection_SealedThroughput(benchmark::State& state) {
  SealedChannel channel(false);
  const ControlMessage message = messageOf100Bytes();
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < burst; ++i) channel.host().send(message);
    sent += burst;
    channel.waitUntilReceived(sent);
  }
  // Items are messages and bytes are messages times 100, so 10 iterations report 1,280 items and
  // 128,000 bytes.
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.SetBytesProcessed(static_cast<std::int64_t>(sent * messageByteCount));
}
BENCHMARK(BM_ControlConnection_SealedThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sorts the samples in place and picks index floor(p × n), clamped to the last: with 1,000 samples
// p50 is element 500 and p99 element 990; with none, no counters are set.
void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  const auto percentile = [&](double p) {
    return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(p * microseconds.size()))];
  };
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
}

// One message at a time: each sample runs from send until the echo count reaches this message's
// number, covering the trip out, the receiver's echo and the trip back.
void BM_ControlConnection_SealedRoundTrip(benchmark::State& state) {
  SealedChannel channel(true);
  const ControlMessage message = messageOf100Bytes();
  std::vector<double> microseconds;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    channel.host().send(message);
    channel.waitUntilEchoed(++sent);
    microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  reportPercentiles(state, microseconds);
}
BENCHMARK(BM_ControlConnection_SealedRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bytes of one sealed 100-byte message's frame, as the channel sends it.
std::size_t sealedFrameByteCount() {
  // Uses the key and number the host passes first to enableEncryption.
  std::optional<OrderedSessionCipher> cipher(std::in_place, keyFilledWith(1), 1);
  return makeFrame(messageOf100Bytes(), true, ControlPayloadCodec{}, cipher).size();
}

// Moves exactly count bytes, looping because send and recv may move fewer at a time; an error or a
// closed peer returns false, and MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
bool transfer(int socket, std::uint8_t* bytes, std::size_t count, bool sending) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = sending ? ::send(socket, bytes + done, count - done, MSG_NOSIGNAL)
                              : ::recv(socket, bytes + done, count - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A plain TCP connection over loopback with Nagle off on both ends, as the
// channel's own.
struct LoopbackSocketPair {
  int near = -1;
  int far = -1;

  // Binds to port 0 on loopback, and getsockname writes the assigned port back into address, which
  // connect then reuses; on any failure far stays -1, which the benchmark checks.
  LoopbackSocketPair() {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 1) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listening);
      return;
    }
    near = ::socket(AF_INET, SOCK_STREAM, 0);
    // far is accepted only after a successful connect; the listening socket is closed either way,
    // leaving the accepted one open.
    if (::connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) far = ::accept(listening, nullptr, nullptr);
    ::close(listening);
    const int one = 1;
    for (int socket : {near, far}) ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~LoopbackSocketPair() {
    for (int socket : {near, far}) {
      if (socket >= 0) ::close(socket);
    }
  }
};

// The floor of the round trip: the sealed frame's bytes sent, echoed by a
// thread blocked in recv, and read back, with no framing, sealing or hops.
void BM_ControlConnection_PlainTcpRoundTripFloor(benchmark::State& state) {
  LoopbackSocketPair sockets;
  if (sockets.far < 0) {
    state.SkipWithError("no loopback TCP connection");
    return;
  }
  // The floor moves as many bytes as one sealed frame, so it compares with the sealed round trip.
  const std::size_t byteCount = sealedFrameByteCount();
  // Echoes whole frames: it reads exactly byteCount bytes, writes them back, and stops when either
  // transfer fails.
  std::thread echo([&sockets, byteCount] {
    std::vector<std::uint8_t> buffer(byteCount);
    while (transfer(sockets.far, buffer.data(), byteCount, false) &&
           transfer(sockets.far, buffer.data(), byteCount, true)) {
    }
  });
  std::vector<std::uint8_t> bytes(byteCount, 0x5a);
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A failed transfer means the echo thread has stopped, so the run ends with an error.
    if (!transfer(sockets.near, bytes.data(), byteCount, true) ||
        !transfer(sockets.near, bytes.data(), byteCount, false)) {
      state.SkipWithError("the echo stopped");
      break;
    }
    microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  ::shutdown(sockets.near, SHUT_RDWR);
  // Shutting down near makes the echo's recv return 0, ending its loop, so join does not wait
  // forever.
  echo.join();
  state.counters["bytes"] = static_cast<double>(byteCount);
  reportPercentiles(state, microseconds);
}
BENCHMARK(BM_ControlConnection_PlainTcpRoundTripFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
