// The advanced section's direct addresses and trusted-host rows.
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"

#include "transport/local_network_address_provider.h"

namespace quorvex {

// Delegates the formatting to the transport's addressEndpointText.
std::string directAddressEndpoint(std::string_view address, std::uint16_t port) {
  return addressEndpointText(address, port);
}

TrustedHostsSection TrustedHostsSection::of(const TrustedHostsSectionInput& input) {
  TrustedHostsSection section;
  // Requires both a policy other than usbOnly and at least one address.
  section.showsAddresses = input.connectionPolicy != ConnectionPolicy::usbOnly && !input.localNetworkAddresses.empty();
  if (section.showsAddresses) {
    for (const std::string& address : input.localNetworkAddresses) {
      // Separators go only between entries: two addresses give two endpoints joined by one
      // newline, with none trailing.
      if (!section.addressText.empty()) section.addressText.push_back('\n');
      section.addressText += directAddressEndpoint(address, input.port);
    }
  }
  for (const TrustedHostSummary& host : input.trustedHosts) {
    section.rows.push_back({.deviceID = host.deviceID,
                            .displayName = host.displayName,
                            .fingerprint = host.fingerprint,
                            .removeAccessibilityLabel = host.displayName + " 신뢰 기록 삭제"});
  }
  section.readErrorText = input.readError;
  // showsReset is always the negation of showsEmptyTitle: with rows or a read error the reset
  // shows, and otherwise the empty title does, so an error never shows the empty title even with
  // no rows.
  section.showsEmptyTitle = section.rows.empty() && !input.readError;
  section.showsReset = !section.rows.empty() || input.readError.has_value();
  return section;
}

}  // namespace quorvex
