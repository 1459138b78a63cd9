// label: surround
#include "core/surround/surround_playback_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using surround_test::errorOf;
using surround_test::numberedDevice;
using Error = SurroundPlaybackTimingError;
using Kind = SurroundPlaybackTimingError::Kind;
using Inputs = std::vector<SurroundPlaybackTimingInput>;
using Planner = SurroundPlaybackTimingPlanner;

constexpr double inf = std::numeric_limits<double>::infinity();
// Three distinct device identifiers reused across the tests.
const DeviceID A = numberedDevice(1), B = numberedDevice(2), C = numberedDevice(3);

// Builds a timing input in field order (device, trim, distance, latency), leaving both
// measurements absent unless given.
SurroundPlaybackTimingInput input(DeviceID device, double trim, std::optional<double> distance = std::nullopt,
                                  std::optional<double> latency = std::nullopt) {
  return {device, trim, distance, latency};
}

// A at 6.86 m with 25 ms, B at 3.43 m with 40 ms and a -5 ms trim, C unmeasured with a 12 ms trim.
Inputs threeOutputs() { return {input(A, 0, 6.86, 25), input(B, -5, 3.43, 40), input(C, 12)}; }

// Runs the planner and returns the SurroundPlaybackTimingError it throws, or nullopt when planning
// succeeds.
std::optional<Error> planError(const Inputs& inputs, double base, double limit) {
  return errorOf<Error>([&] { Planner::plan(inputs, base, limit); });
}

// A is at 20 ms of travel (6.86 m at 343 m/s) and B at 10 ms, so the farthest output A is the
// distance reference and B gets 10 ms. B is the slowest at 40 ms, so A gets 40 − 25 = 15 ms of
// latency compensation. Each additional delay is trim plus both compensations: A 0 + 0 + 15 = 15,
// B −5 + 10 + 0 = 5, C 12 + 0 + 0 = 12. The needed lead is the base 100 plus the largest delay,
// 115.
TEST(SurroundPlaybackTimingPlanner, FarthestAndSlowestSetTheReference) {
  const SurroundPlaybackTimingPlan plan = Planner::plan(threeOutputs(), 100, 120);
  ASSERT_EQ(plan.adjustments.size(), 3u);
  const SurroundPlaybackTimingAdjustment& a = plan.adjustments[0];
  const SurroundPlaybackTimingAdjustment& b = plan.adjustments[1];
  const SurroundPlaybackTimingAdjustment& c = plan.adjustments[2];
  // Adjustment fields in order: device, manual trim, distance compensation, latency compensation,
  // additional delay.
  EXPECT_EQ(a, (SurroundPlaybackTimingAdjustment{A, 0, 0, 15, 15}));
  EXPECT_EQ(b.deviceID, B);
  EXPECT_EQ(b.manualTrimMilliseconds, -5);
  EXPECT_DOUBLE_EQ(b.distanceCompensationMilliseconds, 10);
  EXPECT_EQ(b.outputLatencyCompensationMilliseconds, 0);
  EXPECT_DOUBLE_EQ(b.additionalPresentationDelayMilliseconds, 5);
  // An output with neither measurement gets no compensation of either kind and keeps only its
  // trim.
  EXPECT_EQ(c, (SurroundPlaybackTimingAdjustment{C, 12, 0, 0, 12}));
  EXPECT_EQ(plan.basePresentationLeadMilliseconds, 100);
  EXPECT_EQ(plan.maximumPresentationLeadMilliseconds, 115);
  // adjustment looks a device up in the plan and gives nullopt for a device that was not planned.
  EXPECT_EQ(plan.adjustment(C), c);
  EXPECT_EQ(plan.adjustment(numberedDevice(7)), std::nullopt);

  // When the limit of 110 is below the needed 115, the error carries the needed lead, not the
  // limit, as the following inequality confirms.
  EXPECT_EQ(planError(threeOutputs(), 100, 110), Error::scheduledPlaybackLeadExceeded(115));
  EXPECT_NE(planError(threeOutputs(), 100, 110), Error::scheduledPlaybackLeadExceeded(110));
  // The limit is inclusive: a needed lead equal to it is accepted.
  EXPECT_NO_THROW(Planner::plan(threeOutputs(), 100, 115));  // exactly the needed lead
}

