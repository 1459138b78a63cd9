// label: clock
#include "core/clock/master_media_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::failureOf;
using Error = MasterMediaClockError;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A time source that counts how often it is read.
struct CountingSource {
  std::uint64_t time = 0;
  int reads = 0;
};

// The lambda holds its own copy of the shared pointer, so every copy of the clock reads and counts
// on the same source.
MasterMediaClock clockOn(const std::shared_ptr<CountingSource>& source) {
  return MasterMediaClock([source] {
    ++source->reads;
    return source->time;
  });
}

// Leads are milliseconds rounded up to nanoseconds: 16.5 ms on top of 1000 ns gives 16,501,000.
// 0.000005 ms is 5 ns, which from kMax − 5 just reaches kMax, while 6 ns overflows. Leads outside
// [0, 60,000] ms, NaN and infinities are invalidLeadTime.
TEST(MasterMediaClock, PresentationTimeAddsTheLeadRoundedUp) {
  struct Case {
    std::uint64_t now;
    double lead;
    std::optional<std::uint64_t> time;
    std::optional<Error> error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1000, 0.0, 1000, std::nullopt},
      {1000, -0.0, 1000, std::nullopt},
      {1000, 0.0000001, 1001, std::nullopt},  // a tenth of a nanosecond rounds up
      {1000, 16.5, 16'501'000, std::nullopt},
      {1000, 60'000.0, 60'000'001'000, std::nullopt},
      {kMax - 5, 0.000005, kMax, std::nullopt},
      {kMax - 5, 0.000006, std::nullopt, Error::timeOverflow},
      {kMax, 0.0, kMax, std::nullopt},
      {1000, 60'000.001, std::nullopt, Error::invalidLeadTime},
      {1000, -0.001, std::nullopt, Error::invalidLeadTime},
      {1000, nan, std::nullopt, Error::invalidLeadTime},
      {1000, infinity, std::nullopt, Error::invalidLeadTime},
      {1000, -infinity, std::nullopt, Error::invalidLeadTime},
  };
  for (const auto& c : cases) {
    // A fresh source per row keeps the read count to this row's one call.
    auto source = std::make_shared<CountingSource>(CountingSource{c.now, 0});
    MasterMediaClock clock = clockOn(source);
    std::optional<std::uint64_t> time;
    EXPECT_EQ(failureOf<Error>([&] { time = clock.presentationTime(c.lead); }), c.error) << c.lead;
    EXPECT_EQ(time, c.time) << c.lead;
    // The source is read once for an accepted lead, never for a refused one.
    EXPECT_EQ(source->reads, c.error == Error::invalidLeadTime ? 0 : 1) << c.lead;
  }
}

// Copy and original read one source, so a new time shows through either and both reads hit one
// counter.
TEST(MasterMediaClock, CopiesShareTheSource) {
  auto source = std::make_shared<CountingSource>(CountingSource{42, 0});
  MasterMediaClock clock = clockOn(source);
  MasterMediaClock copy = clock;
  EXPECT_EQ(copy.now(), 42u);
  source->time = 43;
  EXPECT_EQ(clock.now(), 43u);
  EXPECT_EQ(source->reads, 2);
}

}  // namespace
}  // namespace quorvex
