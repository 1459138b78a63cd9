/*
 * Implements the mapping's range checks and its two conversions, the derived durations and checks
 * of one exchange, and the rounding addition that every conversion ends in. Both conversions take
 * a signed difference from a reference with signedNanosecondDifference, apply the affine formula
 * in double, and pass the amount to addingRoundedNanoseconds, which yields none instead of
 * wrapping. The exchange's durations clamp to zero, and its validate rejects the disordered times
 * that such clamps would hide.
 */
#include "core/clock/distributed_audio_clock.h"

#include "core/codec/json_codec.h"

#include <cmath>
#include <limits>

namespace quorvex {
namespace {

// 2^64 is exact in a double. Every range test happens on the double before it
// is converted: converting a double outside the target's range is undefined.
constexpr double twoToThe64 = 18446744073709551616.0;
// The mapping's offset at its reference must stay within ±60 s.
constexpr double maximumOffsetNanoseconds = 60'000'000'000.0;

// Every mapping check throws the same invalidClockMapping, whichever field is out of range.
[[noreturn]] void failMapping() { fail(DistributedAudioSynchronizationError::invalidClockMapping); }

}  // namespace

std::optional<std::uint64_t> addingRoundedNanoseconds(double amount, std::uint64_t base) {
  if (!std::isfinite(amount)) return std::nullopt;
  double rounded = std::round(amount);  // halves away from zero
  if (rounded >= 0) {
    // Casting to uint64 is defined only below 2^64, so this test must come before the cast.
    if (rounded >= twoToThe64) return std::nullopt;
    auto magnitude = static_cast<std::uint64_t>(rounded);
    // Tested as a difference so that base + magnitude is never formed when it would pass 2^64 − 1.
    if (magnitude > std::numeric_limits<std::uint64_t>::max() - base) return std::nullopt;
    return base + magnitude;
  }
  if (rounded <= -twoToThe64) return std::nullopt;
  // For example, −2.5 rounds to −3: base 10 gives 7, base 2 gives none.
  auto magnitude = static_cast<std::uint64_t>(-rounded);
  if (base < magnitude) return std::nullopt;
  return base - magnitude;
}

double signedNanosecondDifference(std::uint64_t minuend, std::uint64_t subtrahend) {
  // For example, 2^63 + 10 minus 2^63 gives exactly 10.0, whereas converting each time to double
  // first would lose those low bits.
  if (minuend >= subtrahend) return static_cast<double>(minuend - subtrahend);
  return -static_cast<double>(subtrahend - minuend);
}

double DistributedAudioClockMapping::absoluteDriftPartsPerMillion() const {
  return std::fabs(receiverNanosecondsPerHostNanosecond - 1) * 1'000'000;
}

void DistributedAudioClockMapping::validate() const {
  // A zero reference counts as unset, so it fails.
  if (hostReferenceNanoseconds == 0 || receiverReferenceNanoseconds == 0) failMapping();
  if (!std::isfinite(offsetAtReferenceNanoseconds) ||
      std::fabs(offsetAtReferenceNanoseconds) > maximumOffsetNanoseconds) {
    failMapping();
  }
  // The limit applies to the product as computed, so 1.001 passes and 0.999 does not.
  if (!std::isfinite(receiverNanosecondsPerHostNanosecond)) failMapping();
  // The product as computed is compared, which is why values near the limit on either side of 1
  // can behave differently.
  double drift = absoluteDriftPartsPerMillion();
  if (!std::isfinite(drift) || drift > DistributedAudioSynchronizationLimits::maximumClockDriftPartsPerMillion) {
    failMapping();
  }
  // −0.0 < 0 is false, so a negative zero counts as zero.
  if (!std::isfinite(uncertaintyMilliseconds) || uncertaintyMilliseconds < 0 ||
      uncertaintyMilliseconds > DistributedAudioSynchronizationLimits::maximumClockUncertaintyMilliseconds) {
    failMapping();
  }
  if (!std::isfinite(confidence) || confidence < 0 || confidence > 1.0) failMapping();
}

std::optional<std::uint64_t> DistributedAudioClockMapping::receiverTime(std::uint64_t hostNanoseconds) const {
  double elapsed = signedNanosecondDifference(hostNanoseconds, hostReferenceNanoseconds);
  // For example, with offset 500, rate 1.0001 and the host 1,000,000 ns past its reference, the
  // amount is 1,000,600 ns past the receiver reference.
  double amount = offsetAtReferenceNanoseconds + receiverNanosecondsPerHostNanosecond * elapsed;
  return addingRoundedNanoseconds(amount, receiverReferenceNanoseconds);
}

std::optional<std::uint64_t> DistributedAudioClockMapping::hostTime(std::uint64_t receiverNanoseconds) const {
  double rate = receiverNanosecondsPerHostNanosecond;
  // Rejects zero and negative rates, which the division below would turn into infinities or a
  // reversed clock.
  if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
  double elapsed = signedNanosecondDifference(receiverNanoseconds, receiverReferenceNanoseconds);
  // Inverts the forward formula: host = hostReference + (receiver − receiverReference − offset) /
  // rate.
  double amount = (elapsed - offsetAtReferenceNanoseconds) / rate;
  return addingRoundedNanoseconds(amount, hostReferenceNanoseconds);
}

std::uint64_t DistributedAudioClockExchange::hostRoundTripNanoseconds() const {
  return hostReceivedNanoseconds >= hostSentNanoseconds ? hostReceivedNanoseconds - hostSentNanoseconds : 0;
}

std::uint64_t DistributedAudioClockExchange::receiverProcessingNanoseconds() const {
  return receiverSentNanoseconds >= receiverReceivedNanoseconds ? receiverSentNanoseconds - receiverReceivedNanoseconds
                                                                : 0;
}

std::uint64_t DistributedAudioClockExchange::networkRoundTripNanoseconds() const {
  std::uint64_t roundTrip = hostRoundTripNanoseconds();
  std::uint64_t processing = receiverProcessingNanoseconds();
  // The receiver's hold is taken out of the host's round trip; a hold longer than the round trip
  // clamps to zero.
  return roundTrip >= processing ? roundTrip - processing : 0;
}

void DistributedAudioClockExchange::validate() const {
  using Error = DistributedAudioSynchronizationError;
  if (sequence == 0) fail(Error::invalidSequence);
  // Disordered times are rejected here before the durations are used, so the clamped zeros never
  // reach the round-trip test of a valid exchange.
  if (hostReceivedNanoseconds < hostSentNanoseconds || receiverSentNanoseconds < receiverReceivedNanoseconds) {
    fail(Error::invalidTimestampOrder);
  }
  std::uint64_t roundTrip = hostRoundTripNanoseconds();
  std::uint64_t processing = receiverProcessingNanoseconds();
  // A receiver hold longer than the host's whole round trip is rejected, as is a network round
  // trip over 1 s.
  if (roundTrip < processing ||
      roundTrip - processing > DistributedAudioSynchronizationLimits::maximumNetworkRoundTripNanoseconds) {
    fail(Error::invalidRoundTrip);
  }
}



QV_RECORD_JSON(DistributedAudioClockMapping)
QV_RECORD_JSON(DistributedAudioClockExchange)

}  // namespace quorvex
