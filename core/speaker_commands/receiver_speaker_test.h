// The speaker test: the host's order to play a short tone sequence on a
// receiver (or to cancel it) and the receiver's receipts of how far it got.
// Every check fails with the one protocol error invalidSpeakerTest, whose text
// the peer is shown; none says which rule failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct ReceiverSpeakerTestLimits {
  static constexpr std::size_t maximumStepCount = 4;
  static constexpr std::uint64_t maximumCountdownMilliseconds = 5000;
  static constexpr std::uint64_t maximumStepStartOffsetMilliseconds = 5000;
  static constexpr std::uint64_t maximumStepDurationMilliseconds = 1000;
  // The longest a test's tones may take, from its start (after the countdown)
  // to the last step's end. No check reads it: the latest start and the
  // longest step already keep every valid command within it.
  static constexpr std::uint64_t maximumSequenceDurationMilliseconds = 8000;
  static constexpr double minimumFrequencyHz = 180.0;
  static constexpr double maximumFrequencyHz = 2000.0;
};

// Who started the test; the surround group pulse carries it too.
enum class ReceiverSpeakerTestAuthorization { userInitiated, developerAutomation };
QV_STRING_ENUM(ReceiverSpeakerTestAuthorization, userInitiated, developerAutomation)

enum class ReceiverSpeakerTestChannel { left, right, center };
QV_STRING_ENUM(ReceiverSpeakerTestChannel, left, right, center)

struct ReceiverSpeakerTestStep {
  ReceiverSpeakerTestChannel channel = ReceiverSpeakerTestChannel::left;
  double frequencyHz = 0;
  std::uint64_t startOffsetMilliseconds = 0;  // within the test
  std::uint64_t durationMilliseconds = 0;
  double targetPeakDBFS = 0;

  // Saturates at the largest value rather than wrapping to an early end.
  std::uint64_t endOffsetMilliseconds() const;

  QV_RECORD(ReceiverSpeakerTestStep, channel, frequencyHz, startOffsetMilliseconds, durationMilliseconds,
            targetPeakDBFS)
};

struct ReceiverSpeakerTestCommand {
  Uuid testID;
  Uuid challengeID;
  DeviceID receiverID;
  Bytes videoSessionToken;
  ReceiverSpeakerTestAuthorization authorization = ReceiverSpeakerTestAuthorization::userInitiated;
  std::uint64_t countdownMilliseconds = 0;
  std::vector<ReceiverSpeakerTestStep> steps;  // in playing order
  bool programAudioMustRemainMuted = false;
  bool microphoneInputMustNeverBeMonitored = false;

  // Identifiers, a 16-byte token, countdown ≤ 5000 ms, 1…4 steps, both
  // privacy flags, then each step: 180…2000 Hz, a start ≤ 5000 ms and not
  // before the previous step's end, 100…1000 ms, −60…−18 dBFS. Steps may
  // share a channel.
  void validate() const;

  QV_RECORD(ReceiverSpeakerTestCommand, testID, challengeID, receiverID, videoSessionToken, authorization,
            countdownMilliseconds, steps, programAudioMustRemainMuted, microphoneInputMustNeverBeMonitored)
};

struct ReceiverSpeakerTestControlStart {
  static constexpr std::string_view jsonCase = "start";
  ReceiverSpeakerTestCommand _0;
  QV_RECORD(ReceiverSpeakerTestControlStart, _0)
};

struct ReceiverSpeakerTestControlCancel {
  static constexpr std::string_view jsonCase = "cancel";
  Uuid testID;
  Uuid challengeID;
  DeviceID receiverID;
  QV_RECORD(ReceiverSpeakerTestControlCancel, testID, challengeID, receiverID)
};

using ReceiverSpeakerTestControl = std::variant<ReceiverSpeakerTestControlStart, ReceiverSpeakerTestControlCancel>;

// A start is its command's check; a cancel needs its three identifiers.
void validate(const ReceiverSpeakerTestControl& control);

enum class ReceiverSpeakerTestPhase { scheduled, started, completed, cancelled, rejected, failed };
QV_STRING_ENUM(ReceiverSpeakerTestPhase, scheduled, started, completed, cancelled, rejected, failed)

enum class ReceiverSpeakerTestFailure { authorizationDenied, unsupportedRoute, outputMuted, busy, interrupted, playbackFailed };
QV_STRING_ENUM(ReceiverSpeakerTestFailure, authorizationDenied, unsupportedRoute, outputMuted, busy, interrupted,
               playbackFailed)

struct ReceiverSpeakerTestReceipt {
  Uuid testID;
  Uuid challengeID;
  DeviceID receiverID;
  ReceiverSpeakerTestPhase phase = ReceiverSpeakerTestPhase::scheduled;
  std::vector<ReceiverSpeakerTestChannel> renderedChannels;
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  double sampleRateHz = 0;
  double outputVolume = 0;  // 0…1
  std::optional<ReceiverSpeakerTestFailure> failure;

  // Identifiers, at most 4 distinct channels, rate 0…192000 Hz, volume 0…1,
  // the built-in route unless rejected or failed, and a failure exactly when
  // rejected or failed.
  void validate() const;

  QV_RECORD(ReceiverSpeakerTestReceipt, testID, challengeID, receiverID, phase, renderedChannels, route,
            sampleRateHz, outputVolume, failure)
};

}  // namespace quorvex
