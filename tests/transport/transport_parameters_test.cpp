// label: control-channel
#include "transport/transport_parameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::InterfaceType;
using platform::NetworkInterface;
using platform::NetworkParameters;

// Shared by the policy table and the preference test; en0Wifi serves as a pinned Wi-Fi interface
// and en5Wired as a pinned wired one.
const NetworkInterface en0Wifi{"en0", InterfaceType::wifi, 4};
const NetworkInterface en5Wired{"en5", InterfaceType::wiredEthernet, 5};

// Read down the table: cellular is prohibited under every policy, and peer-to-peer is included
// only for automatic and wirelessOnly. A pinned interface clears requiredInterfaceType for
// wiredOnly and ethernetOnly, while usbOnly keeps loopback required either way.
TEST(TransportParametersPolicy, EachPolicyGivesItsInterfaceRules) {
  struct Case {
    ConnectionPolicy policy;
    std::optional<NetworkInterface> interface;
    bool includePeerToPeer;
    std::optional<InterfaceType> requiredInterfaceType;
    std::vector<InterfaceType> prohibited;
  };
  using T = InterfaceType;
  const std::vector<Case> cases = {
      {ConnectionPolicy::automatic, std::nullopt, true, std::nullopt, {T::cellular}},
      {ConnectionPolicy::automatic, en0Wifi, true, std::nullopt, {T::cellular}},
      {ConnectionPolicy::wiredOnly, std::nullopt, false, T::wiredEthernet, {T::wifi, T::cellular}},
      {ConnectionPolicy::wiredOnly, en0Wifi, false, std::nullopt, {T::wifi, T::cellular}},
      {ConnectionPolicy::ethernetOnly, std::nullopt, false, T::wiredEthernet, {T::wifi, T::cellular}},
      {ConnectionPolicy::ethernetOnly, en5Wired, false, std::nullopt, {T::wifi, T::cellular}},
      {ConnectionPolicy::usbOnly, std::nullopt, false, T::loopback, {T::wifi, T::wiredEthernet, T::cellular}},
      {ConnectionPolicy::usbOnly, en5Wired, false, T::loopback, {T::wifi, T::wiredEthernet, T::cellular}},
      {ConnectionPolicy::wirelessOnly, std::nullopt, true, std::nullopt, {T::wiredEthernet, T::cellular}},
      {ConnectionPolicy::wirelessOnly, en0Wifi, true, std::nullopt, {T::wiredEthernet, T::cellular}},
  };
  for (const Case& c : cases) {
    // Built from the policy's rawValue, plus " with " and the interface name when one is pinned,
    // so each failing expectation names its row.
    const std::string label = std::string(rawValue(c.policy)) + (c.interface ? " with " + c.interface->name : "");
    const NetworkParameters parameters = TransportParameters::tcp(c.policy, c.interface);
    EXPECT_EQ(parameters.transport, platform::TransportProtocol::tcp) << label;
    EXPECT_TRUE(parameters.noDelay) << label;
    EXPECT_EQ(parameters.includePeerToPeer, c.includePeerToPeer) << label;
    // The pinned interface must come back unchanged, and an unpinned row must stay std::nullopt
    // rather than gain a default.
    EXPECT_EQ(parameters.requiredInterface, c.interface) << label;
    EXPECT_EQ(parameters.requiredInterfaceType, c.requiredInterfaceType) << label;
    EXPECT_EQ(parameters.prohibitedInterfaceTypes, c.prohibited) << label;
    // No policy in the table turns on either path prohibition, and TCP gets best-effort service in
    // every row.
    EXPECT_FALSE(parameters.prohibitExpensivePaths) << label;
    EXPECT_FALSE(parameters.prohibitConstrainedPaths) << label;
    EXPECT_EQ(parameters.serviceClass, platform::ServiceClass::bestEffort) << label;

    // UDP gets the same interface rules as TCP but without noDelay.
    const NetworkParameters udp = TransportParameters::udp(c.policy, c.interface);
    EXPECT_EQ(udp.transport, platform::TransportProtocol::udp) << label;
    EXPECT_FALSE(udp.noDelay) << label;
    EXPECT_EQ(udp.prohibitedInterfaceTypes, c.prohibited) << label;
    EXPECT_EQ(udp.requiredInterfaceType, c.requiredInterfaceType) << label;

    const NetworkParameters realtime = TransportParameters::realtimeUDP(c.policy, c.interface);
    EXPECT_EQ(realtime.serviceClass, platform::ServiceClass::interactiveVoice) << label;
    // Copying realtime and resetting only its service class lets one whole-struct comparison prove
    // that no other field differs from plain UDP, including fields this test never names.
    NetworkParameters realtimeAsUdp = realtime;
    realtimeAsUdp.serviceClass = platform::ServiceClass::bestEffort;
    EXPECT_EQ(realtimeAsUdp, udp) << label << ": realtime differs from UDP only in its service class";
  }
}

