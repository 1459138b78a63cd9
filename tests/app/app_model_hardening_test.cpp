// label: hardening
// The application model against a host that never authenticates, a trust
// store that was interrupted or damaged, and a task that throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_model_test_support.h"
#include "core/codec/json_codec.h"
#include "core/pairing/keychain_service.h"
#include "core/pairing/trusted_peer_store.h"
#include "platform/log.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::AppModelHarness;

constexpr std::string_view removedText = "선택한 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.";
constexpr std::string_view resetText = "저장된 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.";
constexpr std::string_view damagedText = "저장된 신뢰 기기 기록이 손상되었습니다.";

TrustedPeerStore storeOf(AppModelHarness& harness) {
  return TrustedPeerStore(*harness.secrets, KeychainService::trustedPeersService());
}

TEST(ReceiverAppModelHardening, AHostThatNeverAuthenticatesIsEndedAMinuteAfterAdmissionHoweverOftenTheCodeIsShown) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  harness.connectHost("192.168.1.50");
  harness.session().report(PairingSessionState::WaitingForPeer{});
  // Every report of the code starts the code-entry timer again: at 0, 25 and
  // 50 s, which alone would keep the session until 80 s.
  for (int report = 0; report < 3; ++report) {
    if (report > 0) harness.advanceSeconds(25);
    harness.session().report(PairingSessionState::DisplayingCode{PairingCode(42)});
    harness.main->runUntilIdle();
  }
  harness.advanceSeconds(9.9);
  ASSERT_TRUE(model.hasPairingSession()) << "ended before its minute";
  harness.advanceSeconds(0.1);
  EXPECT_FALSE(model.hasPairingSession()) << "a host that never authenticated kept the receiver past its minute";
  EXPECT_EQ(model.statusMessage(), PairingSession::windowClosedText);

  // Its address is blocked like that of any failed attempt.
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_TRUE(harness.connectHost("192.168.1.50", 50001)->cancelled);
}

TEST(ReceiverAppModelHardening, AnAuthenticatedSessionIsNotCutShortByTheMinute) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  harness.connectHost();
  harness.session().report(PairingSessionState::DisplayingCode{PairingCode(7)});
  harness.main->runUntilIdle();
  harness.advanceSeconds(20);
  harness.session().report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
  harness.main->runUntilIdle();
  harness.advanceSeconds(29.9);
  harness.session().report(PairingSessionState::Verifying{});
  harness.session().pair(AppModelHarness::peer());
  harness.main->runUntilIdle();
  harness.advanceSeconds(120);
  EXPECT_TRUE(model.hasPairingSession());
  EXPECT_TRUE(model.pairedPeer());
}

TEST(ReceiverAppModelHardening, TrustedHostsCanBeManagedWhileAnUnauthenticatedSessionRuns) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const PairedPeer first = AppModelHarness::peer("A", Bytes(32, 1));
  const PairedPeer second = AppModelHarness::peer("B", Bytes(32, 2));
  storeOf(harness).verify(first.id, first.name, first.signingPublicKey, Date{1000});
  storeOf(harness).verify(second.id, second.name, second.signingPublicKey, Date{1000});

  // A host that claims to be a trusted one and never proves it.
  harness.connectHost();
  harness.session().report(PairingSessionState::Resuming{"A"});
  harness.main->runUntilIdle();
  model.removeTrustedHost(first.id);
  EXPECT_EQ(model.statusMessage(), removedText);
  ASSERT_EQ(model.trustedHosts().size(), 1u);
  // Its session looked the removed trust up; it does not go on with it.
  EXPECT_FALSE(model.hasPairingSession());
  EXPECT_EQ(harness.actionsSince(0).back(), "advertiser.start:Studio Mac");

  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  harness.connectHost("192.168.1.51");
  harness.session().report(PairingSessionState::DisplayingCode{PairingCode(7)});
  harness.main->runUntilIdle();
  model.resetAllTrustedHosts();
  EXPECT_EQ(model.statusMessage(), resetText);
  EXPECT_TRUE(model.trustedHosts().empty());

  // Once a host has proved itself, the trust stays as it is.
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  harness.connectHost("192.168.1.52");
  harness.session().report(PairingSessionState::AwaitingLocalApproval{"C"});
  harness.main->runUntilIdle();
  storeOf(harness).verify(first.id, first.name, first.signingPublicKey, Date{1000});
  model.resetAllTrustedHosts();
  EXPECT_EQ(model.statusMessage(), "현재 연결을 종료한 뒤 신뢰 기기 기록을 초기화하세요.");
  model.removeTrustedHost(first.id);
  EXPECT_EQ(model.statusMessage(), "현재 연결을 종료한 뒤 이 호스트의 신뢰 기록을 삭제하세요.");
  EXPECT_TRUE(model.hasPairingSession());
}

