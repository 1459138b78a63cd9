// label: acoustic-foundation
#include "core/acoustic/acoustic_band_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using Measurement = AcousticBandResponseMeasurement;
using Curve = AdaptiveAcousticCorrectionCurve;

// Each row edits its own copy of a valid measurement and expects validate() to throw
// invalidMeasurement exactly when the row is marked invalid. The bounds probed are deviation
// within ±40 dB, bandwidth from 0.05 to 8 octaves, and confidence and early-reflection ratio from
// 0 to 1. Both ends of each range pass, and any NaN or infinity fails.
TEST(AcousticBandResponseMeasurementValidation, AcceptsTheClosedRangesOnly) {
  // Every field of the base lies inside its range, so a row can only fail through its own edit.
  const Measurement base{MaterialFrequencyBand::mid, -3.0, 1.0, 0.8, 0.2, true};
  const struct {
    const char* why;
    std::function<void(Measurement&)> edit;
    bool valid;
  } rows[] = {
      {"base", [](auto&) {}, true},
      {"deviation +40", [](auto& m) { m.measuredDeviationDB = 40; }, true},
      {"deviation -40", [](auto& m) { m.measuredDeviationDB = -40; }, true},
      {"bandwidth 0.05", [](auto& m) { m.bandwidthOctaves = 0.05; }, true},
      {"bandwidth 8", [](auto& m) { m.bandwidthOctaves = 8; }, true},
      {"confidence and ratio 0", [](auto& m) { m.confidence = m.earlyReflectionRatio = -0.0; }, true},
      {"confidence and ratio 1", [](auto& m) { m.confidence = m.earlyReflectionRatio = 1; }, true},
      {"deviation 40.000001", [](auto& m) { m.measuredDeviationDB = 40.000001; }, false},
      {"bandwidth 0.0499", [](auto& m) { m.bandwidthOctaves = 0.0499; }, false},
      {"bandwidth 8.01", [](auto& m) { m.bandwidthOctaves = 8.01; }, false},
      {"confidence 1.0001", [](auto& m) { m.confidence = 1.0001; }, false},
      {"confidence -0.0001", [](auto& m) { m.confidence = -0.0001; }, false},
      {"ratio 1.0001", [](auto& m) { m.earlyReflectionRatio = 1.0001; }, false},
      {"ratio -0.0001", [](auto& m) { m.earlyReflectionRatio = -0.0001; }, false},
      {"deviation NaN", [](auto& m) { m.measuredDeviationDB = nan; }, false},
      {"bandwidth infinite", [](auto& m) { m.bandwidthOctaves = inf; }, false},
      {"confidence NaN", [](auto& m) { m.confidence = nan; }, false},
      {"ratio -infinite", [](auto& m) { m.earlyReflectionRatio = -inf; }, false},
  };
  for (const auto& row : rows) {
    // A fresh copy for each row keeps one row's edit from carrying into the next.
    Measurement m = base;
    row.edit(m);
    // A valid row expects no failure at all, so a throw of any error counts against it.
    EXPECT_EQ(failureOf<AdaptiveAcousticCorrectionError>([&] { m.validate(); }),
              row.valid ? std::nullopt : std::optional(AdaptiveAcousticCorrectionError::invalidMeasurement))
        << row.why;
  }
}

// Headroom is the negated largest gain: in {-10, 1, 3, -2, 0, 0} the largest is 3, giving -3. With
// cuts only, no boost exceeds 0 and the result is -0.0. EXPECT_EQ cannot tell that from +0.0, so
// the signbit check pins the sign.
TEST(AdaptiveAcousticCorrectionCurve, HeadroomIsTheNegatedLargestBoost) {
  // A flat curve has no boost, so there is nothing to make room for.
  EXPECT_EQ(Curve::flat.headroomGainDB(), 0);
  EXPECT_EQ((Curve{-10, 1, 3, -2, 0, 0}.headroomGainDB()), -3);
  double cutsOnly = Curve{-1, -2, -3, -4, -5, -6}.headroomGainDB();
  EXPECT_EQ(cutsOnly, 0);
  EXPECT_TRUE(std::signbit(cutsOnly));
}

