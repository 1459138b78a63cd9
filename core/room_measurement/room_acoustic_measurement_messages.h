// Room acoustic measurement on the wire (protocol version 1): the host's
// prepare, start-at and cancel for one measurement of one speaker, and the
// measurement device's statuses and report. Raw audio never leaves the
// device and no correction is applied without the user: every valid request
// and report carries these rules as fixed flag values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/acoustic/acoustic_band_response.h"
#include "core/acoustic/acoustic_chirp.h"
#include "core/codec/json_record.h"
#include "core/correction/listener_optimization_mode.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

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

struct RoomAcousticMeasurementStatus {
  std::uint16_t protocolVersion = 0;
  Uuid sessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  RoomAcousticMeasurementPhase phase = RoomAcousticMeasurementPhase::awaitingLocalApproval;
  std::optional<RoomAcousticMeasurementFailure> failure;  // for a rejected or failed measurement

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

  QV_RECORD(RoomAcousticMeasurementReport, protocolVersion, sessionID, challengeID, measurementDeviceID,
            speakerDeviceID, placementRevision, speakerRouteFingerprint, optimizationMode,
            directPathDelayMilliseconds, relativeLevelDBFS, signalToNoiseRatioDB, confidence, bandMeasurements,
            rawAudioWasDiscarded, requiresUserReview, automaticCorrectionApplicationAllowed)
};

}  // namespace quorvex
