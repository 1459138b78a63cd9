// The privacy-safe vocabularies of network failures.
#include "transport/privacy_safe_network_diagnostic.h"

#include <cerrno>

namespace quorvex {

// The text comes from the names listed in QV_STRING_ENUM, so renaming a case changes what is
// written and what is accepted on reading.
std::string_view rawValue(PrivacySafeNetworkErrorCategory category) {
  return json::enumRawText(category);
}

std::string_view rawValue(PrivacySafeNetworkPathReason reason) {
  return json::enumRawText(reason);
}

// Text naming no case yields no value rather than the unknown case, so a caller can tell a bad raw
// value apart from a stored unknown.
std::optional<PrivacySafeNetworkErrorCategory> privacySafeNetworkErrorCategoryFromRawValue(std::string_view raw) {
  return json::enumFromRawText<PrivacySafeNetworkErrorCategory>(raw);
}

std::optional<PrivacySafeNetworkPathReason> privacySafeNetworkPathReasonFromRawValue(std::string_view raw) {
  return json::enumFromRawText<PrivacySafeNetworkPathReason>(raw);
}

PrivacySafeNetworkErrorCategory privacySafeNetworkErrorCategory(const platform::NetworkError& error) {
  // Kind other is folded into unknown; the return after the switch covers a value outside the
  // enumerators.
  switch (error.kind) {
    case platform::NetworkError::Kind::posix: return PrivacySafeNetworkErrorCategory::posix;
    case platform::NetworkError::Kind::dns: return PrivacySafeNetworkErrorCategory::dns;
    case platform::NetworkError::Kind::tls: return PrivacySafeNetworkErrorCategory::tls;
    case platform::NetworkError::Kind::other: return PrivacySafeNetworkErrorCategory::unknown;
  }
  return PrivacySafeNetworkErrorCategory::unknown;
}

PrivacySafeNetworkPathReason privacySafeNetworkPathReason(std::optional<platform::UnsatisfiedReason> reason) {
  if (!reason) return PrivacySafeNetworkPathReason::none;
  switch (*reason) {
    case platform::UnsatisfiedReason::notAvailable: return PrivacySafeNetworkPathReason::unavailable;
    case platform::UnsatisfiedReason::cellularDenied: return PrivacySafeNetworkPathReason::cellularDenied;
    case platform::UnsatisfiedReason::wifiDenied: return PrivacySafeNetworkPathReason::wifiDenied;
    case platform::UnsatisfiedReason::localNetworkDenied: return PrivacySafeNetworkPathReason::localNetworkDenied;
    // vpnInactive has no entry in the vocabulary, so it is reported as unknown.
    case platform::UnsatisfiedReason::vpnInactive: return PrivacySafeNetworkPathReason::unknown;
  }
  return PrivacySafeNetworkPathReason::unknown;
}

bool PrivacySafeNetworkDiagnostic::isLocalNetworkDenial(const platform::NetworkError& error,
                                                        std::optional<platform::UnsatisfiedReason> reason) {
  // A denied path settles the question first. Otherwise only EPERM from a POSIX error counts; the
  // same number under any other kind does not.
  if (reason == platform::UnsatisfiedReason::localNetworkDenied) return true;
  return error.kind == platform::NetworkError::Kind::posix && error.code == EPERM;
}

}  // namespace quorvex
