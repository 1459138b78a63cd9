#include "core/speaker_commands/receiver_speaker_test.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>

#include "core/codec/json_codec.h"
#include "core/protocol/protocol_validation_error.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(ReceiverSpeakerTestStep)
QV_RECORD_JSON(ReceiverSpeakerTestCommand)
QV_RECORD_JSON(ReceiverSpeakerTestControlStart)
QV_RECORD_JSON(ReceiverSpeakerTestControlCancel)
QV_RECORD_JSON(ReceiverSpeakerTestReceipt)

namespace {

using Limits = ReceiverSpeakerTestLimits;
using Phase = ReceiverSpeakerTestPhase;

constexpr std::size_t videoSessionTokenLength = 16;
constexpr std::uint64_t minimumStepDurationMilliseconds = 100;

void require(bool condition) {
  if (!condition) fail(ProtocolValidationError::invalidSpeakerTest);
}

// Inclusive; a NaN fails.
bool within(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

void requireIdentifiers(std::initializer_list<Uuid> identifiers) {
  for (const Uuid& identifier : identifiers) require(identifier != allZeroUUID);
}

}  // namespace

std::uint64_t ReceiverSpeakerTestStep::endOffsetMilliseconds() const {
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  return durationMilliseconds > largest - startOffsetMilliseconds ? largest
                                                                  : startOffsetMilliseconds + durationMilliseconds;
}

void ReceiverSpeakerTestCommand::validate() const {
  requireIdentifiers({testID, challengeID, receiverID.rawValue});
  require(videoSessionToken.size() == videoSessionTokenLength);
  require(countdownMilliseconds <= Limits::maximumCountdownMilliseconds);
  require(!steps.empty() && steps.size() <= Limits::maximumStepCount);
  require(programAudioMustRemainMuted && microphoneInputMustNeverBeMonitored);
  const ReceiverSpeakerTestStep* previous = nullptr;
  for (const ReceiverSpeakerTestStep& step : steps) {
    require(within(step.frequencyHz, Limits::minimumFrequencyHz, Limits::maximumFrequencyHz));
    require(step.startOffsetMilliseconds <= Limits::maximumStepStartOffsetMilliseconds);
    // Tones play one after another; touching is allowed, overlapping is not.
    require(!previous || step.startOffsetMilliseconds >= previous->endOffsetMilliseconds());
    require(step.durationMilliseconds >= minimumStepDurationMilliseconds &&
            step.durationMilliseconds <= Limits::maximumStepDurationMilliseconds);
    require(within(step.targetPeakDBFS, -60.0, -18.0));
    previous = &step;
  }
}

void validate(const ReceiverSpeakerTestControl& control) {
  if (const auto* start = std::get_if<ReceiverSpeakerTestControlStart>(&control)) {
    start->_0.validate();
  } else {
    const auto& cancel = std::get<ReceiverSpeakerTestControlCancel>(control);
    requireIdentifiers({cancel.testID, cancel.challengeID, cancel.receiverID.rawValue});
  }
}

void ReceiverSpeakerTestReceipt::validate() const {
  requireIdentifiers({testID, challengeID, receiverID.rawValue});
  const std::set<ReceiverSpeakerTestChannel> distinct(renderedChannels.begin(), renderedChannels.end());
  require(distinct.size() == renderedChannels.size() && renderedChannels.size() <= Limits::maximumStepCount);
  require(within(sampleRateHz, 0, 192000));
  require(within(outputVolume, 0, 1));
  const bool endsInFailure = phase == Phase::rejected || phase == Phase::failed;
  require(endsInFailure || route == AcousticAudioRouteKind::builtIn);
  require(failure.has_value() == endsInFailure);
}

}  // namespace quorvex