// Compares whole structs, so any field outside the table above that set the two policies apart
// would fail here; checked both unpinned and pinned to en5Wired.
TEST(TransportParametersPolicy, WiredOnlyAndEthernetOnlyGiveIdenticalParameters) {
  for (const auto& interface : {std::optional<NetworkInterface>{}, std::optional<NetworkInterface>{en5Wired}}) {
    EXPECT_EQ(TransportParameters::tcp(ConnectionPolicy::wiredOnly, interface),
              TransportParameters::tcp(ConnectionPolicy::ethernetOnly, interface));
  }
}

// Both prohibitions start set, so this shows that applyPolicy clears them rather than leaving
// whatever the caller put there.
TEST(TransportParametersPolicy, ApplyingAPolicyLiftsExpensiveAndConstrainedProhibitions) {
  NetworkParameters parameters;
  parameters.prohibitExpensivePaths = true;
  parameters.prohibitConstrainedPaths = true;
  TransportParameters::applyPolicy(ConnectionPolicy::wirelessOnly, parameters, std::nullopt);
  EXPECT_FALSE(parameters.prohibitExpensivePaths);
  EXPECT_FALSE(parameters.prohibitConstrainedPaths);
}

// Interface type ranks first and the name breaks ties, with digit runs read as whole numbers: en9
// beats en10 because 9 is less than 10, although as plain text "en1" would sort before "en9".
TEST(TransportParametersPreferredInterface, PicksByLinkPriorityThenNumericAwareName) {
  const NetworkInterface en7Wired{"en7", InterfaceType::wiredEthernet, 7};
  const NetworkInterface en10Wired{"en10", InterfaceType::wiredEthernet, 10};
  const NetworkInterface en9Wired{"en9", InterfaceType::wiredEthernet, 9};
  const NetworkInterface awdl0{"awdl0", InterfaceType::wifi, 11};
  const NetworkInterface lo0{"lo0", InterfaceType::loopback, 1};
  // EN5 matches en5 apart from case, so the tie falls to list order and the first one listed wins.
  const NetworkInterface upperEn5{"EN5", InterfaceType::wiredEthernet, 12};
  struct Case {
    const char* name;
    std::vector<NetworkInterface> interfaces;
    std::optional<NetworkInterface> expected;
  };
  const std::vector<Case> cases = {
      {"wired wins over Wi-Fi, then the lower number", {en0Wifi, en7Wired, en5Wired}, en5Wired},
      {"digit runs compare as numbers", {en10Wired, en9Wired}, en9Wired},
      {"Wi-Fi wins over peer-to-peer", {awdl0, en0Wifi}, en0Wifi},
      {"a loopback interface alone", {lo0}, lo0},
      {"names equal but for case keep the earlier", {en5Wired, upperEn5}, en5Wired},
      {"an empty list", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty list yields std::nullopt rather than any interface.
    EXPECT_EQ(TransportParameters::preferredInterface(c.interfaces), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
