// Where a TCP or UDP listener binds, shared by both socket layers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <asio/ip/address.hpp>

#include "platform/failure.h"
#include "platform/network_error.h"
#include "platform/network_parameters.h"

namespace quorvex::platform {

template <class Protocol>
struct ListenerBinding {
  typename Protocol::endpoint endpoint;
  // Both families on one IPv6 socket; a required local endpoint binds just it.
  bool dualStack = true;
};

// The required local endpoint when the parameters name one (its port, unless
// 0, wins over `port`), else every address on `port`. A required host that is
// no numeric address fails with EINVAL.
template <class Protocol>
ListenerBinding<Protocol> listenerBinding(const NetworkParameters& parameters, std::uint16_t port) {
  if (!parameters.requiredLocalEndpoint) return {typename Protocol::endpoint(Protocol::v6(), port), true};
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(parameters.requiredLocalEndpoint->host, error);
  if (error) fail(NetworkError::posix(EINVAL));
  const std::uint16_t fixedPort = parameters.requiredLocalEndpoint->port;
  return {typename Protocol::endpoint(address, fixedPort != 0 ? fixedPort : port), false};
}

}  // namespace quorvex::platform
