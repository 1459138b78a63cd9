// The user's settings: connection policy, the receiver's name and the
// trusted-host records. Each is refused while a host is connected (the
// trusted hosts only once the host has proved itself: a host that never
// does must not keep the user from managing them), persists at once and
// reports its outcome in the status (a settings file that could not be saved
// wins over the rest).
#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "core/devices/receiver_discovery_name.h"
#include "core/protocol/protocol_validation.h"

namespace quorvex {

namespace {

// What the receiver does under each policy, shown when the user picks it.
std::string_view policyText(ConnectionPolicy policy) {
  switch (policy) {
    case ConnectionPolicy::automatic:
      return "USB → Thunderbolt/Ethernet → 같은 공유기의 Wi\u2011Fi → 기기 간 Wi\u2011Fi 순서로 시작하고, 연결 실패나 "
             "경로 제약이 확인되면 다음 안정 경로를 선택합니다. Bluetooth는 Mac과 수신기 사이의 화면·오디오 전송 "
             "경로로 지원하지 않습니다.";
    case ConnectionPolicy::wiredOnly:
      return "USB, Thunderbolt Bridge, Ethernet만 허용하며 무선으로 전환하지 않습니다.";
    case ConnectionPolicy::ethernetOnly:
      return "Thunderbolt Bridge와 Ethernet만 허용하며 USB 터널과 무선을 사용하지 않습니다.";
    case ConnectionPolicy::usbOnly:
      return "iPhone/iPad USB 터널만 허용하고 네트워크 검색과 무선 폴백을 끕니다.";
    case ConnectionPolicy::wirelessOnly:
      return "일반 Wi\u2011Fi와 Apple 기기 간 P2P Wi\u2011Fi를 사용합니다.";
  }
  return {};
}

}  // namespace

void ReceiverAppModel::selectConnectionPolicy(ConnectionPolicy policy) {
  if (pairing_ || isStreaming_) return;
  if (const std::shared_ptr<AppAdvertiser> taken = std::exchange(advertiser_, nullptr)) taken->stop();
  cancel(advertiserRetryTask_);
  advertiserRetryAttempt_ = 0;
  publish(connectionPolicy_, policy, ReceiverAppProperty::connectionPolicy);
  publish(hasSelectedConnectionPolicy_, true, ReceiverAppProperty::hasSelectedConnectionPolicy);
  environment_.settings->setString(ReceiverSettingsKeys::connectionPolicy, rawValue(policy));
  setStatus(std::string(policyText(policy)));
  if (isRunning_) startAdvertising();
  noteSettingsWrite();
}

void ReceiverAppModel::renameReceiver(const std::string& typedName) {
  if (pairing_ || isStreaming_) {
    setStatus("연결 또는 영상 사용을 끝낸 뒤 표시 이름을 바꾸세요.");
    return;
  }
  const std::string name = ReceiverDiscoveryName::sanitized(typedName, systemName());
  if (name == receiverName_) {
    setStatus("Mac에서 ‘" + ReceiverDiscoveryName::sanitized(receiverName_, "Receiver") + "’ 이름으로 찾을 수 있습니다.");
    return;
  }
  ReceiverDescriptor renamed = descriptor_;
  renamed.name = name;
  try {
    validate(renamed);
  } catch (const std::exception& error) {
    setStatus(error.what());
    return;
  }
  publish(receiverName_, name, ReceiverAppProperty::receiverName);
  descriptor_ = std::move(renamed);
  completedCalibrationSessionID_.reset();
  environment_.settings->setString(ReceiverSettingsKeys::displayName, name);
  const std::string discoveryName = ReceiverDiscoveryName::sanitized(name, "Receiver");
  if (isRunning_) {
    if (advertiser_) {
      advertiser_->update(discoveryName, std::nullopt);
    } else {
      startAdvertising();
    }
  }
  setStatus("Mac에서 ‘" + discoveryName + "’ 이름으로 다시 검색됩니다.");
  noteSettingsWrite();
}

void ReceiverAppModel::resetAllTrustedHosts() {
  if (hasAuthenticatedSession() || isStreaming_) {
    setStatus("현재 연결을 종료한 뒤 신뢰 기기 기록을 초기화하세요.");
    return;
  }
  try {
    trustedPeers_->removeAll();
  } catch (const std::exception& error) {
    setStatus(std::string("신뢰 기록 삭제 실패: ") + error.what());
    return;
  }
  reloadTrustedHosts();
  finishTrustedHostsChange("저장된 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.");
}

void ReceiverAppModel::removeTrustedHost(const DeviceID& hostID) {
  if ((pairedPeer_ && pairedPeer_->id == hostID) || hasAuthenticatedSession()) {
    setStatus("현재 연결을 종료한 뒤 이 호스트의 신뢰 기록을 삭제하세요.");
    return;
  }
  try {
    trustedPeers_->remove(hostID);
  } catch (const std::exception& error) {
    setStatus(std::string("호스트 신뢰 기록 삭제 실패: ") + error.what());
    return;
  }
  reloadTrustedHosts();
  finishTrustedHostsChange("선택한 호스트 신뢰 기록을 삭제했습니다. 다음 연결에서 다시 인증합니다.");
}

void ReceiverAppModel::finishTrustedHostsChange(std::string text) {
  if (pairing_) {
    teardownSession(text, true);
  } else {
    setStatus(std::move(text));
  }
}

}  // namespace quorvex
