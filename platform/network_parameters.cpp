// Enforcing network parameters on sockets.
#include "platform/network_parameters.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace quorvex::platform {
namespace {

// DSCP Expedited Forwarding in the upper six bits of the traffic-class byte.
constexpr int expeditedForwardingTrafficClass = 46 << 2;
// The priority Linux maps interactive traffic to (TC_PRIO_INTERACTIVE).
constexpr int interactiveSocketPriority = 6;

std::error_code lastError() {
  return {errno, std::system_category()};
}

std::error_code setInteger(int socket, int level, int option, int value) {
  if (setsockopt(socket, level, option, &value, sizeof value) != 0) return lastError();
  return {};
}

}  // namespace

bool allowsInterface(const NetworkParameters& parameters, const NetworkInterface& interface) {
  if (parameters.requiredInterface && parameters.requiredInterface->name != interface.name) return false;
  if (parameters.requiredInterfaceType && *parameters.requiredInterfaceType != interface.type) return false;
  const auto& prohibited = parameters.prohibitedInterfaceTypes;
  return std::find(prohibited.begin(), prohibited.end(), interface.type) == prohibited.end();
}

std::error_code applySocketOptions(int socket, int family, const NetworkParameters& parameters) {
  if (parameters.transport == TransportProtocol::tcp && parameters.noDelay) {
    if (auto error = setInteger(socket, IPPROTO_TCP, TCP_NODELAY, 1)) return error;
  }
  if (parameters.requiredInterface) {
    const std::string& name = parameters.requiredInterface->name;
    if (setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) != 0) {
      return lastError();
    }
  }
  if (parameters.serviceClass == ServiceClass::interactiveVoice) {
    if (family == AF_INET6) {
      if (auto error = setInteger(socket, IPPROTO_IPV6, IPV6_TCLASS, expeditedForwardingTrafficClass)) return error;
    }
    // A dual-stack socket sends IPv4 traffic with IP_TOS; an IPv6-only one
    // refuses it, which is harmless.
    if (auto error = setInteger(socket, IPPROTO_IP, IP_TOS, expeditedForwardingTrafficClass);
        error && family == AF_INET) {
      return error;
    }
    if (auto error = setInteger(socket, SOL_SOCKET, SO_PRIORITY, interactiveSocketPriority)) return error;
  }
  return {};
}

}  // namespace quorvex::platform