// When some summed delay is negative, the outputs are moved later by its size so the earliest
// lands on zero. When all sums are zero or positive, they are kept as they are.
TEST(SurroundPlaybackTimingPlanner, OnlyNegativeDelaysAreShifted) {
  const SurroundPlaybackTimingPlan single = Planner::plan({input(A, 0)}, 80, 80);
  EXPECT_EQ(single.adjustments, (std::vector{SurroundPlaybackTimingAdjustment{A, 0, 0, 0, 0}}));
  EXPECT_EQ(single.maximumPresentationLeadMilliseconds, 80);

  // The sums are −20 and 0, so both shift by 20. A's additional delay becomes 0 while its recorded
  // trim stays −20, B's becomes 20, and the lead is 50 + 20 = 70.
  const SurroundPlaybackTimingPlan earlier = Planner::plan({input(A, -20), input(B, 0)}, 50, 100);
  EXPECT_EQ(earlier.adjustments[0], (SurroundPlaybackTimingAdjustment{A, -20, 0, 0, 0}));
  EXPECT_EQ(earlier.adjustments[1].additionalPresentationDelayMilliseconds, 20);
  EXPECT_EQ(earlier.maximumPresentationLeadMilliseconds, 70);

  // Delays of 10 and 30 stay 10 and 30 rather than being lowered to 0 and 20.
  const SurroundPlaybackTimingPlan later = Planner::plan({input(A, 10), input(B, 30)}, 50, 100);
  EXPECT_EQ(later.adjustments[0].additionalPresentationDelayMilliseconds, 10);
  EXPECT_EQ(later.adjustments[1].additionalPresentationDelayMilliseconds, 30);
}

// Each row names the first error expected, which fixes the check order. Base and limit come first,
// then the output count, then duplicate devices, then each input in turn with trim before distance
// before latency.
TEST(SurroundPlaybackTimingPlanner, ChecksInOrder) {
  const Inputs six{input(A, 0), input(B, 0), input(C, 0), input(numberedDevice(4), 0), input(numberedDevice(5), 0),
                   input(A, 0)};
  struct Row {
    const char* why;
    Inputs inputs;
    double base, limit;
    std::optional<Kind> expected;
  };
  // The rows show these ranges. The base may be zero, including −0, but not negative or
  // non-finite, and must not exceed the limit; a NaN limit also counts as a bad base. The count is
  // one to five, trims lie within ±100 ms, distances are finite and non-negative (100 m passes),
  // and latencies lie within 0 to 1000 ms inclusive.
  const Row rows[] = {
      {"base -0", {input(A, 0)}, -0.0, 10, std::nullopt},
      {"base -1", {input(A, 0)}, -1, 10, Kind::invalidBasePresentationLead},
      {"base infinite", {input(A, 0)}, inf, inf, Kind::invalidBasePresentationLead},
      {"base NaN", {input(A, 0)}, NAN, 10, Kind::invalidBasePresentationLead},
      {"limit NaN", {input(A, 0)}, 10, NAN, Kind::invalidBasePresentationLead},
      {"base above the limit, inputs faulty too", {}, 11, 10, Kind::invalidBasePresentationLead},
      {"no inputs", {}, 10, 10, Kind::invalidOutputCount},
      {"six inputs with a repeat", six, 10, 10, Kind::invalidOutputCount},
      {"five inputs", Inputs(six.begin(), six.end() - 1), 10, 10, std::nullopt},
      {"a repeat and a trim of 500", {input(A, 0), input(A, 500)}, 10, 1000, Kind::duplicateOutput},
      {"trim 100 and -100", {input(A, 100), input(B, -100)}, 0, 300, std::nullopt},
      {"trim 100.001", {input(A, 100.001)}, 0, 300, Kind::invalidManualTrim},
      {"trim NaN", {input(A, NAN)}, 0, 300, Kind::invalidManualTrim},
      {"distance 0 and 100", {input(A, 0, 0.0), input(B, 0, 100.0)}, 0, 1000, std::nullopt},
      {"distance -0.5", {input(A, 0, -0.5)}, 0, 300, Kind::invalidDistance},
      {"distance infinite", {input(A, 0, inf)}, 0, 300, Kind::invalidDistance},
      {"latency 1000", {input(A, 0, std::nullopt, 1000.0), input(B, 0, std::nullopt, 0.0)}, 0, 1000, std::nullopt},
      {"latency above 1000", {input(A, 0, std::nullopt, 1000.0000001)}, 0, 2000, Kind::invalidOutputLatency},
      {"latency negative", {input(A, 0, std::nullopt, -1.0)}, 0, 2000, Kind::invalidOutputLatency},
      {"trim before distance in one input", {input(A, 200, -1.0)}, 0, 300, Kind::invalidManualTrim},
      {"first input's bad latency before the second's bad trim",
       {input(A, 0, std::nullopt, 2000.0), input(B, 500)}, 0, 300, Kind::invalidOutputLatency},
  };
  // Only the error kind is compared here, not any value the error carries.
  for (const Row& row : rows) {
    const std::optional<Error> error = planError(row.inputs, row.base, row.limit);
    EXPECT_EQ(error ? std::optional(error->kind) : std::nullopt, row.expected) << row.why;
  }
}