// A gain that is not finite counts as 0, as the five-band projection's clamp
// reads it, wherever it sits.
TEST(AdaptiveAcousticCorrectionCurve, HeadroomCountsAGainThatIsNotFiniteAsZeroInAnyBand) {
  // Each non-finite value is tried in every band next to a boost of 2 in subBass or high. The
  // headroom must stay -2, so the bad value neither becomes the maximum nor hides the real boost.
  for (double bad : {nan, inf, -inf}) {
    for (auto band : json::allCases<MaterialFrequencyBand>()) {
      for (auto boosted : {MaterialFrequencyBand::subBass, MaterialFrequencyBand::high}) {
        // Skipping the boosted band itself keeps the 2 from being overwritten by the bad value.
        if (boosted == band) continue;
        Curve curve = Curve::flat;
        curve.gain(boosted) = 2;
        curve.gain(band) = bad;
        EXPECT_EQ(curve.headroomGainDB(), -2) << bad << " in band " << static_cast<int>(band);
      }
      // Among cuts of -1, a bad band read as 0 becomes the largest gain, so the headroom is 0
      // rather than 1.
      Curve cuts{-1, -1, -1, -1, -1, -1};
      cuts.gain(band) = bad;
      EXPECT_EQ(cuts.headroomGainDB(), 0) << bad << " among cuts, in band " << static_cast<int>(band);
    }
  }
}

// Sub-bass -10 and bass 2 fold into -2.2 at 80 Hz. A mid cut of -9 is clamped to -6, a high of 3
// passes through to the 12 kHz band, and the three middle gains map one to one. A NaN in the third
// gain comes out as 0 in warmth250HzDB.
TEST(AdaptiveAcousticCorrectionCurve, FiveBandProjectionFoldsSubBassIntoEightyHertzAndClamps) {
  EXPECT_DOUBLE_EQ((Curve{-10, 2, 0, 0, 0, 0}.legacyFiveBandProjection().bass80HzDB), -2.2);
  EXPECT_EQ((Curve{0, 0, 0, -9, 0, 0}.legacyFiveBandProjection().mid1kHzDB), -6);
  EXPECT_EQ((Curve{0, 0, 0, 0, 0, 3}.legacyFiveBandProjection().air12kHzDB), 3);
  EXPECT_EQ((Curve{0, 0, 1.5, 0, -2, 0}.legacyFiveBandProjection()), (SpeakerEqualizerSettings{0, 1.5, 0, -2, 0}));
  EXPECT_EQ((Curve{0, 0, nan, 0, 0, 0}.legacyFiveBandProjection().warmth250HzDB), 0);
}

// bandGains lists the six fields in construction order, subBass first and high last. gain(band)
// returns a writable reference to that one field.
TEST(AdaptiveAcousticCorrectionCurve, GainForABandAddressesItsOwnField) {
  Curve curve{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(curve.bandGains(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(curve.gain(MaterialFrequencyBand::high), 6);
  curve.gain(MaterialFrequencyBand::high) = -1;
  EXPECT_EQ(curve, (Curve{1, 2, 3, 4, 5, -1}));
  curve.gain(MaterialFrequencyBand::subBass) = 0.5;
  EXPECT_EQ(curve.subBassDB, 0.5);
}

// Decoding does not run validate(), so a deviation of 55 dB decodes even though it is out of
// range. An unknown band name and a missing directPathResolved both throw JsonError.
TEST(AcousticBandResponseJson, DecodesWithoutValidatingAndRefusesUnknownBands) {
  auto measurement = json::decode<Measurement>(
      R"({"band":"lowMid","measuredDeviationDB":55,"bandwidthOctaves":1,"confidence":0.5,)"
      R"("earlyReflectionRatio":0.1,"directPathResolved":true})");
  EXPECT_EQ(measurement.measuredDeviationDB, 55);
  EXPECT_THROW(json::decode<Measurement>(
                   R"({"band":"ultra","measuredDeviationDB":1,"bandwidthOctaves":1,"confidence":0.5,)"
                   R"("earlyReflectionRatio":0.1,"directPathResolved":true})"),
               Failure<json::JsonError>);
  EXPECT_THROW(json::decode<Measurement>(
                   R"({"band":"mid","measuredDeviationDB":1,"bandwidthOctaves":1,"confidence":0.5,)"
                   R"("earlyReflectionRatio":0.1})"),
               Failure<json::JsonError>);
  // Suppression reasons encode as a JSON array of their raw case names, and encode followed by
  // decode gives back an equal decision.
  AcousticBandCorrectionDecision decision{MaterialFrequencyBand::bass, AcousticResponseClassification::shallowDip,
                                          -4.0, 1.2, {AcousticCorrectionSuppressionReason::deviceBoostLimit}};
  EXPECT_EQ(json::toJson(decision)["suppressionReasons"], json::Json::parse(R"(["deviceBoostLimit"])"));
  EXPECT_EQ(json::decode<AcousticBandCorrectionDecision>(json::encode(decision)), decision);
}

}  // namespace
}  // namespace quorvex
