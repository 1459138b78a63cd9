// label: shell-ui
// A termination signal with a paired host: the host is told that the receiver
// app ended the connection before the quit goes ahead.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "Lumetra_Receiver/shell/receiver_shell.h"
#include "Lumetra_Receiver/shell/termination_signals.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/worker_pool.h"
#include "tests/shell/fake_suspension_source.h"
#include "tests/shell/qt_event_loop.h"
#include "tools/host_sim/host_simulator.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;

TEST(ReceiverShellQuit, TerminationSignalTellsThePairedHostBeforeQuitting) {
  // Makes sure a Qt GUI application exists before any window or QtMainExecutor is created.
  test::guiApplication();
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);
  const auto dnsSd = platform::InMemoryDnsSd::create();
  auto executor = std::make_shared<QtMainExecutor>();
  auto application = std::make_shared<platform::FixedApplicationServices>();
  application->name = "거실 수신기";
  // Port 0 is passed here, so the port actually used is read back from the DNS-SD publication
  // below.
  auto model = ReceiverAppModel::create(makeNetworkReceiverAppEnvironment(
      executor, ReceiverNetworkServices{pool, workers, dnsSd, 0}, std::make_shared<platform::InMemorySettingsStore>(),
      std::make_shared<platform::InMemorySecretStore>(), application));
  auto shell = std::make_unique<ReceiverShell>(*executor, model, std::make_shared<FakeSuspensionSource>(), false);
  TerminationSignals terminationSignals;
  // The termination signal's Qt signal is wired to the shell's quit path, which is what
  // raise(SIGTERM) exercises later.
  QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, shell.get(), &ReceiverShell::requestQuit);
  ASSERT_TRUE(shell->show());
  // Waits up to 60 s for the receiver to publish itself, which shows its listener is up.
  ASSERT_TRUE(test::spinUntil([&] { return !dnsSd->publications().empty(); }, 60000));
  const std::uint16_t port = dnsSd->publications().front().port;

  // The host pairs on a thread of its own while this one runs the window: it
  // types the code the receiver shows, and the local user allows it.
  tools::HostSimulator host{tools::HostSimulatorOptions{}};
  // -1 means no code shown yet. The main thread writes the code and the host thread polls it, so
  // it must be atomic.
  std::atomic<int> shownCode{-1};
  auto paired = std::async(std::launch::async, [&] {
    host.connect("127.0.0.1", port);
    host.pair(
        [&](const std::string&) -> std::optional<std::string> {
          // The host polls every 5 ms for up to 60 s. If no code appears it returns nullopt and
          // types nothing.
          const auto deadline = std::chrono::steady_clock::now() + 60s;
          while (shownCode.load() < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
          }
          if (shownCode.load() < 0) return std::nullopt;
          // "%06d" pads to six digits, so 4271 is typed as "004271"; six digits plus the
          // terminator fit in 8 bytes.
          char typed[8];
          std::snprintf(typed, sizeof typed, "%06d", shownCode.load());
          return std::string(typed);
        },
        120s);
  });
  // Keeps grantLocalApproval to a single call even though the predicate runs on every loop turn.
  bool approved = false;
  ASSERT_TRUE(test::spinUntil(
      [&] {
        if (model->displayedCode()) shownCode = model->displayedCode()->value();
        if (model->approvalPeerName() && !approved) {
          approved = true;
          model->grantLocalApproval();
        }
        return model->pairedPeer().has_value();
      },
      120000));
  // Rethrows anything the host thread threw, so a pairing failure fails the test here instead of
  // being lost.
  paired.get();

  // The signal goes through TerminationSignals to requestQuit; the model must stop and the host
  // must receive the disconnect notice.
  raise(SIGTERM);
  ASSERT_TRUE(test::spinUntil([&] { return !model->isRunning(); }, 60000));
  EXPECT_EQ(model->statusMessage(), "수신 연결을 중지했습니다.");
  EXPECT_TRUE(host.inbox().waitFor(
      [](const tools::HostInboxContents& contents) {
        for (const auto& received : contents.messages) {
          // The first Disconnect found decides the result: its reason must be the receiver-quit
          // text, otherwise this check returns false and waitFor keeps waiting.
          if (const auto* notice = std::get_if<ControlMessage::Disconnect>(&received.message.kind)) {
            return notice->reason == "수신기 앱이 연결을 종료했습니다.";
          }
        }
        return false;
      },
      30s));
  // The shell goes first because it holds the model it was built with.
  shell.reset();
  model.reset();
}

}  // namespace
}  // namespace quorvex
