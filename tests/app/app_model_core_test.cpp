// label: app-model
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/app_model_test_support.h"
#include "core/protocol/protocol_validation.h"
#include "platform/log.h"
#include "tests/scoped_log_sink.h"
#include "transport/trusted_discovery_record.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::AppModelHarness;

// Status of a built model that has not started, and again right after each start; the tests
// compare against it to show that nothing has changed yet.
constexpr std::string_view waitingText = "보조 화면 연결 대기 중";
// Status once the advertiser reports ready, and the text an ended attempt goes back to while the
// listener stays published and new hosts would be admitted.
constexpr std::string_view readyText = "연결 대기 중 · 호스트 Mac에서 이 기기를 선택하세요";
// Status while the admission limits would refuse a host that has not tried yet. It replaces other
// texts only once, however many connections are refused.
constexpr std::string_view admissionRefusedText =
    "짧은 시간에 너무 많은 연결 시도가 감지되어 새 인증을 잠시 차단했습니다.";
// Reason given when a host that connected never began authentication within the 10 s guard.
constexpr std::string_view silentHostText = "호스트가 인증 절차를 시작하지 않아 연결을 종료했습니다.";
constexpr std::string_view stoppedText = "수신 연결을 중지했습니다.";
// Status after a tear-down while the policy is usbOnly; it replaces the tear-down's own reason.
constexpr std::string_view usbOnlyText = "USB 케이블 연결만 대기 중입니다.";

// --- Construction ---

TEST(AppModelConstruction, FirstLaunchStoresIdentifierAndAutomaticPolicy) {
  // Fresh harness with empty settings and secrets, so build() acts as a first launch and has to
  // draw and store everything itself.
  AppModelHarness harness;
  harness.build();
  const auto& model = *harness.model;

  // The identifier is drawn and written during build, before any start.
  const std::optional<std::string> storedID = harness.settings->string(ReceiverSettingsKeys::deviceID);
  ASSERT_TRUE(storedID);
  EXPECT_EQ(*storedID, model.receiverID().rawValue.toString());
  EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::connectionPolicy), "automatic");
  // Only the identifier and the policy are written. The capture switch and the name stay unset, so
  // the model falls back to its defaults: capture on, and the name the harness's application
  // supplies.
  EXPECT_FALSE(harness.settings->contains(ReceiverSettingsKeys::inputCaptureEnabled));
  EXPECT_FALSE(harness.settings->contains(ReceiverSettingsKeys::displayName));
  EXPECT_TRUE(model.hasSelectedConnectionPolicy());
  EXPECT_EQ(model.connectionPolicy(), ConnectionPolicy::automatic);
  EXPECT_TRUE(model.inputCaptureEnabled());
  EXPECT_EQ(model.receiverName(), "Studio Mac");
  EXPECT_EQ(model.statusMessage(), waitingText);
  EXPECT_TRUE(model.hasIdentity());
  // Building does not start anything: no advertiser exists until start().
  EXPECT_FALSE(model.isRunning());
  EXPECT_EQ(model.displayAppearance(), DisplayAppearanceConfiguration::neutral(model.receiverID()));
  EXPECT_TRUE(harness.advertisers.empty());

  // A second launch finds everything it stored.
  const DeviceID first = model.receiverID();
  // A second harness that shares the first one's settings and secret stores reads the stored
  // identifier back instead of drawing a new one.
  AppModelHarness again;
  again.settings = harness.settings;
  again.secrets = harness.secrets;
  again.build();
  EXPECT_EQ(again.model->receiverID(), first);
}

TEST(AppModelConstruction, StoredSettingsAreReadOrReplaced) {
  // One stored identifier and policy per case, with the identifier and policy the model should end
  // up with and the policy text it should leave stored.
  struct Case {
    const char* name;
    std::optional<std::string> storedID;
    bool idKept;
    std::optional<std::string> storedPolicy;
    ConnectionPolicy policy;
    std::optional<std::string> policyAfter;
  };
  // The upper-case identifier is kept, so parsing ignores case. A stored "usbOnly" is not
  // restored: it is read as automatic and overwritten. "Automatic" with a capital letter matches
  // no policy and becomes "automatic".
  const Case cases[] = {
      {"valid lower-case id and wired", "3f2504e0-4f89-41d3-9a0c-0305e82c3301", true, "wiredOnly",
       ConnectionPolicy::wiredOnly, "wiredOnly"},
      {"not a UUID", "receiver-7", false, "ethernetOnly", ConnectionPolicy::ethernetOnly, "ethernetOnly"},
      {"nil UUID", "00000000-0000-0000-0000-000000000000", false, "wirelessOnly", ConnectionPolicy::wirelessOnly,
       "wirelessOnly"},
      {"stored usbOnly", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", true, "usbOnly", ConnectionPolicy::automatic,
       "automatic"},
      {"unknown policy", std::nullopt, false, "Automatic", ConnectionPolicy::automatic, "automatic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelHarness harness;
    // A field left empty in a case is never written, so the model finds no stored value for it.
    if (c.storedID) harness.settings->setString(ReceiverSettingsKeys::deviceID, *c.storedID);
    if (c.storedPolicy) harness.settings->setString(ReceiverSettingsKeys::connectionPolicy, *c.storedPolicy);
    harness.build();
    const Uuid id = harness.model->receiverID().rawValue;
    EXPECT_NE(id, allZeroUUID);
    // A kept identifier must equal the parsed stored text. Otherwise the model drew a new one and
    // wrote it back in its own format.
    if (c.idKept) {
      EXPECT_EQ(id, *Uuid::parse(*c.storedID));
    } else {
      EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::deviceID), id.toString());
      // A rejected value is overwritten, not left beside the new identifier.
      if (c.storedID) {
        EXPECT_NE(harness.settings->string(ReceiverSettingsKeys::deviceID), c.storedID);
      }
    }
    EXPECT_EQ(harness.model->connectionPolicy(), c.policy);
    EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::connectionPolicy), c.policyAfter);
  }
}

TEST(AppModelConstruction, StoredNameAndInputCaptureSwitch) {
  AppModelHarness harness;
  // The stored name is cleaned on read: outer spaces are trimmed and the inner newline becomes one
  // space, so "  Living\nRoom  " reads as "Living Room" in both the name and the descriptor.
  harness.settings->setString(ReceiverSettingsKeys::displayName, "  Living\nRoom  ");
  harness.settings->setBoolean(ReceiverSettingsKeys::inputCaptureEnabled, false);
  harness.build();
  EXPECT_EQ(harness.model->receiverName(), "Living Room");
  EXPECT_EQ(harness.model->descriptor().name, "Living Room");
  EXPECT_FALSE(harness.model->inputCaptureEnabled());

  // With no application name and no stored name, the model falls back to a fixed name.
  AppModelHarness nameless;
  nameless.application->name.reset();
  nameless.build();
  EXPECT_EQ(nameless.model->receiverName(), "Mac Receiver");
}

TEST(AppModelConstruction, KeychainFailureLeavesTheModelWithoutIdentity) {
  // An identity item of three bytes exists under the identity service and account, so reading
  // succeeds but the bytes cannot be turned into a key.
  AppModelHarness harness;
  // The identity item exists but cannot be read as one.
  harness.secrets->put("app.quorvex.receiver.identity", "device-signing-key", Bytes{1, 2, 3});
  harness.build();
  auto& model = *harness.model;
  EXPECT_FALSE(model.hasIdentity());
  const std::string failure =
      "기기 암호화 신원을 Keychain에서 불러오지 못했습니다. Keychain 접근을 확인한 뒤 앱을 다시 여세요.";
  // Build still succeeds. The failure is kept as a message, and the status keeps the waiting text
  // until something tries to use the identity.
  EXPECT_EQ(model.identityErrorMessage(), failure);
  EXPECT_EQ(model.statusMessage(), waitingText);

  // start() refuses without an identity: it creates no advertiser and puts the keychain failure in
  // the status.
  model.start();
  EXPECT_FALSE(model.isRunning());
  EXPECT_EQ(model.statusMessage(), failure);
  EXPECT_TRUE(harness.advertisers.empty());
}

TEST(AppModelConstruction, KeychainServiceBaseFollowsTheBundle) {
  // Going by these three pairs, the ".mobile" segment is dropped from a bundle identifier, and a
  // missing bundle falls back to the plain base.
  EXPECT_EQ(keychainServiceBase("app.quorvex.receiver"), "app.quorvex.receiver");
  EXPECT_EQ(keychainServiceBase("app.quorvex.receiver.mobile.autotest"), "app.quorvex.receiver.autotest");
  EXPECT_EQ(keychainServiceBase(std::nullopt), "app.quorvex.receiver");

  // The model derives the service name from the application's bundle and stores its identity under
  // base + ".identity", which peek() then finds.
  AppModelHarness harness;
  harness.application->bundle = "app.quorvex.receiver.mobile.autotest";
  harness.build();
  EXPECT_TRUE(harness.secrets->peek("app.quorvex.receiver.autotest.identity", "device-signing-key"));
}

