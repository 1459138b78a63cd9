// IPv4-mapped IPv6 addresses ("::ffff:a.b.c.d") seen as the IPv4 addresses
// they carry, so that one host compares equal however it is written.
#pragma once

#include <asio/ip/address.hpp>

namespace quorvex::platform::detail {

inline asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace quorvex::platform::detail
