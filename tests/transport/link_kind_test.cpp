// label: control-channel
#include "transport/link_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "transport/transport_parameters.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::InterfaceType;
using platform::NetworkInterface;

// Priority and rank order the kinds differently. By priority, Wi-Fi (300) is above peer-to-peer
// (200); by rank, peer-to-peer (3) is above Wi-Fi (2). Both put USB highest and Bluetooth-assisted
// lowest.
TEST(LinkKindValues, TitlesWiringPrioritiesAndRanks) {
  struct Case {
    LinkKind kind;
    std::string title;
    bool isWired;
    int priority;
    int rank;
  };
  const std::vector<Case> cases = {
      {LinkKind::thunderboltOrEthernet, "Thunderbolt / Ethernet", true, 400, 4},
      {LinkKind::wifi, "Wi\u2011Fi", false, 300, 2},
      {LinkKind::peerToPeer, "기기 간 Wi\u2011Fi", false, 200, 3},
      {LinkKind::usb, "USB 케이블", true, 500, 5},
      {LinkKind::bluetoothAssisted, "Bluetooth 보조 \u00B7 현재 미지원", false, 10, 0},
      {LinkKind::other, "로컬 연결", false, 100, 1},
  };
  // allCases() must list the kinds in declaration order, the same order as the table above.
  const auto all = json::allCases<LinkKind>();
  ASSERT_EQ(all.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(all[i], c.kind) << "declaration order";
    EXPECT_EQ(title(c.kind), c.title);
    EXPECT_EQ(isWired(c.kind), c.isWired) << rawValue(c.kind);
    EXPECT_EQ(TransportParameters::linkPriority(c.kind), c.priority) << rawValue(c.kind);
    EXPECT_EQ(rank(c.kind), c.rank) << rawValue(c.kind);
    EXPECT_EQ(linkKindFromRawValue(rawValue(c.kind)), c.kind);
  }
  // Raw values must match exactly; near spellings such as "WiFi" and "Wifi" yield no kind.
  EXPECT_EQ(linkKindFromRawValue("WiFi"), std::nullopt);
  EXPECT_EQ(linkKindFromRawValue("Wifi"), std::nullopt);
}

// Wi-Fi interfaces whose names begin with awdl (in either case), llw or p2p count as peer-to-peer.
// "xawdl0" stays plain Wi-Fi, so only the start of the name counts. Wired Ethernet is chosen by
// type even when named awdl0. Loopback, cellular, other types and a missing interface all give
// `other`.
TEST(LinkKindClassification, FromTheInterfaceTypeAndName) {
  struct Case {
    std::optional<NetworkInterface> interface;
    LinkKind expected;
  };
  const std::vector<Case> cases = {
      {NetworkInterface{"AWDL0", InterfaceType::wifi, 1}, LinkKind::peerToPeer},
      {NetworkInterface{"llw0", InterfaceType::wifi, 1}, LinkKind::peerToPeer},
      {NetworkInterface{"p2p0", InterfaceType::wifi, 1}, LinkKind::peerToPeer},
      {NetworkInterface{"p2p-wlan0-0", InterfaceType::wifi, 1}, LinkKind::peerToPeer},
      {NetworkInterface{"en0", InterfaceType::wifi, 1}, LinkKind::wifi},
      {NetworkInterface{"wlan0", InterfaceType::wifi, 1}, LinkKind::wifi},
      {NetworkInterface{"xawdl0", InterfaceType::wifi, 1}, LinkKind::wifi},
      {NetworkInterface{"", InterfaceType::wifi, 1}, LinkKind::wifi},
      {NetworkInterface{"awdl0", InterfaceType::wiredEthernet, 1}, LinkKind::thunderboltOrEthernet},
      {NetworkInterface{"en7", InterfaceType::wiredEthernet, 1}, LinkKind::thunderboltOrEthernet},
      {NetworkInterface{"lo", InterfaceType::loopback, 1}, LinkKind::other},
      {NetworkInterface{"wwan0", InterfaceType::cellular, 1}, LinkKind::other},
      {NetworkInterface{"utun3", InterfaceType::other, 1}, LinkKind::other},
      {std::nullopt, LinkKind::other},
  };
  for (const Case& c : cases) {
    const std::string label = c.interface ? c.interface->name + "/" + std::string(platform::caseName(c.interface->type))
                                          : std::string("no interface");
    EXPECT_EQ(linkKindOf(c.interface), c.expected) << label;
    if (c.interface) {
      // The overload that takes the type and name separately must agree with the one taking the
      // whole interface.
      EXPECT_EQ(linkKindOf(c.interface->type, c.interface->name), c.expected) << label;
    }
  }
  EXPECT_EQ(linkKindOf(InterfaceType::wifi, std::nullopt), LinkKind::wifi) << "a missing name counts as empty";
}

}  // namespace
}  // namespace quorvex