TEST(AppModelConstruction, DescriptorFromTheScreenIsAlwaysValid) {
  // Each case gives the screen in points, its scale, its refresh rate and a fifth value, with the
  // capabilities it must yield. In this table, a fifth value above 1 is what turns HDR on.
  struct Case {
    const char* name;
    std::optional<platform::ScreenDescription> screen;
    std::int64_t width, height, refresh;
    bool hdr;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked cases: 1512×982 at scale 2 gives 3024×1964. 1000.7×1.5 = 1501.05 and 800.9×1.5 =
  // 1201.35 truncate to 1501×1201. Refresh is held between 24 and 240, and 0 reads as 60.
  // 6000×1000 becomes 4000×1000 and 400×2400 becomes 400×1600. 10000×10000 shrinks to 5792×5792. A
  // NaN scale acts as 1.
  const Case cases[] = {
      {"no screen", std::nullopt, 1920, 1080, 60, false},
      {"retina laptop", platform::ScreenDescription{1512, 982, 2.0, 120, 16.0}, 3024, 1964, 120, true},
      {"360 Hz", platform::ScreenDescription{1920, 1080, 1.0, 360, 1.0}, 1920, 1080, 240, false},
      {"15 Hz", platform::ScreenDescription{1920, 1080, 1.0, 15, 1.0}, 1920, 1080, 24, false},
      {"refresh unknown", platform::ScreenDescription{1920, 1080, 1.0, 0, 1.0}, 1920, 1080, 60, false},
      {"fractional pixels truncate", platform::ScreenDescription{1000.7, 800.9, 1.5, 60, 1.0}, 1501, 1201, 60, false},
      {"tiny", platform::ScreenDescription{100, 100, 1.0, 60, 1.0}, 320, 320, 60, false},
      {"too wide", platform::ScreenDescription{6000, 1000, 1.0, 60, 1.0}, 4000, 1000, 60, false},
      {"too tall", platform::ScreenDescription{400, 2400, 1.0, 60, 1.0}, 400, 1600, 60, false},
      {"too many pixels", platform::ScreenDescription{5000, 5000, 2.0, 60, 1.0}, 5792, 5792, 60, false},
      {"no scale", platform::ScreenDescription{1920, 1080, nan, 60, nan}, 1920, 1080, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // receiverCapabilities is a free function, so the clamping can be checked without a model.
    const ReceiverCapabilities capabilities = receiverCapabilities(c.screen);
    EXPECT_EQ(capabilities.nativeWidth, c.width);
    EXPECT_EQ(capabilities.nativeHeight, c.height);
    EXPECT_EQ(capabilities.maximumRefreshRate, c.refresh);
    EXPECT_EQ(capabilities.supportsHDR, c.hdr);
    EXPECT_TRUE(capabilities.supportsHEVC);
    EXPECT_FALSE(capabilities.supportsTouch);
    EXPECT_TRUE(capabilities.remoteInputCapabilities.isEmpty());
    // Whatever the screen, the result must pass protocol validation once it is wrapped in a
    // descriptor.
    EXPECT_NO_THROW(validate(ReceiverDescriptor{DeviceID::random(), "Receiver", capabilities}));
  }

  AppModelHarness harness;
  // The same clamp applies through the model: a 360 Hz screen is advertised as 240 Hz, and the
  // descriptor carries the receiver's own identifier.
  harness.application->screen = platform::ScreenDescription{1920, 1080, 1.0, 360, 1.0};
  harness.build();
  EXPECT_EQ(harness.model->descriptor().capabilities.maximumRefreshRate, 240);
  EXPECT_EQ(harness.model->descriptor().id, harness.model->receiverID());
  EXPECT_NO_THROW(validate(harness.model->descriptor()));
}

TEST(AppModelConstruction, DerivedValues) {
  AppModelHarness harness;
  harness.build();
  // Before any session the role title is the one for roles still being checked, and the session is
  // not audio-only.
  EXPECT_EQ(harness.model->sessionRoleTitle(), "사용 역할 확인 중");
  EXPECT_FALSE(harness.model->isAudioOnlySession());
  // usbOnly is left out of the selectable list, although selectConnectionPolicy still accepts it,
  // as ConnectionPolicyTextsAndRefusal shows.
  EXPECT_EQ(ReceiverAppModel::selectableConnectionPolicies(),
            (std::vector<ConnectionPolicy>{ConnectionPolicy::automatic, ConnectionPolicy::wiredOnly,
                                           ConnectionPolicy::ethernetOnly, ConnectionPolicy::wirelessOnly}));
}

// --- Start, stop and advertising ---

TEST(AppModelAdvertising, StartAdvertisesTheSanitizedNameWithTheTrustedTag) {
  AppModelHarness harness;
  // A tab and outer spaces in the application name are cleaned before advertising, exactly as a
  // stored name is.
  harness.application->name = " Studio\tMac ";
  harness.build();
  auto& model = *harness.model;
  model.start();
  EXPECT_TRUE(model.isRunning());
  EXPECT_EQ(model.localNetworkAddresses(), (std::vector<std::string>{"192.168.1.20", "fe80::1"}));
  EXPECT_EQ(model.statusMessage(), waitingText);
  ASSERT_EQ(harness.advertisers.size(), 1u);
  auto& advertiser = harness.advertiser();
  EXPECT_EQ(advertiser.name, "Studio Mac");
  EXPECT_EQ(advertiser.policy, ConnectionPolicy::automatic);
  // The advertiser is given a discovery tag of the fixed trusted length, which is derived from the
  // identity.
  ASSERT_TRUE(advertiser.tag);
  EXPECT_EQ(advertiser.tag->size(), TrustedDiscoveryIdentity::tagLength);
  EXPECT_EQ(harness.log.back(), "advertiser.start:Studio Mac");

  // Reports arrive on the main executor, so runUntilIdle() is needed before the status reflects
  // them. Waiting keeps the waiting text, and ready switches to the ready text.
  advertiser.report(DiscoveryState::waiting());
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(), waitingText);
  advertiser.report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(), readyText);

  // A second start without a stop only refreshes the status.
  model.start();
  EXPECT_EQ(harness.advertisers.size(), 1u);
  EXPECT_EQ(model.statusMessage(), waitingText);
}

TEST(AppModelAdvertising, FailuresRestartWithGrowingDelaysThenGiveUp) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // Restart delays in milliseconds: they double from 250 and stop growing at 2000.
  const std::uint64_t delays[] = {250, 500, 1000, 2000, 2000};
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    const std::size_t before = harness.advertisers.size();
    harness.advertiser().report(DiscoveryState::failed("Daemon not running"));
    harness.main->runUntilIdle();
    // A listener failure stops the whole advertiser. The status counts the restart as n+1 out of
    // 5.
    EXPECT_TRUE(harness.advertiser().stopped);
    EXPECT_EQ(model.statusMessage(), "검색 포트를 다시 준비하는 중입니다 · " + std::to_string(n + 1) + "/5");
    // Milliseconds are turned into nanoseconds; one nanosecond short of the delay nothing is
    // created. For n = 2: after 999,999,999 ns there is no new advertiser, and the next 1 ns
    // brings it.
    harness.main->advanceBy(delays[n] * 1'000'000 - 1);
    EXPECT_EQ(harness.advertisers.size(), before);
    harness.main->advanceBy(1);
    EXPECT_EQ(harness.advertisers.size(), before + 1);
  }
  // A sixth failure, after the five restarts, gives up: the error text carries the reported
  // reason, and no timer is left.
  harness.advertiser().report(DiscoveryState::failed("Daemon not running"));
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(),
            "검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 다시 선택하세요.");
  const std::size_t count = harness.advertisers.size();
  // Even a minute later nothing is created, and the model holds no advertiser at all.
  harness.advanceSeconds(60);
  EXPECT_EQ(harness.advertisers.size(), count);
  EXPECT_FALSE(model.hasAdvertiser());
}

