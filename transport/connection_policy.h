// The user's choice of the kinds of link over which a host may reach the
// receiver, persisted by its name.
#pragma once

#include <string_view>

#include "core/codec/json_record.h"
#include "transport/link_kind.h"

namespace quorvex {

enum class ConnectionPolicy { automatic, wiredOnly, ethernetOnly, usbOnly, wirelessOnly };
QV_STRING_ENUM(ConnectionPolicy, automatic, wiredOnly, ethernetOnly, usbOnly, wirelessOnly)

// The raw value is the case name, matched exactly; json::allCases lists the
// cases in declaration order.
std::string_view rawValue(ConnectionPolicy policy);
std::optional<ConnectionPolicy> connectionPolicyFromRawValue(std::string_view raw);

std::string_view title(ConnectionPolicy policy);
std::string_view detailText(ConnectionPolicy policy);
bool allowsUSBTunnel(ConnectionPolicy policy);
bool restrictsNetworkLinkTypes(ConnectionPolicy policy);
bool restrictsNetworkLinkTypes(ConnectionPolicy policy, LinkKind linkKind);

}  // namespace quorvex
