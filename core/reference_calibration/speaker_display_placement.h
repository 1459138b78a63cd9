// Whether the displays of the confirmed left and right speakers may now be
// placed at the left and right edges of the display layout, and which
// protected placements that would overwrite. The policy decides; applying is
// the caller's.
#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/device_session.h"
#include "core/display/display_layout.h"
#include "core/reference_calibration/speaker_identification_plan.h"

namespace quorvex {

enum class SpeakerIdentificationResultState { pendingOrTesting, explicitlyConfirmedByUser };
QV_STRING_ENUM(SpeakerIdentificationResultState, pendingOrTesting, explicitlyConfirmedByUser)

// How a device's current display placement came about. Only `automatic` is
// unprotected: a placement of unknown origin may be the user's work.
enum class SpeakerDisplayPlacementProtection { automatic, userCustomized, cameraCalibrated, unknown };
QV_STRING_ENUM(SpeakerDisplayPlacementProtection, automatic, userCustomized, cameraCalibrated, unknown)

// Which protections the user's explicit approval may override.
enum class SpeakerDisplayPlacementOverwritePolicy {
  preserveProtectedPlacement,
  replaceCustomAfterExplicitApproval,
  replaceAllProtectedAfterExplicitApproval,
};
QV_STRING_ENUM(SpeakerDisplayPlacementOverwritePolicy, preserveProtectedPlacement, replaceCustomAfterExplicitApproval,
               replaceAllProtectedAfterExplicitApproval)

struct SpeakerDisplayEndpointState {
  DeviceID deviceID;
  DeviceSessionRoles activeRoles;
  DeviceSessionRoles readyRoles;
  SpeakerDisplayPlacementProtection placementProtection = SpeakerDisplayPlacementProtection::unknown;

  friend bool operator==(const SpeakerDisplayEndpointState&, const SpeakerDisplayEndpointState&) = default;
};

struct SpeakerDisplayProtectedPlacement {
  DeviceID deviceID;
  SpeakerDisplayPlacementProtection protection = SpeakerDisplayPlacementProtection::unknown;

  friend bool operator==(const SpeakerDisplayProtectedPlacement&, const SpeakerDisplayProtectedPlacement&) = default;
};

struct SpeakerDisplayPlacementAssignment {
  DeviceID deviceID;
  DisplayEdge edge = DisplayEdge::left;

  friend bool operator==(const SpeakerDisplayPlacementAssignment&, const SpeakerDisplayPlacementAssignment&) = default;
};

struct SpeakerDisplayPlacementProposal {
  std::vector<SpeakerDisplayPlacementAssignment> assignments;  // left speaker's display first
  std::vector<SpeakerDisplayProtectedPlacement> protectedPlacementsBeingReplaced;

  std::optional<DisplayEdge> edge(const DeviceID& deviceID) const;
  bool replacesCameraCalibratedPlacement() const;

  friend bool operator==(const SpeakerDisplayPlacementProposal&, const SpeakerDisplayPlacementProposal&) = default;
};

struct SpeakerDisplayPlacementRejectionReason {
  enum class Kind {
    duplicateEndpointState,
    missingEndpointState,
    displayReceiverRoleInactive,
    displayReceiverRoleNotReady,
    protectedPlacements,
    notExplicitlyConfirmedByUser,
    invalidIdentificationPlan,
    identificationBasisIsNotUserSelection,
    missingStereoEndpoints,
  };
  Kind kind = Kind::notExplicitlyConfirmedByUser;
  DeviceID deviceID;  // for the four endpoint kinds
  std::vector<SpeakerDisplayProtectedPlacement> placements;  // the blocking ones, for protectedPlacements

  static SpeakerDisplayPlacementRejectionReason of(Kind kind, const DeviceID& deviceID) { return {kind, deviceID, {}}; }
  static SpeakerDisplayPlacementRejectionReason protectedPlacements(
      std::vector<SpeakerDisplayProtectedPlacement> blocking) {
    return {Kind::protectedPlacements, {}, std::move(blocking)};
  }

  // Compares the payload that the kind carries, and only that.
  friend bool operator==(const SpeakerDisplayPlacementRejectionReason& a,
                         const SpeakerDisplayPlacementRejectionReason& b);
};
QV_STRING_ENUM(SpeakerDisplayPlacementRejectionReason::Kind, duplicateEndpointState, missingEndpointState,
               displayReceiverRoleInactive, displayReceiverRoleNotReady, protectedPlacements,
               notExplicitlyConfirmedByUser, invalidIdentificationPlan, identificationBasisIsNotUserSelection,
               missingStereoEndpoints)

struct SpeakerDisplayPlacementApply {
  SpeakerDisplayPlacementProposal proposal;
  friend bool operator==(const SpeakerDisplayPlacementApply&, const SpeakerDisplayPlacementApply&) = default;
};
struct SpeakerDisplayPlacementReject {
  SpeakerDisplayPlacementRejectionReason reason;
  friend bool operator==(const SpeakerDisplayPlacementReject&, const SpeakerDisplayPlacementReject&) = default;
};
using SpeakerDisplayPlacementDecision = std::variant<SpeakerDisplayPlacementApply, SpeakerDisplayPlacementReject>;

struct SpeakerIdentificationDisplayPlacementPolicy {
  // Never throws: every problem is a rejection with its first reason. The
  // result must be the user's explicit, valid left/right choice; both
  // speakers must be active and ready display receivers (the left one is
  // judged first); and every protected placement it would overwrite must be
  // one the overwrite policy lets go.
  static SpeakerDisplayPlacementDecision decide(const SpeakerIdentificationPlan& plan,
                                                SpeakerIdentificationResultState resultState,
                                                const std::vector<SpeakerDisplayEndpointState>& endpoints,
                                                SpeakerDisplayPlacementOverwritePolicy overwritePolicy);
};

}  // namespace quorvex