// The additional delay becomes nanoseconds by multiplying by 1,000,000 and rounding halves away
// from zero: 0.0000025 ms is 2.5 ns and gives 3, while 0.0000024 gives 2. A value that rounds to
// zero gives 0, even from −0.4 ns. Anything that rounds below zero, is not finite, or reaches 2^64
// ns has no unsigned form and gives nullopt.
TEST(SurroundPlaybackTimingAdjustment, NanosecondsRoundHalfAwayAndRefuseWhatHasNoForm) {
  struct Row {
    double milliseconds;
    std::optional<std::uint64_t> nanoseconds;
  };
  const Row rows[] = {
      {1.5, 1'500'000},
      {0.0000025, 3},
      {0.0000024, 2},
      {0, 0},
      {-0.0, 0},
      {-0.0000004, 0},  // rounds to zero
      {-0.000001, std::nullopt},
      {-5, std::nullopt},
      {NAN, std::nullopt},
      {inf, std::nullopt},
      {18446744073709.0, 18'446'744'073'709'000'704u},  // the nearest double to the product
      {18446744073709.55, std::nullopt},  // 2^64 ns
  };
  for (const Row& row : rows) {
    // Only the additional delay feeds the conversion, so the other fields stay zero.
    SurroundPlaybackTimingAdjustment adjustment{A, 0, 0, 0, row.milliseconds};
    EXPECT_EQ(adjustment.additionalPresentationDelayNanoseconds(), row.nanoseconds) << row.milliseconds;
  }
}

