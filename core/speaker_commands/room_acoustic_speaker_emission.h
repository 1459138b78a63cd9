// The speaker's side of a room acoustic measurement: the host's prepare,
// start-at and cancel telling one speaker to play the measurement chirp at an
// agreed host time, and the speaker's receipts of where the emission stands.
// Checks run in a fixed order and throw the first failure; decoding never
// checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/acoustic/acoustic_chirp.h"
#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/room_measurement/room_acoustic_measurement_messages.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct RoomAcousticSpeakerEmissionLimits {
  static constexpr std::uint16_t protocolVersion = 1;
  // Bounds a host may keep between now and the emission; nothing here reads them.
  static constexpr std::uint64_t minimumStartLeadNanoseconds = 500'000'000;
  static constexpr std::uint64_t maximumStartLeadNanoseconds = 5'000'000'000;
};

enum class RoomAcousticSpeakerEmissionError {
  unsupportedVersion,
  invalidIdentifier,
  invalidSessionBinding,
  invalidClockBinding,
  invalidSignal,
  invalidContext,
  invalidReceipt,
};
QV_STRING_ENUM(RoomAcousticSpeakerEmissionError, unsupportedVersion, invalidIdentifier, invalidSessionBinding,
               invalidClockBinding, invalidSignal, invalidContext, invalidReceipt)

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

  // Session, challenge, devices, placement, route fingerprint and chirp from
  // the measurement request; the version given here, not the request's. The
  // request's own binding token, mode, capture length and flags stay behind.
  // Validates nothing.
  static RoomAcousticSpeakerEmissionPrepare forRequest(std::uint16_t protocolVersion,
                                                       const RoomAcousticMeasurementRequest& request,
                                                       const Uuid& speakerSessionID,
                                                       const Bytes& speakerAudioSessionToken,
                                                       const Uuid& clockGeneration, const Uuid& clockCalibrationID,
                                                       bool programAudioMustRemainMuted,
                                                       bool microphoneInputMustNeverBeMonitored);

  // Version (unsupportedVersion); identifiers, the two devices distinct
  // (invalidIdentifier); token and privacy flags (invalidSessionBinding);
  // placement revision and a 1…128-byte fingerprint (invalidContext); clock
  // binding (invalidClockBinding); the chirp at 48 kHz (invalidSignal).
  void validate() const;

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

  static RoomAcousticSpeakerEmissionStart following(const RoomAcousticSpeakerEmissionPrepare& prepare,
                                                    std::uint64_t targetHostEmissionTimeNanoseconds);

  // Version, identifiers, session and clock binding equal the prepare's, the
  // token byte for byte.
  bool matches(const RoomAcousticSpeakerEmissionPrepare& prepare) const;

  // Every failure is invalidContext: version, identifiers, distinct devices,
  // token, clock binding, then a target of 1…2^63 − 1.
  void validate() const;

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

  static RoomAcousticSpeakerEmissionCancel following(const RoomAcousticSpeakerEmissionPrepare& prepare);

  // Every failure is invalidContext: version, identifiers, token.
  void validate() const;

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

// The check of the record the case holds.
void validate(const RoomAcousticSpeakerEmissionControl& control);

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

  // Version and identifiers from the prepare, the rest as given; validates nothing.
  static RoomAcousticSpeakerEmissionReceipt answering(
      const RoomAcousticSpeakerEmissionPrepare& prepare, RoomAcousticSpeakerEmissionPhase phase,
      AcousticAudioRouteKind route, double sampleRateHz, double outputVolume,
      std::optional<std::uint64_t> targetHostEmissionTimeNanoseconds,
      std::optional<std::uint64_t> targetReceiverEmissionTimeNanoseconds,
      std::optional<std::uint64_t> observedReceiverTimeNanoseconds,
      std::optional<RoomAcousticSpeakerEmissionFailure> failure);

  // Version, session, challenge, speaker and speaker session equal the
  // prepare's; a receipt carries no token to compare.
  bool matches(const RoomAcousticSpeakerEmissionPrepare& prepare) const;

  // Every failure is invalidReceipt: version; identifiers; rate 0…192000 Hz;
  // volume 0…1; a failure exactly in rejected and failed; the built-in route
  // in the four working phases; both target times or neither, non-zero; a
  // non-zero observed time; then the times the phase demands (ready none,
  // scheduled the targets alone, started and completed all three).
  void validate() const;

  QV_RECORD(RoomAcousticSpeakerEmissionReceipt, protocolVersion, measurementSessionID, challengeID, speakerDeviceID,
            speakerSessionID, phase, route, sampleRateHz, outputVolume, targetHostEmissionTimeNanoseconds,
            targetReceiverEmissionTimeNanoseconds, observedReceiverTimeNanoseconds, failure)
};

}  // namespace quorvex
