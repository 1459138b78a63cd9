// This machine's own numeric IP addresses, for the screens that tell a user
// where the receiver can be reached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_interfaces.h"

namespace quorvex {

struct LocalNetworkAddressProvider {
  // The addresses of the system's interfaces that are up and not loopback.
  // Never fails: a failing system call gives the empty list.
  static std::vector<std::string> localAddresses();
  // The same over a given interface-address list: IPv4 and IPv6 entries of
  // interfaces that are up and not loopback, in numeric text form, without
  // 127.0.0.1, ::1 and duplicates; texts holding "." (IPv4, and IPv6 with an
  // embedded IPv4 address) first, each group in numeric-aware order.
  static std::vector<std::string> localAddresses(const std::vector<platform::InterfaceAddressEntry>& entries);
};

// "a.b.c.d:port", and "[addr]:port" for an IPv6 address (zone included), so
// that what the user copies is an endpoint tools accept as written.
std::string addressEndpointText(std::string_view address, std::uint16_t port);

}  // namespace quorvex