// Without a DNS-SD responder the listener stays up: the restart texts and
// delays are those of any failure, but each restart publishes again on the
// same advertiser, and hosts are admitted through it all along.
TEST(AppModelAdvertising, FailedPublicationKeepsTheListenerAndRestartsOnlyThePublication) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const std::uint64_t delays[] = {250, 500, 1000, 2000, 2000};
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    harness.advertiser().report(DiscoveryState::unpublished("Daemon not running"));
    harness.main->runUntilIdle();
    EXPECT_FALSE(harness.advertiser().stopped);
    EXPECT_EQ(model.statusMessage(), "검색 포트를 다시 준비하는 중입니다 · " + std::to_string(n + 1) + "/5");
    // log grows with every fake call. actionsSince(from) gives only the actions logged after this
    // point, so each round checks just its own restart.
    const std::size_t from = harness.log.size();
    harness.main->advanceBy(delays[n] * 1'000'000 - 1);
    EXPECT_TRUE(harness.actionsSince(from).empty());
    harness.main->advanceBy(1);
    // A lost publication is restarted by publishing again on the same advertiser, not by creating
    // a new one.
    EXPECT_EQ(harness.actionsSince(from), std::vector<std::string>{"advertiser.publishAgain:Studio Mac"});
  }
  harness.advertiser().report(DiscoveryState::unpublished("Daemon not running"));
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(),
            "검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 다시 선택하세요.");
  // After giving up, the single advertiser is still kept, because its listener still holds the
  // port.
  EXPECT_EQ(harness.advertisers.size(), 1u);
  EXPECT_TRUE(model.hasAdvertiser());

  // So a host can still connect through it, and the listener stays up beside the attempt.
  harness.connectHost();
  ASSERT_EQ(harness.sessions.size(), 1u);
  EXPECT_TRUE(model.hasPairingSession());
  // It goes on listening until the host has proved itself.
  EXPECT_FALSE(harness.advertisers[0]->stopped);
  // A host that reaches local approval has proved itself, and only then does the receiver stop
  // listening.
  harness.session().report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
  harness.main->runUntilIdle();
  EXPECT_TRUE(harness.advertisers[0]->stopped);
}

// Whether the window may show the addresses with the port: only while the
// advertiser says its listener holds that port, never before its first report
// nor after a failure that took the listener (another program has the port).
TEST(AppModelAdvertising, ListensOnlyWhileTheAdvertiserHoldsItsPort) {
  AppModelHarness harness;
  harness.build();
  auto& model = *harness.model;
  model.start();
  harness.main->runUntilIdle();
  // An advertiser exists right after start, but listening waits for its first report.
  EXPECT_TRUE(model.hasAdvertiser());
  EXPECT_FALSE(model.isListening());
  struct Step {
    DiscoveryState report;
    bool listening;
  };
  // Losing only the publication leaves the port bound, so listening stays true. A failure takes
  // the listener with it.
  const Step steps[] = {
      {DiscoveryState::unpublished("Daemon not running"), true},
      {DiscoveryState::waiting(), true},
      {DiscoveryState::ready(), true},
      {DiscoveryState::failed("Address already in use"), false},
  };
  for (const Step& step : steps) {
    harness.advertiser().report(step.report);
    harness.main->runUntilIdle();
    EXPECT_EQ(model.isListening(), step.listening) << model.statusMessage();
  }
  // The restart's new advertiser has not bound its port yet.
  harness.advanceSeconds(0.25);
  ASSERT_EQ(harness.advertisers.size(), 2u);
  EXPECT_FALSE(model.isListening());
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_TRUE(model.isListening());
  // stop() clears listening along with the advertiser.
  model.stop();
  EXPECT_FALSE(model.isListening());
}

// The advertiser goes on listening beside a host's attempt; what it reports
// meanwhile leaves the window to the attempt but still says it listens.
TEST(AppModelAdvertising, ListensBesideAnAttemptAndAfterIt) {
  AppModelHarness harness;
  harness.build();
  auto& model = *harness.model;
  model.start();
  harness.main->runUntilIdle();
  harness.connectHost();
  // The code is reported before the advertiser has sent any report, so listening is still false.
  harness.session().report(PairingSessionState::DisplayingCode{PairingCode(42)});
  harness.main->runUntilIdle();
  EXPECT_FALSE(model.isListening());
  // The advertiser's ready marks it listening but leaves the status to the attempt's code text.
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_TRUE(model.isListening());
  EXPECT_EQ(model.statusMessage(), "이 번호를 호스트 Mac에 입력하세요");
  // Cancelling the attempt keeps the same listener; no advertiser is created.
  model.cancelPairingAttempt();
  EXPECT_TRUE(model.isListening());
  EXPECT_EQ(harness.advertisers.size(), 1u);
}

TEST(AppModelAdvertising, PublicationThatSucceedsOnARestartIsReady) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // The unpublished report starts the first retry. After 0.25 s it publishes again on the same
  // advertiser, and ready then ends the retry count.
  harness.advertiser().report(DiscoveryState::unpublished("Daemon not running"));
  harness.main->runUntilIdle();
  harness.advanceSeconds(0.25);
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(), readyText);
  EXPECT_EQ(model.advertiserRetryAttempt(), 0);
  // A listener failure later still replaces the whole advertiser.
  harness.advertiser().report(DiscoveryState::failed("Address already in use"));
  harness.main->runUntilIdle();
  EXPECT_TRUE(harness.advertiser().stopped);
  harness.advanceSeconds(0.25);
  EXPECT_EQ(harness.advertisers.size(), 2u);
}

TEST(AppModelAdvertising, ReadyResetsTheRestartCountAndStartFailuresCountAlike) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // Each 1 s step outlasts the 250 ms and 500 ms delays, so each round ends with a new advertiser
  // and the count reaches 2.
  for (int n = 0; n < 2; ++n) {
    harness.advertiser().report(DiscoveryState::failed("x"));
    harness.main->runUntilIdle();
    harness.advanceSeconds(1);
  }
  EXPECT_EQ(model.advertiserRetryAttempt(), 2);
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(model.advertiserRetryAttempt(), 0);

  // A listener that cannot even be created counts as a failure too.
  harness.nextAdvertiserStartFailure = "주소가 이미 사용 중입니다";
  harness.advertiser().report(DiscoveryState::failed("x"));
  harness.main->runUntilIdle();
  // The failure counts as restart 1. Creation then fails 0.25 s later, counts as restart 2, and
  // leaves the model without an advertiser.
  EXPECT_EQ(model.statusMessage(), "검색 포트를 다시 준비하는 중입니다 · 1/5");
  harness.advanceSeconds(0.25);
  EXPECT_EQ(model.statusMessage(), "검색 포트를 다시 준비하는 중입니다 · 2/5");
  EXPECT_FALSE(model.hasAdvertiser());
}

TEST(AppModelAdvertising, LateReportsOfAReplacedAdvertiserAreIgnored) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto old = harness.advertisers.back();
  // Choosing a policy while running replaces the advertiser, so old is now the replaced one.
  harness.model->selectConnectionPolicy(ConnectionPolicy::wiredOnly);
  ASSERT_EQ(harness.advertisers.size(), 2u);
  const std::string status = harness.model->statusMessage();
  // Reports from the replaced advertiser are dropped: the status stays, and the new advertiser is
  // not stopped by them.
  old->report(DiscoveryState::failed("late"));
  old->report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(harness.model->statusMessage(), status);
  EXPECT_FALSE(harness.advertisers.back()->stopped);
  // A connection that the old advertiser hands over is cancelled without building a session.
  auto connection = old->connect("192.168.1.9");
  harness.main->runUntilIdle();
  EXPECT_TRUE(connection->cancelled);
  EXPECT_TRUE(harness.sessions.empty());
}

