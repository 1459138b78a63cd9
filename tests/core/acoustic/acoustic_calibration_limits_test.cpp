// label: acoustic-foundation
#include "core/acoustic/acoustic_calibration_limits.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::inf;
using acoustic_test::nan;
using Policy = AcousticAdaptiveSignalLevelPolicy;
using Decision = AcousticAdaptiveSignalLevelDecision;
using Condition = AcousticEnvironmentCondition;

// The request is clamped to -42…-18, and a NaN or infinite request falls back to -30. A floor
// outside -140…0, or one that is not finite, is dropped to nullopt. A valid floor lifts the level
// to 18 dB above it, never past -18: a floor of -40 turns -30 into -22. The last field flags a
// margin under 12 dB: a floor of -30 gives -18 with exactly 12 dB and no flag, while -29.5 leaves
// 11.5 dB and sets it.
TEST(AcousticAdaptiveSignalLevelPolicy, RaisesTheLevelAboveTheNoiseButNeverAboveMinusEighteen) {
  const struct {
    const char* why;
    double requested;
    std::optional<double> floor;
    Decision expected;
    // This is the expected value of isRaisedAboveRequest(), checked separately from the decision's
    // fields.
    bool raised;
  } rows[] = {
      {"below range, no floor", -50, std::nullopt, {-42, -42, std::nullopt, false}, false},
      {"above range, no floor", -10, std::nullopt, {-18, -18, std::nullopt, false}, false},
      {"NaN request", nan, std::nullopt, {-30, -30, std::nullopt, false}, false},
      {"infinite request", inf, std::nullopt, {-30, -30, std::nullopt, false}, false},
      {"quiet room keeps the request", -30, -60.0, {-30, -30, -60.0, false}, false},
      {"noise lifts the level", -30, -40.0, {-30, -22, -40.0, false}, true},
      {"a margin of exactly 12 dB suffices", -42, -30.0, {-42, -18, -30.0, false}, true},
      {"a margin under 12 dB asks for quiet", -42, -29.5, {-42, -18, -29.5, true}, true},
      {"a floor of exactly 0 counts", -30, 0.0, {-30, -18, 0.0, true}, true},
      {"a floor of exactly -140 counts", -30, -140.0, {-30, -30, -140.0, false}, false},
      {"a floor above 0 is rejected", -30, 0.1, {-30, -30, std::nullopt, false}, false},
      {"a floor below -140 is rejected", -30, -140.1, {-30, -30, std::nullopt, false}, false},
      {"a NaN floor is rejected", -30, nan, {-30, -30, std::nullopt, false}, false},
      {"an infinite floor is rejected", -30, -inf, {-30, -30, std::nullopt, false}, false},
  };
  for (const auto& row : rows) {
    // SCOPED_TRACE labels any failure in this iteration with the row's reason.
    SCOPED_TRACE(row.why);
    Decision decision = Policy::decision(row.requested, row.floor);
    EXPECT_EQ(decision, row.expected);
    EXPECT_EQ(decision.isRaisedAboveRequest(), row.raised);
  }
}

// A lift of 0.001 dB does not yet count as raised, while 0.002 dB does.
TEST(AcousticAdaptiveSignalLevelPolicy, RaisedMeansMoreThanAThousandthOfADecibel) {
  EXPECT_FALSE((Decision{-30, -29.999, std::nullopt, false}.isRaisedAboveRequest()));
  EXPECT_TRUE((Decision{-30, -29.998, std::nullopt, false}.isRaisedAboveRequest()));
}

// The SNR must lie in 8…120 dB and the quality in 0.15…1.0, both ends included. Anything outside
// those ranges, or NaN, or infinite, is unreliable. Inside them, an SNR of 13.9 counts as noisy
// while 14 does not. A quality of 0.41 counts as reflective while 0.42 does not, and both together
// give noiseAndReflections.
TEST(AcousticEnvironmentAssessor, GradesRatioAndQualityAtTheirBoundaries) {
  const struct {
    double snr, quality;
    Condition expected;
  } rows[] = {
      {8, 0.9, Condition::elevatedNoise},        {120, 0.9, Condition::suitable},
      {7.99, 0.9, Condition::unreliable},        {120.01, 0.9, Condition::unreliable},
      {14, 0.42, Condition::suitable},           {13.9, 0.41, Condition::noiseAndReflections},
      {20, 0.41, Condition::strongReflections},  {20, 0.15, Condition::strongReflections},
      {20, 1.0, Condition::suitable},            {20, 0.149, Condition::unreliable},
      {20, 1.01, Condition::unreliable},         {nan, 0.9, Condition::unreliable},
      {20, nan, Condition::unreliable},          {inf, 0.9, Condition::unreliable},
  };
  for (const auto& row : rows) {
    auto assessment = AcousticEnvironmentAssessor::assess(row.snr, row.quality);
    EXPECT_EQ(assessment.condition, row.expected) << row.snr << " dB, quality " << row.quality;
    // Only the unreliable grade makes an assessment unusable.
    EXPECT_EQ(assessment.isUsable(), row.expected != Condition::unreliable);
    EXPECT_EQ(assessment.hasReflections(),
              row.expected == Condition::strongReflections || row.expected == Condition::noiseAndReflections);
  }
  // The assessment keeps the two inputs it was graded from.
  auto kept = AcousticEnvironmentAssessor::assess(30, 0.5);
  EXPECT_EQ(kept.signalToNoiseRatioDB, 30);
  EXPECT_EQ(kept.multipathQuality, 0.5);
}

// Raw texts must match the case name exactly, letter case included. Decoding JSON with a
// differently cased name throws rather than returning nothing.
TEST(AcousticEnvironmentCondition, RawTextsAreExactCaseNames) {
  EXPECT_EQ(json::enumFromRawText<Condition>("elevatedNoise"), Condition::elevatedNoise);
  EXPECT_EQ(json::enumFromRawText<Condition>("ElevatedNoise"), std::nullopt);
  EXPECT_EQ(json::enumFromRawText<AcousticCalibrationRole>("responder"), AcousticCalibrationRole::responder);
  EXPECT_EQ(json::enumFromRawText<AcousticCalibrationRole>("Responder"), std::nullopt);
  EXPECT_EQ(json::enumFromRawText<AcousticCalibrationRole>(""), std::nullopt);
  EXPECT_THROW(json::decode<Condition>("\"Suitable\""), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
