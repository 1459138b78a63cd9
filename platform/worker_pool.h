// Threads for blocking or CPU-heavy jobs (the PIN key derivation takes a
// noticeable fraction of a second), kept apart from the threads that serve
// sockets and timers so that such a job never delays a heartbeat or a
// time-out. A job hands its result back by posting to its owner's queue.
#pragma once

#include <cstddef>

#include <asio/thread_pool.hpp>

#include "platform/executor.h"

namespace quorvex::platform {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threadCount);
  // Jobs not yet begun are dropped; running ones are waited for.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Jobs may run in parallel and in any order. A job should not throw; one
  // that does is logged and the pool goes on (runCatching).
  void post(Task job);

 private:
  asio::thread_pool pool_;
};

}  // namespace quorvex::platform
