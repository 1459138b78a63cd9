// Texts and predicates of the connection policies.
#include "transport/connection_policy.h"

namespace quorvex {

// Returns the text that the json enum helper holds for this case, which is the case name as listed
// in QV_STRING_ENUM.
std::string_view rawValue(ConnectionPolicy policy) {
  return json::enumRawText(policy);
}

// Returns nullopt when `raw` matches none of the listed cases.
std::optional<ConnectionPolicy> connectionPolicyFromRawValue(std::string_view raw) {
  return json::enumFromRawText<ConnectionPolicy>(raw);
}

// Each case returns a fixed user-facing label.
std::string_view title(ConnectionPolicy policy) {
  switch (policy) {
    case ConnectionPolicy::automatic: return "자동 · 최적 연결";
    case ConnectionPolicy::wiredOnly: return "모든 유선 · USB + Ethernet";
    case ConnectionPolicy::ethernetOnly: return "Ethernet만";
    case ConnectionPolicy::usbOnly: return "USB 케이블만";
    case ConnectionPolicy::wirelessOnly: return "무선 전용";
  }
  // Reached only for a value outside the five named cases, such as one cast from an integer;
  // callers then get an empty view.
  return {};
}

std::string_view detailText(ConnectionPolicy policy) {
  switch (policy) {
    case ConnectionPolicy::automatic:
      return "USB → Thunderbolt/Ethernet → 같은 공유기의 Wi\u2011Fi → 기기 간 Wi\u2011Fi 순서로 시작하고, 연결 실패나 "
             "경로 "
             "제약이 확인되면 다음 안정 경로를 선택합니다. Bluetooth는 Mac과 수신기 사이의 화면·오디오 전송 경로로 "
             "지원하지 않습니다.";
    case ConnectionPolicy::wiredOnly: return "USB, Thunderbolt Bridge, Ethernet만 허용하며 무선으로 전환하지 않습니다.";
    case ConnectionPolicy::ethernetOnly:
      return "Thunderbolt Bridge와 Ethernet만 허용하며 USB 터널과 무선을 사용하지 않습니다.";
    case ConnectionPolicy::usbOnly: return "iPhone/iPad USB 터널만 허용하고 네트워크 검색과 무선 폴백을 끕니다.";
    case ConnectionPolicy::wirelessOnly: return "일반 Wi\u2011Fi와 Apple 기기 간 P2P Wi\u2011Fi를 사용합니다.";
  }
  return {};
}

// True for automatic, wiredOnly and usbOnly; ethernetOnly and wirelessOnly keep the USB tunnel
// off.
bool allowsUSBTunnel(ConnectionPolicy policy) {
  return policy == ConnectionPolicy::automatic || policy == ConnectionPolicy::wiredOnly ||
         policy == ConnectionPolicy::usbOnly;
}

// True for wiredOnly, ethernetOnly and wirelessOnly; automatic and usbOnly return false.
bool restrictsNetworkLinkTypes(ConnectionPolicy policy) {
  return policy == ConnectionPolicy::wiredOnly || policy == ConnectionPolicy::ethernetOnly ||
         policy == ConnectionPolicy::wirelessOnly;
}

bool restrictsNetworkLinkTypes(ConnectionPolicy policy, LinkKind linkKind) {
  // Under wirelessOnly, only a peer-to-peer link escapes the restriction: wirelessOnly with wifi
  // gives true, with peerToPeer false. Other policies ignore `linkKind`.
  if (policy == ConnectionPolicy::wirelessOnly) return linkKind != LinkKind::peerToPeer;
  return restrictsNetworkLinkTypes(policy);
}

}  // namespace quorvex
