/*
 * Fits a clock mapping to a batch of probe exchanges and decides when a receiver should present a
 * host-timed event. estimate checks the count and each exchange, drops exchanges whose round trip
 * lies far above the median, sorts the rest by host midpoint, and takes the earliest as the
 * references. Below a 5 s span it fits only an offset with the rate held at 1; from 5 s on it fits
 * rate and offset by weighted least squares, each exchange weighted by the inverse square of its
 * round trip. The fit must then pass the drift and uncertainty limits before a confidence is
 * computed; decide validates a mapping, converts the presentation time and either schedules or
 * drops.
 */
#include "core/clock/distributed_audio_clock_estimator.h"

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

using AudioSyncError = DistributedAudioSynchronizationError;
using AudioSyncLimits = DistributedAudioSynchronizationLimits;

// Below this a round trip is measurement noise; it must not earn an unbounded weight.
constexpr double minimumWeightedRoundTripNanoseconds = 1000.0;
// Outliers lie this far above the median round trip at least, however tight the spread.
constexpr double minimumOutlierMarginNanoseconds = 500'000.0;
constexpr double nanosecondsPerMillisecond = 1'000'000.0;
// Confidence grows with the number of exchanges accepted up to this many.
constexpr double fullConfidenceExchangeCount = 6.0;

// Middle value of the sorted values, for an even count the mean of the two
// middle ones. Never called with no values.
double median(std::vector<double> values) {
  // The vector arrives by value, so sorting leaves the caller's values in their order.
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  // For example, {1, 3, 5, 7} has middle 2 and yields (3 + 5) / 2 = 4.
  return (values[middle - 1] + values[middle]) * 0.5;
}

// A NaN fails both comparisons and so clamps to 0.
double clampUnit(double value) { return value > 1 ? 1.0 : (value > 0 ? value : 0.0); }

struct ClockRegressionObservation {
  double x = 0;  // host midpoint − host reference
  double y = 0;  // receiver midpoint − receiver reference
  double weight = 0;
  double halfRoundTripNanoseconds = 0;
};

void checkEachExchange(std::span<const DistributedAudioClockExchange> exchanges) {
  std::vector<std::uint64_t> seen;
  seen.reserve(exchanges.size());
  for (const auto& exchange : exchanges) {
    exchange.validate();
    // The linear search is bounded because estimate has already limited the batch to 64 exchanges.
    if (std::find(seen.begin(), seen.end(), exchange.sequence) != seen.end()) fail(AudioSyncError::duplicateSequence);
    seen.push_back(exchange.sequence);
  }
}

}  // namespace

std::vector<DistributedAudioClockExchange> DistributedAudioClockEstimator::rejectOutliers(
    std::span<const DistributedAudioClockExchange> exchanges) {
  std::vector<double> roundTrips;
  roundTrips.reserve(exchanges.size());
  for (const auto& exchange : exchanges) {
    roundTrips.push_back(static_cast<double>(exchange.networkRoundTripNanoseconds()));
  }
  double center = median(roundTrips);
  std::vector<double> deviations;
  deviations.reserve(roundTrips.size());
  for (double roundTrip : roundTrips) deviations.push_back(std::fabs(roundTrip - center));
  // For example, round trips 2, 3, 4, 5 and 40 ms give median 4 ms and deviations 2, 1, 0, 1, 36
  // with median 1 ms, so the threshold is 4 + max(3, 0.5) = 7 ms and only the 40 ms exchange is
  // dropped.
  double threshold = center + std::max(3 * median(std::move(deviations)), minimumOutlierMarginNanoseconds);

  std::vector<DistributedAudioClockExchange> kept;
  kept.reserve(exchanges.size());
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    // Kept exchanges stay in their given order; only the sort below reorders them.
    if (roundTrips[i] <= threshold) kept.push_back(exchanges[i]);
  }
  return kept;
}