TEST(ReceiverAppModelHardening, ARecordTheIndexDoesNotListIsNotTrustedForResumption) {
  AppModelHarness harness;
  harness.buildAndStart();
  const PairedPeer host = AppModelHarness::peer("A", Bytes(32, 1));
  // A crash between the record's write and the index's: the record alone.
  const TrustedPeerRecord record{host.id, host.name, host.signingPublicKey, Date{1000}, Date{1000}};
  const std::string json = json::encode(record);
  harness.secrets->put(KeychainService::trustedPeersService(), host.id.description(), Bytes(json.begin(), json.end()));
  harness.connectHost();
  const auto& lookup = harness.session().parameters.trustedSigningKeyProvider;
  EXPECT_FALSE(lookup(host.id).has_value()) << "a host the list does not show resumed without code or approval";
  EXPECT_TRUE(harness.model->trustedHosts().empty());

  // A listed host is found.
  harness.model->teardownSession("end", false);
  storeOf(harness).verify(host.id, host.name, host.signingPublicKey, Date{2000});
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  harness.connectHost("192.168.1.51");
  EXPECT_EQ(harness.session().parameters.trustedSigningKeyProvider(host.id).value_or(Bytes{}), host.signingPublicKey);
}

TEST(ReceiverAppModelHardening, AnUnreadableTrustListIsShownAsSuchAndResetClearsIt) {
  AppModelHarness harness;
  const PairedPeer good = AppModelHarness::peer("Good", Bytes(32, 1));
  const PairedPeer damaged = AppModelHarness::peer("Damaged", Bytes(32, 2));
  storeOf(harness).verify(good.id, good.name, good.signingPublicKey, Date{1000});
  storeOf(harness).verify(damaged.id, damaged.name, damaged.signingPublicKey, Date{1000});
  harness.secrets->put(KeychainService::trustedPeersService(), damaged.id.description(), Bytes{'{', 'x'});

  harness.buildAndStart();
  auto& model = *harness.model;
  EXPECT_TRUE(model.trustedHosts().empty());
  EXPECT_EQ(model.trustedHostsReadError().value_or(""), damagedText)
      << "the list looked empty while the intact host still resumes";

  model.resetAllTrustedHosts();
  EXPECT_EQ(model.statusMessage(), resetText);
  EXPECT_TRUE(model.trustedHosts().empty());
  EXPECT_FALSE(model.trustedHostsReadError().has_value());
  EXPECT_FALSE(storeOf(harness).load(good.id).has_value());
}

TEST(ReceiverAppModelHardening, AnExceptionEscapingAModelTaskEndsTheSessionAndIsLogged) {
  const auto log = std::make_shared<platform::CapturingLogSink>();
  platform::installLogSink(log);
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  bool thrown = false;
  model.setObserver([&](ReceiverAppProperty property) {
    if (property == ReceiverAppProperty::approvalPeerName && !thrown) {
      thrown = true;
      throw std::runtime_error("observer failed");
    }
  });
  harness.connectHost();
  harness.session().report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
  EXPECT_NO_THROW(harness.main->runUntilIdle());
  EXPECT_TRUE(thrown);
  EXPECT_FALSE(model.hasPairingSession());
  EXPECT_EQ(model.statusMessage(), PairingSession::internalFailureText);
  const std::vector<std::string> actions = harness.actionsSince(0);
  EXPECT_NE(std::find(actions.begin(), actions.end(), "pairing.close:" + std::string(PairingSession::internalFailureText)),
            actions.end());
  ASSERT_FALSE(log->entries().empty());
  EXPECT_NE(log->entries().back().message.find("observer failed"), std::string::npos);
  platform::installLogSink(nullptr);
}

}  // namespace
}  // namespace quorvex
