// label: clock
#include "core/clock/distributed_audio_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::failureOf;
using Error = DistributedAudioSynchronizationError;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The largest double below 2^64: 2^64 − 2048.
constexpr double kBelowTwoToThe64 = 18446744073709549568.0;

// Builds a mapping in aggregate order: host reference, receiver reference, offset, rate,
// uncertainty, confidence. The defaults of rate 1, uncertainty 1 and confidence 0.5 let each row
// name only what it varies.
DistributedAudioClockMapping mapping(std::uint64_t host, std::uint64_t receiver, double offset, double rate = 1.0,
                                     double uncertainty = 1.0, double confidence = 0.5) {
  return {host, receiver, offset, rate, uncertainty, confidence};
}

// The rows expect halves to round away from zero, so 2.5 + 10 gives 13 and −2.5 + 10 gives 7,
// while the largest double below 0.5 still leaves 10. Any sum below 0 or above 2^64 − 1, and any
// NaN or infinite amount, must give nullopt instead of wrapping. At the top, kBelowTwoToThe64 +
// 2047 is exactly 2^64 − 1 and one more overflows.
TEST(AddingRoundedNanoseconds, RoundsHalvesAwayFromZeroAndNeverWraps) {
  struct Case {
    double amount;
    std::uint64_t base;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {0.5, 10, 11},
      {-0.5, 10, 9},
      {2.5, 10, 13},
      {-2.5, 10, 7},
      {0.49999999999999994, 10, 10},
      {-0.0, 10, 10},
      {-10.4, 10, 0},
      {-10.5, 10, std::nullopt},  // would be −1
      {0, kMax, kMax},
      {0.5, kMax, std::nullopt},
      {1, kMax - 1, kMax},
      {kBelowTwoToThe64, 2047, kMax},
      {kBelowTwoToThe64, 2048, std::nullopt},
      {18446744073709551616.0, 0, std::nullopt},  // 2^64 itself
      {1e300, 0, std::nullopt},
      {-kBelowTwoToThe64, kMax, 2047},
      {-18446744073709551616.0, kMax, std::nullopt},
      {-1e300, kMax, std::nullopt},
      {kNaN, 10, std::nullopt},
      {kInfinity, 10, std::nullopt},
      {-kInfinity, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addingRoundedNanoseconds(c.amount, c.base), c.expected) << c.amount << " + " << c.base;
  }
}

// The rows fit receiver reference + (host − host reference) × rate + offset, rounded half away
// from zero. For example, 1500 against references 1000 and 5000 gives 5500, and rate 1.0001 with a
// 3 ms offset turns 10 s into 10,001,000,000 + 3,000,000 = 10,004,000,000.
TEST(DistributedAudioClockMapping, MapsHostTimesThroughOffsetAndRate) {
  struct Case {
    DistributedAudioClockMapping mapping;
    std::uint64_t host;
    std::optional<std::uint64_t> receiver;
  };
  // 2^63, where consecutive doubles are 2048 apart, so landing on kMax − 1, kMax and then overflow
  // one nanosecond apart needs integer arithmetic on the references.
  const std::uint64_t top = std::uint64_t{1} << 63;
  // The last row expects nullopt although exact integers would give 1 + (kMax − 1) = kMax, because
  // the span kMax − 1 has no exact double and rounds to 2^64.
  const Case cases[] = {
      // Identity rate and no offset: exact, above and below the reference.
      {mapping(1000, 5000, 0), 1500, 5500},
      {mapping(1000, 5000, 0), 400, 4400},
      {mapping(kMax - 5, kMax - 5, 0), kMax, kMax},
      // The references stay exact far beyond a double's 53-bit precision.
      {mapping(top + 1, kMax - 10, 0), top + 10, kMax - 1},
      {mapping(top + 1, kMax - 10, 0), top + 11, kMax},
      {mapping(top + 1, kMax - 10, 0), top + 12, std::nullopt},
      {mapping(10, 10, -11), 10, std::nullopt},  // below receiver time 0
      {mapping(1000, 5000, 0.5), 1000, 5001},
      {mapping(1000, 5000, -0.5), 1000, 4999},
      {mapping(0, 0, 3'000'000, 1.0001), 10'000'000'000, 10'004'000'000},
      {mapping(1000, 5000, kNaN), 1000, std::nullopt},
      {mapping(1000, 5000, 0, kInfinity), 1000, std::nullopt},  // ∞ × 0
      {mapping(1, 1, 0), kMax, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.mapping.receiverTime(c.host), c.receiver) << json::encode(c.mapping) << " at " << c.host;
  }
}

