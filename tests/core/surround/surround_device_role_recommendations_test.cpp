// label: surround
#include "core/surround/surround_device_role_recommendations.h"

#include <gtest/gtest.h>

#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using surround_test::errorOf;
using surround_test::numberedDevice;
using E = SurroundDeviceRoleAssignmentError;
using R = SurroundChannelRole;

// Five distinct remote devices, with F the fifth one used to exceed the count; Mac is a separate
// device that appears in a remote list only where a row puts it there.
const DeviceID A = numberedDevice(1), B = numberedDevice(2), C = numberedDevice(3), D = numberedDevice(4),
               F = numberedDevice(5), Mac = numberedDevice(9);

// The chosen left and right become frontLeft and frontRight. With three devices the remaining one
// is centre. With four, the remaining two take surroundLeft then surroundRight in list order, and
// swap when the right endpoint comes before the left in the list.
TEST(SurroundDeviceRoleRecommendations, RemainingDevicesKeepTheirSides) {
  struct Row {
    const char* why;
    std::vector<DeviceID> devices;
    DeviceID left, right;
    SurroundDeviceRoles expected;
  };
  const Row rows[] = {
      {"two", {A, B}, A, B, {{A, R::frontLeft}, {B, R::frontRight}}},
      {"two, right first", {A, B}, B, A, {{B, R::frontLeft}, {A, R::frontRight}}},
      {"three", {A, B, C}, A, C, {{A, R::frontLeft}, {B, R::center}, {C, R::frontRight}}},
      {"four", {A, B, C, D}, B, C,
       {{B, R::frontLeft}, {C, R::frontRight}, {A, R::surroundLeft}, {D, R::surroundRight}}},
      {"four, right before left: reversed", {A, B, C, D}, C, B,
       {{C, R::frontLeft}, {B, R::frontRight}, {D, R::surroundLeft}, {A, R::surroundRight}}},
      {"four, front pair at the end", {A, B, C, D}, C, D,
       {{C, R::frontLeft}, {D, R::frontRight}, {A, R::surroundLeft}, {B, R::surroundRight}}},
  };
  // The whole role mapping is compared, so an extra or missing assignment fails the row as well.
  for (const Row& row : rows) {
    EXPECT_EQ(SurroundDeviceRoleRecommendations::recommendedRoles(row.devices, row.left, row.right), row.expected)
        << row.why;
  }
}

// Errors are checked in order: a count outside two to four first (even with a repeat), then
// repeated devices (even with bad endpoints), then endpoints that are equal or not listed.
TEST(SurroundDeviceRoleRecommendations, ChecksCountThenRepeatsThenEndpoints) {
  struct Row {
    const char* why;
    std::vector<DeviceID> devices;
    DeviceID left, right;
    E expected;
  };
  const Row rows[] = {
      {"one device", {A}, A, A, E::invalidDeviceCount},
      {"five devices", {A, B, C, D, F}, A, B, E::invalidDeviceCount},
      {"five devices with a repeat", {A, A, C, D, F}, A, C, E::invalidDeviceCount},
      {"a repeat", {A, A, B}, A, B, E::duplicateDevice},
      {"a repeat and bad endpoints", {A, B, B}, C, C, E::duplicateDevice},
      {"left equals right", {A, B, C}, A, A, E::invalidStereoEndpoints},
      {"left not listed", {A, B, C}, D, B, E::invalidStereoEndpoints},
      {"right not listed", {A, B}, A, Mac, E::invalidStereoEndpoints},
  };
  // errorOf yields nullopt when nothing is thrown, so a call that wrongly succeeds fails the
  // comparison.
  for (const Row& row : rows) {
    EXPECT_EQ(
        errorOf<E>([&] { SurroundDeviceRoleRecommendations::recommendedRoles(row.devices, row.left, row.right); }),
        row.expected)
        << row.why;
  }
}

