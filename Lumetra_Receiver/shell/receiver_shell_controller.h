// Ties the application model to the life of the process: stops it while the
// machine, the login session or the screens are suspended, starts it again
// when every suspension has ended, and holds a quit back long enough for the
// model to close its session with the host. Runs on the main executor only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "Lumetra_Receiver/shell/suspension_source.h"
#include "platform/executor.h"

namespace quorvex {

enum class TerminationReply { terminateNow, terminateLater };

struct ReceiverShellLimits {
  // Time the model gets to send its disconnect notice before the process ends.
  static constexpr std::uint64_t terminationDelayNanoseconds = 550'000'000;
};

class ReceiverShellController : public std::enable_shared_from_this<ReceiverShellController> {
 public:
  using Handler = std::function<void()>;

  // `confirmTermination` ends the process after a deferred quit; it runs on
  // the main executor.
  static std::shared_ptr<ReceiverShellController> create(platform::MainExecutor& executor,
                                                         std::shared_ptr<SuspensionSource> suspensions,
                                                         Handler confirmTermination);

  // The window's content has been shown: the handlers are replaced by ones that
  // stop and start `model` while it lives, the suspension observers are
  // installed once, and the model starts unless a suspension is in force.
  template <class Model>
  void contentAppeared(const std::shared_ptr<Model>& model) {
    const std::weak_ptr<Model> weak = model;
    contentAppeared(
        [weak] {
          if (const auto strong = weak.lock()) strong->stop();
        },
        [weak] {
          if (const auto strong = weak.lock()) strong->start();
        });
  }
  void contentAppeared(Handler stopHandler, Handler startHandler);

  // A quit request (window closed, menu, SIGTERM/SIGINT). terminateNow: end
  // the process at once; terminateLater: keep running, `confirmTermination`
  // follows after the delay.
  TerminationReply applicationShouldTerminate();

  void beginSecuritySuspension(SecuritySuspension suspension);
  void endSecuritySuspension(SecuritySuspension suspension);

  const std::set<SecuritySuspension>& securitySuspensions() const { return securitySuspensions_; }
  bool isWaitingForShutdown() const { return isWaitingForShutdown_; }

 private:
  ReceiverShellController(platform::MainExecutor& executor, std::shared_ptr<SuspensionSource> suspensions,
                          Handler confirmTermination);
  void installSecurityObservers();

  platform::MainExecutor& executor_;
  const std::shared_ptr<SuspensionSource> suspensions_;
  const Handler confirmTermination_;
  Handler stopHandler_;
  Handler startHandler_;
  bool isWaitingForShutdown_ = false;
  std::set<SecuritySuspension> securitySuspensions_;
  bool observersInstalled_ = false;
};

}  // namespace quorvex
