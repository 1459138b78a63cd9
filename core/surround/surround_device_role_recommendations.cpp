// Role recommendations for remote devices, with and without the Mac.
#include "core/surround/surround_device_role_recommendations.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <unordered_set>

#include "core/surround/surround_speaker_group.h"

namespace quorvex {
namespace {

using AssignmentError = SurroundDeviceRoleAssignmentError;
using Role = SurroundChannelRole;

bool hasRepeats(const std::vector<DeviceID>& devices) {
  std::unordered_set<DeviceID> seen;
  // all_of stops at the first device that is already seen, so [A, B, A] stops at the third entry.
  return !std::all_of(devices.begin(), devices.end(),
                      [&](const DeviceID& device) { return seen.insert(device).second; });
}

bool contains(const std::vector<DeviceID>& devices, const DeviceID& device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

std::ptrdiff_t position(const std::vector<DeviceID>& devices, const DeviceID& device) {
  // An absent device gives the list's size; the callers pass only listed devices.
  return std::find(devices.begin(), devices.end(), device) - devices.begin();
}

// The listed devices other than the two front ones, in list order, reversed
// when the right device stands before the left one. Both are in the list.
std::vector<DeviceID> remainingDevices(const std::vector<DeviceID>& devices, const DeviceID& left,
                                       const DeviceID& right) {
  std::vector<DeviceID> remaining;
  std::copy_if(devices.begin(), devices.end(), std::back_inserter(remaining),
               [&](const DeviceID& device) { return device != left && device != right; });
  // For [R, X, L, Y], the list order leaves [X, Y]. Because the right device stands before the
  // left one, this becomes [Y, X], so Y is listed first.
  if (position(devices, right) < position(devices, left)) std::reverse(remaining.begin(), remaining.end());
  return remaining;
}

std::unordered_set<Role> roleSet(const SurroundDeviceRoles& roles) {
  std::unordered_set<Role> set;
  for (const auto& entry : roles) set.insert(entry.second);
  return set;
}

void requireRoles(const SurroundDeviceRoles& roles, std::size_t outputCount, std::span<const Role> expected) {
  // Keys are devices, so a repeated role cannot add an entry. When the expected roles are as many
  // as the outputs, equal sets with that count mean each role appears exactly once.
  require(roles.size() == outputCount && roleSet(roles) == std::unordered_set<Role>(expected.begin(), expected.end()),
          AssignmentError::invalidRoleSet);
}

}  // namespace

SurroundDeviceRoles SurroundDeviceRoleRecommendations::recommendedRoles(const std::vector<DeviceID>& deviceIDs,
                                                                        const DeviceID& leftDeviceID,
                                                                        const DeviceID& rightDeviceID) {
  // The count is checked first, then repeats, then the two front devices.
  require(deviceIDs.size() >= 2 && deviceIDs.size() <= 4, AssignmentError::invalidDeviceCount);
  require(!hasRepeats(deviceIDs), AssignmentError::duplicateDevice);
  require(leftDeviceID != rightDeviceID && contains(deviceIDs, leftDeviceID) && contains(deviceIDs, rightDeviceID),
          AssignmentError::invalidStereoEndpoints);

  SurroundDeviceRoles roles{{leftDeviceID, Role::frontLeft}, {rightDeviceID, Role::frontRight}};
  const std::vector<DeviceID> remaining = remainingDevices(deviceIDs, leftDeviceID, rightDeviceID);
  std::span<const Role> expected = channelRoles(SurroundLayoutKind::stereoTwoZero);
  if (deviceIDs.size() == 3) {
    require(!remaining.empty(), AssignmentError::invalidRoleSet);
    // With three devices, the single device left over takes the centre.
    roles.emplace(remaining[0], Role::center);
    expected = channelRoles(SurroundLayoutKind::frontThreeZero);
  } else if (deviceIDs.size() == 4) {
    require(remaining.size() == 2, AssignmentError::invalidRoleSet);
    // With four, the remaining devices in their (possibly reversed) order take surround left and
    // then surround right.
    roles.emplace(remaining[0], Role::surroundLeft);
    roles.emplace(remaining[1], Role::surroundRight);
    expected = channelRoles(SurroundLayoutKind::quadFourZero);
  }
  requireRoles(roles, deviceIDs.size(), expected);
  return roles;
}

SurroundDeviceRoles MixedSurroundDeviceRoleRecommendations::recommendedRoles(
    const std::vector<DeviceID>& remoteDeviceIDs, const std::optional<DeviceID>& macDeviceID,
    const std::optional<DeviceID>& leftDeviceID, const std::optional<DeviceID>& rightDeviceID) {
  // An empty or over-long list, a repeat, and a Mac listed among the remotes all report
  // duplicateDevice.
  require(!remoteDeviceIDs.empty() && remoteDeviceIDs.size() <= 4 && !hasRepeats(remoteDeviceIDs) &&
              !(macDeviceID && contains(remoteDeviceIDs, *macDeviceID)),
          AssignmentError::duplicateDevice);

  if (!macDeviceID) {
    require(leftDeviceID && rightDeviceID, AssignmentError::invalidStereoEndpoints);
    // Without a Mac the remote-only rules apply, so a single remote fails there with
    // invalidDeviceCount.
    return SurroundDeviceRoleRecommendations::recommendedRoles(remoteDeviceIDs, *leftDeviceID, *rightDeviceID);
  }
  const DeviceID& mac = *macDeviceID;
  if (remoteDeviceIDs.size() == 1) {
    // A Mac with one remote makes the Mac the left channel and the remote the right, whatever
    // endpoints were passed.
    return {{mac, Role::frontLeft}, {remoteDeviceIDs[0], Role::frontRight}};
  }

  // Both front devices must be remotes, so the Mac cannot be named as one.
  require(leftDeviceID && rightDeviceID && *leftDeviceID != *rightDeviceID &&
              contains(remoteDeviceIDs, *leftDeviceID) && contains(remoteDeviceIDs, *rightDeviceID),
          AssignmentError::invalidStereoEndpoints);
  SurroundDeviceRoles roles{{*leftDeviceID, Role::frontLeft}, {*rightDeviceID, Role::frontRight}};
  const std::size_t total = remoteDeviceIDs.size() + 1;
  std::vector<DeviceID> remaining = remainingDevices(remoteDeviceIDs, *leftDeviceID, *rightDeviceID);

  const auto recommended = SurroundLayoutRecommendations::recommendedChannelRoles(static_cast<std::int64_t>(total));
  std::vector<Role> fillRoles;
  std::copy_if(recommended.begin(), recommended.end(), std::back_inserter(fillRoles),
               [](Role role) { return role != Role::frontLeft && role != Role::frontRight; });
  if (auto center = std::find(fillRoles.begin(), fillRoles.end(), Role::center); center != fillRoles.end()) {
    // When the recommendation for the whole group holds a centre, the Mac takes it.
    roles.emplace(mac, Role::center);
    fillRoles.erase(center);
  }
  // Otherwise the Mac is placed after the remaining remotes, so it takes the last fill role. For
  // example, with fill roles surroundLeft and surroundRight, the remaining list [X, Mac] gives X
  // surroundLeft and the Mac surroundRight.
  if (!roles.contains(mac)) remaining.push_back(mac);

  require(remaining.size() == fillRoles.size(), AssignmentError::invalidRoleSet);
  // Devices and roles are paired in order.
  for (std::size_t i = 0; i < remaining.size(); ++i) roles.emplace(remaining[i], fillRoles[i]);
  // The result is checked against the whole recommendation, front roles included.
  requireRoles(roles, total, recommended);
  return roles;
}

}  // namespace quorvex
