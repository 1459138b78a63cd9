// label: acoustic-foundation
#include "core/acoustic/acoustic_endpoint_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using E = SpatialPositioningError;

// Checks the sample clock built from two pairs of sample index and host nanoseconds, its
// validation rules, the latency rules for audio routes, and the JSON form of these types. window()
// builds a clock whose sample index moves from 1000 by the given count while host time moves from
// five seconds by the given nanoseconds, one second by default. The measured rate is therefore the
// sample count over the elapsed seconds, and drift compares it with the nominal rate.
constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kHostStart = 5 * kSecond;

AcousticSampleClock window(double nominal, std::int64_t samples, std::uint64_t nanoseconds = kSecond) {
  return {nominal, 1000, 1000 + samples, kHostStart, kHostStart + nanoseconds};
}

std::optional<E> clockFailure(const AcousticSampleClock& clock) {
  return failureOf<E>([&] { clock.validate(); });
}

TEST(AcousticSampleClock, MeasuresRateAndDriftOverTheWindow) {
  AcousticSampleClock exact = window(48000, 48000);
  EXPECT_EQ(exact.measuredSampleRateHz(), 48000);
  EXPECT_EQ(exact.clockDriftPPM(), 0);
  EXPECT_EQ(clockFailure(exact), std::nullopt);
  // 48048 samples in one second is 48 more than 48000, and 48/48000 is 1000 ppm.
  EXPECT_EQ(window(48000, 48048).clockDriftPPM(), 1000);
  EXPECT_EQ(window(44100, 88200, 2 * kSecond).measuredSampleRateHz(), 44100);
}

TEST(AcousticSampleClock, ValidationRowsInOrder) {
  constexpr std::int64_t maxSample = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t minSample = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* why;
    AcousticSampleClock clock;
    std::optional<E> expected;
  } rows[] = {
      {"1000 ppm exactly passes", window(48000, 48048), std::nullopt},
      {"just over 1000 ppm", window(48000, 48049), E::excessiveClockDrift},
      {"slow clock beyond 1000 ppm", window(48000, 47951), E::excessiveClockDrift},
      {"nominal 7999.9", window(7999.9, 8000), E::invalidSampleClock},
      {"nominal 192000.1", window(192000.1, 192000), E::invalidSampleClock},
      {"nominal infinite", window(inf, 48000), E::invalidSampleClock},
      {"nominal NaN", window(nan, 48000), E::invalidSampleClock},
      {"equal sample times", window(48000, 0), E::invalidSampleClock},
      {"backward sample times", window(48000, -5), E::invalidSampleClock},
      {"equal host times", window(48000, 48000, 0), E::invalidSampleClock},
      {"measured 200 kHz is refused before the drift test", window(192000, 200000), E::invalidSampleClock},
      {"sample count overflows", {48000, minSample, maxSample, kHostStart, kHostStart + kSecond}, E::invalidSampleClock},
      {"host time backwards", {48000, 0, 48000, kHostStart + kSecond, kHostStart}, E::invalidSampleClock},
  };
  // Exactly 1000 ppm passes, while 48049 (about +1020.8 ppm) and 47951 fail. Nominal just below
  // 8000 or above 192000, or non-finite, is invalid, as are non-positive sample or host spans and
  // an overflowing sample span. A measured 200 kHz gives invalidSampleClock, not drift.
  for (const auto& row : rows) EXPECT_EQ(clockFailure(row.clock), row.expected) << row.why;
}

TEST(AcousticSampleClock, MeasuredRateIsNaNWhereItCannotBeComputed) {
  constexpr std::int64_t maxSample = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(std::isnan(window(48000, 0).measuredSampleRateHz()));
  EXPECT_TRUE(std::isnan(window(48000, 48000, 0).measuredSampleRateHz()));
  // The span from −2 to INT64_MAX does not fit in an int64, so no rate is given.
  EXPECT_TRUE(std::isnan((AcousticSampleClock{48000, -2, maxSample, 0, kSecond}.measuredSampleRateHz())));
  EXPECT_TRUE(std::isnan(window(48000, 0).clockDriftPPM()));
}

TEST(AcousticEndpointLatency, OnlyTheBuiltInRouteWithLatenciesWithinHalfASecond) {
  using R = AcousticAudioRouteKind;
  const struct {
    AcousticEndpointLatency latency;
    std::optional<E> expected;
  } rows[] = {
      {{R::usb, 0, 0}, E::unsupportedAudioRoute},
      {{R::bluetooth, nan, 9}, E::unsupportedAudioRoute},
      {{R::builtIn, 0.5, 0}, std::nullopt},
      {{R::builtIn, -0.0, 0.5}, std::nullopt},
      {{R::builtIn, 0.01, -0.001}, E::invalidLatency},
      {{R::builtIn, 0.5000001, 0}, E::invalidLatency},
      {{R::builtIn, inf, 0}, E::invalidLatency},
      {{R::builtIn, 0, nan}, E::invalidLatency},
  };
  for (const auto& row : rows) {
    // Only builtIn is supported. Both of its latencies must lie in 0 to 0.5 inclusive, with −0.0
    // counting as zero.
    EXPECT_EQ(failureOf<E>([&] { row.latency.validate(); }), row.expected) << json::encode(row.latency.route);
  }
}

TEST(AcousticEndpointTimingJson, RouteNamesRoundTripAndOthersFail) {
  for (auto route : json::allCases<AcousticAudioRouteKind>()) {
    AcousticEndpointLatency latency{route, 0.01, 0.02};
    EXPECT_EQ(json::decode<AcousticEndpointLatency>(json::encode(latency)), latency);
  }
  EXPECT_EQ(json::encode(AcousticAudioRouteKind::airPlay), "\"airPlay\"");
  // Route names must match exactly, so a capitalised name fails.
  EXPECT_THROW(json::decode<AcousticAudioRouteKind>("\"BuiltIn\""), Failure<json::JsonError>);
  // INT64_MAX and the largest uint64 host time must survive encoding and decoding unchanged.
  AcousticSampleClock clock{48000, -3, std::numeric_limits<std::int64_t>::max(), 7, 18446744073709551615u};
  EXPECT_EQ(json::decode<AcousticSampleClock>(json::encode(clock)), clock);
}

}  // namespace
}  // namespace quorvex