// Host times from 50 s before to 50 s after each host reference go to the receiver clock and back,
// and must return within 1 ns, which leaves room for one rounding each way.
TEST(DistributedAudioClockMapping, HostTimeInvertsReceiverTimeWithinOneNanosecond) {
  const DistributedAudioClockMapping mappings[] = {
      mapping(100'000'000'000, 70'000'000'000, 3'000'000.25, 1.0001),
      mapping(5'000'000'000'000, 100'000'000'000, -15'000.5, 0.9995),
      mapping(kMax - 100'000'000'000, 1'000'000, 60'000'000'000, 1.000999),
  };
  for (const auto& m : mappings) {
    m.validate();
    for (std::int64_t delta : {-50'000'000'000LL, -1LL, 0LL, 1LL, 333'333'333LL, 50'000'000'000LL}) {
      // Casting a negative delta to uint64 wraps modulo 2^64, so the unsigned sum lands delta
      // nanoseconds before the reference. The third reference, kMax − 100 s, keeps +50 s below
      // kMax.
      std::uint64_t host = m.hostReferenceNanoseconds + static_cast<std::uint64_t>(delta);
      auto receiver = m.receiverTime(host);
      ASSERT_TRUE(receiver) << delta;
      auto back = m.hostTime(*receiver);
      ASSERT_TRUE(back) << delta;
      // The distance is taken branchwise because subtracting the larger unsigned value would wrap.
      EXPECT_LE(*back > host ? *back - host : host - *back, 1u) << json::encode(m) << " at " << delta;
    }
  }
}

// Inverting needs a positive finite rate. Zero, negative zero, negative, infinite and NaN rates
// must all give nullopt.
TEST(DistributedAudioClockMapping, HostTimeNeedsAPositiveFiniteRate) {
  for (double rate : {0.0, -0.0, -1.0, kInfinity, kNaN}) {
    EXPECT_EQ(mapping(1000, 5000, 0, rate).hostTime(5000), std::nullopt) << rate;
  }
  EXPECT_EQ(mapping(1000, 5000, 0, 1.0).hostTime(5000), 1000u);
  EXPECT_EQ(mapping(1000, 5000, 2000, 1.0).hostTime(5000), std::nullopt);  // host time −1000
}