TEST(AppModelAdvertising, StopRunsItsFixedOrderAndDoesNotAdvertiseAgain) {
  AppModelHarness harness;
  harness.build();
  // Nothing to stop: nothing changes, not even the status.
  harness.model->stop();
  EXPECT_TRUE(harness.log.empty());
  EXPECT_EQ(harness.model->statusMessage(), waitingText);

  harness.model->start();
  harness.main->runUntilIdle();
  harness.connectHost();
  harness.session().report(PairingSessionState::DisplayingCode{PairingCode(123456)});
  harness.main->runUntilIdle();
  const std::size_t from = harness.log.size();
  harness.model->stop();
  // The order a stop keeps: published properties are cleared first, the advertiser stops before
  // the pairing session is closed with its notice, and the status is set last.
  const std::vector<std::string> expected = {
      "set:grantedInputCapabilities",
      "set:isRunning",
      "set:localNetworkAddresses",
      "set:calibrationPresentation",
      "advertiser.stop",
      "pairing.close:수신기 앱이 연결을 종료했습니다.",
      "set:activeSessionRoles",
      "set:readySessionRoles",
      "set:pairingState",
      "set:displayedCode",
      "set:approvalPeerName",
      "set:isStreaming",
      "set:streamMode",
      "set:cursorOverlayConfiguration",
      "set:displayAppearance",
      "set:statusMessage",
  };
  // The raw log slice is compared, including the set: entries, so any change in the order of these
  // steps fails here.
  EXPECT_EQ(std::vector<std::string>(harness.log.begin() + static_cast<std::ptrdiff_t>(from), harness.log.end()),
            expected);
  auto& model = *harness.model;
  EXPECT_EQ(model.statusMessage(), stoppedText);
  EXPECT_FALSE(model.isRunning());
  EXPECT_EQ(model.pairingState(), PairingSessionState{PairingSessionState::Idle{}});
  EXPECT_FALSE(model.displayedCode());
  EXPECT_TRUE(model.localNetworkAddresses().empty());
  EXPECT_FALSE(model.hasPairingSession());

  // Time passing and late reports bring nothing back.
  harness.session().report(PairingSessionState::Failed{"late"});
  harness.advanceSeconds(200);
  EXPECT_EQ(model.statusMessage(), stoppedText);
  EXPECT_EQ(harness.advertisers.size(), 1u);

  // Stopping while only advertising stops the advertiser.
  model.start();
  harness.main->runUntilIdle();
  const std::size_t beforeSecondStop = harness.log.size();
  model.stop();
  // actionsSince leaves out the set: entries. With no session, the only action of a stop is
  // stopping the advertiser.
  const auto actions = harness.actionsSince(beforeSecondStop);
  EXPECT_EQ(actions, std::vector<std::string>{"advertiser.stop"});
}

// --- Admission and pairing ---

TEST(AppModelPairing, SilentHostIsTornDownAtTenSecondsAndBlockedForTwoMinutes) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // Connects from a fixed address and port so that the block below can be checked against another
  // port of the same address.
  auto connection = harness.connectHost("192.168.1.50", 50000);
  ASSERT_EQ(harness.sessions.size(), 1u);
  EXPECT_FALSE(connection->cancelled);
  // The receiver goes on listening while the host has not proved itself.
  EXPECT_FALSE(harness.advertisers[0]->stopped);
  EXPECT_TRUE(model.hasAdvertiser());
  EXPECT_EQ(harness.session().parameters.deviceName, "Studio Mac");
  EXPECT_EQ(harness.session().parameters.deviceID, model.receiverID());

  // Connecting and waiting for the peer do not count as beginning authentication, so the 10 s
  // guard keeps running.
  harness.session().report(PairingSessionState::Connecting{});
  harness.session().report(PairingSessionState::WaitingForPeer{});
  harness.main->runUntilIdle();
  const std::size_t from = harness.log.size();
  // At 9.999 s the session still stands; the last millisecond reaches 10 s and tears it down.
  harness.advanceSeconds(9.999);
  EXPECT_TRUE(model.hasPairingSession());
  const std::size_t told = harness.statuses.size();
  harness.advanceSeconds(0.001);
  EXPECT_FALSE(model.hasPairingSession());
  EXPECT_EQ(harness.actionsSince(from).front(), "pairing.close:" + std::string(silentHostText));
  // Still advertising, on the listener that stayed: the window tells why the
  // attempt ended, then that the receiver waits again.
  EXPECT_EQ(harness.statusesSince(told), (std::vector<std::string>{std::string(silentHostText), std::string(readyText)}));
  ASSERT_EQ(harness.advertisers.size(), 1u);
  EXPECT_TRUE(model.hasAdvertiser());

  // Another port of the same host is refused for 120 s.
  auto again = harness.connectHost("192.168.1.50", 50001);
  EXPECT_TRUE(again->cancelled);
  EXPECT_EQ(harness.sessions.size(), 1u);
  EXPECT_EQ(model.statusMessage(), admissionRefusedText);
  // Exactly 120 s later the address is admitted again, on yet another port.
  harness.advanceSeconds(120);
  auto later = harness.connectHost("192.168.1.50", 50002);
  EXPECT_FALSE(later->cancelled);
  EXPECT_EQ(harness.sessions.size(), 2u);
}

TEST(AppModelPairing, AuthenticationGuardRunsThroughResumingUntilPaired) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  harness.connectHost();
  // Five seconds pass before Resuming. Resuming neither restarts nor stops the guard, which fires
  // five seconds later at the 10 s mark.
  harness.advanceSeconds(5);
  harness.session().report(PairingSessionState::Resuming{"Work Mac"});
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(), "Work Mac과 저장된 신뢰 키로 자동 재연결하는 중입니다.");
  const std::size_t told = harness.statuses.size();
  harness.advanceSeconds(5);
  EXPECT_FALSE(model.hasPairingSession());
  EXPECT_EQ(harness.statusesSince(told), (std::vector<std::string>{std::string(silentHostText), std::string(readyText)}));

  // A host that does pair in time keeps its session.
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  harness.connectHost("192.168.1.60");
  harness.session().report(PairingSessionState::Resuming{"Work Mac"});
  // Pairing ends the guard: a minute later the session and its peer are still there.
  harness.session().pair(AppModelHarness::peer());
  harness.main->runUntilIdle();
  harness.advanceSeconds(60);
  EXPECT_TRUE(model.hasPairingSession());
  EXPECT_TRUE(model.pairedPeer());
  EXPECT_EQ(model.statusMessage(), "인증 완료 · 사용할 화면·오디오 역할 확인 중");
}

TEST(AppModelPairing, CodeAndApprovalTimersWithTheirTexts) {
  struct Case {
    const char* name;
    // Each case is a state that starts a 30 s timer, with the status shown while it runs and the
    // reason given when it expires.
    PairingSessionState::Value state;
    std::string shown;
    std::string expired;
  };
  const Case cases[] = {
      {"code", PairingSessionState::DisplayingCode{PairingCode(42)}, "이 번호를 호스트 Mac에 입력하세요",
       "인증 번호 입력 시간이 만료되었습니다."},
      {"approval", PairingSessionState::AwaitingLocalApproval{"Work Mac"}, "Work Mac이 이 화면을 사용하도록 허용할까요?",
       "수신 기기 승인 시간이 만료되었습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelHarness harness;
    harness.buildAndStart();
    auto& model = *harness.model;
    harness.connectHost();
    // 8 s is still within the 10 s guard; reporting the state ends the guard and starts the
    // state's own timer.
    harness.advanceSeconds(8);
    harness.session().report(c.state);
    harness.main->runUntilIdle();
    EXPECT_EQ(model.statusMessage(), c.shown);
    if (std::holds_alternative<PairingSessionState::DisplayingCode>(c.state)) {
      EXPECT_EQ(model.displayedCode(), PairingCode(42));
      // Only a new report of the code starts the timer again.
      harness.advanceSeconds(20);
      harness.session().report(PairingSessionState::AwaitingCodeEntry{"Work Mac"});
      harness.session().report(PairingSessionState::Verifying{});
      harness.session().report(c.state);
      harness.main->runUntilIdle();
    } else {
      EXPECT_EQ(model.approvalPeerName(), "Work Mac");
      EXPECT_FALSE(model.displayedCode());
    }
    // 29.9 s after the last report the session stands; 0.1 s more reaches 30 s and tears it down,
    // with the expiry reason as the first new status.
    harness.advanceSeconds(29.9);
    EXPECT_TRUE(model.hasPairingSession());
    const std::size_t told = harness.statuses.size();
    harness.advanceSeconds(0.1);
    EXPECT_FALSE(model.hasPairingSession());
    ASSERT_FALSE(harness.statusesSince(told).empty());
    EXPECT_EQ(harness.statusesSince(told).front(), c.expired);
    EXPECT_FALSE(model.displayedCode());
    EXPECT_FALSE(model.approvalPeerName());
    // Advertising again.
    EXPECT_TRUE(model.hasAdvertiser());
    EXPECT_FALSE(harness.advertiser().stopped);
    // The tear-down keeps the last state the session reported.
    EXPECT_EQ(model.pairingState(), PairingSessionState{c.state});
  }
}

TEST(AppModelPairing, AdmissionLimitsPerHostAndInTotal) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // Ends each admitted attempt without blocking its host.
  const auto attempt = [&](const std::string& host) {
    auto connection = harness.connectHost(host);
    if (!connection->cancelled) {
      model.teardownSession("done", false);
      harness.main->runUntilIdle();
    }
    return !connection->cancelled;
  };
  // Four attempts from one address fill its limit, and the fifth is refused.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(attempt("10.0.0.1")) << i;
  EXPECT_FALSE(attempt("10.0.0.1"));
  EXPECT_EQ(model.statusMessage(), admissionRefusedText);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(attempt("10.0.1." + std::to_string(i))) << i;
  EXPECT_FALSE(attempt("10.0.2.1"));
  // 61 s later the minute of those admissions is over, and the same address is admitted.
  harness.advanceSeconds(61);
  EXPECT_TRUE(attempt("10.0.2.1"));
}

