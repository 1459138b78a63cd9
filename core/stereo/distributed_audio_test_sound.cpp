// The test-sound schedule builder and the checks every schedule must pass.
#include "core/stereo/distributed_audio_test_sound.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using TestSoundLimits = DistributedAudioTestSoundLimits;
using Signal = DistributedAudioTestSignalKind;

// Every broken rule throws the same invalidSequence value, so the error does not say which rule
// failed.
void require(bool condition) {
  if (!condition) fail(DistributedAudioTestSoundError::invalidSequence);
}

// One speaker's block of the schedule, as offsets from the block's start.
struct BlockStep {
  Signal signal;
  bool speakerPlays;
  std::uint64_t startMilliseconds;
  std::uint64_t durationMilliseconds;
  double targetPeakDBFS;
};
// The steps of a block abut exactly: 0–300 identification, 300–500 silence, 500–1150 chirp,
// 1150–1500 silence. Every peak lies within the −60…−18 dBFS bounds that validate enforces.
constexpr BlockStep speakerBlock[] = {
    {Signal::speakerIdentification, true, 0, 300, -30.0},
    {Signal::measurementSilence, false, 300, 200, -60.0},
    {Signal::broadbandChirp, true, 500, 650, -24.0},
    {Signal::measurementSilence, false, 1150, 350, -60.0},
};
// Must equal the last block step's end, 1150 + 350, so that each next speaker's block starts
// exactly where the previous one ends.
constexpr std::uint64_t speakerBlockMilliseconds = 1500;
constexpr std::uint64_t leadingSilenceMilliseconds = 400;

}  // namespace

std::uint64_t DistributedAudioTestSoundStep::endOffsetMilliseconds() const {
  constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
  // The test avoids the wrapping sum. For example, a start of max − 5 with a duration of 10
  // returns max.
  return startOffsetMilliseconds > largest - durationMilliseconds ? largest
                                                                  : startOffsetMilliseconds + durationMilliseconds;
}

void DistributedAudioTestSoundSequence::validate() const {
  require(!calibrationID.isNil() && !challengeID.isNil());
  // The set serves both the distinctness test and the per-step speaker membership test.
  const std::unordered_set<DeviceID> speakers(activeSpeakerIDs.begin(), activeSpeakerIDs.end());
  require(activeSpeakerIDs.size() >= 2 && activeSpeakerIDs.size() <= 4 && speakers.size() == activeSpeakerIDs.size());
  require(countdownMilliseconds == TestSoundLimits::countdownMilliseconds);
  require(!steps.empty() && steps.size() <= static_cast<std::size_t>(TestSoundLimits::maximumStepCount));
  require(explicitUserActionRequired && programAudioMustRemainMuted && microphoneInputMustNeverBeMonitored);

  std::unordered_set<Uuid> stepIDs;
  // Starting at 0 lets the first step begin at offset 0.
  std::uint64_t previousEnd = 0;
  for (const auto& step : steps) {
    require(!step.stepID.isNil());
    require(step.challengeID == challengeID);
    // insert's second member is false for an identifier already seen, which rejects repeats.
    require(stepIDs.insert(step.stepID).second);
    // A start equal to the previous end is allowed, so abutting steps pass.
    require(step.startOffsetMilliseconds >= previousEnd);
    require(step.durationMilliseconds >= 1 &&
            step.durationMilliseconds <= TestSoundLimits::maximumStepDurationMilliseconds);
    require(std::isfinite(step.targetPeakDBFS) && step.targetPeakDBFS >= TestSoundLimits::minimumTargetPeakDBFS &&
            step.targetPeakDBFS <= TestSoundLimits::maximumTargetPeakDBFS);
    // Compared without the sum, so a start near the top of the range cannot
    // wrap round to an early end; the duration is at most 1000 here.
    require(step.startOffsetMilliseconds <= TestSoundLimits::maximumEndOffsetMilliseconds - step.durationMilliseconds);
    previousEnd = step.startOffsetMilliseconds + step.durationMilliseconds;
    if (step.signal == Signal::measurementSilence) {
      require(!step.speakerID);
    } else {
      require(step.speakerID && speakers.contains(*step.speakerID));
    }
  }
}

DistributedAudioTestSoundSequence DistributedAudioTestSoundSequenceBuilder::makeSequence(
    const DistributedStereoCalibrationContext& context, DistributedSpeakerTopologyMode topologyMode,
    RoomAcousticReferenceKind referenceKind, const DistributedAudioTestSoundIdentifierSource& newIdentifier) {
  context.validate();
  // High-quality stereo keeps the first and last speakers, while the experimental mode keeps every
  // speaker in order.
  const std::vector<DeviceID> active = distributedStereoActiveSpeakers(context.orderedSpeakerIDs, topologyMode);

  std::vector<DistributedAudioTestSoundStep> steps;
  // The leading silence runs from 0 to 400 ms and has no speaker, as validate requires for
  // silence.
  steps.push_back({newIdentifier(), context.challengeID, std::nullopt, Signal::measurementSilence, 0,
                   leadingSilenceMilliseconds, -60.0});
  // Worked numbers: two speakers give 1 + 2 × 4 = 9 steps ending at 400 + 2 × 1500 = 3400 ms. Four
  // give 17 steps ending at 6400 ms, within 20 steps and 15000 ms.
  std::uint64_t blockStart = leadingSilenceMilliseconds;
  for (const auto& speaker : active) {
    for (const auto& step : speakerBlock) {
      // Silence steps get no speaker (speakerPlays is false), and the sounding steps get the
      // block's speaker.
      steps.push_back({newIdentifier(), context.challengeID,
                       step.speakerPlays ? std::optional<DeviceID>(speaker) : std::nullopt, step.signal,
                       blockStart + step.startMilliseconds, step.durationMilliseconds, step.targetPeakDBFS});
    }
    blockStart += speakerBlockMilliseconds;
  }

  // Fields follow the struct's declaration order, so the three trues are the safety flags, in
  // declaration order.
  DistributedAudioTestSoundSequence sequence{context.calibrationID,
                                             context.challengeID,
                                             topologyMode,
                                             active,
                                             referenceKind,
                                             TestSoundLimits::countdownMilliseconds,
                                             std::move(steps),
                                             true,
                                             true,
                                             true};
  // A schedule that breaks a rule throws instead of being returned. For example, five speakers in
  // experimental mode give 21 steps and fail both the step and speaker counts.
  sequence.validate();
  return sequence;
}

QV_RECORD_JSON(DistributedAudioTestSoundStep)
QV_RECORD_JSON(DistributedAudioTestSoundSequence)

}  // namespace quorvex
