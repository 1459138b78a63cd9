// label: hardening
// The application model against hosts that never authenticate, alone or
// several side by side, a trust store that was interrupted or damaged, and a
// task that throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_model_test_support.h"
#include "core/codec/json_codec.h"
#include "core/pairing/keychain_service.h"
#include "core/pairing/trusted_peer_store.h"
#include "platform/log.h"
#include "tests/scoped_log_sink.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::AppModelHarness;

constexpr std::string_view removedText = "선택한 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.";
constexpr std::string_view resetText = "저장된 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.";
constexpr std::string_view damagedText = "저장된 신뢰 기기 기록이 손상되었습니다.";
constexpr std::string_view refusedText = "수신 기기에서 연결을 거부했습니다.";
constexpr std::string_view codeShownText = "이 번호를 호스트 Mac에 입력하세요";
constexpr std::string_view silentHostText = "호스트가 인증 절차를 시작하지 않아 연결을 종료했습니다.";
constexpr std::string_view codeExpiredText = "인증 번호 입력 시간이 만료되었습니다.";
constexpr std::string_view admissionRefusedText =
    "짧은 시간에 너무 많은 연결 시도가 감지되어 새 인증을 잠시 차단했습니다.";
constexpr std::string_view readyText = "연결 대기 중 · 호스트 Mac에서 이 기기를 선택하세요";

using Session = std::shared_ptr<testing::FakePairingSession>;

TrustedPeerStore storeOf(AppModelHarness& harness) {
  return TrustedPeerStore(*harness.secrets, KeychainService::trustedPeersService());
}

// A host from `address`, admitted (or nothing when it is not), whose session
// shows the code.
Session holdAttempt(AppModelHarness& harness, const std::string& address) {
  const std::size_t before = harness.sessions.size();
  if (harness.connectHost(address)->cancelled || harness.sessions.size() == before) return nullptr;
  Session session = harness.sessions.back();
  session->report(PairingSessionState::Connecting{});
  session->report(PairingSessionState::WaitingForPeer{});
  session->report(PairingSessionState::DisplayingCode{session->parameters.code});
  harness.main->runUntilIdle();
  return session;
}

// A host from `address` that has been admitted and has said nothing yet.
Session admitSilent(AppModelHarness& harness, const std::string& address) {
  const std::size_t before = harness.sessions.size();
  if (harness.connectHost(address)->cancelled || harness.sessions.size() == before) return nullptr;
  return harness.sessions.back();
}

std::vector<Session> holdThreeAttempts(AppModelHarness& harness) {
  std::vector<Session> held;
  for (const char* address : {"192.168.1.2", "192.168.1.3", "192.168.1.4"}) {
    held.push_back(holdAttempt(harness, address));
    if (!held.back()) ADD_FAILURE() << address << " was kept out";
  }
  return held;
}

TEST(ReceiverAppModelAttemptsSideBySide, HostsThatNeverProveThemselvesDoNotKeepATrustedHostOut) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const std::vector<Session> held = holdThreeAttempts(harness);
  ASSERT_EQ(model.pendingPairingCount(), 3u);
  // One code for all of them, shown once; the receiver still listens.
  const PairingCode code = held[0]->parameters.code;
  for (const Session& session : held) EXPECT_EQ(session->parameters.code, code);
  EXPECT_EQ(model.displayedCode(), code);
  EXPECT_EQ(model.statusMessage(), codeShownText);
  EXPECT_TRUE(model.hasAdvertiser());

  // The real host resumes its trust.
  const std::size_t from = harness.log.size();
  const Session host = admitSilent(harness, "192.168.1.10");
  ASSERT_TRUE(host) << "the trusted host was kept out";
  host->report(PairingSessionState::Resuming{"Work Mac"});
  harness.main->runUntilIdle();
  EXPECT_EQ(model.displayedCode(), code) << "a resumption took the code from the window";
  const PairedPeer peer = AppModelHarness::peer();
  host->report(PairingSessionState::Resuming{"Work Mac"});
  host->pair(peer);
  harness.main->runUntilIdle();
  ASSERT_TRUE(model.pairedPeer());
  EXPECT_EQ(model.pairedPeer()->id, peer.id);
  EXPECT_EQ(model.statusMessage(), "인증 완료 · 사용할 화면·오디오 역할 확인 중");
  EXPECT_FALSE(model.displayedCode());
  EXPECT_EQ(model.pendingPairingCount(), 0u);
  // The others are refused, and nobody else is admitted now.
  for (const Session& session : held) EXPECT_EQ(session->ended, "close:" + std::string(refusedText));
  EXPECT_FALSE(host->ended);
  EXPECT_TRUE(harness.advertisers[0]->stopped);
  EXPECT_FALSE(model.hasAdvertiser());
  const auto actions = harness.actionsSince(from);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "pairing.close:" + std::string(refusedText)), 3);

  // Their hosts are blocked like those of any refused attempt; the real one is not.
  model.teardownSession("end", false);
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_TRUE(harness.connectHost("192.168.1.2", 50001)->cancelled);
  EXPECT_FALSE(harness.connectHost("192.168.1.10", 50001)->cancelled);
}

