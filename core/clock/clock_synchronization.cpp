/*
 * Implements the estimate's confidence decay, the configuration's range check, a node's
 * live-estimate lookup and the conversion from a clock mapping to a signed offset. The constants
 * below are the bounds that validate enforces and the limit on offset magnitude.
 */
#include "core/clock/clock_synchronization.h"

#include "core/codec/json_codec.h"

#include <cmath>

namespace quorvex {
namespace {

constexpr std::int64_t fewestObservations = 4;
constexpr std::int64_t mostObservations = 64;
constexpr std::int64_t mostPendingProbes = 64;
constexpr std::uint64_t shortestHalfLifeNanoseconds = 1'000'000'000;
constexpr std::uint64_t longestExpirationNanoseconds = 600'000'000'000;
// A difference at or above 2^63 is refused in both directions, so a magnitude that fits as a
// positive value also fits as a negative one.
constexpr std::uint64_t firstUnrepresentableOffset = std::uint64_t{1} << 63;

}  // namespace

ClockSyncEstimate ClockSyncEstimate::decayed(std::uint64_t now, std::uint64_t halfLifeNanoseconds) const {
  // With now at or before the measurement, or a zero half-life, the estimate is returned
  // unchanged.
  if (now <= measuredAtHostTime || halfLifeNanoseconds == 0) return *this;
  ClockSyncEstimate result = *this;
  double age = static_cast<double>(now - measuredAtHostTime);
  // At an age of one half-life, 0.8 becomes 0.4; at two half-lives it becomes 0.2.
  result.confidence = confidence * std::exp2(-age / static_cast<double>(halfLifeNanoseconds));
  return result;
}

void ClockSynchronizationConfiguration::validate() const {
  auto invalid = [] { fail(ClockSynchronizationError::invalidConfiguration); };
  if (maximumObservationCount < fewestObservations || maximumObservationCount > mostObservations) invalid();
  if (maximumPendingProbeCount < 1 || maximumPendingProbeCount > mostPendingProbes) invalid();
  if (confidenceHalfLifeNanoseconds < shortestHalfLifeNanoseconds) invalid();
  // The expiration must be at least the half-life; the service's stale report relies on this.
  if (estimateExpirationNanoseconds < confidenceHalfLifeNanoseconds ||
      estimateExpirationNanoseconds > longestExpirationNanoseconds) {
    invalid();
  }
  // −0 < 0 is false, so a negative zero passes as zero.
  if (!std::isfinite(minimumUsableConfidence) || minimumUsableConfidence < 0 || minimumUsableConfidence > 1) {
    invalid();
  }
}

std::optional<ClockSyncEstimate> NodeState::liveEstimate(std::uint64_t now, std::uint64_t halfLifeNanoseconds,
                                                         std::uint64_t expirationNanoseconds) const {
  if (!latestUpdate) return std::nullopt;
  const ClockSyncEstimate& estimate = latestUpdate->estimate;
  // A now before the measurement is refused first, so the unsigned subtraction cannot wrap.
  if (now < estimate.measuredAtHostTime || now - estimate.measuredAtHostTime > expirationNanoseconds) {
    return std::nullopt;
  }
  return estimate.decayed(now, halfLifeNanoseconds);
}

std::optional<std::int64_t> clockOffsetNanoseconds(const DistributedAudioClockMapping& mapping) {
  // The offset is read where the mapping's own host reference lands on the receiver clock.
  std::optional<std::uint64_t> receiver = mapping.receiverTime(mapping.hostReferenceNanoseconds);
  if (!receiver) return std::nullopt;
  std::uint64_t host = mapping.hostReferenceNanoseconds;
  // The code branches on sign so each unsigned subtraction stays non-negative: host 1000 and
  // receiver 400 give −600.
  if (*receiver >= host) {
    std::uint64_t difference = *receiver - host;
    if (difference >= firstUnrepresentableOffset) return std::nullopt;
    return static_cast<std::int64_t>(difference);
  }
  std::uint64_t difference = host - *receiver;
  if (difference >= firstUnrepresentableOffset) return std::nullopt;
  return -static_cast<std::int64_t>(difference);
}



QV_RECORD_JSON(ClockSyncEstimate)
QV_RECORD_JSON(ClockSynchronizationConfiguration)
QV_RECORD_JSON(ClockSynchronizationProbeTicket)

}  // namespace quorvex
