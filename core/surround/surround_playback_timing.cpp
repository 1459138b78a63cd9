// The surround playback timing planner and render timeline.
#include "core/surround/surround_playback_timing.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/codec/json_codec.h"
#include "core/codec/finite_range.h"

namespace quorvex {
namespace {

using TimingError = SurroundPlaybackTimingError;
using Kind = SurroundPlaybackTimingError::Kind;
using Planner = SurroundPlaybackTimingPlanner;

// 2^64: the first value beyond every unsigned 64-bit count, exact in a double.
constexpr double twoToThe64 = 18446744073709551616.0;

// Throws through fail with only the kind set; requiredMilliseconds stays 0, which equality ignores
// for every kind but scheduledPlaybackLeadExceeded.
void require(bool condition, Kind kind) {
  if (!condition) fail(TimingError{kind});
}

// An absent value loses to any present one, and two absent values stay absent, so a reference
// exists only when at least one input supplied that measurement.
std::optional<double> largest(const std::optional<double>& current, const std::optional<double>& candidate) {
  if (!candidate) return current;
  if (!current) return candidate;
  return std::max(*current, *candidate);
}

// A rounded, non-negative count below 2^64 converts exactly; anything else
// would be undefined as an unsigned conversion.
std::optional<std::uint64_t> wholeCount(double rounded) {
  // The test is negated so that NaN, which fails both comparisons, also gives none.
  if (!(rounded >= 0.0 && rounded < twoToThe64)) return std::nullopt;
  return static_cast<std::uint64_t>(rounded);
}

}  // namespace

std::optional<std::uint64_t> SurroundPlaybackTimingAdjustment::additionalPresentationDelayNanoseconds() const {
  // std::round takes halves away from zero; 2.5 ms becomes 2500000 ns, and a negative delay rounds
  // below zero and gives none.
  return wholeCount(std::round(additionalPresentationDelayMilliseconds * 1'000'000.0));
}

// A linear scan; the planner rejects repeated devices, so in a plan it made the first match is the
// only one.
std::optional<SurroundPlaybackTimingAdjustment> SurroundPlaybackTimingPlan::adjustment(const DeviceID& deviceID) const {
  auto found =
      std::find_if(adjustments.begin(), adjustments.end(),
                   [&](const SurroundPlaybackTimingAdjustment& candidate) { return candidate.deviceID == deviceID; });
  if (found == adjustments.end()) return std::nullopt;
  return *found;
}

SurroundPlaybackTimingPlan SurroundPlaybackTimingPlanner::plan(const std::vector<SurroundPlaybackTimingInput>& inputs,
                                                               double basePresentationLeadMilliseconds,
                                                               double maximumPresentationLeadMilliseconds) {
  const double base = basePresentationLeadMilliseconds;
  const double limit = maximumPresentationLeadMilliseconds;
  // A base or limit that is NaN or infinite fails isfinite. This check comes first, so a bad base
  // is reported even for an empty input list.
  require(std::isfinite(base) && base >= 0.0 && std::isfinite(limit) && base <= limit,
          Kind::invalidBasePresentationLead);
  // One to five inputs.
  require(!inputs.empty() && inputs.size() <= maximumOutputCount, Kind::invalidOutputCount);
  std::unordered_set<DeviceID> devices;
  for (const SurroundPlaybackTimingInput& input : inputs) {
    // insert returns false as its second member when the device was already seen, so the second
    // occurrence fails. All duplicates are checked before any range, so a duplicate wins over a
    // bad trim in an earlier input.
    require(devices.insert(input.deviceID).second, Kind::duplicateOutput);
  }
  for (const SurroundPlaybackTimingInput& input : inputs) {
    require(isFiniteWithin(input.manualTrimMilliseconds, -maximumManualTrimMagnitudeMilliseconds,
                           maximumManualTrimMagnitudeMilliseconds),
            Kind::invalidManualTrim);
    // An absent distance or latency is neither checked nor compensated, and it does not take part
    // in the reference.
    if (input.distanceFromListenerMeters) {
      require(isFiniteWithin(*input.distanceFromListenerMeters, 0.0, maximumDistanceFromListenerMeters),
              Kind::invalidDistance);
    }
    if (input.measuredOutputLatencyMilliseconds) {
      require(isFiniteWithin(*input.measuredOutputLatencyMilliseconds, 0.0, maximumOutputLatencyMilliseconds),
              Kind::invalidOutputLatency);
    }
  }

  // The farthest and the slowest output set the reference: every other one
  // waits for as long as its sound would otherwise arrive early.
  std::optional<double> referenceDistance;
  std::optional<double> referenceLatency;
  for (const SurroundPlaybackTimingInput& input : inputs) {
    referenceDistance = largest(referenceDistance, input.distanceFromListenerMeters);
    referenceLatency = largest(referenceLatency, input.measuredOutputLatencyMilliseconds);
  }

  // Both leads start at the base; the maximum is replaced by the needed lead once the delays are
  // known.
  SurroundPlaybackTimingPlan plan{base, base, {}};
  plan.adjustments.reserve(inputs.size());
  double smallestRawDelay = 0;
  for (const SurroundPlaybackTimingInput& input : inputs) {
    SurroundPlaybackTimingAdjustment adjustment{input.deviceID, input.manualTrimMilliseconds, 0, 0, 0};
    // referenceDistance is always set here, because largest kept at least this input's distance.
    // Outputs at 3.43 m and 1.715 m give a reference of 3.43 m; the nearer one waits (3.43 −
    // 1.715) / 343 × 1000 = 5 ms and the farther one 0.
    if (input.distanceFromListenerMeters) {
      adjustment.distanceCompensationMilliseconds =
          ((*referenceDistance - *input.distanceFromListenerMeters) / speedOfSoundMetersPerSecond) * 1000.0;
    }
    if (input.measuredOutputLatencyMilliseconds) {
      // Latencies of 40 and 25 ms: the 25 ms output waits 15 ms, the 40 ms one 0.
      adjustment.outputLatencyCompensationMilliseconds = *referenceLatency - *input.measuredOutputLatencyMilliseconds;
    }
    adjustment.additionalPresentationDelayMilliseconds =
        (adjustment.distanceCompensationMilliseconds + adjustment.outputLatencyCompensationMilliseconds) +
        input.manualTrimMilliseconds;
    // The minimum starts at 0, so it falls below zero only when some sum does, for example through
    // a trim of −100 ms.
    smallestRawDelay = std::min(smallestRawDelay, adjustment.additionalPresentationDelayMilliseconds);
    plan.adjustments.push_back(adjustment);
  }

  // Delays are only raised, to remove negatives (an earlier trim than the
  // group can give); positive ones are never lowered.
  const double shift = smallestRawDelay < 0 ? -smallestRawDelay : 0.0;
  double largestDelay = 0;
  for (SurroundPlaybackTimingAdjustment& adjustment : plan.adjustments) {
    // Raw delays of −10, 0 and 5 ms become 0, 10 and 15 ms; without a negative one, the shift is
    // 0.
    adjustment.additionalPresentationDelayMilliseconds = shift + adjustment.additionalPresentationDelayMilliseconds;
    largestDelay = std::max(largestDelay, adjustment.additionalPresentationDelayMilliseconds);
  }
  const double neededLead = base + largestDelay;
  // Base 50 ms with delays 0, 10 and 15 ms needs 65 ms; a limit of 60 ms fails and carries 65 ms
  // as the required lead.
  if (!(neededLead <= limit)) fail(TimingError::scheduledPlaybackLeadExceeded(neededLead));
  plan.maximumPresentationLeadMilliseconds = neededLead;
  return plan;
}

std::optional<std::uint64_t> SurroundRenderTimeline::startTimeNanoseconds(std::uint64_t presentationTimeNanoseconds,
                                                                          std::int64_t frameOffset, double sampleRate) {
  // A presentation time of 0 is refused as well as a negative offset. The sample-rate test is
  // negated so that NaN also fails.
  if (presentationTimeNanoseconds == 0 || frameOffset < 0 || !std::isfinite(sampleRate) || !(sampleRate > 0)) {
    return std::nullopt;
  }
  // 48000 frames at 48000 Hz give 1e9 ns. A very small positive rate can make this infinite, which
  // the next line refuses.
  const double offset = static_cast<double>(frameOffset) / sampleRate * 1'000'000'000.0;
  if (!std::isfinite(offset) || offset > static_cast<double>(presentationTimeNanoseconds)) return std::nullopt;
  // The double comparison above may round the presentation time up; the
  // exact test is on the whole count.
  const std::optional<std::uint64_t> roundedOffset = wholeCount(std::round(offset));
  if (!roundedOffset || *roundedOffset > presentationTimeNanoseconds) return std::nullopt;
  // A presentation time of 5000000000 ns with 48000 frames at 48 kHz gives 4000000000 ns.
  return presentationTimeNanoseconds - *roundedOffset;
}

QV_RECORD_JSON(SurroundPlaybackTimingInput)
QV_RECORD_JSON(SurroundPlaybackTimingAdjustment)
QV_RECORD_JSON(SurroundPlaybackTimingPlan)

}  // namespace quorvex