TEST(ReceiverAppModelAttemptsSideBySide, ACodePairingHostGetsTheOneApprovalCard) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const std::vector<Session> held = holdThreeAttempts(harness);
  const Session host = holdAttempt(harness, "192.168.1.10");
  ASSERT_TRUE(host) << "the code-pairing host was kept out";
  // The code its user reads off the window is the one its attempt checks.
  EXPECT_EQ(model.displayedCode(), host->parameters.code);

  host->report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
  harness.main->runUntilIdle();
  EXPECT_EQ(model.approvalPeerName(), "Work Mac");
  EXPECT_EQ(model.statusMessage(), "Work Mac이 이 화면을 사용하도록 허용할까요?");
  EXPECT_FALSE(model.displayedCode());
  for (const Session& session : held) EXPECT_EQ(session->ended, "close:" + std::string(refusedText));
  // Late reports of refused attempts change nothing: one card at a time.
  held[0]->report(PairingSessionState::AwaitingLocalApproval{"Impostor"});
  held[1]->report(PairingSessionState::DisplayingCode{held[1]->parameters.code});
  held[2]->terminate("연결이 종료되었습니다.");
  harness.main->runUntilIdle();
  EXPECT_EQ(model.approvalPeerName(), "Work Mac");
  EXPECT_FALSE(model.displayedCode());
  ASSERT_TRUE(model.hasPairingSession());

  // The approval timer is the host's alone.
  harness.advanceSeconds(29.9);
  EXPECT_TRUE(model.hasPairingSession());
  model.grantLocalApproval();
  host->report(PairingSessionState::Verifying{});
  const PairedPeer peer = AppModelHarness::peer();
  host->pair(peer);
  harness.main->runUntilIdle();
  harness.advanceSeconds(60);
  ASSERT_TRUE(model.pairedPeer());
  EXPECT_EQ(model.pairedPeer()->id, peer.id);
  EXPECT_FALSE(host->ended);
}

