/*
 * Validates one two-way chirp exchange and turns it into a distance. Each side's sample count is
 * converted to seconds with the rate that device's clock measured. The turnaround and the four
 * endpoint latencies are subtracted from the round trip, and half of the remaining flight time
 * times the speed of sound is the range. Confidence combines the signal-to-noise ratio, the
 * multipath quality and the worse clock drift of the two devices.
 */
#include "core/ranging/bidirectional_acoustic_exchange.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "core/ranging/ranging_checks.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(BidirectionalAcousticExchange)
QV_RECORD_JSON(AcousticRangeEstimate)

namespace {

using PositioningError = SpatialPositioningError;
using PositioningLimits = SpatialPositioningLimits;

// After the clock's own check its measured rate lies within 8000…192000 Hz,
// so 120 s of it always fits a signed 64-bit count.
std::int64_t longestInterval(const AcousticSampleClock& clock) {
  return static_cast<std::int64_t>(clock.measuredSampleRateHz() * PositioningLimits::maximumExchangeDurationSeconds);
}

}  // namespace

void BidirectionalAcousticExchange::validate() const {
  require(!sessionID.isNil(), PositioningError::invalidSessionID);
  require(!challengeID.isNil(), PositioningError::invalidChallengeID);
  require(initiatorID != responderID, PositioningError::identicalParticipants);
  // The clocks are validated before their rates are used to bound the sample counts below.
  initiatorClock.validate();
  responderClock.validate();
  initiatorLatency.validate();
  responderLatency.validate();
  // A zero turnaround is allowed, but a round trip needs at least one sample.
  require(initiatorRoundTripSamples >= 1 && responderTurnaroundSamples >= 0 &&
              initiatorRoundTripSamples <= longestInterval(initiatorClock) &&
              responderTurnaroundSamples <= longestInterval(responderClock) &&
              isFiniteWithin(signalToNoiseRatioDB, -20, 120) && isFiniteWithin(multipathQuality, 0, 1),
          PositioningError::invalidTiming);
}

AcousticRangeEstimate AcousticRangingEstimator::estimate(const BidirectionalAcousticExchange& exchange) {
  exchange.validate();
  double initiatorSeconds =
      static_cast<double>(exchange.initiatorRoundTripSamples) / exchange.initiatorClock.measuredSampleRateHz();
  double responderSeconds =
      static_cast<double>(exchange.responderTurnaroundSamples) / exchange.responderClock.measuredSampleRateHz();
  double latencySeconds = ((exchange.initiatorLatency.inputSeconds + exchange.initiatorLatency.outputSeconds) +
                           exchange.responderLatency.inputSeconds) +
                          exchange.responderLatency.outputSeconds;
  // Example: a 48000 Hz round trip of 9600 samples is 0.2 s. With a 0.18 s turnaround and
  // latencies of 0.008 s in all, the two-way flight is 0.012 s.
  double flightSeconds = (initiatorSeconds - responderSeconds) - latencySeconds;
  constexpr double longestFlightSeconds =
      2.0 * PositioningLimits::maximumDistanceMeters / PositioningLimits::speedOfSoundMetersPerSecond;
  // A turnaround or latency larger than the round trip gives a non-positive flight, which is
  // rejected here.
  require(std::isfinite(flightSeconds) && flightSeconds > 0 && flightSeconds <= longestFlightSeconds,
          PositioningError::invalidTiming);
  double distance = flightSeconds * PositioningLimits::speedOfSoundMetersPerSecond * 0.5;
  require(isFiniteWithin(distance, PositioningLimits::minimumDistanceMeters, PositioningLimits::maximumDistanceMeters),
          PositioningError::invalidDistance);

  // Example: 19 dB gives 0.5; with multipath 0.72 the root is 0.6; drift 100 ppm gives 0.8, for a
  // confidence of 0.48.
  double signalFactor = detail::clampedToUnit((exchange.signalToNoiseRatioDB - 8.0) / 22.0);
  // The worse of the two clocks sets the drift factor.
  double drift = std::max(exchange.initiatorClock.clockDriftPPM(), exchange.responderClock.clockDriftPPM());
  double driftFactor = detail::clampedToUnit(1.0 - drift / 500.0);
  double confidence = detail::clampedToUnit(std::sqrt(signalFactor * exchange.multipathQuality) * driftFactor);
  return {exchange.sessionID, exchange.challengeID, exchange.initiatorID, exchange.responderID,
          distance,           confidence,           drift};
}

}  // namespace quorvex
