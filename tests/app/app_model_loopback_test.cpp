// label: app-model
// The model with its real advertiser, control connections and pairing
// sessions, paired by a real host pairing session over loopback TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;

// What the host's session reported, read from the test thread.
struct HostEvents {
  // Guards every field below. The host session's callbacks write from its queue while the test
  // thread reads.
  std::mutex mutex;
  std::vector<PairingSessionState> states;
  std::optional<PairedPeer> paired;
  std::optional<std::string> terminated;
  std::optional<std::string> disconnectNotice;

  // The session may still report on its queue after the test has ended, so
  // its callbacks hold the events alive.
  static void observe(const std::shared_ptr<HostEvents>& events, PairingSession& session) {
    // Keeps every state in arrival order, so `saw` can ask whether any state of a given kind was
    // ever reported.
    session.onStateChange = [events](const PairingSessionState& state) {
      std::lock_guard lock(events->mutex);
      events->states.push_back(state);
    };
    session.onPaired = [events](const PairedPeer& peer) {
      std::lock_guard lock(events->mutex);
      events->paired = peer;
    };
    // Of the secure messages, only disconnect notices are recorded. That is how the test reads the
    // text the receiver sent when it ended the session.
    session.onSecureMessage = [events](const DeviceID&, const ControlMessage& message) {
      std::lock_guard lock(events->mutex);
      if (const auto* notice = std::get_if<ControlMessage::Disconnect>(&message.kind)) {
        events->disconnectNotice = notice->reason;
      }
    };
    session.onTerminated = [events](const std::string& reason) {
      std::lock_guard lock(events->mutex);
      events->terminated = reason;
    };
  }
  // Scans under the lock for any reported state holding alternative `State`.
  template <class State>
  bool saw() {
    std::lock_guard lock(mutex);
    for (const auto& state : states) {
      if (std::holds_alternative<State>(state.value)) return true;
    }
    return false;
  }
};

class AppModelLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto application = std::make_shared<platform::FixedApplicationServices>();
    application->name = "Living Room";
    auto environment = makeNetworkReceiverAppEnvironment(
        main, ReceiverNetworkServices{pool, workers, dnsSd, 0}, std::make_shared<platform::InMemorySettingsStore>(),
        std::make_shared<platform::InMemorySecretStore>(), application);
    model = ReceiverAppModel::create(std::move(environment));
    model->start();
    // Waits until the advertiser publishes, then takes the listening port from that publication.
    // Every host connection goes to this port.
    ASSERT_TRUE(runUntil([&] { return !dnsSd->publications().empty(); }));
    port = dnsSd->publications().front().port;
  }

  void TearDown() override {
    // Stops the model and cancels the host before draining the main executor. Their final
    // callbacks then run while the model still exists, and only after that is the model released.
    if (model) model->stop();
    if (host) host->cancel();
    main->runUntilIdle();
    model.reset();
  }

  // Each wait drives the manual main executor and gives up after 60 seconds, returning false so an
  // `ASSERT_TRUE` fails instead of hanging.
  bool runUntil(const std::function<bool()>& done) { return main->runUntil(done, 60s); }

  std::shared_ptr<HostPairingSession> connectHost() {
    // Connects as a host over loopback to the advertised port, with its own serial queue. The
    // lookup callback returns no bytes for any device.
    auto session = HostPairingSession::create(
        makePairingChannel(ControlConnection::outgoing(ControlConnection::makeQueue(pool, "host"), pool,
                                                       {"127.0.0.1", port}, ConnectionPolicy::automatic, std::nullopt,
                                                       false, receiverControlTimeouts)),
        std::make_shared<platform::SerialQueue>("host.pairing", pool), workers, hostID, "Work Mac", hostIdentity,
        [](const DeviceID&) { return std::optional<Bytes>(); }, false);
    // Observes before starting, so no state reported right after start is missed.
    HostEvents::observe(events, *session);
    session->start();
    return session;
  }

  platform::IoContextPool pool{2};
  platform::WorkerPool workers{1};
  std::shared_ptr<platform::InMemoryDnsSd> dnsSd = platform::InMemoryDnsSd::create();
  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<ReceiverAppModel> model;
  std::uint16_t port = 0;
  DeviceID hostID = DeviceID::random();
  DeviceIdentity hostIdentity;
  // Shared with the session's callbacks, so it outlives the fixture if they fire late.
  std::shared_ptr<HostEvents> events = std::make_shared<HostEvents>();
  std::shared_ptr<HostPairingSession> host;
};

