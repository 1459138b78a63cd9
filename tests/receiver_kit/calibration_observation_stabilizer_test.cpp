// label: stream-kit
#include "receiver_kit/calibration_observation_stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Frame = CalibrationObservationStabilizer::Frame;

// Their upper-case text starts with '0', '9' and 'A', which fixes the order of merged results.
const DeviceID left{*Uuid::parse("0AAAAAAA-0000-4000-8000-000000000001")};
const DeviceID middle{*Uuid::parse("9BBBBBBB-0000-4000-8000-000000000002")};
const DeviceID right{*Uuid::parse("ACCCCCCC-0000-4000-8000-000000000003")};

constexpr std::int64_t imageWidth = 1920;
constexpr std::int64_t imageHeight = 1440;

// A display outline moved by (dx, dy) from its place, each display in its own part of the image.
DisplayCalibrationObservation seen(const DeviceID& display, double dx = 0, double dy = 0, double confidence = 0.9) {
  double left = display == middle ? 0.4 : display == right ? 0.7 : 0.1;
  return {display,
          {{left + dx, 0.2 + dy}, {left + 0.2 + dx, 0.2 + dy}, {left + 0.2 + dx, 0.6 + dy}, {left + dx, 0.6 + dy}},
          confidence};
}

// Six frames are needed, and each corner coordinate may differ by at most 0.006.
CalibrationObservationStabilizer roundStabilizer() { return CalibrationObservationStabilizer(6, 0.006); }

TEST(CalibrationObservationStabilizerRun, SixAgreeingFramesGiveOneResultOnTheSixth) {
  CalibrationObservationStabilizer stabilizer = roundStabilizer();
  // The largest offset is 0.0059, under 0.006, so every frame joins the run. The sixth returns the
  // merge and empties the stabilizer.
  const std::vector<double> offsets = {0, 0.002, -0.003, 0.0059, -0.0059, 0.001};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::optional<Frame> result =
        stabilizer.ingest(imageWidth, imageHeight, {seen(left, offsets[i], -offsets[i]), seen(middle, 0, offsets[i])});
    if (i + 1 < offsets.size()) {
      EXPECT_EQ(result, std::nullopt) << i;
      EXPECT_EQ(stabilizer.frameCount(), i + 1);
    } else {
      ASSERT_TRUE(result);
      ASSERT_EQ(result->size(), 2u);
      EXPECT_EQ((*result)[0].displayID, left);
      EXPECT_EQ((*result)[1].displayID, middle);
    }
  }
  // Back to no run: the next frame starts a new one.
  EXPECT_EQ(stabilizer.frameCount(), 0u);
  EXPECT_EQ(stabilizer.imageSize(), std::nullopt);
  EXPECT_EQ(stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)}), std::nullopt);
  EXPECT_EQ(stabilizer.frameCount(), 1u);
}

// Frames match by display identifier, not position in the frame, and results come back sorted by
// identifier text.
TEST(CalibrationObservationStabilizerRun, TheOrderWithinAFrameDoesNotMatter) {
  CalibrationObservationStabilizer stabilizer = roundStabilizer();
  std::optional<Frame> result;
  for (int i = 0; i < 6; ++i) {
    Frame frame = i % 2 ? Frame{seen(right), seen(left), seen(middle)} : Frame{seen(middle), seen(right), seen(left)};
    result = stabilizer.ingest(imageWidth, imageHeight, frame);
  }
  ASSERT_TRUE(result);
  // Ordered by the identifiers' upper-case text: digits before letters.
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ((*result)[0].displayID, left);
  EXPECT_EQ((*result)[1].displayID, middle);
  EXPECT_EQ((*result)[2].displayID, right);
  EXPECT_EQ((*result)[2], seen(right));
}

TEST(CalibrationObservationStabilizerRun, AFrameThatDisagreesStartsANewRun) {
  struct Case {
    const char* name;
    std::int64_t width;
    Frame frame;
  };
  // After four matching frames, each of these, whether an offset just past 0.006, another image
  // size, or a different display set, restarts the run with itself as frame 1.
  const std::vector<Case> cases = {
      {"corner 0.0061 away", imageWidth, {seen(left, 0.0061), seen(middle)}},
      {"corner 0.0061 away vertically", imageWidth, {seen(left), seen(middle, 0, -0.0061)}},
      {"another image width", 1280, {seen(left), seen(middle)}},
      {"an extra display", imageWidth, {seen(left), seen(middle), seen(right)}},
      {"another display", imageWidth, {seen(left), seen(right)}},
  };
  for (const Case& c : cases) {
    CalibrationObservationStabilizer stabilizer = roundStabilizer();
    for (int i = 0; i < 4; ++i) stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)});
    EXPECT_EQ(stabilizer.ingest(c.width, imageHeight, c.frame), std::nullopt) << c.name;
    EXPECT_EQ(stabilizer.frameCount(), 1u) << c.name;
    EXPECT_EQ(stabilizer.imageSize(), (CalibrationImageSize{c.width, imageHeight})) << c.name;
    // The restarted run needs five more matching frames.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(stabilizer.ingest(c.width, imageHeight, c.frame), std::nullopt) << c.name;
    std::optional<Frame> result = stabilizer.ingest(c.width, imageHeight, c.frame);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(*result, c.frame) << c.name;  // identical frames merge to themselves
  }
}

