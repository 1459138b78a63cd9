// Turns a located listener into per-speaker delays: how far each device is,
// in which direction, how long its sound travels, and how much later it must
// play so that every device's sound reaches the listener together. Whether
// the adjustments may be applied is the caller's decision.
#pragma once

#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/localization/listener_localization_estimate.h"
#include "core/localization/listener_localization_plane.h"

namespace quorvex {

struct ListenerGeometryAdjustment {
  DeviceID deviceID;
  double distanceToListenerMeters = 0;
  // Of the vector from the listener to the device, from +x towards +y, −180…180.
  double azimuthDegrees = 0;
  double acousticTravelMilliseconds = 0;  // at 343.2 m/s
  double additionalDelayMilliseconds = 0;  // 0 for the farthest device, never negative

  QV_RECORD(ListenerGeometryAdjustment, deviceID, distanceToListenerMeters, azimuthDegrees,
            acousticTravelMilliseconds, additionalDelayMilliseconds)
};

struct ListenerGeometryCompensationBuilder {
  // One adjustment per participant of the estimate, in its order; the
  // farthest device is the reference. Reads only the disposition, the
  // position and the participants. Throws
  // Failure<ListenerAcousticLocalizationError>: positionUnavailable unless
  // the estimate is ready for review with a finite position;
  // duplicateParticipant when the placements name a device twice;
  // participantMismatch unless the placed devices and the participants are
  // one set (checked before any placement); then each participant's
  // placement error, in participant order.
  static std::vector<ListenerGeometryAdjustment> makeAdjustments(
      const ListenerLocalizationEstimate& estimate, const std::vector<ListenerMicrophonePlacement>& placements);
};

}  // namespace quorvex
