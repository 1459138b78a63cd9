// The pool of blocking and CPU-heavy jobs.
#include "platform/worker_pool.h"

#include <algorithm>
#include <utility>

#include <asio/post.hpp>

namespace quorvex::platform {

WorkerPool::WorkerPool(std::size_t threadCount) : pool_(std::max<std::size_t>(threadCount, 1)) {}

WorkerPool::~WorkerPool() {
  pool_.stop();
  pool_.join();
}

void WorkerPool::post(Task job) {
  asio::post(pool_, [job = std::move(job)] { runCatching(job, "worker pool"); });
}

}  // namespace quorvex::platform
