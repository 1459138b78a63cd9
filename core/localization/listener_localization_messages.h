// Listener localization on the wire: the host's capture orders to each
// microphone device, the devices' statuses, and each device's report of when
// the listener's cue reached its microphone on the shared master clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/localization/listener_localization_plane.h"
#include "platform/uuid.h"

namespace quorvex {

struct ListenerArrivalObservation {
  Uuid sessionID;
  Uuid challengeID;
  Uuid deviceSessionID;
  Uuid clockCalibrationID;  // maps the device's clock to the master clock
  DeviceID microphoneID;
  // The onset in this microphone's capture; the input latency is not taken off.
  std::uint64_t arrivalMasterTimeNanoseconds = 0;
  AcousticAudioRouteKind inputRoute = AcousticAudioRouteKind::builtIn;
  std::uint64_t placementRevision = 0;
  double inputLatencyMilliseconds = 0;
  double signalToNoiseRatioDB = 0;
  double onsetConfidence = 0;
  double peakDBFS = 0;
  double clockConfidence = 0;
  double clockUncertaintyMilliseconds = 0;

  // Throws Failure<ListenerAcousticLocalizationError>, first failure wins:
  // invalidObservation for a nil identifier, a zero arrival time or
  // revision, or a value out of range (latency 0…500 ms, SNR −20…120 dB,
  // confidences 0…1, peak −120…6 dBFS, clock uncertainty 0…8 ms);
  // unsupportedAudioRoute, checked last, for any route but the built-in one.
  void validate() const;

  QV_RECORD(ListenerArrivalObservation, sessionID, challengeID, deviceSessionID, clockCalibrationID, microphoneID,
            arrivalMasterTimeNanoseconds, inputRoute, placementRevision, inputLatencyMilliseconds,
            signalToNoiseRatioDB, onsetConfidence, peakDBFS, clockConfidence, clockUncertaintyMilliseconds)
};

struct ListenerLocalizationRequest {
  Uuid sessionID;
  Uuid challengeID;
  ListenerAcousticCue cue = ListenerAcousticCue::handClap;
  ListenerSearchRegion2D searchRegion;
  bool allowsAutomaticGeometryCompensation = false;

  // Throws Failure<ListenerAcousticLocalizationError>: invalidIdentifier for a
  // nil session or challenge, then the search region's invalidSearchRegion.
  void validate() const;

  QV_RECORD(ListenerLocalizationRequest, sessionID, challengeID, cue, searchRegion,
            allowsAutomaticGeometryCompensation)
};

// The capture order for one microphone device. Its privacy rules are data:
// an order that relaxes either flag is invalid.
struct ListenerMicrophoneCaptureRequest {
  ListenerLocalizationRequest localization;
  Uuid deviceSessionID;
  DeviceID receiverID;
  Uuid clockCalibrationID;
  std::uint64_t placementRevision = 0;
  std::uint64_t captureDurationMilliseconds = 0;
  bool requiresLocalUserApproval = false;
  bool rawAudioMustRemainOnDevice = false;

  // Throws Failure<ListenerAcousticLocalizationError>, first failure wins:
  // the request's own error; invalidSessionBinding for a nil device session,
  // receiver or clock calibration or revision 0; invalidTiming for a duration
  // outside 1200…3000 ms or either privacy flag false.
  void validate() const;

  QV_RECORD(ListenerMicrophoneCaptureRequest, localization, deviceSessionID, receiverID, clockCalibrationID,
            placementRevision, captureDurationMilliseconds, requiresLocalUserApproval, rawAudioMustRemainOnDevice)
};

struct ListenerLocalizationControlPrepare {
  static constexpr std::string_view jsonCase = "prepare";
  ListenerMicrophoneCaptureRequest _0;
  QV_RECORD(ListenerLocalizationControlPrepare, _0)
};

struct ListenerLocalizationControlBegin {
  static constexpr std::string_view jsonCase = "begin";
  Uuid sessionID;
  Uuid challengeID;
  Uuid deviceSessionID;
  DeviceID receiverID;
  Uuid clockCalibrationID;
  QV_RECORD(ListenerLocalizationControlBegin, sessionID, challengeID, deviceSessionID, receiverID,
            clockCalibrationID)
};

struct ListenerLocalizationControlCancel {
  static constexpr std::string_view jsonCase = "cancel";
  Uuid sessionID;
  Uuid challengeID;
  Uuid deviceSessionID;
  DeviceID receiverID;
  QV_RECORD(ListenerLocalizationControlCancel, sessionID, challengeID, deviceSessionID, receiverID)
};

using ListenerLocalizationControl = std::variant<ListenerLocalizationControlPrepare, ListenerLocalizationControlBegin,
                                                 ListenerLocalizationControlCancel>;

// Throws Failure<ListenerAcousticLocalizationError>: what the capture order of
// `prepare` throws (a nil session there is invalidIdentifier);
// invalidSessionBinding for a nil identifier of `begin` or `cancel`.
void validate(const ListenerLocalizationControl& control);

enum class ListenerLocalizationPhase { awaitingLocalApproval, ready, listening, completed, cancelled, rejected, failed };
QV_STRING_ENUM(ListenerLocalizationPhase, awaitingLocalApproval, ready, listening, completed, cancelled, rejected,
               failed)

enum class ListenerLocalizationFailure {
  authorizationDenied,
  microphonePermissionDenied,
  unsupportedRoute,
  clockSynchronizationUnavailable,
  busy,
  interrupted,
  signalNotFound,
  lowSignalQuality,
  invalidRequest,
  measurementFailed
};
QV_STRING_ENUM(ListenerLocalizationFailure, authorizationDenied, microphonePermissionDenied, unsupportedRoute,
               clockSynchronizationUnavailable, busy, interrupted, signalNotFound, lowSignalQuality, invalidRequest,
               measurementFailed)

struct ListenerLocalizationStatus {
  Uuid sessionID;
  Uuid challengeID;
  Uuid deviceSessionID;
  DeviceID receiverID;
  ListenerLocalizationPhase phase = ListenerLocalizationPhase::awaitingLocalApproval;
  std::optional<ListenerLocalizationFailure> failure;  // for a rejected or failed run

  // Throws Failure<ListenerAcousticLocalizationError> invalidObservation for a
  // nil identifier, or unless a failure is present exactly when the phase is
  // rejected or failed.
  void validate() const;

  QV_RECORD(ListenerLocalizationStatus, sessionID, challengeID, deviceSessionID, receiverID, phase, failure)
};

}  // namespace quorvex
