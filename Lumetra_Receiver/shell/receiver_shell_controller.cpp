// Suspension bookkeeping, content appearance and the deferred quit.
#include "Lumetra_Receiver/shell/receiver_shell_controller.h"

#include <utility>


namespace quorvex {

std::shared_ptr<ReceiverShellController> ReceiverShellController::create(platform::MainExecutor& executor,
                                                                         std::shared_ptr<SuspensionSource> suspensions,
                                                                         Handler confirmTermination) {
  return std::shared_ptr<ReceiverShellController>(
      new ReceiverShellController(executor, std::move(suspensions), std::move(confirmTermination)));
}

ReceiverShellController::ReceiverShellController(platform::MainExecutor& executor,
                                                 std::shared_ptr<SuspensionSource> suspensions,
                                                 Handler confirmTermination)
    : executor_(executor), suspensions_(std::move(suspensions)), confirmTermination_(std::move(confirmTermination)) {}

void ReceiverShellController::contentAppeared(Handler stopHandler, Handler startHandler) {
  stopHandler_ = std::move(stopHandler);
  startHandler_ = std::move(startHandler);
  installSecurityObservers();
  // Showing the window again (un-minimising it on a locked or sleeping
  // machine) must not bring the model back while a suspension holds: the
  // start belongs to the end of the last suspension.
  if (securitySuspensions_.empty()) {
    startHandler_();
  }
}

void ReceiverShellController::installSecurityObservers() {
  if (observersInstalled_) return;
  observersInstalled_ = true;
  // Each event takes effect in its own later turn of the main executor, and
  // finds nothing to do once the controller is gone.
  suspensions_->observe([weak = weak_from_this(), &executor = executor_](SuspensionEvent event) {
    executor.post([weak, event] {
      const auto self = weak.lock();
      if (!self) return;
      if (event.begins) {
        self->beginSecuritySuspension(event.suspension);
      } else {
        self->endSecuritySuspension(event.suspension);
      }
    });
  });
}

void ReceiverShellController::beginSecuritySuspension(SecuritySuspension suspension) {
  const bool wasEmpty = securitySuspensions_.empty();
  securitySuspensions_.insert(suspension);
  if (wasEmpty && stopHandler_) {
    stopHandler_();
  }
}

void ReceiverShellController::endSecuritySuspension(SecuritySuspension suspension) {
  securitySuspensions_.erase(suspension);
  // Also on an end without a matching begin (a wake nobody announced): the
  // model's start copes with already running.
  if (securitySuspensions_.empty() && startHandler_) {
    startHandler_();
  }
}

TerminationReply ReceiverShellController::applicationShouldTerminate() {
  if (!stopHandler_) return TerminationReply::terminateNow;
  if (isWaitingForShutdown_) return TerminationReply::terminateLater;
  isWaitingForShutdown_ = true;
  stopHandler_();
  // The confirmation does not depend on the controller living on: a quit that
  // has begun always ends the process.
  executor_.postAfter(ReceiverShellLimits::terminationDelayNanoseconds, confirmTermination_);
  return TerminationReply::terminateLater;
}

}  // namespace quorvex
