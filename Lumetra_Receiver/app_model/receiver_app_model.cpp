// The model's construction, its derived values and the helpers every part of
// the model shares.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Lumetra_Receiver/app_model/receiver_status_texts.h"
#include "core/devices/receiver_discovery_name.h"
#include "core/pairing/keychain_identity_store.h"
#include "core/pairing/keychain_service.h"
#include "core/protocol/quorvex_protocol_limits.h"
#include "platform/log.h"
#include "platform/uuid.h"

namespace quorvex {

namespace {

// Localized before use; construct() shows it when the keychain identity cannot be loaded or
// created, and identity_ then stays empty.
constexpr std::string_view identityLoadFailedText =
    "기기 암호화 신원을 Keychain에서 불러오지 못했습니다. Keychain 접근을 확인한 뒤 앱을 다시 여세요.";
// The name systemName() falls back to when the desktop reports no computer name.
constexpr std::string_view defaultSystemName = "Mac Receiver";

// Turns the store's write failure into the published settings error, or nothing while the store
// reports none. construct() and noteSettingsWrite() both build the text here, so it reads the same
// wherever it is told.
std::optional<std::string> settingsErrorText(const std::optional<std::string>& writeFailure) {
  if (!writeFailure) return std::nullopt;
  return "설정을 저장하지 못했습니다: " + *writeFailure + " · 저장하지 못한 설정은 앱을 다시 열면 사라집니다.";
}

// A screen size in pixels, or `fallback` when the screen gives none that is usable.
std::int64_t pixelSide(double points, double scale, std::int64_t fallback) {
  // Example: a side of 1512 points at scale 2 gives 3024 pixels.
  const double pixels = points * scale;
  // A NaN, infinite or sub-pixel result, such as a zero scale, keeps the caller's default side
  // instead.
  if (!std::isfinite(pixels) || pixels < 1) return fallback;
  // The cap keeps the cast to int64 defined for huge values; receiverCapabilities() then clamps
  // the side into its real range.
  return static_cast<std::int64_t>(std::min(pixels, 1e9));
}

}  // namespace

// Only this exact bundle identifier picks the test base. A missing identifier, or any other, uses
// the receiver's base.
std::string keychainServiceBase(const std::optional<std::string>& bundleIdentifier) {
  if (bundleIdentifier == "app.quorvex.receiver.mobile.autotest") return "app.quorvex.receiver.autotest";
  return std::string(KeychainService::receiverBase);
}

Uuid loadOrCreateStoredUUID(platform::SettingsStore& settings, std::string_view key) {
  if (const std::optional<std::string> text = settings.string(key)) {
    // Text that does not parse, or that parses to the all-zero UUID, falls through and is replaced
    // below.
    if (const std::optional<Uuid> stored = Uuid::parse(*text); stored && *stored != allZeroUUID) return *stored;
  }
  const Uuid created = Uuid::random();
  // Whether this write succeeded shows later through writeFailure(), which construct() reads at
  // its end.
  settings.setString(key, created.toString());
  return created;
}

ReceiverCapabilities receiverCapabilities(const std::optional<platform::ScreenDescription>& screen) {
  using Limits = QuorvexProtocolLimits;
  std::int64_t width = 1920;
  std::int64_t height = 1080;
  std::int64_t refresh = 60;
  bool hdr = false;
  if (screen) {
    width = pixelSide(screen->width, screen->backingScale, width);
    height = pixelSide(screen->height, screen->backingScale, height);
    // A zero or negative rate from the screen keeps the 60 Hz default.
    if (screen->maximumFramesPerSecond > 0) refresh = screen->maximumFramesPerSecond;
    // HDR is claimed only when the screen can go above a component value of 1.0.
    hdr = screen->maximumExtendedDynamicRangeColorComponentValue > 1.0;
  }
  // Sides first, then the aspect ratio, then the pixel count, each step
  // keeping what the earlier ones established.
  width = std::clamp(width, Limits::minimumPixelDimension, Limits::maximumPixelDimension);
  height = std::clamp(height, Limits::minimumPixelDimension, Limits::maximumPixelDimension);
  // With the 8192 limit the declaration gives, a 10000 × 1000 screen becomes 8192 × 1000, then
  // 4000 × 1000 here. Height is limited after width, so both sides stay within 4:1 of each other.
  width = std::min(width, 4 * height);
  height = std::min(height, 4 * width);
  if (width * height > Limits::maximumPixelCount) {
    // Both sides shrink by the same factor, so the aspect ratio holds. Example: 8192 × 8192 is
    // 67,108,864 pixels against 33,554,432; the shrink is √0.5, and each side floors to 5792,
    // giving 33,547,264 pixels.
    const double shrink = std::sqrt(static_cast<double>(Limits::maximumPixelCount) / static_cast<double>(width * height));
    width = std::max(Limits::minimumPixelDimension, static_cast<std::int64_t>(std::floor(width * shrink)));
    height = std::max(Limits::minimumPixelDimension, static_cast<std::int64_t>(std::floor(height * shrink)));
  }
  ReceiverCapabilities capabilities;
  capabilities.platform = DevicePlatform::macOS;
  capabilities.nativeWidth = width;
  capabilities.nativeHeight = height;
  capabilities.maximumRefreshRate = std::clamp(refresh, Limits::minimumRefreshRate, Limits::maximumRefreshRate);
  // These claims are fixed, whatever the screen reports.
  capabilities.supportsHEVC = true;
  capabilities.supportsHDR = hdr;
  capabilities.supportsTouch = false;
  return capabilities;
}

std::shared_ptr<ReceiverAppModel> ReceiverAppModel::create(ReceiverAppEnvironment environment) {
  // The constructor is private, so every model is owned by a shared_ptr before construct() runs.
  // Anything construct() reaches that uses weak_from_this() then finds a live owner.
  std::shared_ptr<ReceiverAppModel> model(new ReceiverAppModel(std::move(environment)));
  model->construct();
  return model;
}

ReceiverAppModel::ReceiverAppModel(ReceiverAppEnvironment environment) : environment_(std::move(environment)) {}

void ReceiverAppModel::construct() {
  statusMessage_ = environment_.application->localized(detail::waitingText);
  cursorPacketStore_ = std::make_shared<LatestCursorPacketStore>();
  const std::string serviceBase = keychainServiceBase(environment_.application->bundleIdentifier());
  trustedPeers_ = std::make_shared<TrustedPeerStore>(*environment_.secrets,
                                                     KeychainService::trustedPeersService(serviceBase));
  // receiverID_ must be set before the next line, which derives the neutral appearance from it.
  receiverID_ = DeviceID{loadOrCreateStoredUUID(*environment_.settings, ReceiverSettingsKeys::deviceID)};
  displayAppearance_ = DisplayAppearanceConfiguration::neutral(receiverID_);

  const std::string system = systemName();
  // The stored name, or the computer name when none is stored, is sanitized with the computer name
  // passed as the second argument.
  receiverName_ = ReceiverDiscoveryName::sanitized(
      environment_.settings->string(ReceiverSettingsKeys::displayName).value_or(system), system);

  // A failure here does not stop construction: hasIdentity() reports false, and the localized
  // error text is kept.
  try {
    identity_ = KeychainIdentityStore(*environment_.secrets, KeychainService::identityService(serviceBase),
                                      std::string(KeychainService::identityAccount))
                    .loadOrCreate();
  } catch (const std::exception&) {
    identityErrorMessage_ = environment_.application->localized(identityLoadFailedText);
  }

  // Uses the already sanitized receiverName_ and the main screen's capabilities.
  descriptor_ = ReceiverDescriptor{receiverID_, receiverName_, receiverCapabilities(environment_.application->mainScreen())};
  try {
    trustedHosts_ = trustedPeers_->allRecords();
  } catch (const std::exception& error) {
    // Same rule as reloadTrustedHosts(): an empty list together with the store's text, never an
    // empty list alone.
    trustedHosts_.clear();
    trustedHostsReadError_ = error.what();
  }

  if (const std::optional<std::string> stored = environment_.settings->string(ReceiverSettingsKeys::connectionPolicy)) {
    // A stored usbOnly, or a value that does not parse, is ignored. The block below then stores
    // automatic, so the next start reads a selectable policy.
    if (const auto policy = connectionPolicyFromRawValue(*stored); policy && *policy != ConnectionPolicy::usbOnly) {
      connectionPolicy_ = *policy;
      hasSelectedConnectionPolicy_ = true;
    }
  }
  if (!hasSelectedConnectionPolicy_) {
    connectionPolicy_ = ConnectionPolicy::automatic;
    hasSelectedConnectionPolicy_ = true;
    environment_.settings->setString(ReceiverSettingsKeys::connectionPolicy, rawValue(ConnectionPolicy::automatic));
  }

  // Without a stored key, inputCaptureEnabled_ keeps its default of true and the change handler is
  // not run. A key whose value cannot be read as a boolean turns capture off.
  if (environment_.settings->contains(ReceiverSettingsKeys::inputCaptureEnabled)) {
    setInputCaptureEnabled(environment_.settings->boolean(ReceiverSettingsKeys::inputCaptureEnabled).value_or(false));
  }
  // A device identifier that could not be stored is a new one at every
  // start: start() says so.
  settingsErrorMessage_ = settingsErrorText(environment_.settings->writeFailure());
}

std::string ReceiverAppModel::systemName() const {
  return environment_.application->computerName().value_or(std::string(defaultSystemName));
}

void ReceiverAppModel::setLocalizedStatus(std::string_view key) { setStatus(environment_.application->localized(key)); }

void ReceiverAppModel::noteSettingsWrite() {
  // Publishes on every call, even when the text is unchanged. The status repeats a failure only
  // while the model runs.
  publish(settingsErrorMessage_, settingsErrorText(environment_.settings->writeFailure()),
          ReceiverAppProperty::settingsErrorMessage);
  if (settingsErrorMessage_ && isRunning_) setStatus(*settingsErrorMessage_);
}

void ReceiverAppModel::setInputCaptureEnabled(bool enabled) {
  publish(inputCaptureEnabled_, enabled, ReceiverAppProperty::inputCaptureEnabled);
  inputCaptureEnabledDidChange();
}

bool ReceiverAppModel::isAudioOnlySession() const {
  // Audio-only means a pairing session exists and the roles include program audio but not display.
  return pairing_ != nullptr && activeSessionRoles_.contains(DeviceSessionRoles::programAudio) &&
         !activeSessionRoles_.contains(DeviceSessionRoles::display);
}

std::string ReceiverAppModel::sessionRoleTitle() const {
  const auto ready = [this](DeviceSessionRoles role) { return readySessionRoles_.contains(role); };
  // Each test compares the whole role set, so any combination not listed here falls to the last
  // text.
  if (activeSessionRoles_ == DeviceSessionRoles::displayAndAudio) return "확장 화면 + 동기화 오디오";
  if (activeSessionRoles_ == DeviceSessionRoles::display) return "확장 화면 전용";
  if (activeSessionRoles_ == DeviceSessionRoles::programAudio) {
    return ready(DeviceSessionRoles::programAudio) ? "오디오 전용 연결 준비 완료" : "오디오 전용 통로 준비 중";
  }
  if (activeSessionRoles_ == DeviceSessionRoles::calibrationSensor) {
    return ready(DeviceSessionRoles::calibrationSensor) ? "전용 iPhone 보정 센서 준비 완료" : "카메라·내장 마이크 확인 중";
  }
  if (activeSessionRoles_ == DeviceSessionRoles::inputController) {
    return ready(DeviceSessionRoles::inputController) ? "지원되지 않는 입력 연결" : "이전 입력 연결 종료 중";
  }
  return "사용 역할 확인 중";
}

std::vector<ConnectionPolicy> ReceiverAppModel::selectableConnectionPolicies() {
  std::vector<ConnectionPolicy> policies;
  for (ConnectionPolicy policy : json::allCases<ConnectionPolicy>()) {
    // Leaves out usbOnly, matching construct(), which never keeps a stored usbOnly.
    if (policy != ConnectionPolicy::usbOnly) policies.push_back(policy);
  }
  return policies;
}

SampleBufferVideoRenderer& ReceiverAppModel::renderer() {
  // Created on the first call; later calls return the same object.
  if (!renderer_) renderer_ = std::make_unique<SampleBufferVideoRenderer>();
  return *renderer_;
}

void ReceiverAppModel::post(std::function<void(ReceiverAppModel&)> work) {
  // Holds the model weakly, so a task that runs after the model is gone does nothing. Each task
  // goes through runTask().
  environment_.main->post([weak = weak_from_this(), work = std::move(work)] {
    if (const auto self = weak.lock()) self->runTask(work);
  });
}

platform::TaskHandle ReceiverAppModel::postAfter(std::uint64_t nanoseconds, std::function<void(ReceiverAppModel&)> work) {
  // Same weak hold as post(). The returned handle lets the caller cancel the timer, which cancel()
  // below does.
  return environment_.main->postAfter(nanoseconds, [weak = weak_from_this(), work = std::move(work)] {
    if (const auto self = weak.lock()) self->runTask(work);
  });
}

void ReceiverAppModel::runTask(const std::function<void(ReceiverAppModel&)>& work) {
  try {
    // Any exception escaping a task is caught here, so none reaches the executor.
    work(*this);
  } catch (const std::exception& error) {
    endSessionAfterEscapedFailure(error.what());
  } catch (...) {
    endSessionAfterEscapedFailure("unknown exception");
  }
}

void ReceiverAppModel::endSessionAfterEscapedFailure(std::string_view details) {
  platform::logTaskFailure("app.quorvex.receiver.model", details);
  // Tears down, notifying the host, only when some part of a session exists; otherwise the failure
  // is only logged.
  if (pairing_ || videoSession_ || cursorReceiver_ || activeSessionRequest_) {
    teardownSession(std::string(PairingSession::internalFailureText), true);
  }
}

void ReceiverAppModel::cancel(std::optional<platform::TaskHandle>& task) {
  // The handle is emptied after cancelling, so an empty optional means no timer is pending;
  // calling this on an empty one does nothing.
  if (task) task->cancel();
  task.reset();
}

void ReceiverAppModel::reloadTrustedHosts() {
  std::vector<TrustedPeerRecord> records;
  std::optional<std::string> readError;
  try {
    records = trustedPeers_->allRecords();
  } catch (const std::exception& error) {
    // An empty list alone would say that no host is trusted, which the store
    // cannot tell; its own text says what is wrong.
    records.clear();
    readError = error.what();
  }
  // Both properties are published on every reload. A successful read clears a previous error,
  // because readError stays empty.
  publish(trustedHosts_, std::move(records), ReceiverAppProperty::trustedHosts);
  publish(trustedHostsReadError_, std::move(readError), ReceiverAppProperty::trustedHostsReadError);
}

void ReceiverAppModel::resetAppearance() {
  // Returns to the neutral appearance derived from this receiver's identifier, as construct() sets
  // it.
  publish(displayAppearance_, DisplayAppearanceConfiguration::neutral(receiverID_),
          ReceiverAppProperty::displayAppearance);
}

}  // namespace quorvex
