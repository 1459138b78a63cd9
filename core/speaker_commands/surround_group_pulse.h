// The group test pulse: the plan a host makes before it sends anything, the
// prepare, start and cancel messages to each participant, and the receipts
// with which a participant reports its progress. Every message is bound to the
// receiver's program-audio session by its session identifier and audio
// session token. Checks run in a fixed order, throw the first failure and
// change nothing; decoding never checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/speaker_commands/receiver_speaker_test.h"
#include "core/surround/surround_channel_role.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct SurroundGroupPulseLimits {
  static constexpr std::size_t minimumParticipantCount = 2;
  static constexpr std::size_t maximumParticipantCount = 4;
  static constexpr std::uint64_t minimumLeadNanoseconds = 250'000'000;
  static constexpr std::uint64_t maximumLeadNanoseconds = 5'000'000'000;
  // A lead a scheduling caller may choose; nothing here reads it.
  static constexpr std::uint64_t defaultLeadNanoseconds = 1'000'000'000;
  static constexpr std::uint64_t minimumDurationMilliseconds = 20;
  static constexpr std::uint64_t maximumDurationMilliseconds = 300;
  static constexpr double minimumFrequencyHz = 180.0;
  static constexpr double maximumFrequencyHz = 2000.0;
};

enum class SurroundGroupPulseError {
  invalidIdentifier,
  invalidParticipantCount,
  duplicateParticipant,
  duplicateChannelRole,
  invalidSessionBinding,  // token not 16 bytes, or a privacy flag not set
  invalidClockBinding,
  invalidSignal,
  invalidPresentationTime,
  invalidReceipt,
  unexpectedReceiver,  // another group, pulse or challenge, or not a participant
  receiptMismatch,     // another role, or a scheduled receipt off the schedule
  invalidTransition,
};
QV_STRING_ENUM(SurroundGroupPulseError, invalidIdentifier, invalidParticipantCount, duplicateParticipant,
               duplicateChannelRole, invalidSessionBinding, invalidClockBinding, invalidSignal,
               invalidPresentationTime, invalidReceipt, unexpectedReceiver, receiptMismatch, invalidTransition)

// Throws Failure<SurroundGroupPulseError> invalidSignal unless the frequency
// is finite within 180…2000 Hz, the duration 20…300 ms and the peak finite
// within −60…−18 dBFS.
void validateSurroundGroupPulseSignal(double frequencyHz, std::uint64_t durationMilliseconds, double targetPeakDBFS);

struct SurroundGroupPulseParticipant {
  DeviceID receiverID;
  SurroundChannelRole channelRole = SurroundChannelRole::frontLeft;

  QV_RECORD(SurroundGroupPulseParticipant, receiverID, channelRole)
};

// What a host intends to play, before any message is sent.
struct SurroundGroupPulsePlan {
  Uuid groupID;
  Uuid pulseID;
  Uuid challengeID;  // repeated by every message and receipt of the pulse
  std::vector<SurroundGroupPulseParticipant> participants;  // in the host's order
  double frequencyHz = 0;
  std::uint64_t durationMilliseconds = 0;
  double targetPeakDBFS = 0;

  // Identifiers, count, duplicate receiver, duplicate role, each receiver's
  // identifier, then the signal. The duplicate tests come before the
  // receivers' identifiers, so two nil receivers are a duplicate.
  void validate() const;

  QV_RECORD(SurroundGroupPulsePlan, groupID, pulseID, challengeID, participants, frequencyHz, durationMilliseconds,
            targetPeakDBFS)
};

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

  // One participant's prepare: identifiers and signal from the plan, receiver
  // and role from the participant, the plan's participant count (at most
  // 255, the field's width). Neither checks the participant's membership nor
  // validates anything.
  static SurroundGroupPulsePrepare forParticipant(const SurroundGroupPulsePlan& plan,
                                                  const SurroundGroupPulseParticipant& participant,
                                                  const Uuid& sessionID, const Bytes& audioSessionToken,
                                                  const Uuid& clockGeneration, const Uuid& clockCalibrationID,
                                                  ReceiverSpeakerTestAuthorization authorization,
                                                  bool programAudioMustRemainMuted,
                                                  bool microphoneInputMustNeverBeMonitored);

  // Identifiers, session binding (token and both privacy flags), clock
  // binding, participant count, signal. Role and authorization take any value.
  void validate() const;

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

  static SurroundGroupPulseStart following(const SurroundGroupPulsePrepare& prepare,
                                           std::uint64_t targetHostPresentationTimeNanoseconds);

  // The binding fields and the clock binding equal the prepare's, the token
  // byte for byte; the target takes no part.
  bool matches(const SurroundGroupPulsePrepare& prepare) const;

  // Identifiers, token, clock binding, then a target of 1…2^63 − 1: the
  // receiver reads host times as signed.
  void validate() const;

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

  static SurroundGroupPulseCancel following(const SurroundGroupPulsePrepare& prepare);

  // Identifiers, then the token.
  void validate() const;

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

// The check of the record the case holds.
void validate(const SurroundGroupPulseControl& control);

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

  // Identifiers and role from the prepare, the rest as given; validates nothing.
  static SurroundGroupPulseReceipt answering(const SurroundGroupPulsePrepare& prepare, SurroundGroupPulsePhase phase,
                                             AcousticAudioRouteKind route, double sampleRateHz, double outputVolume,
                                             std::optional<std::uint64_t> targetHostPresentationTimeNanoseconds,
                                             std::optional<std::uint64_t> targetReceiverPresentationTimeNanoseconds,
                                             std::optional<std::uint64_t> observedReceiverTimeNanoseconds,
                                             std::optional<SurroundGroupPulseFailure> failure);

  // Throws invalidReceipt for every rule: identifiers; rate 0…192000 Hz;
  // volume 0…1; a failure exactly in rejected and failed, and the built-in
  // route without one; both target times or neither, non-zero; a non-zero
  // observed time; then the times the phase demands (ready none, scheduled
  // the targets alone, started and completed all three).
  void validate() const;

  QV_RECORD(SurroundGroupPulseReceipt, groupID, pulseID, challengeID, sessionID, receiverID, channelRole, phase,
            route, sampleRateHz, outputVolume, targetHostPresentationTimeNanoseconds,
            targetReceiverPresentationTimeNanoseconds, observedReceiverTimeNanoseconds, failure)
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::SurroundGroupPulseParticipant> {
  std::size_t operator()(const quorvex::SurroundGroupPulseParticipant& participant) const noexcept {
    return std::hash<quorvex::DeviceID>{}(participant.receiverID) * 31 +
           static_cast<std::size_t>(participant.channelRole);
  }
};
