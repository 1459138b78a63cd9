// label: stream-kit
#include "receiver_kit/signposter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

class CapturingSignpostSink final : public SignpostSink {
 public:
  void record(const SignpostInterval& interval) override { intervals.push_back(interval); }
  std::vector<SignpostInterval> intervals;
};

class SignposterIntervals : public testing::Test {
 protected:
  void SetUp() override { installSignpostSink(sink); }
  void TearDown() override { installSignpostSink(nullptr); }

  std::shared_ptr<CapturingSignpostSink> sink = std::make_shared<CapturingSignpostSink>();
  platform::ManualClock clock{100};
  Signposter signposter{"app.quorvex.performance", "video-decode", clock};
};

TEST_F(SignposterIntervals, OverlappingIntervalsOfOneNameKeepTheirOwnIdentifiers) {
  auto first = signposter.beginInterval("Receiver frame decode");
  clock.advanceTo(150);
  auto second = signposter.beginInterval("Receiver frame decode");
  clock.advanceTo(200);
  first.end();
  clock.advanceTo(260);
  second.end();
  ASSERT_EQ(sink->intervals.size(), 2u);
  EXPECT_EQ(sink->intervals[0], (SignpostInterval{"app.quorvex.performance", "video-decode", "Receiver frame decode",
                                                  1, 100, 200}));
  EXPECT_EQ(sink->intervals[1].identifier, 2u);
  EXPECT_EQ(sink->intervals[1].beginNanoseconds, 150u);
  EXPECT_EQ(sink->intervals[1].endNanoseconds, 260u);
}

// The test checks three ways out: a normal end, a throw before end is reached, and an interval
// moved to a new owner and then dropped. The test expects each to record exactly one interval.
TEST_F(SignposterIntervals, AnIntervalEndsOnceOnEveryWayOut) {
  const auto traced = [&](bool fails) {
    auto interval = signposter.beginInterval("step");
    // Each traced call moves the clock on by 10 from wherever it stands. So the interval ended
    // normally and the one left by the throw both span exactly 10.
    clock.advanceTo(clock.nowNanoseconds() + 10);
    if (fails) throw std::runtime_error("failed");
    interval.end();
  };
  traced(false);
  EXPECT_THROW(traced(true), std::runtime_error);
  {
    auto moved = signposter.beginInterval("moved");
    // Only owner is still live when the block closes. The total of 3 recorded intervals shows that
    // the moved-from object records nothing of its own.
    auto owner = std::move(moved);
  }
  ASSERT_EQ(sink->intervals.size(), 3u);
  EXPECT_EQ(sink->intervals[0].endNanoseconds - sink->intervals[0].beginNanoseconds, 10u);
  EXPECT_EQ(sink->intervals[1].endNanoseconds - sink->intervals[1].beginNanoseconds, 10u);
  EXPECT_EQ(sink->intervals[2].name, "moved");
}

TEST_F(SignposterIntervals, WithoutASinkNothingIsRecorded) {
  // The sink is cleared for this one call and then restored. An empty sink afterwards shows that
  // an interval ended while no sink is installed is not kept and passed to the next sink.
  installSignpostSink(nullptr);
  signposter.beginInterval("untraced").end();
  installSignpostSink(sink);
  EXPECT_TRUE(sink->intervals.empty());
}

}  // namespace
}  // namespace quorvex
