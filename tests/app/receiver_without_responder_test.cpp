// label: discovery
// The receiver on a machine without a DNS-SD responder: inside a private
// network namespace that has a D-Bus but no avahi-daemon, the model with its
// real advertiser shows the restart texts for the publication while its
// listener on the discovery port admits and pairs a host that comes to it
// directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "discovery_namespace.h"
#include "platform/dns_sd.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;

TEST(ReceiverWithoutResponder, AdmitsAndPairsAHostOnTheDiscoveryPort) {
  if (!test::insideDiscoveryNamespace()) return test::runInsideDiscoveryNamespace("QV_DISCOVERY_NETNS_NO_AVAHI=1");

  platform::IoContextPool pool{2};
  platform::WorkerPool workers{1};
  auto main = std::make_shared<platform::ManualExecutor>();
  auto application = std::make_shared<platform::FixedApplicationServices>();
  application->name = "Living Room";
  auto model = ReceiverAppModel::create(makeNetworkReceiverAppEnvironment(
      main, ReceiverNetworkServices{pool, workers, platform::makeAvahiDnsSd()},
      std::make_shared<platform::InMemorySettingsStore>(), std::make_shared<platform::InMemorySecretStore>(),
      application));
  const auto runUntil = [&](const std::function<bool()>& done) { return main->runUntil(done, 60s); };
  model->start();
  // The restart schedule runs on the model's virtual clock, which stands still.
  ASSERT_TRUE(runUntil([&] { return model->statusMessage() == "검색 포트를 다시 준비하는 중입니다 · 1/5"; }));
  EXPECT_TRUE(model->hasAdvertiser());

  std::mutex mutex;
  bool awaitingCode = false;
  std::optional<PairedPeer> paired;
  auto host = HostPairingSession::create(
      makePairingChannel(ControlConnection::outgoing(ControlConnection::makeQueue(pool, "host"), pool,
                                                     {"127.0.0.1", ReceiverAdvertiser::discoveryPort},
                                                     ConnectionPolicy::automatic, std::nullopt, false,
                                                     receiverControlTimeouts)),
      std::make_shared<platform::SerialQueue>("host.pairing", pool), workers, DeviceID::random(), "Work Mac",
      DeviceIdentity(), [](const DeviceID&) { return std::optional<Bytes>(); }, false);
  host->onStateChange = [&](const PairingSessionState& state) {
    std::lock_guard lock(mutex);
    if (std::holds_alternative<PairingSessionState::AwaitingCodeEntry>(state.value)) awaitingCode = true;
  };
  host->onPaired = [&](const PairedPeer& peer) {
    std::lock_guard lock(mutex);
    paired = peer;
  };
  host->start();

  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(mutex);
    return awaitingCode && model->displayedCode().has_value();
  }));
  char typed[8];
  std::snprintf(typed, sizeof typed, "%06d", model->displayedCode()->value());
  host->submitCode(typed);
  ASSERT_TRUE(runUntil([&] { return model->approvalPeerName().has_value(); }));
  model->grantLocalApproval();
  ASSERT_TRUE(runUntil([&] { return model->pairedPeer().has_value(); }));
  EXPECT_EQ(model->pairedPeer()->name, "Work Mac");
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(mutex);
    return paired.has_value();
  }));
  EXPECT_EQ(paired->id, model->receiverID());

  model->stop();
  host->cancel();
  main->runUntilIdle();
  model.reset();
}

}  // namespace
}  // namespace quorvex
