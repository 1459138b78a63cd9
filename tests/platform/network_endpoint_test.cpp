// label: platform
#include "platform/network_endpoint.h"

#include <gtest/gtest.h>

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

TEST(NetworkEndpointSameHost, ComparesAddressesByValueAndNamesAsText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"10.0.0.2", "10.0.0.2", true},
      {"10.0.0.2", "10.0.0.3", false},
      {"fe80::1", "fe80:0:0:0:0:0:0:1", true},
      {"::ffff:10.0.0.2", "10.0.0.2", true},
      {"::ffff:10.0.0.2", "::ffff:10.0.0.3", false},
      {"::1", "127.0.0.1", false},
      {"receiver.local", "receiver.local", true},
      {"receiver.local", "Receiver.local", false},
      {"10.0.0.2", "010.0.0.2", false},
      {"", "", true},
  };
  // Each case is checked in both orders, so isSameHost has to be symmetric. Note the cases: an
  // IPv4-mapped IPv6 address equals its IPv4 form, the two loopbacks differ, names are
  // case-sensitive, and a leading zero makes a different string.
  for (const auto& c : cases) {
    EXPECT_EQ(isSameHost(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(isSameHost(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace quorvex::platform