// The start of frame zero is the presentation time minus frameOffset / sampleRate seconds, rounded
// to whole nanoseconds with halves away from zero. For example, 48,000 frames at 48 kHz is 1 s, so
// 2,000,000,000 ns gives 1,000,000,000.
TEST(SurroundRenderTimeline, StartTimeOfFrameZero) {
  struct Row {
    std::uint64_t presentation;
    std::int64_t frameOffset;
    double sampleRate;
    std::optional<std::uint64_t> start;
  };
  constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
  // A start of exactly zero reached by subtraction is kept, while one frame more gives nullopt. A
  // presentation time of zero is refused even with no offset, as is a negative offset or a sample
  // rate that is zero, negative or not finite. One frame at 3 MHz is 333.3 ns and rounds to 333.
  const Row rows[] = {
      {2'000'000'000, 48'000, 48'000, 1'000'000'000},
      {2'000'000'000, 96'000, 48'000, 0},
      {2'000'000'000, 96'001, 48'000, std::nullopt},
      {2'000'000'000, 0, 48'000, 2'000'000'000},
      {1'000, 1, 3'000'000, 1'000 - 333},
      {1'000, 1, 400'000'000, 1'000 - 3},  // 2.5 ns: the half rounds away from zero
      {1'000, 3, 2'000'000'000, 1'000 - 2},  // 1.5 ns
      {0, 0, 48'000, std::nullopt},
      {2'000'000'000, -1, 48'000, std::nullopt},
      {2'000'000'000, 1, 0, std::nullopt},
      {2'000'000'000, 1, -48'000, std::nullopt},
      {2'000'000'000, 1, NAN, std::nullopt},
      {2'000'000'000, 1, inf, std::nullopt},
      {2'000'000'000, std::numeric_limits<std::int64_t>::max(), 1e-300, std::nullopt},  // offset not finite
      // 2^64 − 1 reads as 2^64 in a double, so an offset of exactly 2^64 ns
      // passes the comparison of doubles and must still be refused.
      {maximum, std::int64_t{1} << 62, 250'000'000, std::nullopt},
      {maximum, 1, 1'000'000'000, maximum - 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SurroundRenderTimeline::startTimeNanoseconds(row.presentation, row.frameOffset, row.sampleRate),
              row.start)
        << row.presentation << " " << row.frameOffset << " " << row.sampleRate;
  }
}

// Absent distance and latency are left out of the JSON rather than written as null, and an
// explicit null reads back as absent.
TEST(SurroundPlaybackTimingJson, OptionalMeasurementsAreOmitted) {
  const json::Json unmeasured = json::toJson(input(A, 12));
  EXPECT_EQ(payload_test::keysOf(unmeasured), (std::set<std::string>{"deviceID", "manualTrimMilliseconds"}));
  payload_test::expectRoundTrip(input(B, -5, 3.43, 40));
  EXPECT_EQ(json::fromJson<SurroundPlaybackTimingInput>(
                json::parse(R"({"deviceID":{"rawValue":")" + A.rawValue.toString() +
                            R"("},"manualTrimMilliseconds":1,"distanceFromListenerMeters":null})")),
            input(A, 1));

  // A plan is written as three keys, with its adjustments as a list, and round-trips unchanged.
  const SurroundPlaybackTimingPlan plan = Planner::plan(threeOutputs(), 100, 120);
  EXPECT_EQ(payload_test::keysOf(json::toJson(plan)),
            (std::set<std::string>{"basePresentationLeadMilliseconds", "maximumPresentationLeadMilliseconds",
                                   "adjustments"}));
  payload_test::expectRoundTrip(plan);
  // Decoding tests no ranges.
  const auto handMade = json::decode<SurroundPlaybackTimingAdjustment>(
      R"({"deviceID":{"rawValue":")" + A.rawValue.toString() +
      R"("},"manualTrimMilliseconds":900,"distanceCompensationMilliseconds":0,)"
      R"("outputLatencyCompensationMilliseconds":0,"additionalPresentationDelayMilliseconds":-3})");
  // A decoded adjustment is not range-checked. A negative delay such as −3 ms is only caught at
  // conversion, where it gives nullopt.
  EXPECT_EQ(handMade.additionalPresentationDelayNanoseconds(), std::nullopt);
}

// Distance compensation is the travel-time gap to the farthest output: (6.86 − 3.43) m / 343 m/s =
// 10 ms, given to the nearer A.
TEST(SurroundPlaybackTimingPlanner, SpeedOfSoundIsItsOwn) {
  EXPECT_EQ(Planner::speedOfSoundMetersPerSecond, 343.0);
  // 3.43 m nearer is 10 ms at 343 m/s (it would be 9.994 ms at 343.2).
  const auto plan = Planner::plan({input(A, 0, 3.43), input(B, 0, 6.86)}, 0, 100);
  EXPECT_DOUBLE_EQ(plan.adjustments[0].distanceCompensationMilliseconds, 10.0);
}

}  // namespace
}  // namespace quorvex