// Admits a host through the current advertiser and ends its attempt without
// blocking it, as a host that pairs and leaves would; false when refused.
bool admitAndEnd(AppModelHarness& harness, const std::string& host) {
  const auto connection = harness.connectHost(host);
  // A cancelled connection means the model refused it before building a session.
  if (connection->cancelled) return false;
  harness.model->teardownSession("done", false);
  harness.main->runUntilIdle();
  return true;
}

// The refusal's status tells that new hosts are kept out: it stands while a
// host that has not tried yet would be refused, and gives way to the waiting
// text once one would be taken again and no connection has been refused for
// a while.
TEST(AppModelPairing, TheRefusalIsToldUntilTheLimitsTakeANewHostAgain) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // The minute's twelve admissions, all now.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(admitAndEnd(harness, "10.0.1." + std::to_string(i))) << i;
  const std::size_t told = harness.statuses.size();
  // Fifteen seconds of connections from other addresses.
  for (int second = 0; second < 15; ++second) {
    // Each refused address is new, so each refusal comes from the total limit. The statuses show
    // the refusal text only once across all fifteen.
    EXPECT_FALSE(admitAndEnd(harness, "10.0.2." + std::to_string(second))) << second;
    harness.advanceSeconds(1);
  }
  EXPECT_EQ(harness.statusesSince(told), std::vector<std::string>{std::string(admissionRefusedText)});
  // Long quiet, but the minute of the admissions is not over.
  harness.advanceSeconds(44);
  EXPECT_EQ(model.statusMessage(), admissionRefusedText);
  // 60.1 s: the minute is over and the quiet time since the last refusal, about 45 s ago, has
  // passed, so the status returns to the ready text.
  harness.advanceSeconds(1.1);
  EXPECT_EQ(harness.statusesSince(told),
            (std::vector<std::string>{std::string(admissionRefusedText), std::string(readyText)}));
  EXPECT_TRUE(admitAndEnd(harness, "10.0.3.1")) << "the status said that a host would be taken";

  // One host over its own limit, trying every 3 s: the refusal is told once,
  // and gives way once it has stopped trying for the quiet time.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(admitAndEnd(harness, "10.0.3.1")) << i;
  const std::size_t again = harness.statuses.size();
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(admitAndEnd(harness, "10.0.3.1")) << i;
    harness.advanceSeconds(3);
  }
  // refusalStatusQuietInterval is in nanoseconds; this turns it into seconds.
  const double quietSeconds = static_cast<double>(ReceiverAppModel::refusalStatusQuietInterval) / 1e9;
  // The last refusal came one 3 s step earlier, so after this advance it is 0.1 s short of the
  // quiet time, and the refusal still stands.
  harness.advanceSeconds(quietSeconds - 3 - 0.1);
  EXPECT_EQ(harness.statusesSince(again), std::vector<std::string>{std::string(admissionRefusedText)});
  // 0.2 s more passes the quiet time, and the status gives way to the ready text.
  harness.advanceSeconds(0.2);
  EXPECT_EQ(harness.statusesSince(again),
            (std::vector<std::string>{std::string(admissionRefusedText), std::string(readyText)}));
}

// Attempts that end while the limits still refuse new hosts: after the
// reason the status tells the refusal, not that hosts can choose this
// receiver, also after a stop and a start, until the minute of their
// admissions is over.
TEST(AppModelPairing, WhileNewHostsAreRefusedTheStatusNeverSaysTheReceiverWaits) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const std::size_t told = harness.statuses.size();
  // Twenty hosts connect once: twelve are admitted, and the window shows
  // their attempts while the other eight are refused.
  for (int i = 0; i < 20; ++i) harness.connectHost("10.0.5." + std::to_string(i));
  EXPECT_EQ(std::count(harness.statuses.begin() + static_cast<std::ptrdiff_t>(told), harness.statuses.end(),
                       admissionRefusedText),
            0);
  // None of them authenticates.
  harness.advanceSeconds(10);
  EXPECT_FALSE(model.hasPairingSession());
  EXPECT_EQ(model.statusMessage(), admissionRefusedText);
  // A stop and a start, followed by a ready report, do not reset the admission counts: the status
  // still tells the refusal.
  model.stop();
  model.start();
  harness.main->runUntilIdle();
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(), admissionRefusedText);
  // 10 + 49.9 = 59.9 s since the admissions, still inside their minute; 0.2 s more reaches 60.1 s,
  // and the ready text appears.
  harness.advanceSeconds(49.9);
  const std::vector<std::string> statuses = harness.statusesSince(told);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), readyText), 0);
  EXPECT_EQ(model.statusMessage(), admissionRefusedText);
  harness.advanceSeconds(0.2);
  EXPECT_EQ(model.statusMessage(), readyText);
  EXPECT_TRUE(admitAndEnd(harness, "10.0.6.1")) << "the status said that a host would be taken";
}

