// Helpers the media transports' tests share, whatever the medium.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/crypto.h"

namespace quorvex::media_receiver_test {

inline platform::SymmetricKey keyStartingAt(std::uint8_t first) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return platform::SymmetricKey(bytes);
}

// The port a receiver on real queues reports ready, for the test thread to
// wait for. It must outlive the pool whose threads report into it.
class ReadyPortLatch {
 public:
  void set(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
    changed_.notify_all();
  }
  // For the receiver's onReady.
  std::function<void(std::uint16_t)> recorder() {
    return [this](std::uint16_t port) { set(port); };
  }
  // Forgets the port, ahead of the next start.
  void reset() {
    std::lock_guard lock(mutex_);
    port_.reset();
  }
  // The port once reported, or none when `limit` passes first.
  std::optional<std::uint16_t> wait(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return port_.has_value(); });
    return port_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::uint16_t> port_;
};

}  // namespace quorvex::media_receiver_test
