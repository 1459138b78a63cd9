// Fitting a host-to-receiver clock mapping to the most recent probe exchanges,
// and deciding on the playing side when a host-stamped chunk is due.
//
// The fit is built for a jittery local network: round trips far above the
// typical one are discarded, the rest weighted by the inverse square of their
// round trip, and the rate stays exactly 1 until the exchanges cover 5 s of
// host time, since a rate fitted over a shorter span is mostly noise.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/clock/distributed_audio_clock.h"

namespace quorvex {

struct DistributedAudioClockEstimation {
  DistributedAudioClockMapping mapping;
  std::int64_t acceptedExchangeCount = 0;
  std::int64_t rejectedOutlierCount = 0;
  std::uint64_t medianRoundTripNanoseconds = 0;

  friend bool operator==(const DistributedAudioClockEstimation&, const DistributedAudioClockEstimation&) = default;
};

struct DistributedAudioClockEstimator {
  // Exchanges in any order. Throws Failure<DistributedAudioSynchronizationError>;
  // the first failing step decides the case. The result is not validated.
  static DistributedAudioClockEstimation estimate(std::span<const DistributedAudioClockExchange> exchanges);
  static DistributedAudioClockMapping estimateMapping(std::span<const DistributedAudioClockExchange> exchanges);
  // The exchanges whose network round trip is at most median + max(3 × MAD, 0.5 ms),
  // in their input order. Needs at least one exchange.
  static std::vector<DistributedAudioClockExchange> rejectOutliers(
      std::span<const DistributedAudioClockExchange> exchanges);
};

struct DistributedAudioPresentationSchedule {
  std::uint64_t receiverTimeNanoseconds = 0;
  friend bool operator==(const DistributedAudioPresentationSchedule&,
                         const DistributedAudioPresentationSchedule&) = default;
};

struct DistributedAudioPresentationDropLate {
  double latenessMilliseconds = 0;
  friend bool operator==(const DistributedAudioPresentationDropLate&,
                         const DistributedAudioPresentationDropLate&) = default;
};

using DistributedAudioPresentationDecision =
    std::variant<DistributedAudioPresentationSchedule, DistributedAudioPresentationDropLate>;

struct DistributedAudioPresentationDeadline {
  // A chunk that is due later is scheduled at its mapped time; one late by at
  // most the tolerance plays at once; a later one is dropped. Throws
  // Failure<DistributedAudioSynchronizationError>: invalidClockMapping, or
  // invalidPresentationDeadline for a tolerance outside 0 … 50 ms or a
  // presentation time the mapping cannot place.
  static DistributedAudioPresentationDecision decide(std::uint64_t hostPresentationNanoseconds,
                                                     std::uint64_t receiverNowNanoseconds,
                                                     const DistributedAudioClockMapping& mapping,
                                                     double maximumLatenessMilliseconds);
};

}  // namespace quorvex
