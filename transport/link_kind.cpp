// Link kinds: texts, fixed values and the classification of interfaces.
#include "transport/link_kind.h"

#include <array>
#include <string>

#include "platform/unicode.h"

namespace quorvex {

std::string_view rawValue(LinkKind kind) {
  // The text comes from the shared JSON enum helper; linkKindFromRawValue gives nullopt for
  // unknown text.
  return json::enumRawText(kind);
}

std::optional<LinkKind> linkKindFromRawValue(std::string_view raw) {
  return json::enumFromRawText<LinkKind>(raw);
}

std::string_view title(LinkKind kind) {
  switch (kind) {
    case LinkKind::thunderboltOrEthernet: return "Thunderbolt / Ethernet";
    case LinkKind::wifi: return "Wi\u2011Fi";
    case LinkKind::peerToPeer: return "기기 간 Wi\u2011Fi";
    case LinkKind::usb: return "USB 케이블";
    case LinkKind::bluetoothAssisted: return "Bluetooth 보조 · 현재 미지원";
    case LinkKind::other: return "로컬 연결";
  }
  // Reached only for a value outside the enumerators, which gets an empty title.
  return {};
}

bool isWired(LinkKind kind) {
  return kind == LinkKind::thunderboltOrEthernet || kind == LinkKind::usb;
}

int rank(LinkKind kind) {
  // USB ranks highest at 5, and peer-to-peer Wi-Fi ranks above plain Wi-Fi.
  switch (kind) {
    case LinkKind::thunderboltOrEthernet: return 4;
    case LinkKind::wifi: return 2;
    case LinkKind::peerToPeer: return 3;
    case LinkKind::usb: return 5;
    case LinkKind::bluetoothAssisted: return 0;
    case LinkKind::other: return 1;
  }
  // A value outside the enumerators ranks 0, the same as bluetoothAssisted.
  return 0;
}

LinkKind linkKindOf(const std::optional<platform::NetworkInterface>& interface) {
  // No interface at all is classified as other.
  if (!interface) return LinkKind::other;
  return linkKindOf(interface->type, interface->name);
}

LinkKind linkKindOf(platform::InterfaceType type, std::optional<std::string_view> interfaceName) {
  switch (type) {
    case platform::InterfaceType::wiredEthernet: return LinkKind::thunderboltOrEthernet;
    case platform::InterfaceType::wifi: {
      // Lowercasing makes the prefix match case-insensitive, so "P2P0" matches "p2p"; a missing
      // name becomes empty and gives plain wifi.
      const std::string name = platform::unicode::lowercased(interfaceName.value_or(""));
      constexpr std::array<std::string_view, 3> peerToPeerPrefixes = {"awdl", "llw", "p2p"};
      for (std::string_view prefix : peerToPeerPrefixes) {
        if (name.starts_with(prefix)) return LinkKind::peerToPeer;
      }
      return LinkKind::wifi;
    }
    // Every other interface type is classified as other.
    default: return LinkKind::other;
  }
}

}  // namespace quorvex
