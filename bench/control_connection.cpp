// The control channel over loopback once sealed: how many 100-byte messages
// one connection delivers per second with its one frame in flight, and how
// long one message and its echo take there and back (p50 and p99 counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/control_connection.h"

namespace {

using namespace quorvex;

constexpr ConnectionPolicy automaticPolicy = ConnectionPolicy::automatic;

constexpr std::size_t messageByteCount = 100;
// Below the outbound queue's 256, so that a burst is never refused.
constexpr std::size_t burst = 128;

platform::SymmetricKey keyFilledWith(std::uint8_t value) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(value);
  return platform::SymmetricKey(bytes);
}

ControlMessage messageOf100Bytes() {
  const std::size_t overhead = json::encode(ControlMessage{ControlMessage::Disconnect{""}}).size();
  return ControlMessage{ControlMessage::Disconnect{std::string(messageByteCount - overhead, 'm')}};
}

// A sealed host-to-receiver channel over loopback; the receiver counts what
// arrives and, when asked, echoes it back.
class SealedChannel {
 public:
  explicit SealedChannel(bool echo) {
    const ControlConnectionTimeouts timeouts{15, 180, 10, std::nullopt, std::nullopt};
    platform::NetworkParameters parameters;
    parameters.noDelay = true;
    parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
    listener_ = platform::TcpListener::create(pool_, parameters, 0);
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
    host_->onMessage = [this](const ControlMessage&) { count(echoed_); };
    host_->onStateChange = [this](const ControlConnectionState& state) { countCancelled(state); };
    host_->start();
    receiver_ = ControlConnection::accepted(ControlConnection::makeQueue(pool_, "BENCH-RECEIVER"),
                                            accepted->get_future().get(), false, false, timeouts);
    receiver_->onMessage = [this, echo](const ControlMessage& message) {
      if (echo) receiver_->send(message);
      count(received_);
    };
    receiver_->onStateChange = [this](const ControlConnectionState& state) { countCancelled(state); };
    receiver_->start();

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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
  std::uint64_t echoed_ = 0;
  std::uint64_t cancelled_ = 0;
};

void BM_ControlConnection_SealedThroughput(benchmark::State& state) {
  SealedChannel channel(false);
  const ControlMessage message = messageOf100Bytes();
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < burst; ++i) channel.host().send(message);
    sent += burst;
    channel.waitUntilReceived(sent);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.SetBytesProcessed(static_cast<std::int64_t>(sent * messageByteCount));
}
BENCHMARK(BM_ControlConnection_SealedThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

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
  std::sort(microseconds.begin(), microseconds.end());
  const auto percentile = [&](double p) {
    return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(p * microseconds.size()))];
  };
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
}
BENCHMARK(BM_ControlConnection_SealedRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
