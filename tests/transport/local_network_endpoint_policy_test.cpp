// label: control-channel
#include "transport/local_network_endpoint_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::HostPortEndpoint;
using platform::NetworkEndpoint;
using platform::ServiceEndpoint;

TEST(LocalNetworkEndpointRanges, IPv4) {
  struct Case {
    const char* address;
    bool local;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", true},    {"10.255.255.255", true}, {"127.0.0.1", true},   {"127.8.9.10", true},
      {"169.254.3.4", true}, {"169.253.3.4", false},   {"172.16.0.1", true},  {"172.31.255.255", true},
      {"172.15.0.1", false}, {"172.32.0.1", false},    {"192.168.0.1", true}, {"192.169.0.1", false},
      {"100.64.0.1", false}, {"0.0.0.0", false},       {"8.8.8.8", false},    {"11.0.0.1", false},
  };
  for (const Case& c : cases) {
    const auto bytes = LocalNetworkEndpointPolicy::ipv4Bytes(c.address);
    ASSERT_TRUE(bytes) << c.address;
    EXPECT_EQ(LocalNetworkEndpointPolicy::isLocalIPv4(*bytes), c.local) << c.address;
  }
}

TEST(LocalNetworkEndpointRanges, IPv6) {
  struct Case {
    const char* address;
    bool local;
  };
  const std::vector<Case> cases = {
      {"::1", true},
      {"fd12::1", true},
      {"fc00::1", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"::", false},
      {"::2", false},
      {"2001:db8::1", false},
      {"::ffff:8.8.8.8", false},
      {"::ffff:192.168.0.10", true},
      {"::192.168.0.10", false},
      {"fb00::1", false},
      {"fe7f::1", false},
  };
  for (const Case& c : cases) {
    const auto bytes = LocalNetworkEndpointPolicy::ipv6Bytes(c.address);
    ASSERT_TRUE(bytes) << c.address;
    EXPECT_EQ(LocalNetworkEndpointPolicy::isLocalIPv6(*bytes), c.local) << c.address;
  }
}

// An IPv4 check needs exactly 4 bytes and an IPv6 check exactly 16; any other count is simply not
// local.
TEST(LocalNetworkEndpointRanges, WrongByteCountsAreNotLocal) {
  EXPECT_FALSE(LocalNetworkEndpointPolicy::isLocalIPv4(Bytes{10, 0, 0}));
  EXPECT_FALSE(LocalNetworkEndpointPolicy::isLocalIPv4(Bytes(16, 0)));
  EXPECT_FALSE(LocalNetworkEndpointPolicy::isLocalIPv6(Bytes{10, 0, 0, 1}));
  EXPECT_FALSE(LocalNetworkEndpointPolicy::isLocalIPv6(Bytes{}));
}

TEST(LocalNetworkEndpointAddressBytes, ParseOnlyTheirOwnFamily) {
  EXPECT_EQ(LocalNetworkEndpointPolicy::ipv4Bytes("192.168.1.2"), (Bytes{192, 168, 1, 2}));
  EXPECT_EQ(LocalNetworkEndpointPolicy::ipv4Bytes("::1"), std::nullopt);
  EXPECT_EQ(LocalNetworkEndpointPolicy::ipv4Bytes("192.168.1"), std::nullopt);
  // The string is 13 bytes long, so the embedded NUL and "junk" are part of it; parsing covers the
  // whole string, not just the part before the NUL.
  EXPECT_EQ(LocalNetworkEndpointPolicy::ipv4Bytes(std::string("10.0.0.1\0junk", 13)), std::nullopt);
  EXPECT_EQ(LocalNetworkEndpointPolicy::ipv6Bytes("10.0.0.1"), std::nullopt);
  const auto loopback = LocalNetworkEndpointPolicy::ipv6Bytes("::1");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->size(), 16u);
  EXPECT_EQ(loopback->back(), 1);
}

// Normalizing trims surrounding whitespace, removes brackets and a %zone suffix, and lowercases
// letters, including É. A trailing dot is kept. An empty result, an inner space or an inner
// no-break space gives nullopt, and an unmatched "[" is left as it is. The 255-character limit is
// applied after trimming.
TEST(LocalNetworkEndpointHosts, NormalizedForm) {
  struct Case {
    std::string host;
    std::optional<std::string> normalized;
  };
  const std::vector<Case> cases = {
      {"  [FE80::1%en0] \n", "fe80::1"},
      {"LocalHost", "localhost"},
      {"\t192.168.0.1\r\n", "192.168.0.1"},
      {"[::1]", "::1"},
      {"Printer.LOCAL.", "printer.local."},
      {"\u00C9COLE.local", "\u00E9cole.local"},
      {"[]", std::nullopt},
      {"%en0", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"my host.local", std::nullopt},
      {"host\u00A0name", std::nullopt},
      {"[fe80::1", "[fe80::1"},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::nullopt},
      {"  " + std::string(255, 'a') + "  ", std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalNetworkEndpointPolicy::normalizedHost(c.host), c.normalized) << "'" << c.host << "'";
  }
}

// Local means a local address, localhost, or a name ending in .local (with an optional trailing
// dot, in any case). A bare "local" does not count, and neither does a name where .local is not at
// the end. A 249-character label plus ".local" is 255 characters and passes; one more character
// makes 256, over the limit.
TEST(LocalNetworkEndpointHosts, LocalByAddressOrMulticastDnsName) {
  struct Case {
    std::string host;
    bool local;
  };
  const std::vector<Case> cases = {
      {"  [FE80::1%en0] ", true},
      {"LocalHost", true},
      {"printer.local", true},
      {"printer.local.", true},
      {"PRINTER.LOCAL", true},
      {"local", false},
      {"mac.lan", false},
      {"", false},
      {std::string(249, 'a') + ".local", true},
      {std::string(250, 'a') + ".local", false},
      {"a b.local", false},
      {"[]", false},
      {"%en0", false},
      {"192.168.3.4", true},
      {"8.8.8.8", false},
      {"[2001:db8::1]", false},
      {"::ffff:192.168.0.10", true},
      {"notlocal", false},
      {"evil.local.example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalNetworkEndpointPolicy::isLocalHost(c.host), c.local) << "'" << c.host << "'";
  }
}

// A host-port endpoint is judged by its host alone, so any port passes. A service is judged by its
// domain, which must be local in any case, with or without the final dot. A service name like
// "x.local" does not count.
TEST(LocalNetworkEndpointKinds, HostPortByHostAndServicesByDomain) {
  struct Case {
    const char* name;
    std::optional<NetworkEndpoint> endpoint;
    bool local;
  };
  const std::vector<Case> cases = {
      {"no endpoint", std::nullopt, false},
      {"private host, any port", HostPortEndpoint{"10.1.2.3", 51349}, true},
      {"public host", HostPortEndpoint{"8.8.8.8", 51349}, false},
      {"service in local.", ServiceEndpoint{"Receiver", "_quorvex._tcp", "local.", std::nullopt}, true},
      {"service in LOCAL", ServiceEndpoint{"Receiver", "_quorvex._tcp", "LOCAL", std::nullopt}, true},
      {"service in example.com.", ServiceEndpoint{"Receiver", "_quorvex._tcp", "example.com.", std::nullopt}, false},
      {"service in local.example.", ServiceEndpoint{"x.local", "_quorvex._tcp", "local.example.", std::nullopt}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalNetworkEndpointPolicy::isLocal(c.endpoint), c.local) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