TEST_F(AppModelLoopback, HostPairsWithTheShownCodeAndLocalApproval) {
  host = connectHost();
  // The receiver shows a code once the host connects. The host then waits for that code to be
  // typed.
  ASSERT_TRUE(runUntil([&] { return model->displayedCode().has_value(); }));
  // The receiver listens until the host has proved itself.
  EXPECT_TRUE(model->hasAdvertiser());
  EXPECT_EQ(model->statusMessage(), "이 번호를 호스트 Mac에 입력하세요");
  ASSERT_TRUE(runUntil([&] { return events->saw<PairingSessionState::AwaitingCodeEntry>(); }));
  char typed[8];
  // Formats the code zero-padded to six digits. The buffer holds six digits plus the terminator.
  std::snprintf(typed, sizeof typed, "%06d", model->displayedCode()->value());
  host->submitCode(typed);

  ASSERT_TRUE(runUntil([&] { return model->approvalPeerName().has_value(); }));
  EXPECT_EQ(*model->approvalPeerName(), "Work Mac");
  EXPECT_EQ(model->statusMessage(), "Work Mac이 이 화면을 사용하도록 허용할까요?");
  // Once the host has proved the code and local approval is pending, the receiver stops
  // advertising.
  EXPECT_FALSE(model->hasAdvertiser());
  model->grantLocalApproval();

  ASSERT_TRUE(runUntil([&] { return model->pairedPeer().has_value(); }));
  EXPECT_EQ(model->pairedPeer()->id, hostID);
  ASSERT_EQ(model->trustedHosts().size(), 1u);
  EXPECT_EQ(model->trustedHosts()[0].displayName, "Work Mac");
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(events->mutex);
    return events->paired.has_value();
  }));
  // The host's view of the pairing names the receiver, while the receiver's view names the host.
  EXPECT_EQ(events->paired->id, model->receiverID());

  // The user's disconnect reaches the host with its text, and the receiver
  // is findable again.
  model->disconnectByUser();
  ASSERT_TRUE(runUntil([&] { return !model->hasPairingSession(); }));
  EXPECT_EQ(model->statusMessage(), "이 수신기에서 연결을 안전하게 종료했습니다.");
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(events->mutex);
    return events->terminated.has_value();
  }));
  EXPECT_EQ(events->disconnectNotice, "이 수신기에서 연결을 안전하게 종료했습니다.");
  // After the user disconnects, advertising resumes with a new publication.
  EXPECT_TRUE(runUntil([&] { return model->hasAdvertiser() && !dnsSd->publications().empty(); }));
}

TEST_F(AppModelLoopback, RefusedApprovalEndsTheAttemptAndBlocksTheHost) {
  host = connectHost();
  ASSERT_TRUE(runUntil([&] { return events->saw<PairingSessionState::AwaitingCodeEntry>(); }));
  ASSERT_TRUE(runUntil([&] { return model->displayedCode().has_value(); }));
  char typed[8];
  std::snprintf(typed, sizeof typed, "%06d", model->displayedCode()->value());
  host->submitCode(typed);
  ASSERT_TRUE(runUntil([&] { return model->approvalPeerName().has_value(); }));
  // Denying approval ends the attempt and terminates the host's session.
  model->denyLocalApproval();
  ASSERT_TRUE(runUntil([&] { return !model->hasPairingSession(); }));
  EXPECT_EQ(model->statusMessage(), "수신 기기에서 연결을 거부했습니다.");
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(events->mutex);
    return events->terminated.has_value();
  }));

  // The same host is refused for the next two minutes.
  ASSERT_TRUE(runUntil([&] { return !dnsSd->publications().empty() && model->hasAdvertiser(); }));
  // The port is read again from the new publication before the host reconnects.
  port = dnsSd->publications().front().port;
  {
    std::lock_guard lock(events->mutex);
    // Clears the earlier termination so it cannot be mistaken for the outcome of the second
    // attempt.
    events->terminated.reset();
  }
  host = connectHost();
  // The retry is turned away with the too-many-attempts status, and no pairing session is created.
  ASSERT_TRUE(runUntil([&] {
    return model->statusMessage() == "짧은 시간에 너무 많은 연결 시도가 감지되어 새 인증을 잠시 차단했습니다.";
  }));
  EXPECT_FALSE(model->hasPairingSession());
}

}  // namespace
}  // namespace quorvex
