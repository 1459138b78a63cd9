// The route a connection currently has: whether it is usable, why not, whom
// it reaches and over which interface.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/network_endpoint.h"
#include "platform/network_interfaces.h"

namespace quorvex::platform {

enum class PathStatus { satisfied, unsatisfied };

// Why a path is unusable. Only notAvailable arises on Linux; the others are
// the platform's vocabulary for denials by the system's network policy.
enum class UnsatisfiedReason { notAvailable, cellularDenied, wifiDenied, localNetworkDenied, vpnInactive };

struct NetworkPath {
  PathStatus status = PathStatus::unsatisfied;
  // Present exactly when the path is unsatisfied.
  std::optional<UnsatisfiedReason> unsatisfiedReason;
  std::optional<NetworkEndpoint> remoteEndpoint;
  // The interfaces the path runs over (on Linux: the one holding the local address).
  std::vector<NetworkInterface> availableInterfaces;

  bool usesInterfaceType(InterfaceType type) const {
    return std::any_of(availableInterfaces.begin(), availableInterfaces.end(),
                       [type](const NetworkInterface& i) { return i.type == type; });
  }

  friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

}  // namespace quorvex::platform
