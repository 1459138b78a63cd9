/*
 * Checks and measures the timing records that make an endpoint's sample counts usable for ranging,
 * after registering both records for JSON. The measured sample rate divides the counted samples by
 * the host seconds of the same window, and the drift compares that rate with the nominal one. The
 * validation checks run in a fixed order and throw at the first failure, so the cheap window
 * checks come before any rate or drift is computed.
 */
#include "core/acoustic/acoustic_endpoint_timing.h"

#include "core/codec/json_codec.h"

#include <cmath>
#include <limits>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticSampleClock)
QV_RECORD_JSON(AcousticEndpointLatency)

namespace {

using PositioningLimits = SpatialPositioningLimits;

bool isSampleRate(double hz) {
  return std::isfinite(hz) && hz >= PositioningLimits::minimumSampleRateHz &&
         hz <= PositioningLimits::maximumSampleRateHz;
}

}  // namespace

double AcousticSampleClock::measuredSampleRateHz() const {
  std::int64_t samples = 0;
  // The subtraction is guarded because start < end does not keep the difference within 64 bits,
  // for example with a very negative start.
  if (startSampleTime >= endSampleTime || endHostTimeNanoseconds <= startHostTimeNanoseconds ||
      __builtin_sub_overflow(endSampleTime, startSampleTime, &samples)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // The host difference is taken unsigned only after end > start was checked. Example: 48000
  // samples over 1000000000 ns give 48000 Hz.
  double seconds = static_cast<double>(endHostTimeNanoseconds - startHostTimeNanoseconds) / 1e9;
  return static_cast<double>(samples) / seconds;
}

double AcousticSampleClock::clockDriftPPM() const {
  // Example: measured 48048 Hz against nominal 48000 Hz gives 48 / 48000 × 1e6 = 1000 ppm. A zero
  // nominal rate divides by zero here; validate rejects it before this is reached.
  return std::abs(measuredSampleRateHz() - nominalSampleRateHz) / nominalSampleRateHz * 1e6;
}

void AcousticSampleClock::validate() const {
  using E = SpatialPositioningError;
  std::int64_t samples = 0;
  require(isSampleRate(nominalSampleRateHz), E::invalidSampleClock);
  require(startSampleTime < endSampleTime, E::invalidSampleClock);
  require(endHostTimeNanoseconds > startHostTimeNanoseconds, E::invalidSampleClock);
  require(!__builtin_sub_overflow(endSampleTime, startSampleTime, &samples), E::invalidSampleClock);
  // The measured rate must lie in the same 8000…192000 Hz range as the nominal one.
  require(isSampleRate(measuredSampleRateHz()), E::invalidSampleClock);
  double drift = clockDriftPPM();
  require(std::isfinite(drift), E::invalidSampleClock);
  // The bound is inclusive, so exactly 1000 ppm passes.
  require(drift <= PositioningLimits::maximumAllowedClockDriftPPM, E::excessiveClockDrift);
}

void AcousticEndpointLatency::validate() const {
  require(route == AcousticAudioRouteKind::builtIn, SpatialPositioningError::unsupportedAudioRoute);
  for (double seconds : {inputSeconds, outputSeconds}) {
    // The finite test comes first, so a NaN fails. Both bounds are inclusive, and the input
    // latency is checked before the output latency.
    require(std::isfinite(seconds) && seconds >= 0 && seconds <= PositioningLimits::maximumEndpointLatencySeconds,
            SpatialPositioningError::invalidLatency);
  }
}

}  // namespace quorvex
