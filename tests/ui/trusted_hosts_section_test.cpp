// label: screens
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"

#include <gtest/gtest.h>

#include "app/app_model_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The endpoint appends :51349. An address that contains a colon is bracketed first, including
// link-local addresses with a zone suffix and IPv4-mapped forms.
TEST(TrustedHostsDirectAddress, PortAppendedAndIpv6Bracketed) {
  struct Case {
    std::string_view address, endpoint;
  };
  for (const Case& c :
       {Case{"192.168.1.20", "192.168.1.20:51349"}, Case{"10.0.0.5", "10.0.0.5:51349"},
        Case{"fe80::1", "[fe80::1]:51349"}, Case{"2001:db8::42", "[2001:db8::42]:51349"},
        Case{"fe80::1%eth0", "[fe80::1%eth0]:51349"}, Case{"::ffff:10.0.0.5", "[::ffff:10.0.0.5]:51349"}}) {
    EXPECT_EQ(directAddressEndpoint(c.address), c.endpoint);
  }
}

// usbOnly hides the addresses even when some exist, and an empty list hides them under automatic.
// Shown endpoints keep their input order, joined by "\n" with no trailing newline.
TEST(TrustedHostsSectionContent, AddressesShownUnlessUsbOnlyOrNone) {
  struct Case {
    ConnectionPolicy policy;
    std::vector<std::string> addresses;
    bool shows;
    std::string text;
  };
  const Case cases[] = {
      {ConnectionPolicy::automatic, {"192.168.1.20", "10.0.0.5"}, true, "192.168.1.20:51349\n10.0.0.5:51349"},
      {ConnectionPolicy::wirelessOnly, {"10.0.0.5", "fe80::1%wlan0"}, true, "10.0.0.5:51349\n[fe80::1%wlan0]:51349"},
      {ConnectionPolicy::usbOnly, {"192.168.1.20"}, false, ""},
      {ConnectionPolicy::automatic, {}, false, ""},
  };
  for (const Case& c : cases) {
    // The trace shows the policy's raw value to tell apart the two automatic cases.
    SCOPED_TRACE(rawValue(c.policy));
    const TrustedHostsSection section =
        TrustedHostsSection::of({.connectionPolicy = c.policy, .localNetworkAddresses = c.addresses});
    EXPECT_EQ(section.showsAddresses, c.shows);
    EXPECT_EQ(section.addressText, c.text);
  }
}

// The model's own address list (IPv4 first) becomes usable endpoints.
TEST(TrustedHostsSectionContent, TheModelsAddressesAsEndpoints) {
  testing::AppModelHarness harness;
  // The started harness model reports one IPv4 and one IPv6 address and has no trusted hosts, so
  // there are no rows.
  harness.buildAndStart();
  const TrustedHostsSection section =
      TrustedHostsSection::of({.connectionPolicy = harness.model->connectionPolicy(),
                               .localNetworkAddresses = harness.model->localNetworkAddresses()});
  EXPECT_TRUE(section.showsAddresses);
  EXPECT_EQ(section.addressText, "192.168.1.20:51349\n[fe80::1]:51349");
  EXPECT_TRUE(section.rows.empty());
}

// Rows keep the input order. Each removal label is the host's name followed by a fixed suffix.
TEST(TrustedHostsSectionContent, OneRowPerHostInOrderWithItsRemoveLabel) {
  const TrustedHostsSection empty = TrustedHostsSection::of({});
  EXPECT_TRUE(empty.rows.empty());

  const TrustedHostsSection section =
      TrustedHostsSection::of({.trustedHosts = {{"A1", "Studio Mac", "01:23:45:67:89:AB:CD:EF"},
                                                {"B2", "작업실 맥북", "FE:DC:BA:98:76:54:32:10"}}});
  ASSERT_EQ(section.rows.size(), 2u);
  EXPECT_EQ(section.rows[0],
            (TrustedHostRow{"A1", "Studio Mac", "01:23:45:67:89:AB:CD:EF", "Studio Mac 신뢰 기록 삭제"}));
  EXPECT_EQ(section.rows[1],
            (TrustedHostRow{"B2", "작업실 맥북", "FE:DC:BA:98:76:54:32:10", "작업실 맥북 신뢰 기록 삭제"}));
}

}  // namespace
}  // namespace quorvex
