// Room correction for one speaker: the planner that turns its band
// measurements into a conservative proposal, and the authorization that the
// user's approval turns a proposal into, bound to the speaker's device,
// placement revision and output route.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/acoustic/acoustic_band_response.h"
#include "core/acoustic/material_room_allowance.h"
#include "core/acoustic/speaker_equalizer_settings.h"
#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_configuration.h"
#include "core/correction/acoustic_space_primitives.h"
#include "core/correction/listener_optimization_mode.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

// Where the revisions of new proposals come from; random in production.
using AdaptiveAcousticRevisionSource = std::function<Uuid()>;

// What the planner would have a speaker play. It never applies itself: it
// asks for the user's approval and forbids automatic application whatever a
// decoder or caller put in those two flags, which validation checks.
struct AdaptiveAcousticCorrectionProposal {
  Uuid revision;
  DeviceID speakerDeviceID;
  std::uint64_t placementRevision = 0;  // at planning time; 0 is no revision
  Bytes routeFingerprint;               // at planning time, 1…128 bytes
  ListenerOptimizationMode optimizationMode = ListenerOptimizationMode::personal;  // recorded, not used
  std::vector<AcousticBandResponseMeasurement> measurements;  // at most one per band, in band order
  AdaptiveAcousticCorrectionCurve curve;
  std::vector<AcousticBandCorrectionDecision> decisions;  // one per band, in band order
  bool requiresUserApproval = true;
  bool automaticApplicationAllowed = false;

  // Throws Failure<AdaptiveAcousticCorrectionError> invalidContext for a nil
  // speaker, a zero revision, a fingerprint of other than 1…128 bytes, the
  // wrong flags, repeated bands, other than six decisions, more than six
  // measurements, a decision whose deviation is not finite or whose gain is
  // not finite within −10…+3 dB, or a curve that is not finite within
  // −10…+3 dB or differs from its decisions' gains; invalidMeasurement for a
  // measurement out of range (checked after the decisions' bands). The curve
  // is what an authorization plays, so a proposal decoded from storage or
  // another device must not carry gains its decisions do not justify.
  void validate() const;
  // The measurements as the material sound engine's room condition: per band
  // the deviation, a deep null at or below −8 dB and the confidence, or the
  // neutral condition for a band not measured (the later of two measurements
  // of one band counts); the calibration revision is this proposal's.
  // Validates nothing.
  MaterialRoomAllowance roomAllowance() const;

  QV_RECORD(AdaptiveAcousticCorrectionProposal, revision, speakerDeviceID, placementRevision, routeFingerprint,
            optimizationMode, measurements, curve, decisions, requiresUserApproval, automaticApplicationAllowed)
};

struct AuthorizedAdaptiveAcousticCorrection {
  Uuid proposalRevision;
  DeviceID speakerDeviceID;
  std::uint64_t placementRevision = 0;
  Bytes routeFingerprint;
  AdaptiveAcousticCorrectionCurve curve;
  SpeakerEqualizerSettings legacyFiveBandProjection;
  double headroomGainDB = 0;  // zero or negative

  // Throws Failure<AdaptiveAcousticCorrectionError>: userApprovalRequired
  // when the user did not approve, whatever else is wrong; contextChanged
  // when the proposal's flags are not the planner's or it names another
  // device, placement revision or route fingerprint than the speaker; then
  // the proposal's own validation error, so that only a curve validation
  // accepts is ever copied into an authorization.
  static AuthorizedAdaptiveAcousticCorrection authorize(const AdaptiveAcousticCorrectionProposal& proposal,
                                                        const SpeakerNode& speaker, bool userApproved);

  QV_RECORD(AuthorizedAdaptiveAcousticCorrection, proposalRevision, speakerDeviceID, placementRevision,
            routeFingerprint, curve, legacyFiveBandProjection, headroomGainDB)
};

struct AdaptiveAcousticCorrectionPlanner {
  // Room peaks are cut by deviation × confidence up to 10 dB; a dip is
  // boosted only when its direct path is resolved, it is wide enough, not
  // dominated by early reflections and inside the speaker's reliable range,
  // and then by at most 35 % of its depth times confidence within the
  // speaker's limits. A band without a measurement stays flat as unreliable.
  // Throws Failure<AdaptiveAcousticSpaceValidationError> invalidCapabilities,
  // or Failure<AdaptiveAcousticCorrectionError> invalidContext (nil device,
  // fingerprint of other than 1…128 bytes), invalidMeasurement or
  // duplicateBand (taken measurement by measurement). The placement revision
  // is not tested, and the proposal is not validated.
  static AdaptiveAcousticCorrectionProposal plan(const SpeakerNode& speaker, ListenerOptimizationMode optimizationMode,
                                                 const std::vector<AcousticBandResponseMeasurement>& measurements,
                                                 const AdaptiveAcousticRevisionSource& newRevision = Uuid::random);
  // Never fails. A confidence or deviation that is not a number decides
  // `unreliable`, and unvalidated capabilities allow no boost beyond what
  // valid ones would: planning never passes such input, but a NaN must not
  // turn into gain.
  static AcousticBandCorrectionDecision decide(const AcousticBandResponseMeasurement& measurement,
                                               const SpeakerAcousticCapabilities& capabilities);
};

}  // namespace quorvex
