// Room acoustic measurement on the wire (protocol version 1): the host's
// prepare, start-at and cancel for one measurement of one speaker, and the
// measurement device's statuses and report. Raw audio never leaves the
// device and no correction is applied without the user: every valid request
// and report carries these rules as fixed flag values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/acoustic/acoustic_band_response.h"
#include "core/acoustic/acoustic_chirp.h"
#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_configuration.h"
#include "core/correction/adaptive_correction_planner.h"
#include "core/correction/listener_optimization_mode.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct RoomAcousticMeasurementLimits {
  static constexpr std::uint16_t protocolVersion = 1;
  static constexpr std::uint64_t minimumCaptureDurationMilliseconds = 1500;
  static constexpr std::uint64_t maximumCaptureDurationMilliseconds = 10000;
  static constexpr double minimumDirectPathDelayMilliseconds = 0.05;
  static constexpr double maximumDirectPathDelayMilliseconds = 500.0;
  static constexpr double minimumRelativeLevelDBFS = -120.0;
  static constexpr double maximumRelativeLevelDBFS = 0.0;
  static constexpr double minimumSignalToNoiseRatioDB = 0.0;
  static constexpr double maximumSignalToNoiseRatioDB = 120.0;
  static constexpr std::int64_t bandCount = 6;
  static constexpr std::size_t sessionBindingTokenBytes = 16;
  static constexpr std::size_t maximumRouteFingerprintBytes = 128;
  // Every peer must be able to play and record the chirp at this rate.
  static constexpr double signalCheckSampleRateHz = 48000;
  static constexpr double maximumBandDeviationDB = 40;
  static constexpr double minimumBandwidthOctaves = 0.05;
  static constexpr double maximumBandwidthOctaves = 8;
};

// Carries no text: whoever shows a refusal words it.
enum class RoomAcousticMeasurementProtocolError {
  unsupportedVersion,
  invalidIdentifier,
  invalidParticipants,
  invalidSessionBinding,
  invalidContext,
  invalidSignal,
  invalidMeasurement,
  incompleteFrequencyResponse,
  rawAudioPolicyViolation,
  mismatchedReport
};
QV_STRING_ENUM(RoomAcousticMeasurementProtocolError, unsupportedVersion, invalidIdentifier, invalidParticipants,
               invalidSessionBinding, invalidContext, invalidSignal, invalidMeasurement, incompleteFrequencyResponse,
               rawAudioPolicyViolation, mismatchedReport)

enum class RoomAcousticMeasurementPhase {
  awaitingLocalApproval,
  ready,
  measuring,
  analyzing,
  completed,
  cancelled,
  rejected,
  failed
};
QV_STRING_ENUM(RoomAcousticMeasurementPhase, awaitingLocalApproval, ready, measuring, analyzing, completed, cancelled,
               rejected, failed)

enum class RoomAcousticMeasurementFailure {
  authorizationDenied,
  microphonePermissionDenied,
  unsupportedRoute,
  clockSynchronizationUnavailable,
  busy,
  interrupted,
  signalNotFound,
  lowSignalQuality,
  invalidRequest,
  startDeadlineMissed,
  measurementFailed
};
QV_STRING_ENUM(RoomAcousticMeasurementFailure, authorizationDenied, microphonePermissionDenied, unsupportedRoute,
               clockSynchronizationUnavailable, busy, interrupted, signalNotFound, lowSignalQuality, invalidRequest,
               startDeadlineMissed, measurementFailed)

struct RoomAcousticMeasurementRequest {
  std::uint16_t protocolVersion = 0;
  Uuid sessionID;
  Uuid challengeID;  // this one measurement
  DeviceID measurementDeviceID;
  DeviceID speakerDeviceID;
  Bytes sessionBindingToken;
  std::uint64_t placementRevision = 0;
  Bytes speakerRouteFingerprint;
  ListenerOptimizationMode optimizationMode = ListenerOptimizationMode::personal;
  std::uint64_t captureDurationMilliseconds = 0;
  AcousticChirpSpecification signal;  // emitted by the speaker
  bool requiresLocalUserApproval = false;
  bool rawAudioMustRemainOnDevice = false;
  bool automaticCorrectionApplicationAllowed = false;

  // Throws Failure<RoomAcousticMeasurementProtocolError>, first failure wins:
  // unsupportedVersion, invalidIdentifier (a nil identifier),
  // invalidParticipants (the speaker records itself), invalidSessionBinding
  // (other than 16 bytes), invalidContext (placement revision 0, a
  // fingerprint of other than 1…128 bytes, a capture outside 1500…10000 ms),
  // invalidSignal (a chirp that cannot be played at 48 kHz),
  // rawAudioPolicyViolation (any other privacy flag than approval required,
  // raw audio kept on the device and no automatic correction).
  void validate() const;

  QV_RECORD(RoomAcousticMeasurementRequest, protocolVersion, sessionID, challengeID, measurementDeviceID,
            speakerDeviceID, sessionBindingToken, placementRevision, speakerRouteFingerprint, optimizationMode,
            captureDurationMilliseconds, signal, requiresLocalUserApproval, rawAudioMustRemainOnDevice,
            automaticCorrectionApplicationAllowed)
};

struct RoomAcousticMeasurementStart {
  std::uint16_t protocolVersion = 0;
  Uuid sessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  DeviceID speakerDeviceID;
  // The clock session under which the host time is valid.
  Uuid clockSessionID;
  Uuid clockGeneration;
  Uuid clockCalibrationID;
  std::uint64_t targetHostEmissionTimeNanoseconds = 0;

