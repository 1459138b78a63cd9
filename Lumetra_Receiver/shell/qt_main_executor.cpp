// Posting and timing on the Qt GUI thread.
#include "Lumetra_Receiver/shell/qt_main_executor.h"

#include <limits>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QThread>

namespace quorvex {
namespace {

constexpr std::string_view mainExecutorName = "main";

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// QTimer counts whole milliseconds in an int; rounding up keeps a task from
// running before its due time.
int timerMilliseconds(std::uint64_t nanoseconds) {
  const std::uint64_t milliseconds = nanoseconds / 1'000'000 + (nanoseconds % 1'000'000 != 0 ? 1 : 0);
  return milliseconds > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(milliseconds);
}

}  // namespace

QtMainExecutor::QtMainExecutor() : context_(std::make_unique<QObject>()), timer_(new QTimer(context_.get())) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { runDue(); });
}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(platform::Task task) {
  // An exception must never unwind through Qt's event loop.
  QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { platform::runCatching(task, mainExecutorName); },
      Qt::QueuedConnection);
}

platform::TaskHandle QtMainExecutor::postAfter(std::uint64_t delayNanoseconds, platform::Task task) {
  const DelayedKey key{saturatingSum(clock_.nowNanoseconds(), delayNanoseconds),
                       nextSequence_.fetch_add(1, std::memory_order_relaxed)};
  // A cancel from any thread reaches the GUI thread and frees the task at
  // once instead of at its due time.
  QObject* context = context_.get();
  auto control = std::make_shared<platform::TaskControl>([this, context, key] {
    QMetaObject::invokeMethod(context, [this, key] { delayed_.erase(key); }, Qt::QueuedConnection);
  });
  Delayed delayed{control, std::move(task)};
  if (isCurrent()) {
    schedule(key, std::move(delayed));
  } else {
    post([this, key, delayed = std::move(delayed)]() mutable { schedule(key, std::move(delayed)); });
  }
  return platform::TaskHandle(std::move(control));
}

void QtMainExecutor::schedule(DelayedKey key, Delayed delayed) {
  if (delayed.control->isCancelled()) return;
  delayed_.emplace(key, std::move(delayed));
  arm();
}

// One queue and one timer, not a timer a task: Qt fires timers that came due
// together in the order of their own start times, so a task posted late (from
// another thread, or after the GUI thread was held up) could overtake one
// that was due before it.
void QtMainExecutor::runDue() {
  const std::uint64_t now = clock_.nowNanoseconds();
  // What was due when this pass began runs in due order; what those tasks
  // post waits for the next pass, so queued calls are never starved.
  std::vector<Delayed> due;
  while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
    due.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
  for (Delayed& each : due) {
    if (!each.control->isCancelled()) platform::runCatching(each.task, mainExecutorName);
  }
  arm();
}

void QtMainExecutor::arm() {
  if (delayed_.empty()) {
    timer_->stop();
    return;
  }
  const std::uint64_t due = delayed_.begin()->first.first;
  const std::uint64_t now = clock_.nowNanoseconds();
  timer_->start(timerMilliseconds(due > now ? due - now : 0));
}

bool QtMainExecutor::isCurrent() const {
  return QThread::currentThread() == context_->thread();
}

}  // namespace quorvex
