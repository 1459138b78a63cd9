// Which channel role each device of a group should play, given the devices in
// their order and the two chosen as front left and front right; one form for
// iPads and iPhones alone, one that adds the Mac's own output.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/surround/surround_channel_role.h"

namespace quorvex {

enum class SurroundDeviceRoleAssignmentError {
  invalidDeviceCount,
  duplicateDevice,
  invalidStereoEndpoints,
  invalidRoleSet
};
QV_STRING_ENUM(SurroundDeviceRoleAssignmentError, invalidDeviceCount, duplicateDevice, invalidStereoEndpoints,
               invalidRoleSet)

// One entry per device that plays.
using SurroundDeviceRoles = std::unordered_map<DeviceID, SurroundChannelRole>;

// The devices other than the two front ones take the remaining roles in list
// order, reversed when the right device stands before the left one, so that
// a row of devices keeps its sides.
struct SurroundDeviceRoleRecommendations {
  // 2 to 4 devices. Throws Failure<SurroundDeviceRoleAssignmentError>.
  static SurroundDeviceRoles recommendedRoles(const std::vector<DeviceID>& deviceIDs, const DeviceID& leftDeviceID,
                                              const DeviceID& rightDeviceID);
};

struct MixedSurroundDeviceRoleRecommendations {
  // 1 to 4 remote devices and optionally the Mac, which never plays a front
  // side beside two or more remote devices: it takes the centre when the
  // layout has one and the last remaining role otherwise. A remote count out
  // of range is reported as duplicateDevice. Throws
  // Failure<SurroundDeviceRoleAssignmentError>.
  static SurroundDeviceRoles recommendedRoles(const std::vector<DeviceID>& remoteDeviceIDs,
                                              const std::optional<DeviceID>& macDeviceID,
                                              const std::optional<DeviceID>& leftDeviceID,
                                              const std::optional<DeviceID>& rightDeviceID);
};

}  // namespace quorvex