  // The request's session, challenge and devices with the given clock binding.
  static RoomAcousticMeasurementStart forRequest(std::uint16_t protocolVersion,
                                                 const RoomAcousticMeasurementRequest& request, Uuid clockSessionID,
                                                 Uuid clockGeneration, Uuid clockCalibrationID,
                                                 std::uint64_t targetHostEmissionTimeNanoseconds);

  // Throws the request's own error first, then unsupportedVersion,
  // mismatchedReport (another session, challenge or device than the
  // request's) and invalidContext (a nil clock identifier or a zero time).
  void validate(const RoomAcousticMeasurementRequest& request) const;

  QV_RECORD(RoomAcousticMeasurementStart, protocolVersion, sessionID, challengeID, measurementDeviceID,
            speakerDeviceID, clockSessionID, clockGeneration, clockCalibrationID, targetHostEmissionTimeNanoseconds)
};

struct RoomAcousticMeasurementControlPrepare {
  static constexpr std::string_view jsonCase = "prepare";
  RoomAcousticMeasurementRequest _0;
  QV_RECORD(RoomAcousticMeasurementControlPrepare, _0)
};

struct RoomAcousticMeasurementControlStartAt {
  static constexpr std::string_view jsonCase = "startAt";
  RoomAcousticMeasurementStart _0;
  QV_RECORD(RoomAcousticMeasurementControlStartAt, _0)
};

struct RoomAcousticMeasurementControlCancel {
  static constexpr std::string_view jsonCase = "cancel";
  std::uint16_t protocolVersion = 0;
  Uuid sessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  QV_RECORD(RoomAcousticMeasurementControlCancel, protocolVersion, sessionID, challengeID, measurementDeviceID)
};

using RoomAcousticMeasurementControl =
    std::variant<RoomAcousticMeasurementControlPrepare, RoomAcousticMeasurementControlStartAt,
                 RoomAcousticMeasurementControlCancel>;

// A prepare throws its request's error. A start-at is checked on its own,
// without the request it belongs to, and a cancel too: each of their faults,
// the version included, is invalidContext.
void validate(const RoomAcousticMeasurementControl& control);

struct RoomAcousticMeasurementStatus {
  std::uint16_t protocolVersion = 0;
  Uuid sessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  RoomAcousticMeasurementPhase phase = RoomAcousticMeasurementPhase::awaitingLocalApproval;
  std::optional<RoomAcousticMeasurementFailure> failure;  // for a rejected or failed measurement

  // The request's session, challenge and measurement device.
  static RoomAcousticMeasurementStatus forRequest(std::uint16_t protocolVersion,
                                                  const RoomAcousticMeasurementRequest& request,
                                                  RoomAcousticMeasurementPhase phase,
                                                  std::optional<RoomAcousticMeasurementFailure> failure);

  // Throws invalidContext for every fault: another version, a nil
  // identifier, or a failure present other than exactly for a rejected or
  // failed phase.
  void validate() const;

  QV_RECORD(RoomAcousticMeasurementStatus, protocolVersion, sessionID, challengeID, measurementDeviceID, phase,
            failure)
};

// The identity fields repeat the request's, so a report can be held to the
// request it answers.
struct RoomAcousticMeasurementReport {
  std::uint16_t protocolVersion = 0;
  Uuid sessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  DeviceID speakerDeviceID;
  std::uint64_t placementRevision = 0;
  Bytes speakerRouteFingerprint;
  ListenerOptimizationMode optimizationMode = ListenerOptimizationMode::personal;
  double directPathDelayMilliseconds = 0;
  double relativeLevelDBFS = 0;
  double signalToNoiseRatioDB = 0;
  double confidence = 0;
  std::vector<AcousticBandResponseMeasurement> bandMeasurements;  // one per band, any order
  bool rawAudioWasDiscarded = false;
  bool requiresUserReview = false;
  bool automaticCorrectionApplicationAllowed = false;

  // Throws the request's own error first, then unsupportedVersion,
  // mismatchedReport (any identity field differs from the request's, before
  // a value is looked at), invalidMeasurement (delay, level, ratio or
  // confidence out of range), rawAudioPolicyViolation (before the bands),
  // incompleteFrequencyResponse (not each of the six bands once) and
  // invalidMeasurement for a band out of range.
  void validate(const RoomAcousticMeasurementRequest& request) const;

  // The correction the planner proposes for a checked report. Throws the
  // report's check, Failure<AdaptiveAcousticCorrectionError> contextChanged
  // when the speaker's node has moved on from the report (another device,
  // placement revision or route), and whatever the planner throws.
  static AdaptiveAcousticCorrectionProposal correctionProposal(
      const SpeakerNode& speaker, const RoomAcousticMeasurementReport& report,
      const RoomAcousticMeasurementRequest& request,
      const AdaptiveAcousticRevisionSource& newRevision = Uuid::random);

  QV_RECORD(RoomAcousticMeasurementReport, protocolVersion, sessionID, challengeID, measurementDeviceID,
            speakerDeviceID, placementRevision, speakerRouteFingerprint, optimizationMode,
            directPathDelayMilliseconds, relativeLevelDBFS, signalToNoiseRatioDB, confidence, bandMeasurements,
            rawAudioWasDiscarded, requiresUserReview, automaticCorrectionApplicationAllowed)
};

}  // namespace quorvex