TEST(ReceiverAppModelAttemptsSideBySide, WhenEveryPlaceIsTakenTheAttemptThatCameLeastFarGivesWay) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const double grace = static_cast<double>(ReceiverAppModel::newPairingGrace) / 1e9;
  // a and c show the code, b has said nothing, d names a trusted host.
  const Session a = holdAttempt(harness, "10.0.0.1");
  const Session b = admitSilent(harness, "10.0.0.2");
  const Session c = holdAttempt(harness, "10.0.0.3");
  const Session d = admitSilent(harness, "10.0.0.4");
  ASSERT_TRUE(a && b && c && d);
  d->report(PairingSessionState::Resuming{"Work Mac"});
  harness.main->runUntilIdle();
  ASSERT_EQ(model.pendingPairingCount(), ReceiverAppModel::pendingPairingLimit);
  harness.advanceSeconds(grace);

  struct Step {
    const char* name;
    const char* address;
    // Whether the newcomer shows the code afterwards.
    bool showsCode;
    // The attempt that gives way to it.
    std::function<Session()> givesWay;
    // Whether the newcomer's grace runs out before the next step.
    bool graceEnds;
  };
  std::vector<Session> running = {a, b, c, d};
  std::vector<Session> newcomers;
  const auto newcomer = [&](std::size_t index) { return [&, index] { return newcomers.at(index); }; };
  const Step steps[] = {
      {"nothing said gives way first", "10.0.0.5", true, [&] { return b; }, true},
      {"a claimed resumption before a shown code", "10.0.0.6", false, [&] { return d; }, true},
      {"a newcomer that has said nothing yet", "10.0.0.7", true, newcomer(1), true},
      {"among shown codes, the oldest", "10.0.0.8", true, [&] { return a; }, true},
      {"the oldest again", "10.0.0.9", false, [&] { return c; }, false},
      // The newcomer before, silent but in its grace, keeps its place.
      {"a newcomer in its grace is passed over", "10.0.0.10", true, newcomer(0), true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Session next = step.showsCode ? holdAttempt(harness, step.address) : admitSilent(harness, step.address);
    ASSERT_TRUE(next) << step.address << " was kept out";
    newcomers.push_back(next);
    const Session gone = step.givesWay();
    EXPECT_EQ(gone->ended, "cancel");
    running.erase(std::find(running.begin(), running.end(), gone));
    running.push_back(next);
    for (const Session& session : running) EXPECT_FALSE(session->ended);
    EXPECT_EQ(model.pendingPairingCount(), ReceiverAppModel::pendingPairingLimit);
    // The window shows the code throughout.
    EXPECT_EQ(model.displayedCode(), a->parameters.code);
    if (step.graceEnds) harness.advanceSeconds(grace);
  }

  // An attempt that gave way ended unproved: its host is blocked like any such.
  const std::size_t sessions = harness.sessions.size();
  EXPECT_TRUE(harness.connectHost("10.0.0.2", 50001)->cancelled);
  // While an address's attempt runs, another connection from it gets no place
  // and is not counted against its limit.
  for (int again = 0; again < PairingAdmissionController::receiverEndpointAttemptLimit; ++again) {
    EXPECT_TRUE(harness.connectHost("10.0.0.7", 50001 + again)->cancelled);
  }
  EXPECT_EQ(harness.sessions.size(), sessions);
  for (const Session& session : running) EXPECT_FALSE(session->ended);
  model.teardownSession("end", false);
  EXPECT_FALSE(harness.connectHost("10.0.0.7", 50009)->cancelled);
}

