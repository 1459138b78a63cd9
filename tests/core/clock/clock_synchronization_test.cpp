// label: clock
#include "core/clock/clock_synchronization.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::device;
using clock_test::failureOf;
using clock_test::uuid;

// Every duration and timestamp in these tests is a count of nanoseconds, so a second is
// 1,000,000,000 of them.
constexpr std::uint64_t kSecond = 1'000'000'000;
// 2^63 is one past the largest signed 64-bit value, so cases built on it sit just outside what an
// offset can hold.
constexpr std::uint64_t kTwoToThe63 = std::uint64_t{1} << 63;
// NaN and infinity check that non-finite floors, offsets and rates are rejected rather than
// compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The defaults (16 observations, 4 pending, 10 s half-life, 60 s expiration, floor 0.25) form the
// valid "ordinary" case, so each table row changes only the argument it is named after.
ClockSynchronizationConfiguration configuration(std::int64_t observations = 16, std::int64_t pending = 4,
                                                std::uint64_t halfLife = 10 * kSecond,
                                                std::uint64_t expiration = 60 * kSecond, double floor = 0.25) {
  // Brace initialisation follows the record's field order, so the parameters must stay in that
  // order.
  return {observations, pending, halfLife, expiration, floor};
}

TEST(ClockSynchronizationConfigurationRecord, ValidationLimits) {
  struct Case {
    const char* name;
    ClockSynchronizationConfiguration configuration;
    bool valid;
  };
  // The rows bracket each bound from both sides: observations 4 to 64, pending 1 to 64, half-life
  // at least 1 s, expiration from the half-life up to 600 s, and floor in [0, 1] with -0 accepted
  // and NaN or infinity refused. The floor rows also set half-life and expiration to 1 s each,
  // which is still valid because the two may be equal.
  const Case cases[] = {
      {"ordinary", configuration(), true},
      {"3 observations", configuration(3), false},
      {"4 observations", configuration(4), true},
      {"64 observations", configuration(64), true},
      {"65 observations", configuration(65), false},
      {"0 pending", configuration(16, 0), false},
      {"1 pending", configuration(16, 1), true},
      {"64 pending", configuration(16, 64), true},
      {"65 pending", configuration(16, 65), false},
      {"half-life 999,999,999 ns", configuration(16, 4, kSecond - 1, 60 * kSecond), false},
      {"half-life 1 s", configuration(16, 4, kSecond, 60 * kSecond), true},
      {"expiration below the half-life", configuration(16, 4, 10 * kSecond, 10 * kSecond - 1), false},
      {"expiration equal to the half-life", configuration(16, 4, 10 * kSecond, 10 * kSecond), true},
      {"expiration 600 s", configuration(16, 4, 10 * kSecond, 600 * kSecond), true},
      {"expiration 600 s + 1 ns", configuration(16, 4, 10 * kSecond, 600 * kSecond + 1), false},
      {"expiration equal to a half-life beyond 600 s", configuration(16, 4, 601 * kSecond, 601 * kSecond), false},
      {"floor 0", configuration(16, 4, kSecond, kSecond, 0.0), true},
      {"floor -0", configuration(16, 4, kSecond, kSecond, -0.0), true},
      {"floor 1", configuration(16, 4, kSecond, kSecond, 1.0), true},
      {"floor -0.1", configuration(16, 4, kSecond, kSecond, -0.1), false},
      {"floor 1.5", configuration(16, 4, kSecond, kSecond, 1.5), false},
      {"floor NaN", configuration(16, 4, kSecond, kSecond, kNaN), false},
      {"floor infinite", configuration(16, 4, kSecond, kSecond, kInfinity), false},
  };
  // Every invalid row expects the same code, invalidConfiguration, so the table shows only that a
  // bound was crossed, not which one.
  for (const auto& c : cases) {
    // failureOf returns the ClockSynchronizationError thrown by validate, or nothing when validate
    // returns normally.
    auto error = failureOf<ClockSynchronizationError>([&] { c.configuration.validate(); });
    if (c.valid) {
      EXPECT_EQ(error, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(error, ClockSynchronizationError::invalidConfiguration) << c.name;
    }
  }
}

// Only the confidence and the measurement time vary, and the six other fields are fixed, so
// comparing whole estimates shows whether decay touched anything besides the confidence.
ClockSyncEstimate estimate(double confidence, std::uint64_t measuredAt) {
  return {-2000, 1'500'000, 100.0, confidence, measuredAt, 1.25, 7, 1};
}

TEST(ClockSyncEstimateRecord, ConfidenceDecaysByHalfLives) {
  const std::uint64_t m = 100 * kSecond;
  const std::uint64_t h = 10 * kSecond;
  struct Case {
    std::uint64_t now;
    std::uint64_t halfLife;
    double confidence;
  };
  // Worked values from 0.8: one half-life gives 0.4, two give 0.2, and half a half-life gives
  // 0.8/√2 ≈ 0.566. At the measurement time, one nanosecond before it, or with a half-life of 0,
  // the confidence stays 0.8.
  const Case cases[] = {
      {m + h, h, 0.4},      {m + 2 * h, h, 0.2}, {m + h / 2, h, 0.8 / std::sqrt(2.0)},
      {m, h, 0.8},          {m - 1, h, 0.8},     {m + h, 0, 0.8},
  };
  for (const auto& c : cases) {
    ClockSyncEstimate decayed = estimate(0.8, m).decayed(c.now, c.halfLife);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so the decay formula has to match
    // these closed forms almost exactly.
    EXPECT_DOUBLE_EQ(decayed.confidence, c.confidence) << c.now - m << " ns after";
    // The expected record is rebuilt from the decayed confidence and the original measurement
    // time, so any other field the decay changed would break equality.
    ClockSyncEstimate expected = estimate(decayed.confidence, m);
    // The measurement time stays the origin: nothing but the confidence changes.
    EXPECT_EQ(decayed, expected);
  }
}

TEST(NodeStateRecord, LiveEstimateUntilExpiration) {
  const std::uint64_t m = 100 * kSecond;
  const std::uint64_t h = 10 * kSecond;
  const std::uint64_t e = 60 * kSecond;
  NodeState state;
  // A default NodeState has no latest update, so it has no live estimate at any time.
  EXPECT_EQ(state.liveEstimate(m, h, e), std::nullopt);

  // The mapping and identifiers are filler; the expected results below come only from the attached
  // estimate.
  state.latestUpdate = ClockSynchronizationUpdate{device("0F000000-0000-4000-8000-000000000000"),
                                                  uuid("0E000000-0000-4000-8000-000000000000"),
                                                  uuid("0D000000-0000-4000-8000-000000000000"),
                                                  uuid("0C000000-0000-4000-8000-000000000000"),
                                                  {1, 1, 0, 1, 1, 0.8},
                                                  estimate(0.8, m)};
  // At the measurement instant the estimate comes back undecayed.
  EXPECT_EQ(state.liveEstimate(m, h, e), estimate(0.8, m));
  // The expiration instant itself is still live, and the estimate is then decayed by six
  // half-lives.
  EXPECT_EQ(state.liveEstimate(m + e, h, e), estimate(0.8, m).decayed(m + e, h));
  // One nanosecond past measurement plus expiration, the estimate is gone.
  EXPECT_EQ(state.liveEstimate(m + e + 1, h, e), std::nullopt);
  // A time before the measurement also yields nothing here, although decayed alone leaves such an
  // estimate unchanged.
  EXPECT_EQ(state.liveEstimate(m - 1, h, e), std::nullopt);
}

TEST(ClockOffsetNanoseconds, SignedOffsetAtTheHostReference) {
  struct Case {
    const char* name;
    DistributedAudioClockMapping mapping;
    std::optional<std::int64_t> offset;
  };
  // Each mapping lists host reference, receiver reference, offset, rate, uncertainty and
  // confidence. The offset is the receiver reading at the host reference minus that reference:
  // 5000 - 7000 = -2000. Adding 0.5 gives -1999, and -0.5 on +2000 gives 1999. A receiver reading
  // below 0, a gap of 2^63 in either direction, a NaN offset or an infinite rate all give nothing.
  // The most negative result is -(2^63 - 1), not the int64 minimum.
  const Case cases[] = {
      {"receiver behind", {7000, 5000, 0, 1, 1, 1}, -2000},
      {"half rounds away from zero", {7000, 5000, 0.5, 1, 1, 1}, -1999},
      {"receiver ahead", {5000, 7000, -0.5, 1, 1, 1}, 1999},
      {"receiver time below 0", {7000, 1000, -1500.4, 1, 1, 1}, std::nullopt},
      {"largest positive", {7000, kTwoToThe63 - 1 + 7000, 0, 1, 1, 1}, std::numeric_limits<std::int64_t>::max()},
      {"2^63 ahead", {7000, kTwoToThe63 + 7000, 0, 1, 1, 1}, std::nullopt},
      {"largest negative magnitude", {kTwoToThe63 - 1 + 5000, 5000, 0, 1, 1, 1},
       -std::numeric_limits<std::int64_t>::max()},
      {"2^63 behind", {kTwoToThe63 + 5000, 5000, 0, 1, 1, 1}, std::nullopt},
      {"offset NaN", {7000, 5000, kNaN, 1, 1, 1}, std::nullopt},
      {"rate infinite", {7000, 5000, 0, kInfinity, 1, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clockOffsetNanoseconds(c.mapping), c.offset) << c.name;
  }
}

TEST(ClockSynchronizationRecordsJson, PhaseAndTriggerAreTheirCaseNames) {
  for (auto phase : {ClockSynchronizationPhase::probing, ClockSynchronizationPhase::estimating,
                     ClockSynchronizationPhase::synchronized, ClockSynchronizationPhase::stale,
                     ClockSynchronizationPhase::failed}) {
    // A phase encodes as a quoted JSON string holding its case name.
    std::string text = json::encode(phase);
    EXPECT_EQ(text, "\"" + std::string(caseName(phase)) + "\"");
    // Decoding the encoded text gives back the same phase for every case in the list.
    EXPECT_EQ(json::decode<ClockSynchronizationPhase>(text), phase);
  }
  EXPECT_EQ(json::encode(ClockSynchronizationTrigger::wakeFromSleep), "\"wakeFromSleep\"");
  EXPECT_EQ(json::decode<ClockSynchronizationTrigger>("\"manualRetry\""), ClockSynchronizationTrigger::manualRetry);
  // Case names are matched exactly, so a capitalised or all-lowercase spelling fails to decode
  // with a JSON error.
  EXPECT_THROW(json::decode<ClockSynchronizationPhase>("\"Probing\""), Failure<json::JsonError>);
  EXPECT_THROW(json::decode<ClockSynchronizationTrigger>("\"wakefromsleep\""), Failure<json::JsonError>);
}

TEST(ClockSynchronizationRecordsJson, RecordsRoundTrip) {
  // The extreme 64-bit values check that the codec carries full-width integers without loss.
  ClockSyncEstimate wide{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), -0.5,
                         0.25, std::numeric_limits<std::uint64_t>::max(), 7.75, 64, 0};
  EXPECT_EQ(json::decode<ClockSyncEstimate>(json::encode(wide)), wide);
  EXPECT_EQ(json::decode<ClockSynchronizationConfiguration>(json::encode(configuration())), configuration());
  ClockSynchronizationProbeTicket ticket{device("0F000000-0000-4000-8000-000000000000"),
                                         uuid("0E000000-0000-4000-8000-000000000000"),
                                         uuid("0D000000-0000-4000-8000-000000000000"), 3, 12345};
  json::Json ticketJson = json::toJson(ticket);
  // A DeviceID encodes as an object holding its UUID under "rawValue", not as a bare string.
  EXPECT_EQ(ticketJson["nodeID"]["rawValue"], "0F000000-0000-4000-8000-000000000000");
  EXPECT_EQ(json::fromJson<ClockSynchronizationProbeTicket>(ticketJson), ticket);
  // Decoding never validates.
  ClockSynchronizationConfiguration invalid = configuration(3, 0, 1, 0, 1.5);
  // A configuration that validate would refuse still round-trips unchanged, so callers have to
  // validate after decoding.
  EXPECT_EQ(json::decode<ClockSynchronizationConfiguration>(json::encode(invalid)), invalid);
}

}  // namespace
}  // namespace quorvex
