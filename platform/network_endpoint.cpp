#include "platform/network_endpoint.h"

#include <asio/ip/address.hpp>

namespace quorvex::platform {

namespace {

asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

bool isSameHost(const std::string& a, const std::string& b) {
  std::error_code errorA;
  std::error_code errorB;
  const auto addressA = asio::ip::make_address(a, errorA);
  const auto addressB = asio::ip::make_address(b, errorB);
  if (errorA || errorB) return a == b;
  return unmapped(addressA) == unmapped(addressB);
}

}  // namespace quorvex::platform
