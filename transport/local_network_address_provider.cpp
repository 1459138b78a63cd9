// Listing the machine's own addresses.
#include "transport/local_network_address_provider.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include "platform/unicode.h"

namespace quorvex {
namespace {

std::optional<std::string> numericHost(const sockaddr_storage& address) {
  // getnameinfo needs the exact structure size for the address family; the caller admits only
  // AF_INET and AF_INET6, and any family other than AF_INET gets the IPv6 size.
  const socklen_t length = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  std::array<char, NI_MAXHOST> host{};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(), nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return std::nullopt;
  }
  // The numeric text from getnameinfo is passed through toValidUtf8, so the result is valid UTF-8.
  return platform::unicode::toValidUtf8(std::string_view(host.data()));
}

}  // namespace

std::vector<std::string> LocalNetworkAddressProvider::localAddresses() {
  return localAddresses(platform::systemInterfaceAddresses());
}

std::vector<std::string> LocalNetworkAddressProvider::localAddresses(
    const std::vector<platform::InterfaceAddressEntry>& entries) {
  // The set drops duplicates, such as one address reported by several entries, before the stable
  // sort below.
  std::set<std::string> found;
  for (const platform::InterfaceAddressEntry& entry : entries) {
    if (!entry.address) continue;
    if ((entry.flags & IFF_UP) == 0 || (entry.flags & IFF_LOOPBACK) != 0) continue;
    const sa_family_t family = entry.address->ss_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const std::optional<std::string> text = numericHost(*entry.address);
    if (!text || text->empty() || *text == "127.0.0.1" || *text == "::1") continue;
    found.insert(*text);
  }
  std::vector<std::string> addresses(found.begin(), found.end());
  std::stable_sort(addresses.begin(), addresses.end(), [](const std::string& a, const std::string& b) {
    const bool aDotted = a.find('.') != std::string::npos;
    const bool bDotted = b.find('.') != std::string::npos;
    if (aDotted != bDotted) return aDotted;
    return platform::unicode::localizedStandardCompare(a, b) < 0;
  });
  return addresses;
}

std::string addressEndpointText(std::string_view address, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  // Only IPv6 text holds a colon; without brackets its last group would read
  // as the port.
  if (address.find(':') != std::string_view::npos) return "[" + std::string(address) + "]" + suffix;
  return std::string(address) + suffix;
}

}  // namespace quorvex
