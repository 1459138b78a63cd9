// Where a connection goes or comes from: a host (numeric address or name) and
// port, or a DNS-SD service instance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/network_interfaces.h"

namespace quorvex::platform {

struct HostPortEndpoint {
  // A numeric IPv4 or IPv6 address (an IPv6 one may carry a "%zone") or a name.
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const HostPortEndpoint&, const HostPortEndpoint&) = default;
};

struct ServiceEndpoint {
  std::string name;
  std::string type;
  std::string domain;
  std::optional<NetworkInterface> interface;

  friend bool operator==(const ServiceEndpoint&, const ServiceEndpoint&) = default;
};

using NetworkEndpoint = std::variant<HostPortEndpoint, ServiceEndpoint>;

// Whether two host texts name the same host: numeric addresses compare by
// value, so two spellings of one IPv6 address match and an IPv4-mapped IPv6
// address is its IPv4 address; anything else compares as text.
bool isSameHost(const std::string& a, const std::string& b);

}  // namespace quorvex::platform
