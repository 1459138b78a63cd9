// How a host's monotonic clock relates to a receiver's: the affine mapping
// between them, one probe-and-reply exchange that measures it, and the one
// rounding rule by which a floating-point amount is added to an absolute time.
//
// Absolute times are unsigned nanoseconds and never pass through a double:
// only differences from a reference do, so a reference keeps its full 64-bit
// precision. A result that would leave the unsigned 64-bit range is absent,
// never wrapped.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"

namespace quorvex {

enum class DistributedAudioSynchronizationError {
  invalidSequence,
  invalidTimestampOrder,
  invalidRoundTrip,
  insufficientObservations,
  duplicateSequence,
  observationSpanTooShort,
  excessiveClockDrift,
  excessiveClockUncertainty,
  invalidClockMapping,
  invalidPresentationDeadline,
};
QV_STRING_ENUM(DistributedAudioSynchronizationError, invalidSequence, invalidTimestampOrder, invalidRoundTrip,
               insufficientObservations, duplicateSequence, observationSpanTooShort, excessiveClockDrift,
               excessiveClockUncertainty, invalidClockMapping, invalidPresentationDeadline)

struct DistributedAudioSynchronizationLimits {
  static constexpr std::int64_t minimumExchangeCount = 4;
  static constexpr std::int64_t maximumExchangeCount = 64;
  static constexpr std::uint64_t minimumObservationSpanNanoseconds = 100'000'000;
  static constexpr std::uint64_t driftFitSpanNanoseconds = 5'000'000'000;
  static constexpr std::uint64_t maximumNetworkRoundTripNanoseconds = 1'000'000'000;
  static constexpr double maximumClockDriftPartsPerMillion = 1000.0;
  static constexpr double maximumClockUncertaintyMilliseconds = 8.0;
  static constexpr double maximumPresentationLatenessMilliseconds = 50.0;
};

// The receiver clock reads
//   receiverReference + offsetAtReference + rate × (h − hostReference)
// when the host clock reads h.
struct DistributedAudioClockMapping {
  std::uint64_t hostReferenceNanoseconds = 0;
  std::uint64_t receiverReferenceNanoseconds = 0;
  double offsetAtReferenceNanoseconds = 0;
  double receiverNanosecondsPerHostNanosecond = 0;
  double uncertaintyMilliseconds = 0;
  double confidence = 0;

  double driftPartsPerMillion() const { return (receiverNanosecondsPerHostNanosecond - 1) * 1'000'000; }
  double absoluteDriftPartsPerMillion() const;

  // Throws Failure<DistributedAudioSynchronizationError>{invalidClockMapping}.
  void validate() const;
  // Neither conversion validates the mapping; callers that need a valid one check it first.
  std::optional<std::uint64_t> receiverTime(std::uint64_t hostNanoseconds) const;
  // Absent also when the rate is not a positive finite number.
  std::optional<std::uint64_t> hostTime(std::uint64_t receiverNanoseconds) const;

  QV_RECORD(DistributedAudioClockMapping, hostReferenceNanoseconds, receiverReferenceNanoseconds,
            offsetAtReferenceNanoseconds, receiverNanosecondsPerHostNanosecond, uncertaintyMilliseconds, confidence)
};

// One probe and its reply. The host midpoint and the receiver midpoint are
// taken to be the same physical instant; that pairing is what gets fitted.
struct DistributedAudioClockExchange {
  std::uint64_t sequence = 0;
  std::uint64_t hostSentNanoseconds = 0;
  std::uint64_t receiverReceivedNanoseconds = 0;
  std::uint64_t receiverSentNanoseconds = 0;
  std::uint64_t hostReceivedNanoseconds = 0;

  // The derived durations are 0 rather than negative when their times are out of order.
  std::uint64_t hostRoundTripNanoseconds() const;
  std::uint64_t receiverProcessingNanoseconds() const;
  std::uint64_t networkRoundTripNanoseconds() const;
  std::uint64_t hostMidpointNanoseconds() const { return hostSentNanoseconds + hostRoundTripNanoseconds() / 2; }
  std::uint64_t receiverMidpointNanoseconds() const {
    return receiverReceivedNanoseconds + receiverProcessingNanoseconds() / 2;
  }

  // Throws Failure<DistributedAudioSynchronizationError>: invalidSequence,
  // invalidTimestampOrder or invalidRoundTrip.
  void validate() const;

  QV_RECORD(DistributedAudioClockExchange, sequence, hostSentNanoseconds, receiverReceivedNanoseconds,
            receiverSentNanoseconds, hostReceivedNanoseconds)
};

// base + amount, the amount rounded to whole nanoseconds with halves away from
// zero; absent when the amount is not finite or the sum leaves 0 … 2^64 − 1.
std::optional<std::uint64_t> addingRoundedNanoseconds(double amount, std::uint64_t base);

// minuend − subtrahend as a double, formed from the unsigned difference so
// that neither time is converted on its own.
double signedNanosecondDifference(std::uint64_t minuend, std::uint64_t subtrahend);

}  // namespace quorvex
