// label: correction
#include "core/correction/feedback_notch_policy.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/acoustic/acoustic_band_response.h"
#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Peak = AcousticFeedbackPeakObservation;
using Policy = AcousticFeedbackControlPolicy;

// Just meets every threshold.
const Peak threshold{1000, 6, 3, 3, 0.7};

// Copies the just-passing peak and applies one edit, so each row differs from it in a single
// field.
Peak with(const std::function<void(Peak&)>& change) {
  Peak peak = threshold;
  change(peak);
  return peak;
}

TEST(AcousticFeedbackControlPolicyNotch, DepthGrowsInThreeDecibelStepsUpToTwelve) {
  const struct {
    const char* why;
    Peak peak;
    std::optional<double> attenuationDB;
    double notchQ;
  } rows[] = {
      {"at the thresholds", threshold, -3, 6},
      {"Q 5.99", with([](auto& p) { p.qualityFactor = 5.99; }), std::nullopt, 0},
      {"growth 2.99", with([](auto& p) { p.growthDBPerSecond = 2.99; }), std::nullopt, 0},
      {"persistence 2", with([](auto& p) { p.persistenceFrames = 2; }), std::nullopt, 0},
      {"correlation 0.69", with([](auto& p) { p.speakerCorrelation = 0.69; }), std::nullopt, 0},
      {"falling peak", with([](auto& p) { p.growthDBPerSecond = -10; }), std::nullopt, 0},
      {"growth 5.99", with([](auto& p) { p.growthDBPerSecond = 5.99; }), -3, 6},
      {"growth 6", with([](auto& p) { p.growthDBPerSecond = 6; }), -6, 6},
      {"growth 6, persistence 6", with([](auto& p) { p.growthDBPerSecond = 6; p.persistenceFrames = 6; }), -9, 6},
      {"growth 12", with([](auto& p) { p.growthDBPerSecond = 12; }), -12, 6},
      {"growth 120, persistence 10000", with([](auto& p) { p.growthDBPerSecond = 120; p.persistenceFrames = 10000; }), -12, 6},
      {"persistence 5", with([](auto& p) { p.persistenceFrames = 5; }), -3, 6},
      {"persistence 6", with([](auto& p) { p.persistenceFrames = 6; }), -6, 6},
      {"Q 80", with([](auto& p) { p.qualityFactor = 80; }), -3, 30},
      {"Q 100", with([](auto& p) { p.qualityFactor = 100; }), -3, 30},
      {"Q 12", with([](auto& p) { p.qualityFactor = 12; }), -3, 12},
  };
  for (const auto& row : rows) {
    // A peak just under any one threshold, or a falling one, gets no notch rather than an error.
    auto notch = Policy::notchProposal(row.peak);
    ASSERT_EQ(notch.has_value(), row.attenuationDB.has_value()) << row.why;
    if (!notch) continue;
    // The notch keeps the peak's centre frequency. Its depth steps by 3 dB from −3: deeper at
    // growth 6 dB/s, deeper again with persistence 6, and −12 at growth 12, never going past −12
    // even at growth 120 with persistence 10000. Its Q follows the peak's Q but is capped at 30.
    EXPECT_EQ(*notch, (AcousticFeedbackNotchProposal{row.peak.centerFrequencyHz, row.notchQ, *row.attenuationDB, true}))
        << row.why;
  }
}

TEST(AcousticFeedbackControlPolicyNotch, RefusesObservationsOutOfRange) {
  const struct {
    const char* why;
    Peak peak;
    bool valid;
  } rows[] = {
      {"80 Hz", with([](auto& p) { p.centerFrequencyHz = 80; }), true},
      {"16000 Hz", with([](auto& p) { p.centerFrequencyHz = 16000; }), true},
      {"growth -60", with([](auto& p) { p.growthDBPerSecond = -60; }), true},
      {"persistence 10000", with([](auto& p) { p.persistenceFrames = 10000; }), true},
      {"correlation 0", with([](auto& p) { p.speakerCorrelation = 0; }), true},
      {"79.9 Hz", with([](auto& p) { p.centerFrequencyHz = 79.9; }), false},
      {"16001 Hz", with([](auto& p) { p.centerFrequencyHz = 16001; }), false},
      {"Q 100.5", with([](auto& p) { p.qualityFactor = 100.5; }), false},
      {"Q 0.5", with([](auto& p) { p.qualityFactor = 0.5; }), false},
      {"growth -60.1", with([](auto& p) { p.growthDBPerSecond = -60.1; }), false},
      {"growth 120.1", with([](auto& p) { p.growthDBPerSecond = 120.1; }), false},
      {"persistence -1", with([](auto& p) { p.persistenceFrames = -1; }), false},
      {"persistence 10001", with([](auto& p) { p.persistenceFrames = 10001; }), false},
      {"correlation 1.01", with([](auto& p) { p.speakerCorrelation = 1.01; }), false},
      {"frequency NaN", with([](auto& p) { p.centerFrequencyHz = nan; }), false},
      {"Q NaN", with([](auto& p) { p.qualityFactor = nan; }), false},
      {"growth NaN", with([](auto& p) { p.growthDBPerSecond = nan; }), false},
      {"correlation NaN", with([](auto& p) { p.speakerCorrelation = nan; }), false},
  };
  for (const auto& row : rows) {
    // The range check runs before the threshold decision: a Q of 0.5 would only miss the
    // threshold, yet it throws. Ranges include their ends: 80–16000 Hz, growth from −60 to 120
    // dB/s, persistence up to 10000, and correlation from 0 to 1. NaN in any field fails.
    EXPECT_EQ(failureOf<AdaptiveAcousticCorrectionError>([&] { Policy::notchProposal(row.peak); }),
              row.valid ? std::nullopt : std::optional(AdaptiveAcousticCorrectionError::invalidFeedbackObservation))
        << row.why;
  }
}

TEST(AcousticFeedbackControlPolicyJson, PersistenceIsAnInteger) {
  auto peak = json::decode<Peak>(
      R"({"centerFrequencyHz":1000,"qualityFactor":6,"growthDBPerSecond":3,"persistenceFrames":3,"speakerCorrelation":0.7})");
  // Decoding the threshold's own values gives an equal peak.
  EXPECT_EQ(peak, threshold);
  // persistenceFrames must be a whole number in JSON; 3.5 is a decoding error and is not truncated
  // to 3.
  EXPECT_THROW(json::decode<Peak>(R"({"centerFrequencyHz":1000,"qualityFactor":6,"growthDBPerSecond":3,)"
                                  R"("persistenceFrames":3.5,"speakerCorrelation":0.7})"),
               Failure<json::JsonError>);
  auto notch = *Policy::notchProposal(threshold);
  // A notch proposal survives a JSON round trip unchanged.
  EXPECT_EQ(json::decode<AcousticFeedbackNotchProposal>(json::encode(notch)), notch);
}

}  // namespace
}  // namespace quorvex
