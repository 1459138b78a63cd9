// The one place where a connection policy becomes network parameters: every
// listener, browser and connection is built from these.
#pragma once

#include <optional>
#include <vector>

#include "platform/network_interfaces.h"
#include "platform/network_parameters.h"
#include "transport/connection_policy.h"
#include "transport/link_kind.h"

namespace quorvex {

struct TransportParameters {
  // TCP without TLS, no-delay on, the policy applied.
  static platform::NetworkParameters tcp(ConnectionPolicy policy,
                                         const std::optional<platform::NetworkInterface>& requiredInterface);
  // UDP with the policy applied.
  static platform::NetworkParameters udp(ConnectionPolicy policy,
                                         const std::optional<platform::NetworkInterface>& requiredInterface);
  // UDP with the policy applied, then marked as interactive voice.
  static platform::NetworkParameters realtimeUDP(ConnectionPolicy policy,
                                                 const std::optional<platform::NetworkInterface>& requiredInterface);

  // Allows expensive and constrained paths, requires the given interface, then
  // applies the policy's peer-to-peer, required-type and prohibited-type rules.
  // Cellular is prohibited under every policy; usbOnly requires the loopback
  // type even with a given interface; wiredOnly and ethernetOnly require wired
  // Ethernet only when no interface is given.
  static void applyPolicy(ConnectionPolicy policy, platform::NetworkParameters& parameters,
                          const std::optional<platform::NetworkInterface>& requiredInterface);

  // The interface of the highest link priority; among equals, the one whose
  // name sorts first in numeric-aware order (en2 before en10), the earlier one
  // when the names compare equal. None for an empty list.
  static std::optional<platform::NetworkInterface> preferredInterface(
      const std::vector<platform::NetworkInterface>& interfaces);

  // usb 500, thunderboltOrEthernet 400, wifi 300, peerToPeer 200, other 100,
  // bluetoothAssisted 10.
  static int linkPriority(LinkKind kind);
};

}  // namespace quorvex
