// Strand-backed serial queues and their thread pool.
#include "platform/serial_queue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>

#include <asio/bind_executor.hpp>
#include <asio/steady_timer.hpp>

#include "platform/log.h"

namespace quorvex::platform {

IoContextPool::IoContextPool(std::size_t threadCount) : work_(asio::make_work_guard(context_)) {
  threads_.reserve(std::max<std::size_t>(threadCount, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(threadCount, 1); ++i) {
    threads_.emplace_back([this] {
      // A completion handler that throws leaves run(); the thread logs it and
      // serves the rest, instead of ending the process.
      for (;;) {
        try {
          context_.run();
          return;
        } catch (const std::exception& error) {
          logTaskFailure("io pool", error.what());
        } catch (...) {
          logTaskFailure("io pool", "unknown exception");
        }
      }
    });
  }
}

IoContextPool::~IoContextPool() {
  for (const std::thread& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // Joining itself would deadlock; this is a lifetime bug of the caller.
      std::terminate();
    }
  }
  work_.reset();
  context_.stop();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

SerialQueue::SerialQueue(std::string label, IoContextPool& pool)
    : label_(std::make_shared<const std::string>(std::move(label))), strand_(asio::make_strand(pool.context())) {}

void SerialQueue::post(Task task) {
  // The label is shared, not copied: a task may run after the queue is gone.
  asio::post(strand_, [task = std::move(task), label = label_] { runCatching(task, *label); });
}

TaskHandle SerialQueue::postAfter(std::uint64_t delayNanoseconds, Task task) {
  constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  auto timer = std::make_shared<asio::steady_timer>(
      strand_, std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(delayNanoseconds, longest))));
  std::weak_ptr<asio::steady_timer> weakTimer = timer;
  auto control = std::make_shared<TaskControl>([weakTimer, strand = strand_] {
    // A steady timer may only be touched on its strand.
    if (strand.running_in_this_thread()) {
      if (auto t = weakTimer.lock()) t->cancel();
    } else {
      asio::post(strand, [weakTimer] {
        if (auto t = weakTimer.lock()) t->cancel();
      });
    }
  });
  timer->async_wait(
      asio::bind_executor(strand_, [timer, control, task = std::move(task), label = label_](const std::error_code& error) {
        if (!error && !control->isCancelled()) {
          runCatching(task, *label);
        }
      }));
  return TaskHandle(std::move(control));
}

ThreadExecutor::ThreadExecutor(std::string label) : queue_(std::move(label), pool_) {}

}  // namespace quorvex::platform