// What the status returns to, or keeps, when the refusal's time is over,
// whatever came in between: the waiting text only while the service stands
// published and no attempt or stop has told its own.
TEST(AppModelPairing, AfterTheRefusalTheStatusSaysWhatItWouldSayWithoutIt) {
  // The status the first unpublished report leads to: restart 1 of 5.
  const std::string lostText = "검색 포트를 다시 준비하는 중입니다 · 1/5";
  const auto nothing = [](AppModelHarness&) {};
  const auto losePublication = [](AppModelHarness& h) {
    h.advertiser().report(DiscoveryState::unpublished("Daemon not running"));
    h.main->runUntilIdle();
  };
  struct Case {
    const char* name;
    std::function<void(AppModelHarness&)> before;
    std::function<void(AppModelHarness&)> between;
    std::string status;
  };
  // Each case changes something before or after a per-host refusal. When the quiet time is over,
  // the status must be the one those changes would give without any refusal.
  const Case cases[] = {
      {"published", nothing, nothing, std::string(readyText)},
      {"publication lost before the refusal", losePublication, nothing, lostText},
      {"publication lost since", nothing, losePublication, lostText},
      {"a new host's code shown since",
       nothing,
       [](AppModelHarness& h) {
         h.connectHost("10.0.9.9");
         h.session().report(PairingSessionState::DisplayingCode{PairingCode(42)});
         h.main->runUntilIdle();
       },
       "이 번호를 호스트 Mac에 입력하세요"},
      {"stopped since", nothing, [](AppModelHarness& h) { h.model->stop(); }, std::string(stoppedText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelHarness harness;
    harness.buildAndStart();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(admitAndEnd(harness, "10.0.0.1")) << i;
    c.before(harness);
    EXPECT_FALSE(admitAndEnd(harness, "10.0.0.1"));
    EXPECT_EQ(harness.model->statusMessage(), admissionRefusedText);
    c.between(harness);
    // The quiet time is over; the code of a new host has not expired yet.
    harness.advanceSeconds(static_cast<double>(ReceiverAppModel::refusalStatusQuietInterval) / 1e9 + 1);
    EXPECT_EQ(harness.model->statusMessage(), c.status);
  }
}

// The refusals counted since the last summary are written when the model
// stops, with the seconds they cover; nothing is written twice.
TEST(AppModelPairing, TheRefusalsNotYetSummedAreLoggedWhenTheModelStops) {
  AppModelHarness harness;
  const test::ScopedLogSink<> log;
  harness.buildAndStart();
  auto& model = *harness.model;
  std::size_t refused = 0;
  for (int i = 0; i < 20; ++i) {
    const std::size_t before = harness.sessions.size();
    // Twenty connections 1 ms apart: twelve are admitted and keep their sessions open, and the
    // other eight are refused.
    const auto connection = harness.connectHost("10.0.4." + std::to_string(i));
    // A refusal is counted only when the connection was cancelled and no session was added.
    refused += connection->cancelled && harness.sessions.size() == before ? 1 : 0;
    harness.advanceSeconds(0.001);
  }
  ASSERT_EQ(refused, 8u);
  // 20 ms of steps plus 0.98 s make about one second. No summary has been written yet, so none
  // falls due within that time.
  harness.advanceSeconds(1 - 0.02);
  const auto summaries = [&] {
    std::vector<std::string> lines;
    for (const platform::LogEntry& entry : log->entries()) {
      if (entry.category == "admission") lines.push_back(entry.message);
    }
    return lines;
  };
  EXPECT_TRUE(summaries().empty());
  // stop() writes the pending count, and the seconds it covers, under the admission category.
  model.stop();
  EXPECT_EQ(summaries(), std::vector<std::string>{"Connections refused · count=8 · seconds=1"});
  // A later start and stop with no new refusals writes no second summary.
  harness.advanceSeconds(10);
  model.start();
  model.stop();
  EXPECT_EQ(summaries().size(), 1u);
}

// Once its host has proved itself: before, attempts run side by side.
TEST(AppModelPairing, SecondHostDuringASessionIsDroppedSilently) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto advertiser = harness.advertisers.back();
  harness.connectHost();
  // Local approval proves the host, so the advertiser stops before the second connection arrives.
  harness.session().report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
  harness.main->runUntilIdle();
  EXPECT_TRUE(advertiser->stopped);
  const std::string status = harness.model->statusMessage();
  // The stopped advertiser may still hand over a connection that was under way.
  auto second = advertiser->connect("192.168.1.77");
  harness.main->runUntilIdle();
  EXPECT_TRUE(second->cancelled);
  EXPECT_EQ(harness.sessions.size(), 1u);
  EXPECT_EQ(harness.model->statusMessage(), status);
  // A connection admitted directly, here on a link of kind other, is also dropped while the
  // session holds the receiver.
  harness.model->admitConnection(std::make_shared<testing::FakeHostConnection>(platform::HostPortEndpoint{"10.1.1.1", 1}),
                                 LinkKind::other);
  EXPECT_EQ(harness.sessions.size(), 1u);
}

TEST(AppModelPairing, PairingSessionThatCannotBeBuiltShowsItsText) {
  AppModelHarness harness;
  harness.buildAndStart();
  // The harness makes building the next pairing session fail with this text.
  harness.pairingConstructionFailure = "기기 이름이 올바르지 않습니다.";
  auto connection = harness.connectHost();
  // The connection is cancelled, its text becomes the status, and the advertiser stays, so new
  // hosts can still connect.
  EXPECT_TRUE(connection->cancelled);
  EXPECT_EQ(harness.model->statusMessage(), "기기 이름이 올바르지 않습니다.");
  EXPECT_TRUE(harness.model->hasAdvertiser());
}

TEST(AppModelPairing, FirstHostIsTrustedAndAChangedKeyIsTornDown) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  harness.connectHost();
  PairedPeer peer = AppModelHarness::peer("Work Mac", Bytes(32, 0x11));
  // The first host to pair is trusted at once: a record with its signing key is stored.
  harness.session().pair(peer);
  harness.main->runUntilIdle();
  ASSERT_EQ(model.trustedHosts().size(), 1u);
  EXPECT_EQ(model.trustedHosts()[0].deviceID, peer.id);
  EXPECT_EQ(model.pairedPeer()->id, peer.id);
  // The stored key is what the next resumption is checked against.
  EXPECT_EQ(harness.session().parameters.trustedSigningKeyProvider(peer.id), Bytes(32, 0x11));
  EXPECT_EQ(harness.session().parameters.trustedSigningKeyProvider(DeviceID::random()), std::nullopt);

  model.teardownSession("end", false);
  harness.main->runUntilIdle();
  harness.connectHost("192.168.1.51");
  // Same identifier as the trusted host, but a different signing key.
  PairedPeer impostor = peer;
  impostor.signingPublicKey = Bytes(32, 0x22);
  const std::size_t from = harness.log.size();
  harness.session().pair(impostor);
  harness.main->runUntilIdle();
  const std::string changed =
      "이 기기의 보안 키가 이전 연결과 다릅니다. 기기 초기화 여부를 확인한 뒤 신뢰 기록을 직접 삭제하세요.";
  // Pairing proves the host, so the receiver stops listening; then the trust
  // check ends the session.
  const std::vector<std::string> actions = harness.actionsSince(from);
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[0], "advertiser.stop");
  EXPECT_EQ(actions[1], "pairing.close:" + changed);
  EXPECT_EQ(model.statusMessage(), changed);
  EXPECT_FALSE(model.pairedPeer());
  // A failed trust check is no failed attempt: the host is not blocked.
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  // A failed trust check is not a failed attempt, so the same address is admitted once the new
  // advertiser reports ready.
  EXPECT_FALSE(harness.connectHost("192.168.1.51")->cancelled);
}

TEST(AppModelPairing, FailureRefusalAndUserCancelBlockTheHost) {
  struct Case {
    const char* name;
    std::function<void(AppModelHarness&)> end;
    std::string text;
  };
  // Each case ends an attempt at local approval a different way: the session fails, the user
  // cancels, or the host closes the connection.
  const Case cases[] = {
      {"session failed",
       [](AppModelHarness& h) { h.session().report(PairingSessionState::Failed{"수신 기기에서 연결을 거부했습니다."}); },
       "수신 기기에서 연결을 거부했습니다."},
      {"user cancel", [](AppModelHarness& h) { h.model->cancelPairingAttempt(); },
       "인증 시도를 취소하고 새 연결을 기다립니다."},
      {"host closed", [](AppModelHarness& h) { h.session().terminate("연결이 종료되었습니다."); },
       "연결이 종료되었습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelHarness harness;
    harness.buildAndStart();
    harness.connectHost("192.168.1.50");
    harness.session().report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
    harness.main->runUntilIdle();
    const std::size_t from = harness.log.size();
    c.end(harness);
    harness.main->runUntilIdle();
    // However it ends, the session is closed first, carrying the case's text.
    EXPECT_EQ(harness.actionsSince(from).front(), "pairing.close:" + c.text);
    EXPECT_EQ(harness.model->statusMessage(), c.text);
    EXPECT_FALSE(harness.model->approvalPeerName());
    harness.advertiser().report(DiscoveryState::ready());
    harness.main->runUntilIdle();
    // The address is then blocked: another port of it is refused even after the advertiser reports
    // ready.
    EXPECT_TRUE(harness.connectHost("192.168.1.50", 50123)->cancelled);
  }
}

TEST(AppModelPairing, ApprovalGoesToTheCurrentSession) {
  AppModelHarness harness;
  harness.buildAndStart();
  // Without a session, approving only does nothing; no action is logged.
  harness.model->grantLocalApproval();  // no session: nothing
  harness.connectHost();
  harness.model->grantLocalApproval();
  harness.model->denyLocalApproval();
  // Both calls reach the current session, in the order they were made, as its last two actions.
  const auto actions = harness.actionsSince(0);
  EXPECT_EQ(std::vector<std::string>(actions.end() - 2, actions.end()),
            (std::vector<std::string>{"pairing.approve", "pairing.deny"}));
}

// However an attempt that never got the receiver ends, the window tells why,
// then that the receiver waits for a host again: at once when the listener
// that stayed still stands published, once a new advertiser is ready when
// the host had proved itself (the advertiser had gone with its proof).
TEST(AppModelPairing, AfterAnAttemptEndsTheStatusSaysWhyThenThatTheReceiverWaits) {
  struct Case {
    const char* name;
    std::function<void(AppModelHarness&)> prepare;
    std::function<void(AppModelHarness&)> end;
    std::string reason;
    bool newAdvertiser;
  };
  const auto showCode = [](AppModelHarness& h) { h.session().report(PairingSessionState::DisplayingCode{PairingCode(42)}); };
  const auto askApproval = [](AppModelHarness& h) {
    h.session().report(PairingSessionState::AwaitingLocalApproval{"Work Mac"});
  };
  const auto nothing = [](AppModelHarness&) {};
  // newAdvertiser is true for the cases that reached local approval. That state stopped the
  // advertiser, so the ready text has to wait for a new one.
  const Case cases[] = {
      {"authentication not begun", nothing, [](AppModelHarness& h) { h.advanceSeconds(10); }, std::string(silentHostText),
       false},
      {"code not entered", showCode, [](AppModelHarness& h) { h.advanceSeconds(30); }, "인증 번호 입력 시간이 만료되었습니다.",
       false},
      {"code card cancelled", showCode, [](AppModelHarness& h) { h.model->cancelPairingAttempt(); },
       "인증 시도를 취소하고 새 연결을 기다립니다.", false},
      {"wrong code",
       showCode,
       [](AppModelHarness& h) { h.session().report(PairingSessionState::Failed{"인증 번호가 일치하지 않습니다."}); },
       "인증 번호가 일치하지 않습니다.", false},
      {"host went away", nothing, [](AppModelHarness& h) { h.session().terminate("연결이 종료되었습니다."); },
       "연결이 종료되었습니다.", false},
      {"approval refused", askApproval,
       [](AppModelHarness& h) {
         h.model->denyLocalApproval();
         h.session().report(PairingSessionState::Failed{"수신 기기에서 연결을 거부했습니다."});
       },
       "수신 기기에서 연결을 거부했습니다.", true},
      {"approval not given", askApproval, [](AppModelHarness& h) { h.advanceSeconds(30); },
       "수신 기기 승인 시간이 만료되었습니다.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModelHarness harness;
    harness.buildAndStart();
    harness.connectHost();
    c.prepare(harness);
    harness.main->runUntilIdle();
    const std::size_t told = harness.statuses.size();
    c.end(harness);
    harness.main->runUntilIdle();
    EXPECT_FALSE(harness.model->hasPairingSession());
    if (c.newAdvertiser) {
      // Until the new advertiser reports, only the reason is shown. Its waiting report adds no
      // status of its own, and its ready then adds the ready text.
      EXPECT_EQ(harness.statusesSince(told), std::vector<std::string>{c.reason});
      ASSERT_EQ(harness.advertisers.size(), 2u);
      harness.advertiser().report(DiscoveryState::waiting());
      harness.advertiser().report(DiscoveryState::ready());
      harness.main->runUntilIdle();
    } else {
      // For the other cases the advertiser that stayed is reused, and no new one is created.
      EXPECT_EQ(harness.advertisers.size(), 1u);
    }
    EXPECT_EQ(harness.statusesSince(told), (std::vector<std::string>{c.reason, std::string(readyText)}));
    // Either way, the model ends listening.
    EXPECT_TRUE(harness.model->isListening());
  }
}

// A listener whose service is not published when the attempt ends asks for
// it again, and says that the receiver waits once it is.
TEST(AppModelPairing, AfterAnAttemptAnUnpublishedListenerSaysItWaitsOncePublished) {
  AppModelHarness harness;
  harness.buildAndStart();
  // The publication is lost before the host connects, so the listener stays but is not published.
  harness.advertiser().report(DiscoveryState::unpublished("Daemon not running"));
  harness.main->runUntilIdle();
  harness.connectHost();
  const std::size_t from = harness.log.size();
  const std::size_t told = harness.statuses.size();
  harness.advanceSeconds(10);
  // After the silent host's tear-down only the reason is shown, and publishing again is asked for
  // once.
  EXPECT_EQ(harness.statusesSince(told), std::vector<std::string>{std::string(silentHostText)});
  const auto actions = harness.actionsSince(from);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "advertiser.publishAgain:Studio Mac"), 1);
  // The ready text follows only when the publication reports ready.
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(harness.statusesSince(told), (std::vector<std::string>{std::string(silentHostText), std::string(readyText)}));
}

