// The kind of link a network path runs over, as the user sees it and as
// routes are preferred.
#pragma once

#include <optional>
#include <string_view>

#include "core/codec/json_record.h"
#include "platform/network_interfaces.h"

namespace quorvex {

enum class LinkKind { thunderboltOrEthernet, wifi, peerToPeer, usb, bluetoothAssisted, other };
QV_STRING_ENUM(LinkKind, thunderboltOrEthernet, wifi, peerToPeer, usb, bluetoothAssisted, other)

std::string_view rawValue(LinkKind kind);
std::optional<LinkKind> linkKindFromRawValue(std::string_view raw);

std::string_view title(LinkKind kind);
bool isWired(LinkKind kind);
// A fixed value per kind, kept apart from the route priority (in which Wi-Fi
// stands above peer-to-peer Wi-Fi); nothing orders routes by it.
int rank(LinkKind kind);

// The kind of an interface's link: wired Ethernet is thunderboltOrEthernet;
// Wi-Fi is peerToPeer when its lower-cased name begins with "awdl", "llw" or
// "p2p" (Linux names Wi-Fi Direct groups "p2p-…") and wifi otherwise; every
// other type, and no interface, is other. Never usb or bluetoothAssisted.
LinkKind linkKindOf(const std::optional<platform::NetworkInterface>& interface);
// The same rule for a type and a name; a missing name counts as empty.
LinkKind linkKindOf(platform::InterfaceType type, std::optional<std::string_view> interfaceName);

}  // namespace quorvex
