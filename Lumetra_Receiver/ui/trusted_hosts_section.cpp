// The advanced section's direct addresses and trusted-host rows.
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"

namespace quorvex {

std::string directAddressEndpoint(std::string_view address) {
  const std::string port = ":" + std::to_string(directConnectionPort);
  // Only IPv6 text holds a colon; without brackets its last group would read
  // as the port.
  if (address.find(':') != std::string_view::npos) return "[" + std::string(address) + "]" + port;
  return std::string(address) + port;
}

TrustedHostsSection TrustedHostsSection::of(const TrustedHostsSectionInput& input) {
  TrustedHostsSection section;
  section.showsAddresses = input.connectionPolicy != ConnectionPolicy::usbOnly && !input.localNetworkAddresses.empty();
  if (section.showsAddresses) {
    for (const std::string& address : input.localNetworkAddresses) {
      if (!section.addressText.empty()) section.addressText.push_back('\n');
      section.addressText += directAddressEndpoint(address);
    }
  }
  for (const TrustedHostSummary& host : input.trustedHosts) {
    section.rows.push_back({.deviceID = host.deviceID,
                            .displayName = host.displayName,
                            .fingerprint = host.fingerprint,
                            .removeAccessibilityLabel = host.displayName + " 신뢰 기록 삭제"});
  }
  section.readErrorText = input.readError;
  section.showsEmptyTitle = section.rows.empty() && !input.readError;
  section.showsReset = !section.rows.empty() || input.readError.has_value();
  return section;
}

}  // namespace quorvex
