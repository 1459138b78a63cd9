// The speaker's side of a room acoustic measurement: the host's prepare,
// start-at and cancel telling one speaker to play the measurement chirp at an
// agreed host time, and the speaker's receipts of where the emission stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/acoustic/acoustic_chirp.h"
#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

// Repeats the measurement request's identity, placement, route and chirp, and
// adds the speaker's own session binding and the clock binding.
struct RoomAcousticSpeakerEmissionPrepare {
  std::uint16_t protocolVersion = 0;
  Uuid measurementSessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  DeviceID speakerDeviceID;
  Uuid speakerSessionID;
  Bytes speakerAudioSessionToken;
  std::uint64_t placementRevision = 0;
  Bytes speakerRouteFingerprint;
  Uuid clockGeneration;
  Uuid clockCalibrationID;
  AcousticChirpSpecification signal;
  bool programAudioMustRemainMuted = false;
  bool microphoneInputMustNeverBeMonitored = false;

  QV_RECORD(RoomAcousticSpeakerEmissionPrepare, protocolVersion, measurementSessionID, challengeID,
            measurementDeviceID, speakerDeviceID, speakerSessionID, speakerAudioSessionToken, placementRevision,
            speakerRouteFingerprint, clockGeneration, clockCalibrationID, signal, programAudioMustRemainMuted,
            microphoneInputMustNeverBeMonitored)
};

struct RoomAcousticSpeakerEmissionStart {
  std::uint16_t protocolVersion = 0;
  Uuid measurementSessionID;
  Uuid challengeID;
  DeviceID measurementDeviceID;
  DeviceID speakerDeviceID;
  Uuid speakerSessionID;
  Bytes speakerAudioSessionToken;
  Uuid clockGeneration;
  Uuid clockCalibrationID;
  std::uint64_t targetHostEmissionTimeNanoseconds = 0;  // when the chirp leaves the speaker

  QV_RECORD(RoomAcousticSpeakerEmissionStart, protocolVersion, measurementSessionID, challengeID,
            measurementDeviceID, speakerDeviceID, speakerSessionID, speakerAudioSessionToken, clockGeneration,
            clockCalibrationID, targetHostEmissionTimeNanoseconds)
};

struct RoomAcousticSpeakerEmissionCancel {
  std::uint16_t protocolVersion = 0;
  Uuid measurementSessionID;
  Uuid challengeID;
  DeviceID speakerDeviceID;
  Uuid speakerSessionID;
  Bytes speakerAudioSessionToken;

  QV_RECORD(RoomAcousticSpeakerEmissionCancel, protocolVersion, measurementSessionID, challengeID, speakerDeviceID,
            speakerSessionID, speakerAudioSessionToken)
};

struct RoomAcousticSpeakerEmissionControlPrepare {
  static constexpr std::string_view jsonCase = "prepare";
  RoomAcousticSpeakerEmissionPrepare _0;
  QV_RECORD(RoomAcousticSpeakerEmissionControlPrepare, _0)
};

struct RoomAcousticSpeakerEmissionControlStartAt {
  static constexpr std::string_view jsonCase = "startAt";
  RoomAcousticSpeakerEmissionStart _0;
  QV_RECORD(RoomAcousticSpeakerEmissionControlStartAt, _0)
};

struct RoomAcousticSpeakerEmissionControlCancel {
  static constexpr std::string_view jsonCase = "cancel";
  RoomAcousticSpeakerEmissionCancel _0;
  QV_RECORD(RoomAcousticSpeakerEmissionControlCancel, _0)
};

using RoomAcousticSpeakerEmissionControl =
    std::variant<RoomAcousticSpeakerEmissionControlPrepare, RoomAcousticSpeakerEmissionControlStartAt,
                 RoomAcousticSpeakerEmissionControlCancel>;

enum class RoomAcousticSpeakerEmissionPhase { ready, scheduled, started, completed, cancelled, rejected, failed };
QV_STRING_ENUM(RoomAcousticSpeakerEmissionPhase, ready, scheduled, started, completed, cancelled, rejected, failed)

enum class RoomAcousticSpeakerEmissionFailure {
  authorizationDenied,
  unsupportedRoute,
  outputMuted,
  busy,
  clockSynchronizationFailed,
  startDeadlineMissed,
  playbackFailed,
  interrupted,
  invalidRequest
};
QV_STRING_ENUM(RoomAcousticSpeakerEmissionFailure, authorizationDenied, unsupportedRoute, outputMuted, busy,
               clockSynchronizationFailed, startDeadlineMissed, playbackFailed, interrupted, invalidRequest)

struct RoomAcousticSpeakerEmissionReceipt {
  std::uint16_t protocolVersion = 0;
  Uuid measurementSessionID;
  Uuid challengeID;
  DeviceID speakerDeviceID;
  Uuid speakerSessionID;
  RoomAcousticSpeakerEmissionPhase phase = RoomAcousticSpeakerEmissionPhase::ready;
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  double sampleRateHz = 0;
  double outputVolume = 0;  // 0…1
  // The scheduled moment on the host's and on the speaker's clock; both or neither.
  std::optional<std::uint64_t> targetHostEmissionTimeNanoseconds;
  std::optional<std::uint64_t> targetReceiverEmissionTimeNanoseconds;
  std::optional<std::uint64_t> observedReceiverTimeNanoseconds;
  std::optional<RoomAcousticSpeakerEmissionFailure> failure;

  QV_RECORD(RoomAcousticSpeakerEmissionReceipt, protocolVersion, measurementSessionID, challengeID, speakerDeviceID,
            speakerSessionID, phase, route, sampleRateHz, outputVolume, targetHostEmissionTimeNanoseconds,
            targetReceiverEmissionTimeNanoseconds, observedReceiverTimeNanoseconds, failure)
};

}  // namespace quorvex
