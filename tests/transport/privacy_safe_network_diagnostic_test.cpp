// label: control-channel
#include "transport/privacy_safe_network_diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <netdb.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::NetworkError;
using platform::UnsatisfiedReason;

// The POSIX errors come from the posix factory. The DNS, TLS and other errors are built directly
// from a kind, a code and a message.
const NetworkError refused = NetworkError::posix(ECONNREFUSED);
const NetworkError notPermitted = NetworkError::posix(EPERM);
const NetworkError permissionDenied = NetworkError::posix(EACCES);
const NetworkError dnsFailure{NetworkError::Kind::dns, EAI_NONAME, "Name or service not known"};
const NetworkError tlsFailure{NetworkError::Kind::tls, -9806, "TLS failure"};
const NetworkError otherFailure{NetworkError::Kind::other, 1, "something else"};

// Only the error's kind decides the category: ECONNREFUSED and EPERM both map to posix, and the
// kind other maps to unknown. Code and message play no part.
TEST(PrivacySafeNetworkErrorCategoryOf, KeepsOnlyTheKindOfError) {
  EXPECT_EQ(privacySafeNetworkErrorCategory(refused), PrivacySafeNetworkErrorCategory::posix);
  EXPECT_EQ(privacySafeNetworkErrorCategory(notPermitted), PrivacySafeNetworkErrorCategory::posix);
  EXPECT_EQ(privacySafeNetworkErrorCategory(dnsFailure), PrivacySafeNetworkErrorCategory::dns);
  EXPECT_EQ(privacySafeNetworkErrorCategory(tlsFailure), PrivacySafeNetworkErrorCategory::tls);
  EXPECT_EQ(privacySafeNetworkErrorCategory(otherFailure), PrivacySafeNetworkErrorCategory::unknown);
}

// A missing reason maps to none. vpnInactive has no case of its own and falls into unknown.
TEST(PrivacySafeNetworkPathReasonOf, MapsEachUnsatisfiedReason) {
  struct Case {
    std::optional<UnsatisfiedReason> reason;
    PrivacySafeNetworkPathReason expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, PrivacySafeNetworkPathReason::none},
      {UnsatisfiedReason::notAvailable, PrivacySafeNetworkPathReason::unavailable},
      {UnsatisfiedReason::cellularDenied, PrivacySafeNetworkPathReason::cellularDenied},
      {UnsatisfiedReason::wifiDenied, PrivacySafeNetworkPathReason::wifiDenied},
      {UnsatisfiedReason::localNetworkDenied, PrivacySafeNetworkPathReason::localNetworkDenied},
      {UnsatisfiedReason::vpnInactive, PrivacySafeNetworkPathReason::unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(privacySafeNetworkPathReason(c.reason), c.expected) << rawValue(c.expected);
  }
}

// A denial is reported when the path reason is localNetworkDenied, whatever the error, or when the
// error is a POSIX EPERM, whatever the reason. EACCES with a Wi-Fi denial does not count. A DNS
// error carrying EPERM's numeric value does not either, because the code only counts for the posix
// kind.
TEST(PrivacySafeNetworkDiagnosticDenial, OnlyALocalNetworkDenialOrEPERM) {
  struct Case {
    const char* name;
    NetworkError error;
    std::optional<UnsatisfiedReason> reason;
    bool denial;
  };
  const std::vector<Case> cases = {
      {"local-network-denied path, any error", dnsFailure, UnsatisfiedReason::localNetworkDenied, true},
      {"local-network-denied path, refused", refused, UnsatisfiedReason::localNetworkDenied, true},
      {"no reason, EPERM", notPermitted, std::nullopt, true},
      {"another reason, EPERM", notPermitted, UnsatisfiedReason::notAvailable, true},
      {"Wi-Fi denied, EACCES", permissionDenied, UnsatisfiedReason::wifiDenied, false},
      {"no reason, DNS error", dnsFailure, std::nullopt, false},
      {"no reason, refused", refused, std::nullopt, false},
      {"a DNS error whose code equals EPERM", NetworkError{NetworkError::Kind::dns, EPERM, ""}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrivacySafeNetworkDiagnostic::isLocalNetworkDenial(c.error, c.reason), c.denial) << c.name;
  }
}

TEST(PrivacySafeNetworkRawValues, AreExactCaseNames) {
  // Raw values are parsed case-sensitively; a differently capitalised name gives nullopt.
  EXPECT_EQ(privacySafeNetworkErrorCategoryFromRawValue("posix"), PrivacySafeNetworkErrorCategory::posix);
  EXPECT_EQ(privacySafeNetworkErrorCategoryFromRawValue("Posix"), std::nullopt);
  EXPECT_EQ(privacySafeNetworkPathReasonFromRawValue("localNetworkDenied"),
            PrivacySafeNetworkPathReason::localNetworkDenied);
  EXPECT_EQ(privacySafeNetworkPathReasonFromRawValue("localnetworkdenied"), std::nullopt);
  const std::vector<std::string> reasons = {"none",       "unavailable",        "cellularDenied",
                                            "wifiDenied", "localNetworkDenied", "unknown"};
  // allCases must list the cases in declaration order, which the index-by-index comparison relies
  // on.
  const auto all = json::allCases<PrivacySafeNetworkPathReason>();
  // The size is asserted first, so the loop never indexes past either vector.
  ASSERT_EQ(all.size(), reasons.size());
  for (std::size_t i = 0; i < reasons.size(); ++i) EXPECT_EQ(rawValue(all[i]), reasons[i]);
  const std::vector<std::string> categories = {"posix", "dns", "tls", "unknown"};
  const auto allCategories = json::allCases<PrivacySafeNetworkErrorCategory>();
  ASSERT_EQ(allCategories.size(), categories.size());
  for (std::size_t i = 0; i < categories.size(); ++i) EXPECT_EQ(rawValue(allCategories[i]), categories[i]);
}

}  // namespace
}  // namespace quorvex