// A report that the publication was lost, handled after the task that ends
// the attempt but before the ready that this task asks for, is the newer
// news: the publication is asked for again, and the status does not say that
// hosts can choose this receiver until it stands again.
TEST(AppModelPairing, APublicationLostWhileAnAttemptEndsIsAskedForAgain) {
  AppModelHarness harness;
  harness.buildAndStart();
  harness.connectHost();
  const std::size_t from = harness.log.size();
  const std::size_t told = harness.statuses.size();
  // Both happen before runUntilIdle(): the attempt's end is handled first, and then the lost
  // publication, which is newer.
  harness.session().terminate("연결이 종료되었습니다.");
  harness.advertiser().report(DiscoveryState::unpublished("Daemon restarting"));
  harness.main->runUntilIdle();
  // Thirty seconds let any retries run. The publication is asked for again, the ready text never
  // appears, and the status is the first retry.
  harness.advanceSeconds(30);
  const auto actions = harness.actionsSince(from);
  EXPECT_GE(std::count(actions.begin(), actions.end(), "advertiser.publishAgain:Studio Mac"), 1);
  const std::vector<std::string> statuses = harness.statusesSince(told);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), readyText), 0);
  EXPECT_EQ(harness.model->statusMessage(), "검색 포트를 다시 준비하는 중입니다 · 1/5");
  harness.advertiser().report(DiscoveryState::ready());
  harness.main->runUntilIdle();
  EXPECT_EQ(harness.model->statusMessage(), readyText);
}

// --- Tear-down ---

TEST(AppModelTeardown, UserDisconnectClosesPolitelyThenTearsDownWithoutASecondNotice) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  harness.connectHost();
  harness.session().pair(AppModelHarness::peer());
  harness.main->runUntilIdle();
  auto session = harness.sessions.back();

  const std::size_t from = harness.log.size();
  // Called twice, but the close notice is sent once; the session stays until the host closes it.
  model.disconnectByUser();
  model.disconnectByUser();
  EXPECT_EQ(model.statusMessage(), "입력과 연결을 안전하게 종료하는 중입니다.");
  EXPECT_EQ(harness.actionsSince(from),
            std::vector<std::string>{"pairing.close:이 수신기에서 연결을 안전하게 종료했습니다."});
  EXPECT_TRUE(model.hasPairingSession());

  // The host's close finishes the tear-down. The status becomes the user's closing text, and no
  // second close is sent.
  session->terminate("연결이 종료되었습니다.");
  harness.main->runUntilIdle();
  EXPECT_EQ(model.statusMessage(), "이 수신기에서 연결을 안전하게 종료했습니다.");
  const auto after = harness.actionsSince(from);
  // After the one close, the tear-down cancels the session, then creates and starts a new
  // advertiser, because pairing had stopped the old one.
  EXPECT_EQ(after, (std::vector<std::string>{"pairing.close:이 수신기에서 연결을 안전하게 종료했습니다.", "pairing.cancel",
                                             "advertiser.create:Studio Mac", "advertiser.start:Studio Mac"}));
  EXPECT_FALSE(model.pairedPeer());
  // The last reported state stays visible.
  EXPECT_TRUE(std::holds_alternative<PairingSessionState::Paired>(model.pairingState().value));
}

TEST(AppModelTeardown, UnderUsbOnlyTheStatusAfterATearDownSaysSo) {
  AppModelHarness harness;
  harness.buildAndStart();
  harness.connectHost();
  // With the advertiser still running under automatic, the tear-down's reason stays as the status.
  harness.model->teardownSession("reason", true);
  EXPECT_EQ(harness.model->statusMessage(), "reason");
  // Pick usbOnly after the session, then a second session ends.
  harness.model->selectConnectionPolicy(ConnectionPolicy::usbOnly);
  EXPECT_EQ(harness.model->statusMessage(), usbOnlyText);
  EXPECT_FALSE(harness.model->hasAdvertiser());
  // Under usbOnly, connections come in through admitConnection with a USB link and no advertiser.
  harness.model->admitConnection(std::make_shared<testing::FakeHostConnection>(platform::HostPortEndpoint{"127.0.0.1", 5}),
                                 LinkKind::usb);
  EXPECT_EQ(harness.model->activeLinkKind(), LinkKind::usb);
  // A tear-down under usbOnly shows the USB-only text instead of its reason, and resets the link
  // kind to other.
  harness.model->teardownSession("끝", true);
  EXPECT_EQ(harness.model->statusMessage(), usbOnlyText);
  EXPECT_EQ(harness.model->activeLinkKind(), LinkKind::other);
  // Twice in a row is harmless.
  harness.model->teardownSession("끝", true);
  EXPECT_EQ(harness.model->statusMessage(), usbOnlyText);
}

// --- Settings and trusted hosts ---

// A settings file that cannot be written: the model says which file and why,
// at start (the device identifier just drawn is not kept) and after each
// setting the user changes, until a write is saved again.
TEST(AppModelSettings, SettingsThatCannotBeSavedAreToldWithTheFileAndTheReason) {
  // The failure text is the file's path and the reason, and the status quotes it whole.
  const std::string failure = "/ro/lumetra/settings.json: Read-only file system";
  const std::string text = "설정을 저장하지 못했습니다: " + failure + " · 저장하지 못한 설정은 앱을 다시 열면 사라집니다.";
  AppModelHarness harness;
  // Writes fail from build on, so the freshly drawn identifier is not saved either.
  harness.settings->failWrites(failure);
  harness.build();
  auto& model = *harness.model;
  EXPECT_EQ(model.settingsErrorMessage(), text);
  EXPECT_EQ(model.statusMessage(), waitingText);
  // The error waits in settingsErrorMessage until start, which shows it in place of the waiting
  // text.
  model.start();
  EXPECT_EQ(model.statusMessage(), text);
  EXPECT_EQ(harness.advertisers.size(), 1u);

  // The new name is advertised at once, and the status says it will not last.
  model.renameReceiver("Den");
  EXPECT_EQ(harness.advertiser().name, "Den");
  EXPECT_EQ(model.statusMessage(), text);
  model.selectConnectionPolicy(ConnectionPolicy::wiredOnly);
  EXPECT_EQ(model.statusMessage(), text);

  harness.settings->failWrites(std::nullopt);
  // The first write that succeeds clears the error and saves every setting, including the name
  // that could not be saved before.
  model.setInputCaptureEnabled(false);
  EXPECT_FALSE(model.settingsErrorMessage());
  EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::displayName), "Den");
  model.selectConnectionPolicy(ConnectionPolicy::automatic);
  // rfind with position 0 checks the prefix: the automatic policy's own text is shown again.
  EXPECT_EQ(model.statusMessage().rfind("USB → Thunderbolt/Ethernet", 0), 0u);
}

