// Why a network connection cannot proceed, told in two small fixed
// vocabularies that carry nothing about the network itself (no address, name,
// port, interface, error number or text), and recognition of the one case the
// user must act on: the system denying local-network access.
#pragma once

#include <optional>
#include <string_view>

#include "core/codec/json_record.h"
#include "platform/network_error.h"
#include "platform/network_path.h"

namespace quorvex {

enum class PrivacySafeNetworkErrorCategory { posix, dns, tls, unknown };
QV_STRING_ENUM(PrivacySafeNetworkErrorCategory, posix, dns, tls, unknown)

enum class PrivacySafeNetworkPathReason { none, unavailable, cellularDenied, wifiDenied, localNetworkDenied, unknown };
QV_STRING_ENUM(PrivacySafeNetworkPathReason, none, unavailable, cellularDenied, wifiDenied, localNetworkDenied, unknown)

// Raw values are the case names, matched exactly.
std::string_view rawValue(PrivacySafeNetworkErrorCategory category);
std::string_view rawValue(PrivacySafeNetworkPathReason reason);
std::optional<PrivacySafeNetworkErrorCategory> privacySafeNetworkErrorCategoryFromRawValue(std::string_view raw);
std::optional<PrivacySafeNetworkPathReason> privacySafeNetworkPathReasonFromRawValue(std::string_view raw);

PrivacySafeNetworkErrorCategory privacySafeNetworkErrorCategory(const platform::NetworkError& error);
// Of the current path's unsatisfied reason; none when there is no path or it
// is satisfied.
PrivacySafeNetworkPathReason privacySafeNetworkPathReason(std::optional<platform::UnsatisfiedReason> reason);

struct PrivacySafeNetworkDiagnostic {
  // A local-network-denied path, or else the POSIX error EPERM.
  static bool isLocalNetworkDenial(const platform::NetworkError& error,
                                   std::optional<platform::UnsatisfiedReason> reason);
};

}  // namespace quorvex
