// label: speaker-visuals
#include "core/skins/speaker_volume_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using G = SpeakerVolumeControlGeometry;
using Direction = SpeakerVolumeStepDirection;
// Tests the arithmetic behind the speaker volume control: a 0…1 level maps to a dial angle and
// back, steps up or down, rounds to a percent, counts as silent or not, and picks a mute-toggle
// target. Table rows go through one static function each, so out-of-range, infinite and NaN inputs
// are pinned alongside ordinary ones.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(SpeakerVolumeControlGeometryDial, MapsLevelsToAngleAndBack) {
  struct Case {
    double volume;
    double angle;
  };
  // The dial spans 270 degrees centred on zero, so 0.25 gives -135 + 0.25 × 270 = -67.5. Levels
  // outside 0…1, infinity included, land on the nearest end stop.
  const Case toAngle[] = {{0, -135}, {0.5, 0}, {1, 135}, {2, 135}, {-1, -135}, {0.25, -67.5}, {inf, 135}};
  for (const Case& c : toAngle) EXPECT_EQ(G::dialAngle(c.volume), c.angle) << c.volume;
  // Angles beyond ±135 clamp to 0 or 1 instead of extrapolating.
  const Case toVolume[] = {{0.5, 0}, {0, -135}, {0, -200}, {1, 135}, {1, 200}, {0.25, -67.5}, {0, -inf}};
  for (const Case& c : toVolume) EXPECT_EQ(G::volume(c.angle), c.volume) << c.angle;
  // Every level in 0.01 steps must survive the round trip within 1e-15.
  for (double volume = 0; volume <= 1; volume += 0.01) EXPECT_NEAR(G::volume(G::dialAngle(volume)), volume, 1e-15);
}

TEST(SpeakerVolumeControlGeometryStepping, HoldsOnlyTheResultToZeroToOne) {
  struct Case {
    double volume;
    Direction direction;
    double step;
    double expected;
  };
  // A negative step leaves the level unchanged, and an out-of-range input is clamped before
  // stepping, so 1.5 + 0 gives 1. The last two rows imply that defaultStep is 0.05.
  const Case cases[] = {
      {0.98, Direction::increase, 0.05, 1},
      {0.02, Direction::decrease, 0.05, 0},
      {0.5, Direction::increase, -0.1, 0.5},
      {0.5, Direction::decrease, -0.1, 0.5},
      {1.5, Direction::increase, 0, 1},
      {1.5, Direction::decrease, 0.05, 1},
      {-0.5, Direction::increase, 0.05, 0},
      {0.5, Direction::increase, G::defaultStep, 0.55},
      {0.5, Direction::decrease, G::defaultStep, 0.45},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(G::stepped(c.volume, c.direction, c.step), c.expected)
        << c.volume << (c.direction == Direction::increase ? " + " : " - ") << c.step;
  }
}

TEST(SpeakerVolumeControlGeometryPercent, RoundsHalfAwayFromZeroWithinZeroToHundred) {
  struct Case {
    double volume;
    std::int64_t percent;
  };
  // 12.5 rounds up to 13 and 99.4 rounds down to 99; results clamp to 0…100, and NaN reports 0.
  const Case cases[] = {{0.125, 13}, {0.0004, 0}, {1.7, 100}, {-0.2, 0}, {0.5, 50},
                        {0.994, 99}, {inf, 100},  {-inf, 0},  {nan, 0}};
  for (const Case& c : cases) EXPECT_EQ(G::percent(c.volume), c.percent) << c.volume;
}

TEST(SpeakerVolumeControlGeometrySilence, IsAtOrBelowTheThresholdAndNaNIsAudible) {
  struct Case {
    double volume;
    bool silent;
  };
  // The 0.0005 threshold is inclusive, so 0.0005 is silent and 0.00051 is not; NaN counts as
  // audible.
  const Case cases[] = {{0.0005, true}, {0.00051, false}, {-3, true}, {2, false}, {0, true}, {nan, false}};
  for (const Case& c : cases) EXPECT_EQ(G::isSilent(c.volume), c.silent) << c.volume;
}

TEST(SpeakerVolumeControlGeometryMute, TogglesBetweenSilenceAndTheLastAudibleLevel) {
  struct Case {
    double current;
    double lastAudible;
    double target;
  };
  // An audible current level mutes to 0. A silent one restores the last audible level clamped to
  // 1, or 0.7 when that level is itself silent, as 0.0004 and -2 show. A NaN current level counts
  // as audible and mutes.
  const Case cases[] = {
      {0.4, 0.9, 0}, {0.4, 0, 0},  {0, 0.35, 0.35}, {0.0003, 0.0004, 0.7},
      {0, 1.8, 1},   {0, -2, 0.7}, {nan, 0.5, 0},   {2, 0.5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(G::muteToggleTarget(c.current, c.lastAudible), c.target) << c.current << ", " << c.lastAudible;
  }
  // A NaN last level is not silent, so it passes through unchanged.
  EXPECT_TRUE(std::isnan(G::muteToggleTarget(0, nan)));
}

TEST(SpeakerVolumeControlGeometryNaN, PassesThroughEveryLevelResult) {
  EXPECT_TRUE(std::isnan(G::clampedVolume(nan)));
  EXPECT_TRUE(std::isnan(G::dialAngle(nan)));
  EXPECT_TRUE(std::isnan(G::volume(nan)));
  EXPECT_TRUE(std::isnan(G::stepped(nan, Direction::increase, 0.05)));
  EXPECT_TRUE(std::isnan(G::stepped(nan, Direction::decrease, 0)));
  EXPECT_EQ(G::clampedVolume(-0.1), 0);
  EXPECT_EQ(G::clampedVolume(1.1), 1);
  EXPECT_EQ(G::clampedVolume(0.3), 0.3);
}

TEST(SpeakerVolumeControlStyleJson, IsTheCaseNameAndNothingElse) {
  EXPECT_EQ(json::toJson(SpeakerVolumeControlStyle::stepButtons), "stepButtons");
  EXPECT_EQ(json::fromJson<SpeakerVolumeControlStyle>("rotaryDial"), SpeakerVolumeControlStyle::rotaryDial);
  // Names match case-sensitively, so "Slider" fails to decode.
  EXPECT_THROW(json::fromJson<SpeakerVolumeControlStyle>("Slider"), Failure<json::JsonError>);
  EXPECT_EQ(json::allCases<SpeakerVolumeControlStyle>(),
            (std::array{SpeakerVolumeControlStyle::rotaryDial, SpeakerVolumeControlStyle::stepButtons,
                        SpeakerVolumeControlStyle::slider}));
}

}  // namespace
}  // namespace quorvex