DistributedAudioClockEstimation DistributedAudioClockEstimator::estimate(
    std::span<const DistributedAudioClockExchange> exchanges) {
  auto given = static_cast<std::int64_t>(exchanges.size());
  // Too many exchanges is also reported as insufficientObservations.
  if (given < AudioSyncLimits::minimumExchangeCount || given > AudioSyncLimits::maximumExchangeCount) {
    fail(AudioSyncError::insufficientObservations);
  }
  checkEachExchange(exchanges);

  std::vector<DistributedAudioClockExchange> kept = rejectOutliers(exchanges);
  auto accepted = static_cast<std::int64_t>(kept.size());
  // Outlier rejection may bring a valid batch below four, which fails in the same way.
  if (accepted < AudioSyncLimits::minimumExchangeCount) fail(AudioSyncError::insufficientObservations);

  // Stable, so that among equal midpoints the first listed supplies the references.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.hostMidpointNanoseconds() < b.hostMidpointNanoseconds();
  });
  const auto& first = kept.front();
  // After the sort the last midpoint is the latest, so this difference cannot wrap.
  std::uint64_t span = kept.back().hostMidpointNanoseconds() - first.hostMidpointNanoseconds();
  if (span < AudioSyncLimits::minimumObservationSpanNanoseconds) fail(AudioSyncError::observationSpanTooShort);

  // Each observation is measured from these references, so the earliest exchange sits at (0, 0).
  std::uint64_t hostReference = first.hostMidpointNanoseconds();
  std::uint64_t receiverReference = first.receiverMidpointNanoseconds();
  std::vector<ClockRegressionObservation> observations;
  observations.reserve(kept.size());
  std::vector<double> roundTrips;
  roundTrips.reserve(kept.size());
  double weightSum = 0;
  for (const auto& exchange : kept) {
    double roundTrip = static_cast<double>(exchange.networkRoundTripNanoseconds());
    // For example, a 200 ns round trip is weighted as 1,000 ns, giving weight 1e-6 rather than
    // 2.5e-5.
    double weighted = std::max(roundTrip, minimumWeightedRoundTripNanoseconds);
    ClockRegressionObservation observation{
        signedNanosecondDifference(exchange.hostMidpointNanoseconds(), hostReference),
        signedNanosecondDifference(exchange.receiverMidpointNanoseconds(), receiverReference),
        1.0 / (weighted * weighted), roundTrip / 2};
    weightSum += observation.weight;
    observations.push_back(observation);
    roundTrips.push_back(roundTrip);
  }
  // Guards the divisions by weightSum below.
  if (!std::isfinite(weightSum) || !(weightSum > 0)) fail(AudioSyncError::invalidRoundTrip);

  double rate = 1.0;
  double offset = 0;
  if (span < AudioSyncLimits::driftFitSpanNanoseconds) {
    // The offset is the weighted mean of y − x; with equal weights and y − x of 100 and 300 it is
    // 200.
    for (const auto& o : observations) offset += o.weight * (o.y - o.x);
    offset /= weightSum;
  } else {
    // Centred sums: x reaches tens of seconds in nanoseconds, and raw sums of
    // squares would lose the slope to cancellation.
    double meanX = 0;
    double meanY = 0;
    for (const auto& o : observations) {
      meanX += o.weight * o.x;
      meanY += o.weight * o.y;
    }
    meanX /= weightSum;
    meanY /= weightSum;
    double sxy = 0;
    double sxx = 0;
    for (const auto& o : observations) {
      sxy += o.weight * (o.x - meanX) * (o.y - meanY);
      sxx += o.weight * (o.x - meanX) * (o.x - meanX);
    }
    // With no weighted spread in x, or an infinite one, the slope cannot be formed.
    if (!(sxx > 0) || std::isinf(sxx)) fail(AudioSyncError::observationSpanTooShort);
    rate = sxy / sxx;
    // The fitted line passes through the weighted means of x and y.
    offset = meanY - meanX * rate;
  }

  double drift = std::fabs(rate - 1) * 1'000'000;
  // A NaN rate gives a NaN drift that fails every comparison, so the isfinite test is needed to
  // catch it.
  if (!std::isfinite(rate) || drift > AudioSyncLimits::maximumClockDriftPartsPerMillion) {
    fail(AudioSyncError::excessiveClockDrift);
  }

  std::vector<double> residuals;
  residuals.reserve(observations.size());
  for (const auto& o : observations) {
    // Each residual adds half the round trip to the miss of the fit; for example, a 2 ms round
    // trip and a 0.3 ms miss give 1.3 ms.
    residuals.push_back(o.halfRoundTripNanoseconds + std::fabs(o.y - (offset + rate * o.x)));
  }
  double uncertainty = median(std::move(residuals)) / nanosecondsPerMillisecond;
  if (!std::isfinite(uncertainty) || uncertainty > AudioSyncLimits::maximumClockUncertaintyMilliseconds) {
    fail(AudioSyncError::excessiveClockUncertainty);
  }

  // For example, 6 accepted of 8 with 100 ppm drift and 2 ms uncertainty gives 0.75 × 1 × √(0.9 ×
  // 0.75) ≈ 0.62; the 0.5 floor lifts a share as low as 4 of 64.
  double acceptedShare = static_cast<double>(accepted) / static_cast<double>(given);
  double confidence =
      std::max(acceptedShare, 0.5) * clampUnit(static_cast<double>(accepted) / fullConfidenceExchangeCount) *
      std::sqrt(clampUnit(1 - drift / AudioSyncLimits::maximumClockDriftPartsPerMillion) *
                clampUnit(1 - uncertainty / AudioSyncLimits::maximumClockUncertaintyMilliseconds));

  // Every accepted round trip is at most 1 s, so the rounded median converts exactly.
  auto medianRoundTrip = static_cast<std::uint64_t>(std::round(median(std::move(roundTrips))));

  // The rejected count is given − accepted, which is never negative because rejection only removes
  // exchanges.
  return DistributedAudioClockEstimation{
      DistributedAudioClockMapping{hostReference, receiverReference, offset, rate, uncertainty, confidence},
      accepted, given - accepted, medianRoundTrip};
}

