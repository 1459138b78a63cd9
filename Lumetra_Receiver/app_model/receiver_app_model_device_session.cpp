// The receiver's side of the device-session negotiation: admitting the roles
// a host asks for, answering role upgrades, and opening the video path once
// the display role is granted.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"

namespace quorvex {

namespace {

constexpr std::string_view malformedRequestText = "올바르지 않은 기기 역할 요청을 차단했습니다.";
constexpr std::string_view otherReceiverText = "다른 수신기의 역할 요청을 차단했습니다.";
constexpr std::string_view senderMismatchText = "인증된 호스트와 역할 요청의 신원이 다릅니다.";
constexpr std::string_view noSupportedRoleText = "이 기기에서 요청한 화면·오디오 역할을 지원하지 않습니다.";
constexpr std::string_view upgradeAcceptedText = "화면을 유지한 채 스피커 통로를 추가하는 중입니다.";
constexpr std::string_view unsupportedUpgradeText =
    "이 기기는 스피커 역할을 추가할 수 없습니다. 화면 연결은 유지됩니다.";
constexpr std::string_view invalidUpgradeText =
    "현재 화면 연결을 유지했습니다. 이 상태에서는 스피커 역할만 추가할 수 있습니다.";

bool sameRequest(const DeviceSessionRequest& a, const DeviceSessionRequest& b) {
  return a.id == b.id && a.receiverID == b.receiverID && a.roles == b.roles;
}

}  // namespace

void ReceiverAppModel::handleDeviceSessionRequest(const DeviceSessionRequest& request, const DeviceID& sender) {
  try {
    request.validate();
  } catch (const Failure<DeviceSessionError>&) {
    teardownSession(std::string(malformedRequestText), true);
    return;
  }
  if (request.receiverID != receiverID_) {
    teardownSession(std::string(otherReceiverText), true);
    return;
  }
  // Until the host's signing key has been checked against the trusted hosts,
  // nothing of the session is admitted: the request waits for the check and
  // goes with the session if the check ends it.
  if (!pairedPeer_) {
    if (heldRequestsPairing_.owner_before(pairing_) || pairing_.owner_before(heldRequestsPairing_)) {
      heldDeviceSessionRequests_.clear();
      heldRequestsPairing_ = pairing_;
    }
    if (heldDeviceSessionRequests_.size() >= heldDeviceSessionRequestLimit) {
      teardownSession(std::string(malformedRequestText), true);
      return;
    }
    heldDeviceSessionRequests_.emplace_back(request, sender);
    return;
  }
  if (pairedPeer_->id != sender) {
    teardownSession(std::string(senderMismatchText), true);
    return;
  }
  if (activeSessionRequest_) {
    if (sameRequest(*activeSessionRequest_, request)) {
      beginAcceptedDeviceSession();
    } else {
      handleRoleUpgrade(*activeSessionRequest_, request);
    }
    return;
  }

  const DeviceSessionRoles granted =
      request.roles.intersection(DeviceSessionRoleSupport::supportedRoles(descriptor_.capabilities.platform));
  if (granted.isEmpty()) {
    teardownSession(std::string(noSupportedRoleText), true);
    return;
  }
  // The request is kept as the host sent it; only the granted roles are active.
  activeSessionRequest_ = request;
  activeDeviceClockGeneration_.reset();
  activeDeviceClockCalibration_.reset();
  publish(activeSessionRoles_, granted, ReceiverAppProperty::activeSessionRoles);
  publish(readySessionRoles_, DeviceSessionRoles(), ReceiverAppProperty::readySessionRoles);
  sendToHost(ControlMessage::ReceiverDescriptor{descriptor_});
  setStatus("인증 완료 · " + sessionRoleTitle());
  beginAcceptedDeviceSession();
}

void ReceiverAppModel::handleRoleUpgrade(const DeviceSessionRequest& current, const DeviceSessionRequest& requested) {
  const std::optional<DeviceSessionRoleUpgradeFailure> failure = DeviceSessionRoleUpgradePolicy::evaluate(
      current, requested, DeviceSessionRoleSupport::supportedRoles(descriptor_.capabilities.platform));
  sendToHost(ControlMessage::DeviceSessionRoleUpgradeResult{
      DeviceSessionRoleUpgradeResult{requested, !failure.has_value(), failure}});
  if (!failure) {
    activeSessionRequest_ = requested;
    publish(activeSessionRoles_, requested.roles, ReceiverAppProperty::activeSessionRoles);
    setStatus(std::string(upgradeAcceptedText));
    beginAcceptedDeviceSession();
    return;
  }
  // A refused upgrade is only an answer: the session keeps its roles and paths.
  setStatus(std::string(*failure == DeviceSessionRoleUpgradeFailure::unsupportedRoles ? unsupportedUpgradeText
                                                                                       : invalidUpgradeText));
}

void ReceiverAppModel::beginAcceptedDeviceSession() {
  if (pairedPeer_ && !heldDeviceSessionRequests_.empty()) {
    std::vector<std::pair<DeviceSessionRequest, DeviceID>> held = std::exchange(heldDeviceSessionRequests_, {});
    const std::shared_ptr<AppPairingSession> heldFor = heldRequestsPairing_.lock();
    heldRequestsPairing_.reset();
    // Requests of an earlier session went with it.
    if (heldFor && heldFor == pairing_) {
      for (const auto& [request, sender] : held) {
        if (pairing_ != heldFor) break;
        handleDeviceSessionRequest(request, sender);
      }
      return;
    }
  }
  if (!activeSessionRequest_) return;
  if (pairedPeer_ && pairing_ && activeSessionRoles_.contains(DeviceSessionRoles::display) && !videoSession_) {
    startVideoSession(*pairedPeer_, pairing_);
  }
}

}  // namespace quorvex