TEST(AppModelSettings, ConnectionPolicyTextsAndRefusal) {
  const std::pair<ConnectionPolicy, std::string> texts[] = {
      {ConnectionPolicy::automatic,
       "USB → Thunderbolt/Ethernet → 같은 공유기의 Wi\u2011Fi → 기기 간 Wi\u2011Fi 순서로 시작하고, 연결 실패나 경로 "
       "제약이 확인되면 다음 안정 경로를 선택합니다. Bluetooth는 Mac과 수신기 사이의 화면·오디오 전송 경로로 지원하지 "
       "않습니다."},
      {ConnectionPolicy::wiredOnly, "USB, Thunderbolt Bridge, Ethernet만 허용하며 무선으로 전환하지 않습니다."},
      {ConnectionPolicy::ethernetOnly, "Thunderbolt Bridge와 Ethernet만 허용하며 USB 터널과 무선을 사용하지 않습니다."},
      {ConnectionPolicy::wirelessOnly, "일반 Wi\u2011Fi와 Apple 기기 간 P2P Wi\u2011Fi를 사용합니다."},
  };
  AppModelHarness harness;
  harness.build();
  // On a model that is not running, each policy shows its text and is stored by its raw value.
  for (const auto& [policy, text] : texts) {
    harness.model->selectConnectionPolicy(policy);
    EXPECT_EQ(harness.model->statusMessage(), text);
    EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::connectionPolicy), rawValue(policy));
  }
  harness.model->selectConnectionPolicy(ConnectionPolicy::usbOnly);
  EXPECT_EQ(harness.model->statusMessage(), "iPhone/iPad USB 터널만 허용하고 네트워크 검색과 무선 폴백을 끕니다.");
  // usbOnly needs no advertiser, and the model never created one, since it did not start.
  EXPECT_TRUE(harness.advertisers.empty());

  // Running: the same policy again still restarts the advertiser and the count.
  harness.model->selectConnectionPolicy(ConnectionPolicy::automatic);
  harness.model->start();
  // One failure, then 0.25 s for the first restart, leaves the retry count at 1.
  harness.advertiser().report(DiscoveryState::failed("x"));
  harness.main->runUntilIdle();
  harness.advanceSeconds(0.25);
  EXPECT_EQ(harness.model->advertiserRetryAttempt(), 1);
  const std::size_t count = harness.advertisers.size();
  // Selecting the policy already in force still replaces the advertiser and resets the retry
  // count.
  harness.model->selectConnectionPolicy(ConnectionPolicy::automatic);
  EXPECT_EQ(harness.advertisers.size(), count + 1);
  // The advertiser just replaced is the one at count - 1, and it is stopped.
  EXPECT_TRUE(harness.advertisers[count - 1]->stopped);
  EXPECT_EQ(harness.model->advertiserRetryAttempt(), 0);

  // While a host is connected nothing changes, not even the status.
  harness.connectHost();
  const std::string status = harness.model->statusMessage();
  harness.model->selectConnectionPolicy(ConnectionPolicy::wiredOnly);
  EXPECT_EQ(harness.model->connectionPolicy(), ConnectionPolicy::automatic);
  EXPECT_EQ(harness.model->statusMessage(), status);
}

TEST(AppModelSettings, RenameRules) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  // After cleaning, this is the current name. The status says it is already found under that name,
  // and nothing is written, so the default name stays unstored.
  model.renameReceiver("  Studio   Mac ");
  EXPECT_EQ(model.statusMessage(), "Mac에서 ‘Studio Mac’ 이름으로 찾을 수 있습니다.");
  EXPECT_FALSE(harness.settings->contains(ReceiverSettingsKeys::displayName));

  model.renameReceiver("거실 화면");
  EXPECT_EQ(model.receiverName(), "거실 화면");
  EXPECT_EQ(model.descriptor().name, "거실 화면");
  EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::displayName), "거실 화면");
  EXPECT_EQ(model.statusMessage(), "Mac에서 ‘거실 화면’ 이름으로 다시 검색됩니다.");
  // Renamed live, without a new listener.
  EXPECT_EQ(harness.advertisers.size(), 1u);
  EXPECT_EQ(harness.advertiser().name, "거실 화면");

  // A name that is blank after cleaning falls back to the application's name.
  model.renameReceiver("   ");
  EXPECT_EQ(model.receiverName(), "Studio Mac");

  // Any connected host blocks a rename, and the name stays as it was.
  harness.connectHost();
  model.renameReceiver("Other");
  EXPECT_EQ(model.statusMessage(), "연결 또는 영상 사용을 끝낸 뒤 표시 이름을 바꾸세요.");
  EXPECT_EQ(model.receiverName(), "Studio Mac");

  // A stopped model stores the name and advertises nothing.
  model.stop();
  model.renameReceiver("Den");
  EXPECT_EQ(harness.settings->string(ReceiverSettingsKeys::displayName), "Den");
  EXPECT_EQ(harness.advertisers.size(), 1u);
}

TEST(AppModelSettings, TrustedHostRecords) {
  AppModelHarness harness;
  harness.buildAndStart();
  auto& model = *harness.model;
  const PairedPeer first = AppModelHarness::peer("A", Bytes(32, 1));
  const PairedPeer second = AppModelHarness::peer("B", Bytes(32, 2));
  harness.connectHost();
  harness.session().pair(first);
  harness.main->runUntilIdle();
  // The first host's attempt is ended, and the second host pairs and stays connected, so both are
  // trusted.
  model.teardownSession("end", false);
  harness.connectHost();
  harness.session().pair(second);
  harness.main->runUntilIdle();
  ASSERT_EQ(model.trustedHosts().size(), 2u);

  // While a session exists, removing either record is refused, even the one for the host that is
  // not connected, and so is a reset.
  model.removeTrustedHost(second.id);
  EXPECT_EQ(model.statusMessage(), "현재 연결을 종료한 뒤 이 호스트의 신뢰 기록을 삭제하세요.");
  model.removeTrustedHost(first.id);
  EXPECT_EQ(model.statusMessage(), "현재 연결을 종료한 뒤 이 호스트의 신뢰 기록을 삭제하세요.");
  model.resetAllTrustedHosts();
  EXPECT_EQ(model.statusMessage(), "현재 연결을 종료한 뒤 신뢰 기기 기록을 초기화하세요.");
  EXPECT_EQ(model.trustedHosts().size(), 2u);

  // Once the session is gone, removing the first record is allowed, and only the second host's
  // record is left.
  model.teardownSession("end", false);
  model.removeTrustedHost(first.id);
  EXPECT_EQ(model.statusMessage(), "선택한 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.");
  ASSERT_EQ(model.trustedHosts().size(), 1u);
  EXPECT_EQ(model.trustedHosts()[0].deviceID, second.id);

  // The next removeAll fails with an I/O status. The status reports the store's error and code,
  // and the record stays.
  harness.secrets->failNext(platform::InMemorySecretStore::Operation::removeAll, platform::SecretStatus::ioFailure);
  model.resetAllTrustedHosts();
  EXPECT_EQ(model.statusMessage(), "신뢰 기록 삭제 실패: 신뢰 기기 Keychain 오류가 발생했습니다. 코드: -36");
  EXPECT_EQ(model.trustedHosts().size(), 1u);

  // Removing a single record fails the same way and gets its own text.
  harness.secrets->failNext(platform::InMemorySecretStore::Operation::remove, platform::SecretStatus::ioFailure);
  model.removeTrustedHost(second.id);
  EXPECT_EQ(model.statusMessage(), "호스트 신뢰 기록 삭제 실패: 신뢰 기기 Keychain 오류가 발생했습니다. 코드: -36");

  // With no failure set, the reset removes every record.
  model.resetAllTrustedHosts();
  EXPECT_EQ(model.statusMessage(), "저장된 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.");
  EXPECT_TRUE(model.trustedHosts().empty());
}

}  // namespace
}  // namespace quorvex
