// label: control-channel
#include "transport/connection_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// allCases must yield the five policies in declaration order, with usbOnly at index 3. The result
// is copied into a vector so the comparison needs nothing from its return type beyond begin and
// end.
TEST(ConnectionPolicyCases, AreListedInDeclarationOrderWithUsbOnlyFourth) {
  const auto all = json::allCases<ConnectionPolicy>();
  const std::vector<ConnectionPolicy> expected = {ConnectionPolicy::automatic, ConnectionPolicy::wiredOnly,
                                                  ConnectionPolicy::ethernetOnly, ConnectionPolicy::usbOnly,
                                                  ConnectionPolicy::wirelessOnly};
  EXPECT_EQ(std::vector<ConnectionPolicy>(all.begin(), all.end()), expected);
}

// Every case must survive three round trips: raw value to policy, JSON encoding as the raw value
// in double quotes, and decoding back.
TEST(ConnectionPolicyRawValue, IsTheExactCaseName) {
  for (ConnectionPolicy policy : json::allCases<ConnectionPolicy>()) {
    EXPECT_EQ(connectionPolicyFromRawValue(rawValue(policy)), policy) << rawValue(policy);
    EXPECT_EQ(json::encode(policy), "\"" + std::string(rawValue(policy)) + "\"");
    EXPECT_EQ(json::decode<ConnectionPolicy>(json::encode(policy)), policy);
  }
  // The raw value keeps the case name's exact capitalisation, "usbOnly" and not "usbonly".
  EXPECT_EQ(rawValue(ConnectionPolicy::usbOnly), "usbOnly");
  // Matching is exact: other capitalisations, a leading or trailing space and the empty string all
  // give nullopt from the raw-value parser, and the JSON decoder throws Failure<json::JsonError>
  // for them.
  for (const char* other : {"usbonly", "Automatic", "USBONLY", " automatic", "automatic ", ""}) {
    EXPECT_EQ(connectionPolicyFromRawValue(other), std::nullopt) << other;
    EXPECT_THROW(json::decode<ConnectionPolicy>("\"" + std::string(other) + "\""), Failure<json::JsonError>) << other;
  }
}

// Titles and details are compared in full with the string operator, so any change to a shown text,
// including its punctuation characters, fails here.
TEST(ConnectionPolicyTexts, TitlesAndDetailsAreTheShownTexts) {
  struct Case {
    ConnectionPolicy policy;
    std::string title;
    std::string detail;
  };
  // U+2011 in "Wi‑Fi", U+00B7 in "·", U+2192 in "→".
  const std::vector<Case> cases = {
      {ConnectionPolicy::automatic, "자동 \u00B7 최적 연결",
       "USB \u2192 Thunderbolt/Ethernet \u2192 같은 공유기의 Wi\u2011Fi \u2192 기기 간 Wi\u2011Fi 순서로 시작하고, "
       "연결 "
       "실패나 경로 제약이 확인되면 다음 안정 경로를 선택합니다. Bluetooth는 Mac과 수신기 사이의 화면\u00B7오디오 "
       "전송 경로로 지원하지 않습니다."},
      {ConnectionPolicy::wiredOnly, "모든 유선 \u00B7 USB + Ethernet",
       "USB, Thunderbolt Bridge, Ethernet만 허용하며 무선으로 전환하지 않습니다."},
      {ConnectionPolicy::ethernetOnly, "Ethernet만",
       "Thunderbolt Bridge와 Ethernet만 허용하며 USB 터널과 무선을 사용하지 않습니다."},
      {ConnectionPolicy::usbOnly, "USB 케이블만",
       "iPhone/iPad USB 터널만 허용하고 네트워크 검색과 무선 폴백을 끕니다."},
      {ConnectionPolicy::wirelessOnly, "무선 전용", "일반 Wi\u2011Fi와 Apple 기기 간 P2P Wi\u2011Fi를 사용합니다."},
  };
  // The raw value streamed after each expectation names the failing policy.
  for (const Case& c : cases) {
    EXPECT_EQ(title(c.policy), c.title) << rawValue(c.policy);
    EXPECT_EQ(detailText(c.policy), c.detail) << rawValue(c.policy);
  }
}

// Checks both predicates against a table, plus the link-kind overload for every LinkKind case.
TEST(ConnectionPolicyPredicates, FollowThePolicyTable) {
  struct Case {
    ConnectionPolicy policy;
    bool allowsUSBTunnel;
    bool restrictsNetworkLinkTypes;
  };
  // Each row holds a policy, then allowsUSBTunnel, then restrictsNetworkLinkTypes; ethernetOnly
  // and wirelessOnly are the two rows without the USB tunnel.
  const std::vector<Case> cases = {
      {ConnectionPolicy::automatic, true, false},    {ConnectionPolicy::wiredOnly, true, true},
      {ConnectionPolicy::ethernetOnly, false, true}, {ConnectionPolicy::usbOnly, true, false},
      {ConnectionPolicy::wirelessOnly, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowsUSBTunnel(c.policy), c.allowsUSBTunnel) << rawValue(c.policy);
    EXPECT_EQ(restrictsNetworkLinkTypes(c.policy), c.restrictsNetworkLinkTypes) << rawValue(c.policy);
    // The overload taking a link kind agrees with the one-argument form for every policy except
    // wirelessOnly.
    for (LinkKind kind : json::allCases<LinkKind>()) {
      // For wirelessOnly the answer depends on the kind: peerToPeer gives false, any other kind
      // gives true, although the one-argument form says true.
      const bool expected =
          c.policy == ConnectionPolicy::wirelessOnly ? kind != LinkKind::peerToPeer : c.restrictsNetworkLinkTypes;
      EXPECT_EQ(restrictsNetworkLinkTypes(c.policy, kind), expected) << rawValue(c.policy) << " / " << rawValue(kind);
    }
  }
}

}  // namespace
}  // namespace quorvex