DistributedAudioClockMapping DistributedAudioClockEstimator::estimateMapping(
    std::span<const DistributedAudioClockExchange> exchanges) {
  // Throws exactly what estimate throws.
  return estimate(exchanges).mapping;
}

DistributedAudioPresentationDecision DistributedAudioPresentationDeadline::decide(
    std::uint64_t hostPresentationNanoseconds, std::uint64_t receiverNowNanoseconds,
    const DistributedAudioClockMapping& mapping, double maximumLatenessMilliseconds) {
  // The mapping is validated first, so the conversion below always runs on a mapping that passed
  // its range checks.
  mapping.validate();
  if (!std::isfinite(maximumLatenessMilliseconds) || maximumLatenessMilliseconds < 0 ||
      maximumLatenessMilliseconds > AudioSyncLimits::maximumPresentationLatenessMilliseconds) {
    // The lateness allowance must lie in 0 … 50 ms.
    fail(AudioSyncError::invalidPresentationDeadline);
  }
  std::optional<std::uint64_t> due = mapping.receiverTime(hostPresentationNanoseconds);
  // A due time outside the unsigned 64-bit range cannot be scheduled and fails as an invalid
  // deadline.
  if (!due) fail(AudioSyncError::invalidPresentationDeadline);
  // On time or early: play at the due time.
  if (receiverNowNanoseconds <= *due) return DistributedAudioPresentationSchedule{*due};
  double lateness = static_cast<double>(receiverNowNanoseconds - *due) / nanosecondsPerMillisecond;
  // For example, with due at 1,000,000,000 and now at 1,020,000,000 the event is 20 ms late: a 50
  // ms allowance plays it now, a 10 ms allowance drops it with lateness 20.
  if (lateness <= maximumLatenessMilliseconds) return DistributedAudioPresentationSchedule{receiverNowNanoseconds};
  return DistributedAudioPresentationDropLate{lateness};
}

}  // namespace quorvex
