// Serial queues: strands on a shared pool of threads running one io_context.
// Every object that owns network resources or timers does its work on one
// queue; many queues share a few threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "platform/executor.h"
#include "platform/monotonic_clock.h"

namespace quorvex::platform {

// The threads that serve sockets and timers. Only short, non-blocking work
// may run here (blocking or CPU-heavy jobs go to a WorkerPool).
//
// The pool must outlive every queue, listener and connection made on it:
// whoever composes the program owns it and destroys it last, on a thread of
// its own. (Those objects do not own it, because their last reference is
// often dropped inside a task on one of its threads, which cannot join itself.)
// Destroying the pool stops it, joins its threads and drops unrun tasks.
class IoContextPool {
 public:
  explicit IoContextPool(std::size_t threadCount);
  ~IoContextPool();
  IoContextPool(const IoContextPool&) = delete;
  IoContextPool& operator=(const IoContextPool&) = delete;

  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

class SerialQueue final : public Executor {
 public:
  // The label names the queue in diagnostics only.
  SerialQueue(std::string label, IoContextPool& pool);

  void post(Task task) override;
  // An Asio steady timer on the strand. Cancelling on the queue itself also
  // releases the timer at once.
  TaskHandle postAfter(std::uint64_t delayNanoseconds, Task task) override;
  bool isCurrent() const override { return strand_.running_in_this_thread(); }
  const MonotonicClock& clock() const override { return clock_; }

  const std::string& label() const { return *label_; }
  // The strand the queue runs on, for a socket layer that does its own work
  // on this queue instead of on a strand of its own.
  const asio::strand<asio::io_context::executor_type>& strand() const { return strand_; }

  // Runs `work` on the queue and waits for its result (or rethrows its
  // exception). Calling it from the queue itself would wait for ever, so that
  // throws std::logic_error instead. The caller's thread blocks: never call it
  // from a pool thread.
  template <class Work>
  std::invoke_result_t<Work> sync(Work work) {
    if (isCurrent()) {
      throw std::logic_error("SerialQueue::sync called on its own queue: " + *label_);
    }
    std::packaged_task<std::invoke_result_t<Work>()> packaged(std::move(work));
    auto result = packaged.get_future();
    asio::post(strand_, [&packaged] { packaged(); });
    return result.get();
  }

 private:
  std::shared_ptr<const std::string> label_;
  asio::strand<asio::io_context::executor_type> strand_;
  SystemMonotonicClock clock_;
};

// A main executor for programs without a GUI loop: one thread of its own.
// It must not be destroyed from its own thread.
class ThreadExecutor final : public Executor {
 public:
  explicit ThreadExecutor(std::string label);

  void post(Task task) override { queue_.post(std::move(task)); }
  TaskHandle postAfter(std::uint64_t delayNanoseconds, Task task) override {
    return queue_.postAfter(delayNanoseconds, std::move(task));
  }
  bool isCurrent() const override { return queue_.isCurrent(); }
  const MonotonicClock& clock() const override { return queue_.clock(); }
  // Runs `work` on the executor's thread and returns its result; see SerialQueue::sync.
  template <class Work>
  std::invoke_result_t<Work> sync(Work work) {
    return queue_.sync(std::move(work));
  }

 private:
  IoContextPool pool_{1};
  SerialQueue queue_;
};

}  // namespace quorvex::platform
