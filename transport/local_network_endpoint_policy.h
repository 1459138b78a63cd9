// Whether an endpoint is on the local network: private, link-local and
// loopback addresses, "localhost", multicast-DNS names and DNS-SD services in
// the local domain. A ".local" name is trusted by its form, not by the
// address it resolves to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/network_endpoint.h"

namespace quorvex {

struct LocalNetworkEndpointPolicy {
  static constexpr std::size_t maximumHostUTF8ByteCount = 255;

  // No endpoint is not local; a host and port by its host alone; a service
  // by its domain being "local" or "local." in any letter case.
  static bool isLocal(const std::optional<platform::NetworkEndpoint>& endpoint);
  static bool isLocalHost(std::string_view host);
  // Trimmed, at most 255 UTF-8 bytes, square brackets and an IPv6 zone
  // removed, no inner white space, lower-cased; none when nothing is left.
  static std::optional<std::string> normalizedHost(std::string_view host);
  // The address bytes of a numeric IPv4 or IPv6 text (inet_pton), if it is one.
  static std::optional<Bytes> ipv4Bytes(std::string_view host);
  static std::optional<Bytes> ipv6Bytes(std::string_view host);
  // Local ranges; bytes of another count are not local.
  static bool isLocalIPv4(ByteView address);
  static bool isLocalIPv6(ByteView address);
};

}  // namespace quorvex
