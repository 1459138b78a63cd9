#include "core/ranging/bidirectional_acoustic_exchange.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(BidirectionalAcousticExchange)
QV_RECORD_JSON(AcousticRangeEstimate)

namespace {

using Error = SpatialPositioningError;
using Limits = SpatialPositioningLimits;

void require(bool condition, Error error) {
  if (!condition) fail(error);
}

double clampedToUnit(double value) { return std::clamp(value, 0.0, 1.0); }

// After the clock's own check its measured rate lies within 8000…192000 Hz,
// so 120 s of it always fits a signed 64-bit count.
std::int64_t longestInterval(const AcousticSampleClock& clock) {
  return static_cast<std::int64_t>(clock.measuredSampleRateHz() * Limits::maximumExchangeDurationSeconds);
}

}  // namespace

void BidirectionalAcousticExchange::validate() const {
  require(!sessionID.isNil(), Error::invalidSessionID);
  require(!challengeID.isNil(), Error::invalidChallengeID);
  require(initiatorID != responderID, Error::identicalParticipants);
  initiatorClock.validate();
  responderClock.validate();
  initiatorLatency.validate();
  responderLatency.validate();
  require(initiatorRoundTripSamples >= 1 && responderTurnaroundSamples >= 0 &&
              initiatorRoundTripSamples <= longestInterval(initiatorClock) &&
              responderTurnaroundSamples <= longestInterval(responderClock) &&
              isFiniteWithin(signalToNoiseRatioDB, -20, 120) && isFiniteWithin(multipathQuality, 0, 1),
          Error::invalidTiming);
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
  double flightSeconds = (initiatorSeconds - responderSeconds) - latencySeconds;
  constexpr double longestFlightSeconds =
      2.0 * Limits::maximumDistanceMeters / Limits::speedOfSoundMetersPerSecond;
  require(std::isfinite(flightSeconds) && flightSeconds > 0 && flightSeconds <= longestFlightSeconds,
          Error::invalidTiming);
  double distance = flightSeconds * Limits::speedOfSoundMetersPerSecond * 0.5;
  require(isFiniteWithin(distance, Limits::minimumDistanceMeters, Limits::maximumDistanceMeters), Error::invalidDistance);

  double signalFactor = clampedToUnit((exchange.signalToNoiseRatioDB - 8.0) / 22.0);
  double drift = std::max(exchange.initiatorClock.clockDriftPPM(), exchange.responderClock.clockDriftPPM());
  double driftFactor = clampedToUnit(1.0 - drift / 500.0);
  double confidence = clampedToUnit(std::sqrt(signalFactor * exchange.multipathQuality) * driftFactor);
  return {exchange.sessionID, exchange.challengeID, exchange.initiatorID, exchange.responderID,
          distance,           confidence,           drift};
}

}  // namespace quorvex