// The Mac's own output is placed by the number of remote devices. With one remote it is frontLeft
// and the endpoints are ignored. With two or four it is centre. With three it is surroundRight,
// even when right comes first. Remaining remote devices follow the remote-only side rules.
TEST(MixedSurroundDeviceRoleRecommendations, PlacesOfTheMacsOwnOutput) {
  struct Row {
    const char* why;
    std::vector<DeviceID> remote;
    std::optional<DeviceID> left, right;
    SurroundDeviceRoles expected;
  };
  const Row rows[] = {
      {"one remote: the Mac is front left", {A}, std::nullopt, std::nullopt,
       {{Mac, R::frontLeft}, {A, R::frontRight}}},
      {"one remote: endpoints are not consulted", {A}, A, B, {{Mac, R::frontLeft}, {A, R::frontRight}}},
      {"two remote: the Mac is the centre", {A, B}, A, B,
       {{A, R::frontLeft}, {B, R::frontRight}, {Mac, R::center}}},
      {"three remote: the Mac is surround right", {A, B, C}, A, B,
       {{A, R::frontLeft}, {B, R::frontRight}, {C, R::surroundLeft}, {Mac, R::surroundRight}}},
      {"three remote, right first: the Mac still comes last", {A, B, C}, B, A,
       {{B, R::frontLeft}, {A, R::frontRight}, {C, R::surroundLeft}, {Mac, R::surroundRight}}},
      {"four remote: the Mac is the centre", {A, B, C, D}, A, D,
       {{A, R::frontLeft}, {D, R::frontRight}, {Mac, R::center}, {B, R::surroundLeft}, {C, R::surroundRight}}},
      {"four remote, right first: reversed", {A, B, C, D}, D, A,
       {{D, R::frontLeft}, {A, R::frontRight}, {Mac, R::center}, {C, R::surroundLeft}, {B, R::surroundRight}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MixedSurroundDeviceRoleRecommendations::recommendedRoles(row.remote, Mac, row.left, row.right),
              row.expected)
        << row.why;
  }
}

// With no Mac the mixed form gives exactly what the remote-only form gives for the same devices
// and endpoints.
TEST(MixedSurroundDeviceRoleRecommendations, WithoutTheMacIsTheRemoteOnlyForm) {
  EXPECT_EQ(MixedSurroundDeviceRoleRecommendations::recommendedRoles({A, B, C, D}, std::nullopt, C, B),
            SurroundDeviceRoleRecommendations::recommendedRoles({A, B, C, D}, C, B));
}

// Beside a Mac, an empty or five-long remote list, a remote repeat and the Mac listed as remote
// are all reported as duplicateDevice. A missing endpoint, or the Mac as an endpoint, gives
// invalidStereoEndpoints. Without a Mac, a single remote device gets the remote-only
// invalidDeviceCount.
TEST(MixedSurroundDeviceRoleRecommendations, CountsAndRepeatsAreDuplicateDevice) {
  struct Row {
    const char* why;
    std::vector<DeviceID> remote;
    std::optional<DeviceID> mac, left, right;
    E expected;
  };
  const Row rows[] = {
      {"no remote devices", {}, Mac, std::nullopt, std::nullopt, E::duplicateDevice},
      {"five remote devices", {A, B, C, D, F}, Mac, A, B, E::duplicateDevice},
      {"a remote repeat", {A, B, A}, Mac, A, B, E::duplicateDevice},
      {"the Mac among the remote devices", {A, Mac}, Mac, A, Mac, E::duplicateDevice},
      {"no right device beside the Mac", {A, B}, Mac, A, std::nullopt, E::invalidStereoEndpoints},
      {"the Mac as a front speaker", {A, B}, Mac, Mac, B, E::invalidStereoEndpoints},
      {"left equals right beside the Mac", {A, B, C}, Mac, C, C, E::invalidStereoEndpoints},
      {"no Mac and no left device", {A, B}, std::nullopt, std::nullopt, B, E::invalidStereoEndpoints},
      {"no Mac and a single remote device", {A}, std::nullopt, A, B, E::invalidDeviceCount},
  };
  for (const Row& row : rows) {
    // Only the thrown error is kept; the returned roles are discarded.
    EXPECT_EQ(errorOf<E>([&] {
                MixedSurroundDeviceRoleRecommendations::recommendedRoles(row.remote, row.mac, row.left, row.right);
              }),
              row.expected)
        << row.why;
  }
}

}  // namespace
}  // namespace quorvex