TEST(ReceiverAppModelAttemptsSideBySide, EachAttemptKeepsItsOwnTimersAndTheWindowShowsOne) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const Session a = admitSilent(harness, "10.0.0.1");
  const Session b = holdAttempt(harness, "10.0.0.2");
  ASSERT_TRUE(a && b);
  // The attempt that shows the code has the window; the other's reports do not touch it.
  EXPECT_EQ(model.displayedCode(), b->parameters.code);
  a->report(PairingSessionState::WaitingForPeer{});
  harness.main->runUntilIdle();
  EXPECT_TRUE(std::holds_alternative<PairingSessionState::DisplayingCode>(model.pairingState().value));

  // a never begins: at 10 s it alone ends, and its host is blocked.
  harness.advanceSeconds(10);
  EXPECT_EQ(a->ended, "close:" + std::string(silentHostText));
  EXPECT_FALSE(b->ended);
  EXPECT_EQ(model.statusMessage(), codeShownText);
  EXPECT_TRUE(harness.connectHost("10.0.0.1", 50001)->cancelled);
  EXPECT_EQ(model.statusMessage(), codeShownText) << "a refused connection changed the window";

  // b's code timer ends it at 30 s; the window turns to c, with the same code.
  harness.advanceSeconds(5);
  const Session c = holdAttempt(harness, "10.0.0.3");
  ASSERT_TRUE(c);
  harness.advanceSeconds(14.9);
  EXPECT_FALSE(b->ended);
  harness.advanceSeconds(0.1);
  EXPECT_EQ(b->ended, "close:" + std::string(codeExpiredText));
  EXPECT_FALSE(c->ended);
  EXPECT_EQ(model.displayedCode(), c->parameters.code);
  EXPECT_EQ(model.statusMessage(), codeShownText);

  // c has its minute from its admission at 15 s, however often its code is shown.
  for (int report = 0; report < 2; ++report) {
    harness.advanceSeconds(report == 0 ? 10 : 25);
    c->report(PairingSessionState::DisplayingCode{c->parameters.code});
    harness.main->runUntilIdle();
  }
  harness.advanceSeconds(9.9);
  EXPECT_FALSE(c->ended);
  const std::size_t told = harness.statuses.size();
  harness.advanceSeconds(0.1);
  EXPECT_EQ(c->ended, "close:" + std::string(PairingSession::windowClosedText));
  // The last attempt ends as a lone one does, and the receiver listens on:
  // the window tells why, then that it waits again.
  EXPECT_FALSE(model.hasPairingSession());
  EXPECT_FALSE(model.displayedCode());
  EXPECT_EQ(harness.statusesSince(told),
            (std::vector<std::string>{std::string(PairingSession::windowClosedText), std::string(readyText)}));
  EXPECT_EQ(harness.advertisers.size(), 1u);
  EXPECT_TRUE(model.hasAdvertiser());

  // The next round has a code of its own.
  const Session next = holdAttempt(harness, "10.0.0.9");
  ASSERT_TRUE(next);
  EXPECT_NE(next->parameters.code, c->parameters.code);
}

