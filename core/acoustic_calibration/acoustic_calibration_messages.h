// The two-device chirp calibration on the wire: the host's prepare, start and
// cancel commands, and each participant's status and measurement result.
// In one exchange the initiator plays first and the responder second; each
// records one capture and finds both chirps in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/acoustic/acoustic_calibration_limits.h"
#include "core/acoustic/acoustic_chirp.h"
#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct AcousticCalibrationRequest {
  Uuid sessionID;
  Uuid challengeID;
  DeviceID receiverID;  // the initiator or the responder, as `role` says
  DeviceID initiatorID;
  DeviceID responderID;
  Bytes sessionBindingToken;
  AcousticCalibrationRole role = AcousticCalibrationRole::initiator;
  std::uint64_t captureDurationMilliseconds = 0;
  // Both offsets count from the start of the receiver's own capture.
  std::uint64_t emissionOffsetMilliseconds = 0;
  std::uint64_t detectedEmissionOffsetMilliseconds = 0;
  AcousticChirpSpecification emittedChirp;
  AcousticChirpSpecification detectedChirp;
  bool requiresLocalUserApproval = false;
  bool rawAudioMustRemainOnDevice = false;

  // Throws Failure<AcousticCalibrationError>, the first failing check wins:
  // invalidIdentifier for an all-zero session, challenge or device;
  // identicalParticipants; invalidRole for a receiver that does not hold the
  // role; invalidSessionToken unless 16 bytes; invalidTiming for a capture
  // outside 1000…3000 ms, an emission that starts within 200 ms of the
  // capture's start or ends within 200 ms of its end, or a privacy flag that
  // is not set; invalidRole unless the initiator plays first; then the two
  // chirps' own invalidSignal.
  void validate() const;

  QV_RECORD(AcousticCalibrationRequest, sessionID, challengeID, receiverID, initiatorID, responderID,
            sessionBindingToken, role, captureDurationMilliseconds, emissionOffsetMilliseconds,
            detectedEmissionOffsetMilliseconds, emittedChirp, detectedChirp, requiresLocalUserApproval,
            rawAudioMustRemainOnDevice)
};

// Binds a prepared exchange to a device-clock calibration and a target
// emission time on the host's clock.
struct AcousticCalibrationStart {
  Uuid sessionID;
  Uuid challengeID;
  DeviceID receiverID;
  Uuid clockSessionID;
  Uuid clockGeneration;
  Uuid clockCalibrationID;
  std::uint64_t targetHostEmissionTimeNanoseconds = 0;

  // The start of `request`'s exchange: its session, challenge and receiver
  // with the given clock binding and target. Checks nothing.
  static AcousticCalibrationStart forRequest(const AcousticCalibrationRequest& request, Uuid clockSessionID,
                                             Uuid clockGeneration, Uuid clockCalibrationID,
                                             std::uint64_t targetHostEmissionTimeNanoseconds);
  // Throws Failure<AcousticCalibrationError>: invalidClockBinding for any
  // all-zero identifier, the exchange's three as well as the clock's; then
  // invalidStart for a target time of 0.
  void validate() const;
  // The same session, challenge and receiver as the request.
  bool matches(const AcousticCalibrationRequest& request) const;

  QV_RECORD(AcousticCalibrationStart, sessionID, challengeID, receiverID, clockSessionID, clockGeneration,
            clockCalibrationID, targetHostEmissionTimeNanoseconds)
};

struct AcousticCalibrationControlPrepare {
  static constexpr std::string_view jsonCase = "prepare";
  AcousticCalibrationRequest _0;
  QV_RECORD(AcousticCalibrationControlPrepare, _0)
};

struct AcousticCalibrationControlStartAt {
  static constexpr std::string_view jsonCase = "startAt";
  AcousticCalibrationStart _0;
  QV_RECORD(AcousticCalibrationControlStartAt, _0)
};

struct AcousticCalibrationControlCancel {
  static constexpr std::string_view jsonCase = "cancel";
  Uuid sessionID;
  Uuid challengeID;
  DeviceID receiverID;
  QV_RECORD(AcousticCalibrationControlCancel, sessionID, challengeID, receiverID)
};

using AcousticCalibrationControl =
    std::variant<AcousticCalibrationControlPrepare, AcousticCalibrationControlStartAt, AcousticCalibrationControlCancel>;

// The request's or the start's own check; a cancel throws invalidIdentifier
// for an all-zero session, challenge or receiver.
void validate(const AcousticCalibrationControl& control);

enum class AcousticCalibrationPhase { awaitingLocalApproval, ready, measuring, completed, cancelled, rejected, failed };
QV_STRING_ENUM(AcousticCalibrationPhase, awaitingLocalApproval, ready, measuring, completed, cancelled, rejected,
               failed)

enum class AcousticCalibrationFailure {
  authorizationDenied,
  microphonePermissionDenied,
  unsupportedRoute,
  outputMuted,
  busy,
  interrupted,
  signalNotFound,
  invalidExchangeOrder,
  lowSignalQuality,
  clockSynchronizationFailed,
  startDeadlineMissed,
  invalidRequest,
  measurementFailed
};
QV_STRING_ENUM(AcousticCalibrationFailure, authorizationDenied, microphonePermissionDenied, unsupportedRoute,
               outputMuted, busy, interrupted, signalNotFound, invalidExchangeOrder, lowSignalQuality,
               clockSynchronizationFailed, startDeadlineMissed, invalidRequest, measurementFailed)

struct AcousticCalibrationStatus {
  Uuid sessionID;
  Uuid challengeID;
  DeviceID receiverID;
  AcousticCalibrationPhase phase = AcousticCalibrationPhase::awaitingLocalApproval;
  std::optional<AcousticCalibrationFailure> failure;  // for a rejected or failed exchange

  // Throws Failure<AcousticCalibrationError> invalidObservation, for every
  // fault: an all-zero identifier, or a failure given without a rejected or
  // failed phase or missing with one.
  void validate() const;

  QV_RECORD(AcousticCalibrationStatus, sessionID, challengeID, receiverID, phase, failure)
};

struct AcousticCalibrationObservation {
  Uuid sessionID;
  Uuid challengeID;
  DeviceID receiverID;
  DeviceID initiatorID;
  DeviceID responderID;
  AcousticCalibrationRole role = AcousticCalibrationRole::initiator;
  // Counted on the reporting device's own sample clock: the round trip for
  // the initiator, the turnaround for the responder.
  std::int64_t intervalSamples = 0;
  AcousticSampleClock sampleClock;
  AcousticEndpointLatency endpointLatency;
  double signalToNoiseRatioDB = 0;
  double multipathQuality = 0;  // 0…1

  // Throws Failure<AcousticCalibrationError> invalidObservation for an
  // all-zero session, challenge or device, a receiver that does not hold the
  // role, identical participants, an interval below 1 sample or above three
  // seconds of the measured rate, or a ratio or quality out of range; the
  // sample clock's and the latency's own Failure<SpatialPositioningError>
  // pass through unchanged.
  void validate() const;

  QV_RECORD(AcousticCalibrationObservation, sessionID, challengeID, receiverID, initiatorID, responderID, role,
            intervalSamples, sampleClock, endpointLatency, signalToNoiseRatioDB, multipathQuality)
};

}  // namespace quorvex
