// A bad network on loopback, for end-to-end runs: a UDP relay that forwards
// what reaches it to one target while dropping a share of the datagrams and
// shuffling the order of the rest. Seeded: the n-th datagram in is dropped or
// kept alike on every run; the shuffle also depends on when the input pauses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"

namespace quorvex::tools {

struct DatagramImpairment {
  double lossRate = 0.01;
  // Datagrams held back and let go in random order once this many wait;
  // 1 keeps the order.
  std::size_t reorderDepth = 8;
  std::uint64_t seed = 1;
};

// Taken at one moment: every datagram received is dropped, forwarded or
// held, so received = dropped + forwarded + held.
struct DatagramImpairmentCounts {
  std::uint64_t received = 0;
  std::uint64_t dropped = 0;
  std::uint64_t forwarded = 0;
  // Waiting to be let go: a burst's last few wait for the idle flush.
  std::uint64_t held = 0;
};

class DatagramImpairmentRelay final : public std::enable_shared_from_this<DatagramImpairmentRelay> {
 public:
  // Held datagrams leave in their shuffled order once the input has been
  // quiet this long, so the last few of a burst are never stranded.
  static constexpr std::uint64_t idleFlushNanoseconds = 2'000'000;

  // The pool must outlive the relay.
  static std::shared_ptr<DatagramImpairmentRelay> create(platform::IoContextPool& pool,
                                                         platform::HostPortEndpoint target,
                                                         DatagramImpairment impairment);
  ~DatagramImpairmentRelay();
  DatagramImpairmentRelay(const DatagramImpairmentRelay&) = delete;
  DatagramImpairmentRelay& operator=(const DatagramImpairmentRelay&) = delete;

  // Listens on 127.0.0.1 and returns the port, waiting up to `timeout` for
  // it. Throws Failure<platform::NetworkError> when the listener fails or
  // does not come up in time. Call it once, never from a pool thread.
  std::uint16_t start(std::chrono::milliseconds timeout);
  // Final; safe from any thread.
  void stop();
  DatagramImpairmentCounts counts() const;

 private:
  struct Token {};

 public:
  DatagramImpairmentRelay(Token, platform::IoContextPool& pool, platform::HostPortEndpoint target,
                          DatagramImpairment impairment);

 private:
  // Everything below runs on the queue.
  void admit(std::shared_ptr<platform::UdpConnection> connection);
  void receiveNext(const std::shared_ptr<platform::UdpConnection>& connection);
  void impair(Bytes datagram);
  void releaseOne();
  void flush();
  // With `change` applied to the counts; `held` follows held_.
  template <class Change>
  void count(Change change);

  platform::IoContextPool& pool_;
  const std::shared_ptr<platform::SerialQueue> queue_;
  const platform::HostPortEndpoint target_;
  const DatagramImpairment impairment_;
  std::shared_ptr<platform::UdpListener> listener_;
  std::shared_ptr<platform::UdpConnection> outbound_;

  // Written on the queue as the held datagrams change, read from anywhere.
  mutable std::mutex countsLock_;
  DatagramImpairmentCounts counts_;

  // On the queue only.
  bool stopped_ = false;
  std::vector<std::shared_ptr<platform::UdpConnection>> inbound_;
  std::deque<Bytes> held_;
  // Apart, so that when held datagrams are let go does not change which are dropped.
  std::mt19937_64 lossRandom_;
  std::mt19937_64 orderRandom_;
  platform::TaskHandle flushTimer_;
};

}  // namespace quorvex::tools
