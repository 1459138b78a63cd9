// The group test pulse on the wire: the host's prepare, start and cancel
// messages to each participant, and the receipts with which a participant
// reports its progress. Every message is bound to the receiver's program-audio
// session by its session identifier and audio session token.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/speaker_commands/receiver_speaker_test.h"
#include "core/surround/surround_channel_role.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct SurroundGroupPulsePrepare {
  Uuid groupID;
  Uuid pulseID;
  Uuid challengeID;
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  Uuid clockGeneration;
  Uuid clockCalibrationID;  // the mapping that target times refer to
  SurroundChannelRole channelRole = SurroundChannelRole::frontLeft;
  std::uint8_t participantCount = 0;
  ReceiverSpeakerTestAuthorization authorization = ReceiverSpeakerTestAuthorization::userInitiated;
  double frequencyHz = 0;
  std::uint64_t durationMilliseconds = 0;
  double targetPeakDBFS = 0;
  bool programAudioMustRemainMuted = false;
  bool microphoneInputMustNeverBeMonitored = false;

  QV_RECORD(SurroundGroupPulsePrepare, groupID, pulseID, challengeID, sessionID, receiverID, audioSessionToken,
            clockGeneration, clockCalibrationID, channelRole, participantCount, authorization, frequencyHz,
            durationMilliseconds, targetPeakDBFS, programAudioMustRemainMuted, microphoneInputMustNeverBeMonitored)
};

struct SurroundGroupPulseStart {
  Uuid groupID;
  Uuid pulseID;
  Uuid challengeID;
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  Uuid clockGeneration;
  Uuid clockCalibrationID;
  std::uint64_t targetHostPresentationTimeNanoseconds = 0;  // the instant every participant plays

  QV_RECORD(SurroundGroupPulseStart, groupID, pulseID, challengeID, sessionID, receiverID, audioSessionToken,
            clockGeneration, clockCalibrationID, targetHostPresentationTimeNanoseconds)
};

struct SurroundGroupPulseCancel {
  Uuid groupID;
  Uuid pulseID;
  Uuid challengeID;
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;

  QV_RECORD(SurroundGroupPulseCancel, groupID, pulseID, challengeID, sessionID, receiverID, audioSessionToken)
};

struct SurroundGroupPulseControlPrepare {
  static constexpr std::string_view jsonCase = "prepare";
  SurroundGroupPulsePrepare _0;
  QV_RECORD(SurroundGroupPulseControlPrepare, _0)
};

struct SurroundGroupPulseControlStartAt {
  static constexpr std::string_view jsonCase = "startAt";
  SurroundGroupPulseStart _0;
  QV_RECORD(SurroundGroupPulseControlStartAt, _0)
};

struct SurroundGroupPulseControlCancel {
  static constexpr std::string_view jsonCase = "cancel";
  SurroundGroupPulseCancel _0;
  QV_RECORD(SurroundGroupPulseControlCancel, _0)
};

using SurroundGroupPulseControl =
    std::variant<SurroundGroupPulseControlPrepare, SurroundGroupPulseControlStartAt, SurroundGroupPulseControlCancel>;

enum class SurroundGroupPulsePhase { ready, scheduled, started, completed, cancelled, rejected, failed };
QV_STRING_ENUM(SurroundGroupPulsePhase, ready, scheduled, started, completed, cancelled, rejected, failed)

enum class SurroundGroupPulseFailure {
  authorizationDenied,
  unsupportedRoute,
  outputMuted,
  busy,
  clockSynchronizationFailed,
  startDeadlineMissed,
  playbackFailed,
  interrupted
};
QV_STRING_ENUM(SurroundGroupPulseFailure, authorizationDenied, unsupportedRoute, outputMuted, busy,
               clockSynchronizationFailed, startDeadlineMissed, playbackFailed, interrupted)

struct SurroundGroupPulseReceipt {
  Uuid groupID;
  Uuid pulseID;
  Uuid challengeID;
  Uuid sessionID;
  DeviceID receiverID;
  SurroundChannelRole channelRole = SurroundChannelRole::frontLeft;
  SurroundGroupPulsePhase phase = SurroundGroupPulsePhase::ready;
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  double sampleRateHz = 0;
  double outputVolume = 0;  // 0…1
  // The two target times name one instant, on the host's and on the receiver's clock.
  std::optional<std::uint64_t> targetHostPresentationTimeNanoseconds;
  std::optional<std::uint64_t> targetReceiverPresentationTimeNanoseconds;
  std::optional<std::uint64_t> observedReceiverTimeNanoseconds;
  std::optional<SurroundGroupPulseFailure> failure;

  QV_RECORD(SurroundGroupPulseReceipt, groupID, pulseID, challengeID, sessionID, receiverID, channelRole, phase,
            route, sampleRateHz, outputVolume, targetHostPresentationTimeNanoseconds,
            targetReceiverPresentationTimeNanoseconds, observedReceiverTimeNanoseconds, failure)
};

}  // namespace quorvex