TEST(DistributedAudioClockMapping, ValidationLimits) {
  struct Case {
    const char* name;
    DistributedAudioClockMapping mapping;
    bool valid;
  };
  // The rows pin inclusive limits: offsets within ±60 s in nanoseconds, non-zero references,
  // uncertainty in [0, 8] and confidence in [0, 1], with negative zero accepted. The rate's drift
  // must stay within 1000 ppm. As the names record, in doubles 1.001 lands just inside and 0.999
  // just outside, so changing how drift is computed can flip those rows.
  const Case cases[] = {
      {"ordinary", mapping(1, 1, 0), true},
      {"offset +60 s", mapping(1, 1, 60'000'000'000), true},
      {"offset -60 s", mapping(1, 1, -60'000'000'000), true},
      {"offset 60 s + 1 ns", mapping(1, 1, 60'000'000'001), false},
      {"offset -60 s - 1 ns", mapping(1, 1, -60'000'000'001), false},
      {"offset NaN", mapping(1, 1, kNaN), false},
      {"offset infinite", mapping(1, 1, kInfinity), false},
      {"host reference 0", mapping(0, 1, 0), false},
      {"receiver reference 0", mapping(1, 0, 0), false},
      {"rate 1.001 (product just below 1000 ppm)", mapping(1, 1, 0, 1.001), true},
      {"rate 0.999 (product just above 1000 ppm)", mapping(1, 1, 0, 0.999), false},
      {"rate 1.0010001", mapping(1, 1, 0, 1.0010001), false},
      {"rate NaN", mapping(1, 1, 0, kNaN), false},
      {"rate infinite", mapping(1, 1, 0, kInfinity), false},
      {"uncertainty 0", mapping(1, 1, 0, 1, 0), true},
      {"uncertainty -0", mapping(1, 1, 0, 1, -0.0), true},
      {"uncertainty 8", mapping(1, 1, 0, 1, 8.0), true},
      {"uncertainty 8.0000001", mapping(1, 1, 0, 1, 8.0000001), false},
      {"uncertainty -0.001", mapping(1, 1, 0, 1, -0.001), false},
      {"uncertainty NaN", mapping(1, 1, 0, 1, kNaN), false},
      {"confidence 0", mapping(1, 1, 0, 1, 1, 0), true},
      {"confidence -0", mapping(1, 1, 0, 1, 1, -0.0), true},
      {"confidence 1", mapping(1, 1, 0, 1, 1, 1.0), true},
      {"confidence 1.0000001", mapping(1, 1, 0, 1, 1, 1.0000001), false},
      {"confidence NaN", mapping(1, 1, 0, 1, 1, kNaN), false},
  };
  for (const auto& c : cases) {
    // A refused row must fail with invalidClockMapping in particular; another error or none is a
    // mismatch.
    auto error = failureOf<Error>([&] { c.mapping.validate(); });
    if (c.valid) {
      EXPECT_EQ(error, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(error, Error::invalidClockMapping) << c.name;
    }
  }
}

// The rows fit (rate − 1) × 10^6 with its sign, so 1.0001 gives 100 and 0.9999 gives −100. The
// 1e-6 tolerance absorbs floating error.
TEST(DistributedAudioClockMapping, DriftIsSignedPartsPerMillion) {
  EXPECT_NEAR(mapping(1, 1, 0, 1.0001).driftPartsPerMillion(), 100.0, 1e-6);
  EXPECT_NEAR(mapping(1, 1, 0, 0.9999).driftPartsPerMillion(), -100.0, 1e-6);
  EXPECT_NEAR(mapping(1, 1, 0, 0.9999).absoluteDriftPartsPerMillion(), 100.0, 1e-6);
}

TEST(DistributedAudioClockMapping, JsonCarriesFullReferencesAndIsNotValidatedOnDecoding) {
  DistributedAudioClockMapping full = mapping(kMax, kMax - 1, -1234.5, 1.0000125, 0.75, 0.8216);
  // The text check shows kMax is written as exact integer digits, not as a rounded double.
  EXPECT_EQ(json::decode<DistributedAudioClockMapping>(json::encode(full)), full);
  EXPECT_NE(json::encode(full).find("\"hostReferenceNanoseconds\":18446744073709551615"), std::string::npos);

  // Decoding accepts confidence 1.5 and skips the unknown extra key; only a later validate()
  // refuses it.
  auto decoded = json::decode<DistributedAudioClockMapping>(
      R"({"hostReferenceNanoseconds":1,"receiverReferenceNanoseconds":2,"offsetAtReferenceNanoseconds":0,)"
      R"("receiverNanosecondsPerHostNanosecond":1,"uncertaintyMilliseconds":1,"confidence":1.5,"extra":0})");
  EXPECT_EQ(decoded.confidence, 1.5);
  EXPECT_EQ(failureOf<Error>([&] { decoded.validate(); }), Error::invalidClockMapping);

  // Leaving out uncertaintyMilliseconds makes decoding throw, so known keys are required even
  // though their values are not range-checked.
  EXPECT_THROW(json::decode<DistributedAudioClockMapping>(
                   R"({"hostReferenceNanoseconds":1,"receiverReferenceNanoseconds":2,)"
                   R"("offsetAtReferenceNanoseconds":0,"receiverNanosecondsPerHostNanosecond":1,"confidence":1})"),
               Failure<json::JsonError>);
}

// Takes the timestamps in the order they happen, with the sequence last and defaulting to 1 so
// rows pass the non-zero check. It then reorders them into the aggregate, whose first field is the
// sequence.
DistributedAudioClockExchange exchange(std::uint64_t hostSent, std::uint64_t receiverReceived,
                                       std::uint64_t receiverSent, std::uint64_t hostReceived,
                                       std::uint64_t sequence = 1) {
  return {sequence, hostSent, receiverReceived, receiverSent, hostReceived};
}

TEST(DistributedAudioClockExchange, ValidationInOrder) {
  struct Case {
    const char* name;
    DistributedAudioClockExchange exchange;
    std::optional<Error> error;
  };
  // The checks run in order: sequence 0, then backward timestamps, then processing longer than the
  // host round trip or a network round trip above 1 s. Host times 1 and 1,000,000,002 give 1 s + 1
  // ns and are refused, but 1 ns of processing (7 to 8) brings the network part back to exactly 1
  // s.
  const Case cases[] = {
      {"zero round trip", exchange(100, 500, 500, 100), std::nullopt},
      {"ordinary", exchange(100, 500, 520, 200), std::nullopt},
      {"sequence 0 wins over bad order", exchange(200, 500, 400, 100, 0), Error::invalidSequence},
      {"reply before send", exchange(200, 500, 500, 199), Error::invalidTimestampOrder},
      {"receiver send before receive", exchange(100, 500, 499, 200), Error::invalidTimestampOrder},
      {"processing 1 ns longer than the round trip", exchange(100, 500, 601, 200), Error::invalidRoundTrip},
      {"processing equal to the round trip", exchange(100, 500, 600, 200), std::nullopt},
      {"network round trip of exactly 1 s", exchange(1, 7, 7, 1'000'000'001), std::nullopt},
      {"network round trip of 1 s + 1 ns", exchange(1, 7, 7, 1'000'000'002), Error::invalidRoundTrip},
      {"1 s + 1 ns less processing", exchange(1, 7, 8, 1'000'000'002), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { c.exchange.validate(); }), c.error) << c.name;
  }
}

TEST(DistributedAudioClockExchange, DerivedDurationsNeverGoNegative) {
  // The host round trip is 13 − 10 = 3 and processing is 1003 − 1000 = 3, leaving 0 for the
  // network. The midpoint (10 + 13) / 2 = 11.5 is floored to 11.
  auto ordinary = exchange(10, 1000, 1003, 13);
  EXPECT_EQ(ordinary.hostRoundTripNanoseconds(), 3u);
  EXPECT_EQ(ordinary.receiverProcessingNanoseconds(), 3u);
  EXPECT_EQ(ordinary.networkRoundTripNanoseconds(), 0u);
  EXPECT_EQ(ordinary.hostMidpointNanoseconds(), 11u);  // rounded down
  EXPECT_EQ(ordinary.receiverMidpointNanoseconds(), 1001u);

  // Backward timestamps clamp each duration to 0 instead of wrapping. Below, processing of 50
  // exceeds a round trip of 10, so the network share clamps too.
  auto disordered = exchange(20, 1000, 900, 10);
  EXPECT_EQ(disordered.hostRoundTripNanoseconds(), 0u);
  EXPECT_EQ(disordered.receiverProcessingNanoseconds(), 0u);
  EXPECT_EQ(disordered.networkRoundTripNanoseconds(), 0u);
  EXPECT_EQ(exchange(10, 0, 50, 20).networkRoundTripNanoseconds(), 0u);

  // Midpoints of kMax − 1 and kMax must give kMax − 1 without forming their overflowing sum.
  auto top = exchange(kMax - 1, kMax - 1, kMax, kMax);
  EXPECT_EQ(top.hostMidpointNanoseconds(), kMax - 1);
  EXPECT_EQ(top.receiverMidpointNanoseconds(), kMax - 1);
}

TEST(DistributedAudioClockExchange, JsonRoundTripsAndRequiresEveryKey) {
  // kMax in sequence and hostSent checks full 64-bit values; the decode below lacks
  // hostReceivedNanoseconds and must throw.
  auto full = exchange(kMax, 1, 2, 3, kMax - 1);
  EXPECT_EQ(json::decode<DistributedAudioClockExchange>(json::encode(full)), full);
  EXPECT_THROW(json::decode<DistributedAudioClockExchange>(
                   R"({"sequence":1,"hostSentNanoseconds":1,"receiverReceivedNanoseconds":1,)"
                   R"("receiverSentNanoseconds":1})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
