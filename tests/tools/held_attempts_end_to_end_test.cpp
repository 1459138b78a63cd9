// label: hardening
// The receiver on the real network stack while peers from three addresses of
// their own hold pairing attempts open and never prove anything: a host that
// pairs by code and a host that resumes its trust are each admitted beside
// them. The model's clock stands still throughout, so no held attempt can
// have ended by a time-out to make room; the hosts get in at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "core/pairing/keychain_identity_store.h"
#include "core/pairing/keychain_service.h"
#include "core/pairing/trusted_peer_store.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "tools/host_sim/unproven_host.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;
using tools::UnprovenHost;

// A bound on each wait for loopback events, which take milliseconds when
// healthy.
constexpr auto patience = 60s;

Bytes keyOf(const DeviceIdentity& identity) {
  return Bytes(identity.signingPublicKey().begin(), identity.signingPublicKey().end());
}

// What the host's session reported, read on the test thread.
struct HostEvents {
  std::mutex mutex;
  bool awaitingCode = false;
  bool codeAsked = false;
  std::optional<PairedPeer> paired;

  // The session may report on its queue after the test has ended, so its
  // callbacks hold the events alive.
  static void observe(const std::shared_ptr<HostEvents>& events, PairingSession& session) {
    session.onStateChange = [events](const PairingSessionState& state) {
      std::lock_guard lock(events->mutex);
      if (std::holds_alternative<PairingSessionState::AwaitingCodeEntry>(state.value)) {
        events->awaitingCode = true;
        events->codeAsked = true;
      }
    };
    session.onPaired = [events](const PairedPeer& peer) {
      std::lock_guard lock(events->mutex);
      events->paired = peer;
    };
  }
  bool isAwaitingCode() {
    std::lock_guard lock(mutex);
    return awaitingCode;
  }
  bool wasAskedForCode() {
    std::lock_guard lock(mutex);
    return codeAsked;
  }
  bool isPaired() {
    std::lock_guard lock(mutex);
    return paired.has_value();
  }
};

struct HostDevice {
  DeviceID id = DeviceID::random();
  DeviceIdentity identity;
};

class HeldAttemptsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The receiver and the host that resumes already trust each other.
    receiverKey = keyOf(KeychainIdentityStore(*secrets).loadOrCreate());
    TrustedPeerStore(*secrets, KeychainService::trustedPeersService())
        .verify(trustedHost.id, "Work Mac", keyOf(trustedHost.identity), Date{1000});

    auto application = std::make_shared<platform::FixedApplicationServices>();
    application->name = "Living Room";
    model = ReceiverAppModel::create(makeNetworkReceiverAppEnvironment(
        main, ReceiverNetworkServices{pool, workers, dnsSd, 0}, std::make_shared<platform::InMemorySettingsStore>(),
        secrets, application));
    model->start();
    ASSERT_TRUE(runUntil([&] { return !dnsSd->publications().empty(); }));
    port = dnsSd->publications().front().port;
  }

  void TearDown() override {
    if (model) model->stop();
    if (host) host->cancel();
    held.clear();
    main->runUntilIdle();
    model.reset();
  }

  bool runUntil(const std::function<bool()>& done) { return main->runUntil(done, patience); }

  // Peers from three addresses, each admitted and answered, hold their
  // attempts open.
  void holdThreeAttempts() {
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      held.push_back(std::make_unique<UnprovenHost>(address, "127.0.0.1", port));
      UnprovenHost& peer = *held.back();
      ASSERT_TRUE(runUntil([&] { return peer.answered() || peer.ended(); }));
      ASSERT_FALSE(peer.ended()) << address << " was kept out";
    }
    ASSERT_TRUE(runUntil([&] { return model->pendingPairingCount() == held.size(); }));
  }

  std::shared_ptr<HostPairingSession> connectHost(const HostDevice& device, bool resumesTrust) {
    const DeviceID receiverID = model->receiverID();
    TrustedSigningKeyProvider receiverKeys = [resumesTrust, receiverID,
                                              key = receiverKey](const DeviceID& id) -> std::optional<Bytes> {
      if (resumesTrust && id == receiverID) return key;
      return std::nullopt;
    };
    auto session = HostPairingSession::create(
        makePairingChannel(ControlConnection::outgoing(ControlConnection::makeQueue(pool, "host"), pool,
                                                       {"127.0.0.1", port}, ConnectionPolicy::automatic, std::nullopt,
                                                       false, receiverControlTimeouts)),
        std::make_shared<platform::SerialQueue>("host.pairing", pool), workers, device.id, "Work Mac", device.identity,
        std::move(receiverKeys), resumesTrust);
    HostEvents::observe(events, *session);
    session->start();
    return session;
  }

  // The held attempts end once the host has the receiver.
  void expectHeldAttemptsRefused() {
    for (const auto& peer : held) EXPECT_TRUE(runUntil([&] { return peer->ended(); }));
    EXPECT_EQ(model->pendingPairingCount(), 0u);
  }

  platform::IoContextPool pool{2};
  platform::WorkerPool workers{1};
  std::shared_ptr<platform::InMemoryDnsSd> dnsSd = platform::InMemoryDnsSd::create();
  std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
  // Its clock stands still: only a host that proves itself moves the model on.
  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<ReceiverAppModel> model;
  std::uint16_t port = 0;
  Bytes receiverKey;
  HostDevice trustedHost;
  std::shared_ptr<HostEvents> events = std::make_shared<HostEvents>();
  std::shared_ptr<HostPairingSession> host;
  std::vector<std::unique_ptr<UnprovenHost>> held;
};

TEST_F(HeldAttemptsEndToEnd, AHostThatPairsByCodeIsAdmittedBesideThem) {
  holdThreeAttempts();
  const HostDevice codeHost;
  host = connectHost(codeHost, false);
  ASSERT_TRUE(runUntil([&] { return events->isAwaitingCode() && model->displayedCode().has_value(); }))
      << "the host never got to its code";
  // The one code the window shows is the one its attempt checks.
  char typed[8];
  std::snprintf(typed, sizeof typed, "%06d", model->displayedCode()->value());
  host->submitCode(typed);
  ASSERT_TRUE(runUntil([&] { return model->approvalPeerName().has_value(); }));
  EXPECT_EQ(*model->approvalPeerName(), "Work Mac");
  model->grantLocalApproval();
  ASSERT_TRUE(runUntil([&] { return model->pairedPeer().has_value() && events->isPaired(); }));
  EXPECT_EQ(model->pairedPeer()->id, codeHost.id);
  expectHeldAttemptsRefused();
}

TEST_F(HeldAttemptsEndToEnd, AHostThatResumesItsTrustIsAdmittedBesideThem) {
  holdThreeAttempts();
  host = connectHost(trustedHost, true);
  ASSERT_TRUE(runUntil([&] { return model->pairedPeer().has_value() && events->isPaired(); }))
      << "the trusted host was kept out";
  EXPECT_EQ(model->pairedPeer()->id, trustedHost.id);
  EXPECT_FALSE(events->wasAskedForCode());
  expectHeldAttemptsRefused();
}

}  // namespace
}  // namespace quorvex
