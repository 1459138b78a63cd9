/*
 * Validates speaker-test messages: the command with its tone steps, the start and cancel controls,
 * and the receipt a receiver returns. Each `validate` stops at the first broken rule through
 * `fail`, always with `invalidSpeakerTest`. Step ends saturate rather than wrap, which lets step
 * order be checked even with large offsets.
 */
#include "core/speaker_commands/receiver_speaker_test.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>

#include "core/codec/finite_range.h"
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

using SpeakerTestLimits = ReceiverSpeakerTestLimits;
using SpeakerTestPhase = ReceiverSpeakerTestPhase;

// Why no check needs the sequence limit.
static_assert(SpeakerTestLimits::maximumStepStartOffsetMilliseconds +
                  SpeakerTestLimits::maximumStepDurationMilliseconds <=
              SpeakerTestLimits::maximumSequenceDurationMilliseconds);

// The token must have exactly this length.
constexpr std::size_t videoSessionTokenLength = 16;
constexpr std::uint64_t minimumStepDurationMilliseconds = 100;

// Every rule fails with the same error, so a caller cannot tell which rule was broken.
void require(bool condition) {
  if (!condition) fail(ProtocolValidationError::invalidSpeakerTest);
}

// The all-zero UUID counts as an absent identifier and is rejected.
void requireIdentifiers(std::initializer_list<Uuid> identifiers) {
  for (const Uuid& identifier : identifiers) require(identifier != allZeroUUID);
}

}  // namespace

std::uint64_t ReceiverSpeakerTestStep::endOffsetMilliseconds() const {
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  // Start max − 10 with duration 20 gives max instead of wrapping to 9.
  return durationMilliseconds > largest - startOffsetMilliseconds ? largest
                                                                  : startOffsetMilliseconds + durationMilliseconds;
}

void ReceiverSpeakerTestCommand::validate() const {
  requireIdentifiers({testID, challengeID, receiverID.rawValue});
  require(videoSessionToken.size() == videoSessionTokenLength);
  require(countdownMilliseconds <= SpeakerTestLimits::maximumCountdownMilliseconds);
  require(!steps.empty() && steps.size() <= SpeakerTestLimits::maximumStepCount);
  // Both flags must be set; a command that relaxes either is refused.
  require(programAudioMustRemainMuted && microphoneInputMustNeverBeMonitored);
  const ReceiverSpeakerTestStep* previous = nullptr;
  for (const ReceiverSpeakerTestStep& step : steps) {
    require(
        isFiniteWithin(step.frequencyHz, SpeakerTestLimits::minimumFrequencyHz, SpeakerTestLimits::maximumFrequencyHz));
    require(step.startOffsetMilliseconds <= SpeakerTestLimits::maximumStepStartOffsetMilliseconds);
    // Tones play one after another; touching is allowed, overlapping is not.
    require(!previous || step.startOffsetMilliseconds >= previous->endOffsetMilliseconds());
    require(step.durationMilliseconds >= minimumStepDurationMilliseconds &&
            step.durationMilliseconds <= SpeakerTestLimits::maximumStepDurationMilliseconds);
    // Finite target peaks only, from −60 to −18 dBFS.
    require(isFiniteWithin(step.targetPeakDBFS, -60.0, -18.0));
    previous = &step;
  }
}

void validate(const ReceiverSpeakerTestControl& control) {
  // A start control checks the command it wraps; any other control is read as a cancel and only
  // its identifiers are checked.
  if (const auto* start = std::get_if<ReceiverSpeakerTestControlStart>(&control)) {
    start->_0.validate();
  } else {
    const auto& cancel = std::get<ReceiverSpeakerTestControlCancel>(control);
    requireIdentifiers({cancel.testID, cancel.challengeID, cancel.receiverID.rawValue});
  }
}

void ReceiverSpeakerTestReceipt::validate() const {
  requireIdentifiers({testID, challengeID, receiverID.rawValue});
  // The set drops repeats, so equal sizes mean no channel was rendered twice.
  const std::set<ReceiverSpeakerTestChannel> distinct(renderedChannels.begin(), renderedChannels.end());
  require(distinct.size() == renderedChannels.size() && renderedChannels.size() <= SpeakerTestLimits::maximumStepCount);
  require(isFiniteWithin(sampleRateHz, 0, 192000));
  require(isFiniteWithin(outputVolume, 0, 1));
  const bool endsInFailure = phase == SpeakerTestPhase::rejected || phase == SpeakerTestPhase::failed;
  // Only a rejected or failed test may report a route other than the built-in one.
  require(endsInFailure || route == AcousticAudioRouteKind::builtIn);
  // A failure is present exactly when the phase ends in failure.
  require(failure.has_value() == endsInFailure);
}

}  // namespace quorvex
