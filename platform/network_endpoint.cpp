/*
 * Compares two host texts by address value when both parse as numeric addresses, and by exact text
 * otherwise.
 */
#include "platform/network_endpoint.h"

#include <asio/ip/address.hpp>

#include "platform/ip_address.h"

namespace quorvex::platform {

bool isSameHost(const std::string& a, const std::string& b) {
  std::error_code errorA;
  std::error_code errorB;
  const auto addressA = asio::ip::make_address(a, errorA);
  const auto addressB = asio::ip::make_address(b, errorB);
  if (errorA || errorB) return a == b;
  return detail::unmapped(addressA) == detail::unmapped(addressB);
}

}  // namespace quorvex::platform
