// Connection policies turned into network parameters, and the choice of the
// preferred interface.
#include "transport/transport_parameters.h"

#include "platform/unicode.h"

namespace quorvex {

using platform::InterfaceType;
using platform::NetworkInterface;
using platform::NetworkParameters;

// Only the TCP parameters turn no-delay on; udp and realtimeUDP leave it at its default.
NetworkParameters TransportParameters::tcp(ConnectionPolicy policy,
                                           const std::optional<NetworkInterface>& requiredInterface) {
  NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::tcp;
  parameters.noDelay = true;
  // The policy is applied last and sets only interface and path fields, so the transport and
  // no-delay set above are kept.
  applyPolicy(policy, parameters, requiredInterface);
  return parameters;
}

NetworkParameters TransportParameters::udp(ConnectionPolicy policy,
                                           const std::optional<NetworkInterface>& requiredInterface) {
  NetworkParameters parameters;
  parameters.transport = platform::TransportProtocol::udp;
  applyPolicy(policy, parameters, requiredInterface);
  return parameters;
}

NetworkParameters TransportParameters::realtimeUDP(ConnectionPolicy policy,
                                                   const std::optional<NetworkInterface>& requiredInterface) {
  // Built from udp, so the policy is applied exactly as for plain UDP; the service class is set
  // afterwards, and applyPolicy never touches it.
  NetworkParameters parameters = udp(policy, requiredInterface);
  parameters.serviceClass = platform::ServiceClass::interactiveVoice;
  return parameters;
}

void TransportParameters::applyPolicy(ConnectionPolicy policy, NetworkParameters& parameters,
                                      const std::optional<NetworkInterface>& requiredInterface) {
  // Both prohibitions are cleared on whatever parameters come in, so an earlier setting by the
  // caller never survives a policy.
  parameters.prohibitExpensivePaths = false;
  parameters.prohibitConstrainedPaths = false;
  // An absent interface leaves any requiredInterface already in the parameters as it was.
  if (requiredInterface) parameters.requiredInterface = requiredInterface;
  switch (policy) {
    case ConnectionPolicy::automatic:
      parameters.includePeerToPeer = true;
      // Automatic sets no required interface type, so any type already in the parameters stays.
      parameters.prohibitedInterfaceTypes = {InterfaceType::cellular};
      break;
    case ConnectionPolicy::wiredOnly:
    case ConnectionPolicy::ethernetOnly:
      parameters.includePeerToPeer = false;
      if (!requiredInterface) parameters.requiredInterfaceType = InterfaceType::wiredEthernet;
      parameters.prohibitedInterfaceTypes = {InterfaceType::wifi, InterfaceType::cellular};
      break;
    case ConnectionPolicy::usbOnly:
      parameters.includePeerToPeer = false;
      // Set even when an interface is given; the USB tunnel arrives on the loopback address.
      parameters.requiredInterfaceType = InterfaceType::loopback;
      parameters.prohibitedInterfaceTypes = {InterfaceType::wifi, InterfaceType::wiredEthernet,
                                             InterfaceType::cellular};
      break;
    case ConnectionPolicy::wirelessOnly:
      parameters.includePeerToPeer = true;
      parameters.prohibitedInterfaceTypes = {InterfaceType::wiredEthernet, InterfaceType::cellular};
      break;
  }
}

std::optional<NetworkInterface> TransportParameters::preferredInterface(
    const std::vector<NetworkInterface>& interfaces) {
  if (interfaces.empty()) return std::nullopt;
  // The first interface wins until a later one has strictly higher priority, or equal priority and
  // a name that sorts before it. For two Wi-Fi interfaces en10 then en2, comparing en10 with en2
  // gives more than zero, so en2 is chosen.
  const NetworkInterface* choice = &interfaces.front();
  for (std::size_t i = 1; i < interfaces.size(); ++i) {
    const NetworkInterface& candidate = interfaces[i];
    const int candidatePriority = linkPriority(linkKindOf(candidate));
    const int choicePriority = linkPriority(linkKindOf(*choice));
    if (candidatePriority > choicePriority ||
        (candidatePriority == choicePriority &&
         platform::unicode::localizedStandardCompare(choice->name, candidate.name) > 0)) {
      choice = &candidate;
    }
  }
  return *choice;
}

int TransportParameters::linkPriority(LinkKind kind) {
  switch (kind) {
    case LinkKind::usb: return 500;
    case LinkKind::thunderboltOrEthernet: return 400;
    case LinkKind::wifi: return 300;
    case LinkKind::peerToPeer: return 200;
    case LinkKind::other: return 100;
    case LinkKind::bluetoothAssisted: return 10;
  }
  // Reached only for a value outside the listed kinds; it ranks below bluetoothAssisted.
  return 0;
}

}  // namespace quorvex
