// label: control-channel
#include "transport/local_network_address_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::InterfaceAddressEntry;

// Up-flag alone: a running interface that is not loopback.
constexpr unsigned up = IFF_UP;

// The text is parsed as IPv4 first; anything else must parse as IPv6, or the test fails through
// the EXPECT. The family is set to match.
InterfaceAddressEntry entry(const std::string& name, unsigned flags, const std::string& address) {
  sockaddr_storage storage{};
  if (inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
    storage.ss_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr), 1) << address;
    storage.ss_family = AF_INET6;
  }
  return {name, flags, storage};
}

// This builds an entry with a family but no address bytes, such as the link-layer AF_PACKET
// entries interfaces also list.
InterfaceAddressEntry familyOnly(const std::string& name, sa_family_t family) {
  sockaddr_storage storage{};
  storage.ss_family = family;
  return {name, up, storage};
}

TEST(LocalNetworkAddressList, IPv4FirstWithoutLoopbackDownOrDuplicateEntries) {
  const std::vector<InterfaceAddressEntry> entries = {
      entry("lo", up | IFF_LOOPBACK, "127.0.0.1"),
      entry("lo", up | IFF_LOOPBACK, "::1"),
      entry("eth0", up, "192.168.1.20"),
      entry("eth1", up, "10.0.0.5"),
      entry("eth0", up, "fe80::1"),
      entry("eth2", up, "10.0.0.5"),
      entry("eth3", 0, "172.16.0.9"),
      familyOnly("eth0", AF_PACKET),
      {"tun0", up, std::nullopt},
  };
  EXPECT_EQ(LocalNetworkAddressProvider::localAddresses(entries),
            (std::vector<std::string>{"10.0.0.5", "192.168.1.20", "fe80::1"}));
}

TEST(LocalNetworkAddressList, OrdersNumbersByValueWithinEachGroup) {
  const std::vector<InterfaceAddressEntry> entries = {
      entry("a", up, "10.0.0.10"), entry("b", up, "fd00::10"),        entry("c", up, "10.0.0.9"),
      entry("d", up, "fd00::9"),   entry("e", up, "::ffff:10.0.0.1"),
  };
  EXPECT_EQ(LocalNetworkAddressProvider::localAddresses(entries),
            (std::vector<std::string>{"::ffff:10.0.0.1", "10.0.0.9", "10.0.0.10", "fd00::9", "fd00::10"}));
}

TEST(LocalNetworkAddressList, OnlyLoopbackOrNothingGivesTheEmptyList) {
  EXPECT_TRUE(LocalNetworkAddressProvider::localAddresses({entry("lo", up | IFF_LOOPBACK, "127.0.0.1")}).empty());
  EXPECT_TRUE(LocalNetworkAddressProvider::localAddresses({}).empty());
  // A loopback address on an interface not flagged as loopback is still left out.
  EXPECT_TRUE(
      LocalNetworkAddressProvider::localAddresses({entry("dummy0", up, "127.0.0.1"), entry("dummy0", up, "::1")})
          .empty());
}

// This reads the live host's interfaces, so it checks only that the loopback addresses are absent,
// not any particular list.
TEST(LocalNetworkAddressList, TheSystemListHasNoLoopbackAddress) {
  for (const std::string& address : LocalNetworkAddressProvider::localAddresses()) {
    EXPECT_NE(address, "127.0.0.1");
    EXPECT_NE(address, "::1");
  }
}

}  // namespace
}  // namespace quorvex
