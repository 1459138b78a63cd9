// What callbacks on the connections' and sessions' own threads hand to a
// test: they add under one lock, and the test thread waits on what was added.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quorvex::test_support {

class CallbackRecord {
 protected:
  // Notifies under the lock: once a waiter has seen the last change, the
  // notifying thread is done with this record, which may then go.
  void add(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    change();
    changed_.notify_all();
  }
  // Whether `done`, evaluated under the lock, came to hold within `limit`.
  bool waitUntil(std::chrono::seconds limit, const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, done);
  }
  template <class Read>
  auto locked(Read read) const -> decltype(read()) {
    std::lock_guard lock(mutex_);
    return read();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace quorvex::test_support