TEST(CalibrationObservationStabilizerRun, DriftIsMeasuredFromTheFirstFrameNotTheLastOne) {
  CalibrationObservationStabilizer stabilizer = roundStabilizer();
  stabilizer.ingest(imageWidth, imageHeight, {seen(left, 0), seen(middle)});
  stabilizer.ingest(imageWidth, imageHeight, {seen(left, 0.004), seen(middle)});
  EXPECT_EQ(stabilizer.frameCount(), 2u);
  stabilizer.ingest(imageWidth, imageHeight, {seen(left, 0.008), seen(middle)});
  EXPECT_EQ(stabilizer.frameCount(), 1u);
}

TEST(CalibrationObservationStabilizerRun, ADifferenceOfExactlyTheLimitIsAllowed) {
  // Binary fractions keep the difference exact.
  CalibrationObservationStabilizer stabilizer(2, 0.25);
  stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)});
  EXPECT_TRUE(stabilizer.ingest(imageWidth, imageHeight, {seen(left, 0.25, -0.25), seen(middle)}));

  stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)});
  EXPECT_FALSE(stabilizer.ingest(imageWidth, imageHeight, {seen(left, std::nextafter(0.25, 1.0)), seen(middle)}));
}

TEST(CalibrationObservationStabilizerRun, UnusableFramesEmptyTheStabilizer) {
  // An empty frame, a single observation, or a repeated display identifier clears the run and
  // image size instead of starting a new run.
  const std::vector<Frame> unusable = {{}, {seen(left)}, {seen(left), seen(left, 0.001)}, {seen(middle), seen(left), seen(middle)}};
  for (const Frame& frame : unusable) {
    CalibrationObservationStabilizer stabilizer = roundStabilizer();
    stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)});
    stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)});
    EXPECT_EQ(stabilizer.ingest(imageWidth, imageHeight, frame), std::nullopt);
    EXPECT_EQ(stabilizer.frameCount(), 0u) << frame.size();
    EXPECT_EQ(stabilizer.imageSize(), std::nullopt);
  }
}

TEST(CalibrationObservationStabilizerRun, EvenARequiredCountOfOneTakesTwoFrames) {
  // Required counts below 2 behave as 2: the first frame never yields a result.
  for (std::int64_t required : {1, 0, -3}) {
    CalibrationObservationStabilizer stabilizer(required, 0.006);
    EXPECT_EQ(stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)}), std::nullopt) << required;
    EXPECT_TRUE(stabilizer.ingest(imageWidth, imageHeight, {seen(left), seen(middle)})) << required;
  }
}

// An even run takes the mean of the two middle values. Sorted, the xs are 0.10, 0.11, 0.12, 0.13,
// 0.14, 0.20, giving (0.12 + 0.13)/2 = 0.125. The confidences give (0.7 + 0.8)/2 = 0.75. The
// tolerance of 0.2 keeps the spread of xs within one run.
TEST(CalibrationObservationStabilizerMerge, TakesTheMedianPerCoordinateAndOfTheConfidence) {
  CalibrationObservationStabilizer stabilizer(6, 0.2);
  const std::vector<double> xs = {0.14, 0.10, 0.20, 0.12, 0.11, 0.13};
  const std::vector<double> confidences = {0.9, 0.5, 0.7, 0.6, 0.8, 1.0};
  std::optional<Frame> result;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    DisplayCalibrationObservation observation = seen(left, 0, 0, confidences[i]);
    observation.corners.topLeft.x = xs[i];
    observation.corners.bottomRight.y = 0.6 + xs[i];
    result = stabilizer.ingest(imageWidth, imageHeight, {observation, seen(middle, 0, 0, 0.25)});
  }
  ASSERT_TRUE(result);
  const DisplayCalibrationObservation& merged = (*result)[0];
  EXPECT_DOUBLE_EQ(merged.corners.topLeft.x, 0.125);
  EXPECT_DOUBLE_EQ(merged.corners.bottomRight.y, 0.6 + 0.125);
  EXPECT_EQ(merged.corners.topRight, seen(left).corners.topRight);
  EXPECT_DOUBLE_EQ(merged.confidence, 0.75);
  EXPECT_EQ((*result)[1], seen(middle, 0, 0, 0.25));
}

TEST(CalibrationObservationStabilizerMerge, AnOddRunTakesTheMiddleValue) {
  CalibrationObservationStabilizer stabilizer(3, 0.01);
  std::optional<Frame> result;
  // Sorted, the offsets are -0.002, 0.001 and 0.004, so the median is the frame with offset 0.001.
  for (double dx : {0.004, -0.002, 0.001}) result = stabilizer.ingest(imageWidth, imageHeight, {seen(left, dx), seen(middle)});
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)[0].corners.topLeft.x, seen(left, 0.001).corners.topLeft.x);
}

// Confidence is not compared when matching frames, so the NaN frame still joins the run. The NaN
// then spoils only that display's median; the other display keeps 0.9.
TEST(CalibrationObservationStabilizerMerge, AnUnorderableConfidenceMergesToNaN) {
  CalibrationObservationStabilizer stabilizer(6, 0.006);
  std::optional<Frame> result;
  for (int i = 0; i < 6; ++i) {
    double confidence = i == 2 ? std::numeric_limits<double>::quiet_NaN() : 0.9;
    result = stabilizer.ingest(imageWidth, imageHeight, {seen(left, 0, 0, confidence), seen(middle)});
  }
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::isnan((*result)[0].confidence));
  EXPECT_EQ((*result)[1].confidence, 0.9);
}

TEST(CalibrationObservationStabilizerMerge, AnEmptyRunMergesToNothing) {
  // With no frames collected, merging yields an empty frame.
  EXPECT_TRUE(roundStabilizer().mergedObservations().empty());
}

}  // namespace
}  // namespace quorvex
