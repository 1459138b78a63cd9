// Posting and timing on the Qt GUI thread.
#include "Lumetra_Receiver/shell/qt_main_executor.h"

#include <limits>
#include <utility>

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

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

QtMainExecutor::QtMainExecutor() : context_(std::make_unique<QObject>()) {}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(platform::Task task) {
  // An exception must never unwind through Qt's event loop.
  QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { platform::runCatching(task, mainExecutorName); },
      Qt::QueuedConnection);
}

platform::TaskHandle QtMainExecutor::postAfter(std::uint64_t delayNanoseconds, platform::Task task) {
  const std::uint64_t due = saturatingSum(clock_.nowNanoseconds(), delayNanoseconds);
  // The timer is made on the GUI thread; a cancel from any thread reaches it
  // there and frees the task at once instead of at its due time.
  auto timer = std::make_shared<QPointer<QTimer>>();
  QObject* context = context_.get();
  auto control = std::make_shared<platform::TaskControl>([timer, context] {
    QMetaObject::invokeMethod(
        context,
        [timer] {
          if (*timer) (*timer)->deleteLater();
        },
        Qt::QueuedConnection);
  });
  auto start = [this, due, timer, control, task = std::move(task)]() mutable {
    if (control->isCancelled()) return;
    const std::uint64_t now = clock_.nowNanoseconds();
    auto* single = new QTimer(context_.get());
    single->setSingleShot(true);
    single->setTimerType(Qt::PreciseTimer);
    QObject::connect(single, &QTimer::timeout, single, [single, control, task = std::move(task)] {
      single->deleteLater();
      if (!control->isCancelled()) platform::runCatching(task, mainExecutorName);
    });
    *timer = single;
    single->start(timerMilliseconds(due > now ? due - now : 0));
  };
  if (isCurrent()) {
    start();
  } else {
    post(std::move(start));
  }
  return platform::TaskHandle(std::move(control));
}

bool QtMainExecutor::isCurrent() const {
  return QThread::currentThread() == context_->thread();
}

}  // namespace quorvex