TEST(ReceiverAppModelAttemptsSideBySide, CancellingTheCodeStoppingOrTheCableEndsEveryAttempt) {
  struct Case {
    const char* name;
    std::function<void(AppModelHarness&)> end;
    std::string ended;
    bool hostsBlocked;
  };
  const Case cases[] = {
      {"the code card's cancel", [](AppModelHarness& h) { h.model->cancelPairingAttempt(); },
       "close:인증 시도를 취소하고 새 연결을 기다립니다.", true},
      {"stop", [](AppModelHarness& h) { h.model->stop(); }, "close:수신기 앱이 연결을 종료했습니다.", false},
      {"a host on the cable",
       [](AppModelHarness& h) {
         h.model->admitConnection(
             std::make_shared<testing::FakeHostConnection>(platform::HostPortEndpoint{"127.0.0.1", 5}), LinkKind::usb);
       },
       "cancel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelHarness harness;
    harness.buildAndStart();
    const std::vector<Session> held = holdThreeAttempts(harness);
    c.end(harness);
    harness.main->runUntilIdle();
    for (const Session& session : held) EXPECT_EQ(session->ended, c.ended);
    EXPECT_FALSE(harness.model->displayedCode());
    if (c.hostsBlocked) {
      EXPECT_EQ(harness.model->pendingPairingCount(), 0u);
      for (const char* address : {"192.168.1.2", "192.168.1.3", "192.168.1.4"}) {
        EXPECT_TRUE(harness.connectHost(address, 50001)->cancelled) << address;
      }
    }
  }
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
  const std::size_t told = harness.statuses.size();
  harness.advanceSeconds(0.1);
  EXPECT_FALSE(model.hasPairingSession()) << "a host that never authenticated kept the receiver past its minute";
  EXPECT_EQ(harness.statusesSince(told).front(), PairingSession::windowClosedText);

  // Its address is blocked like that of any failed attempt.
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
  EXPECT_TRUE(model.hasAdvertiser());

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

// 200 addresses that connect again at once, a thousand connections a second
// for a minute: the receiver goes on refusing as its limits say, tells the
// refusal in its status only when the status changes, and sums the refusals
// in a log line at most every few seconds; once the flood is over, a trusted
// host gets in.
TEST(ReceiverAppModelHardening, AConnectionFloodIsRefusedWithoutFloodingTheStatusOrTheLog) {
  // The log lines, with the virtual time at which each was written.
  struct TimedSink final : platform::LogSink {
    explicit TimedSink(const platform::ManualExecutor& clock) : clock(clock) {}
    void write(const platform::LogEntry& entry) override { lines.push_back({clock.nowNanoseconds(), entry}); }
    const platform::ManualExecutor& clock;
    std::vector<std::pair<std::uint64_t, platform::LogEntry>> lines;
  };
  AppModelHarness harness;
  const test::ScopedLogSink<TimedSink> log(*harness.main);
  harness.buildAndStart();
  auto& model = *harness.model;
  const std::size_t told = harness.statuses.size();
  const auto holdsPlace = [&](const std::string& address) {
    return std::any_of(harness.sessions.begin(), harness.sessions.end(), [&](const Session& session) {
      return !session->ended && std::get<platform::HostPortEndpoint>(session->remoteEndpoint()).host == address;
    });
  };
  std::uint64_t refusedByTheLimits = 0;
  for (int connection = 0; connection < 60'000; ++connection) {
    const std::string address = "10.1." + std::to_string(connection % 200 / 100) + "." + std::to_string(connection % 100);
    const bool placeTaken = holdsPlace(address);
    const std::size_t before = harness.sessions.size();
    const auto accepted = harness.advertiser().connect(address, static_cast<std::uint16_t>(40'000 + connection % 20'000));
    harness.main->advanceBy(1'000'000);
    if (accepted->cancelled && harness.sessions.size() == before && !placeTaken) ++refusedByTheLimits;
  }
  // A minute's flood admits no more than the receiver's limit of a minute.
  EXPECT_LE(harness.sessions.size(), static_cast<std::size_t>(PairingAdmissionController::receiverGlobalAttemptLimit));
  EXPECT_GT(refusedByTheLimits, 50'000u);
  const std::vector<std::string> statuses = harness.statusesSince(told);
  const auto refusalsTold = std::count(statuses.begin(), statuses.end(), admissionRefusedText);
  EXPECT_GE(refusalsTold, 1);
  EXPECT_LE(statuses.size(), 60u) << refusalsTold << " of them the refusal";
  std::size_t repeats = 0;
  for (std::size_t i = 1; i < statuses.size(); ++i) repeats += statuses[i] == statuses[i - 1] ? 1 : 0;
  EXPECT_EQ(repeats, 0u) << "a status told again unchanged";

  // Every refusal is summed in the log, in lines at least the interval apart.
  harness.advanceSeconds(60);
  std::uint64_t logged = 0;
  std::size_t lines = 0;
  std::optional<std::uint64_t> previous;
  for (const auto& [time, entry] : log->lines) {
    if (entry.category != "admission") continue;
    ++lines;
    const std::string prefix = "Connections refused · count=";
    ASSERT_EQ(entry.message.rfind(prefix, 0), 0u) << entry.message;
    logged += std::stoull(entry.message.substr(prefix.size()));
    EXPECT_NE(entry.message.find(" · seconds=5"), std::string::npos) << entry.message;
    if (previous) {
      EXPECT_GE(time - *previous, ReceiverAppModel::refusalSummaryInterval);
    }
    previous = time;
  }
  EXPECT_EQ(logged, refusedByTheLimits);
  EXPECT_LE(lines, 14u);

  // The trusted host, from an address of its own, gets in.
  const Session host = admitSilent(harness, "192.168.1.10");
  ASSERT_TRUE(host) << "the trusted host was kept out after the flood";
  host->report(PairingSessionState::Resuming{"Work Mac"});
  host->pair(AppModelHarness::peer());
  harness.main->runUntilIdle();
  EXPECT_TRUE(model.pairedPeer());
}

TEST(ReceiverAppModelHardening, AnExceptionEscapingAModelTaskEndsTheSessionAndIsLogged) {
  const test::ScopedLogSink<> log;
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
}

}  // namespace
}  // namespace quorvex
