// Which of one to four devices playing stereo together is the left speaker
// and which the right, and what that choice rests on. Plans are immutable:
// each change returns a new plan.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

enum class SpeakerIdentificationBasis { logicalDisplayLayout, cameraCalibration, stableDeviceOrder, userSelection };
QV_STRING_ENUM(SpeakerIdentificationBasis, logicalDisplayLayout, cameraCalibration, stableDeviceOrder, userSelection)

// A single device plays both channels itself (internalStereo).
enum class SpeakerIdentificationRole { internalStereo, left, right, spatialCandidate };
QV_STRING_ENUM(SpeakerIdentificationRole, internalStereo, left, right, spatialCandidate)

enum class SpeakerIdentificationError {
  invalidSpeakerCount,
  duplicateSpeaker,
  invalidAssignment,
  selectedDeviceIsNotStereoEndpoint,
};
QV_STRING_ENUM(SpeakerIdentificationError, invalidSpeakerCount, duplicateSpeaker, invalidAssignment,
               selectedDeviceIsNotStereoEndpoint)

struct SpeakerIdentificationAssignment {
  DeviceID deviceID;
  SpeakerIdentificationRole role = SpeakerIdentificationRole::internalStereo;

  QV_RECORD(SpeakerIdentificationAssignment, deviceID, role)
};

// Decoding validates nothing: a plan that arrives from elsewhere is checked
// with `validate` before use.
struct SpeakerIdentificationPlan {
  static constexpr std::size_t minimumSpeakerCount = 1;
  static constexpr std::size_t maximumSpeakerCount = 4;

  std::vector<SpeakerIdentificationAssignment> assignments;  // in speaker order
  SpeakerIdentificationBasis basis = SpeakerIdentificationBasis::stableDeviceOrder;

  // The first device is left, the last right, any between them spatial
  // candidates; a single device is internalStereo. The caller found the
  // order and names the basis it used. Throws
  // Failure<SpeakerIdentificationError>: invalidSpeakerCount, duplicateSpeaker.
  static SpeakerIdentificationPlan fromOrderedSpeakers(const std::vector<DeviceID>& orderedSpeakerIDs,
                                                       SpeakerIdentificationBasis basis);

  // One internalStereo assignment, or two to four distinct devices with
  // exactly one left, one right and spatial candidates otherwise, wherever
  // left and right stand in the list. Throws invalidAssignment only.
  static void validate(const std::vector<SpeakerIdentificationAssignment>& assignments);

  bool usesSeparateSpeakers() const { return assignments.size() > 1; }
  // Every assignment but the spatial candidates, in list order.
  std::vector<SpeakerIdentificationAssignment> stereoAssignments() const;
  std::optional<SpeakerIdentificationAssignment> assignment(SpeakerIdentificationRole role) const;
  // The user chose this very set of devices, and the plan is valid.
  bool isUserConfirmed(const std::vector<DeviceID>& deviceIDs) const;

  // Both of these return a plan of fewer than two assignments unchanged;
  // otherwise the result rests on the user's selection. They throw
  // invalidAssignment when the result is not a valid plan.
  SpeakerIdentificationPlan swappingStereoSides() const;
  // Also throws selectedDeviceIsNotStereoEndpoint when the device is not
  // the plan's left or right speaker.
  SpeakerIdentificationPlan selectingLeftSpeaker(const DeviceID& deviceID) const;

  QV_RECORD(SpeakerIdentificationPlan, assignments, basis)
};

}  // namespace quorvex
