// How a listener or connection may use the network: the protocol and its
// options, which interfaces it may or must use, and the traffic class. The
// connection policies fill these in; sockets enforce them.
#pragma once

#include <optional>
#include <system_error>
#include <vector>

#include "platform/network_endpoint.h"
#include "platform/network_interfaces.h"

namespace quorvex::platform {

enum class TransportProtocol { tcp, udp };
enum class ServiceClass { bestEffort, interactiveVoice };

struct NetworkParameters {
  TransportProtocol transport = TransportProtocol::tcp;
  // TCP_NODELAY; TCP only. There is never TLS.
  bool noDelay = false;
  // Peer-to-peer Wi-Fi links, expensive and constrained paths: kept as the
  // policy states them; Linux has no such path properties to enforce.
  bool includePeerToPeer = false;
  bool prohibitExpensivePaths = false;
  bool prohibitConstrainedPaths = false;
  // Bound to with SO_BINDTODEVICE and checked against every connection.
  std::optional<NetworkInterface> requiredInterface;
  std::optional<InterfaceType> requiredInterfaceType;
  std::vector<InterfaceType> prohibitedInterfaceTypes;
  // interactiveVoice marks packets DSCP EF (46) with socket priority 6.
  ServiceClass serviceClass = ServiceClass::bestEffort;
  // A listener binds exactly here (a numeric address and port).
  std::optional<HostPortEndpoint> requiredLocalEndpoint;

  friend bool operator==(const NetworkParameters&, const NetworkParameters&) = default;
};

// Whether traffic over `interface` is allowed: the required interface (by
// name) and type must match, and the type must not be prohibited.
bool allowsInterface(const NetworkParameters& parameters, const NetworkInterface& interface);

// Applies the socket options that the parameters ask for to an open socket of
// the given address family (AF_INET or AF_INET6): TCP_NODELAY, SO_BINDTODEVICE,
// and for interactive voice IP_TOS / IPV6_TCLASS and SO_PRIORITY.
std::error_code applySocketOptions(int socket, int family, const NetworkParameters& parameters);

}  // namespace quorvex::platform
