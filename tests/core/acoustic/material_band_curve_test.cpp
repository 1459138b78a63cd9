// label: acoustic-foundation
#include "core/acoustic/material_band_curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using Curve = MaterialBandCurve;

// Runs validate() and returns the MaterialSpeakerSkinError it threw, or nullopt when it returned
// normally; a Failure of any other error type is not caught here and reaches the test uncaught.
std::optional<MaterialSpeakerSkinError> validationFailure(const Curve& curve) {
  return failureOf<MaterialSpeakerSkinError>([&] { curve.validate(); });
}

// Each limit is inclusive: the first expectation puts −6 and +3 in three bands each and expects no
// failure at all.
TEST(MaterialBandCurveValidation, AcceptsMinusSixToPlusThreeInEveryBand) {
  EXPECT_EQ(validationFailure({-6.0, 3.0, -6.0, 3.0, -6.0, 3.0}), std::nullopt);
  // The two finite values sit just outside the limits, and the three non-finite ones must fail
  // too, in whichever band they are placed.
  for (double bad : {-6.01, 3.01, nan, inf, -inf}) {
    for (std::size_t band = 0; band < 6; ++band) {
      // gains is a local copy of the flat curve's values, so the edit below leaves Curve::flat as
      // it was.
      auto gains = Curve::flat.gainsDB();
      gains[band] = bad;
      // The curve is rebuilt from the edited values in the order gainsDB() lists them, so exactly
      // one band holds the bad value and any failure can only come from that band.
      Curve curve{gains[0], gains[1], gains[2], gains[3], gains[4], gains[5]};
      EXPECT_EQ(validationFailure(curve), MaterialSpeakerSkinError::invalidCurve) << bad << " in band " << band;
    }
  }
}

TEST(MaterialBandCurveClamping, NonFiniteBecomesZeroAndTheRestIsHeldToTheLimits) {
  // Traced band by band: NaN → 0, −7 → −6, 3.5 → 3, 1 kept, −6 kept, +∞ → 0. A non-finite gain
  // becomes 0, not the nearer limit.
  EXPECT_EQ((Curve{nan, -7, 3.5, 1, -6, inf}.clamped()), (Curve{0, -6, 3, 1, -6, 0}));
}

TEST(MaterialBandCurveScaling, StrengthIsHeldToZeroToOneAndTheResultClamped) {
  Curve curve{2, -4, 1, 0, -1, 3};
  // At strength 0.5 every gain is halved: 2 → 1, −4 → −2, 3 → 1.5.
  EXPECT_EQ(curve.scaled(0.5), (Curve{1, -2, 0.5, 0, -0.5, 1.5}));
  // A strength above 1 is held to 1, so the curve comes back unchanged.
  EXPECT_EQ(curve.scaled(2.0), curve);
  // A strength at or below 0, NaN or −∞ leaves a curve that isFlat accepts.
  for (double off : {-1.0, 0.0, nan, -inf}) EXPECT_TRUE(curve.scaled(off).isFlat()) << off;
  // +∞ is not held to 1 as 2.0 was: it gives the flat curve, the same as the other non-finite
  // strengths.
  EXPECT_EQ(curve.scaled(inf), Curve::flat);
  // Even at full strength the result is clamped, so a bass of 5 comes back as 3.
  EXPECT_EQ((Curve{0, 5, 0, 0, 0, 0}.scaled(1.0).bassDB), 3.0);
}

TEST(MaterialBandCurveInterpolation, ClampsBothEndsAndBoundsProgress) {
  Curve target{0, 2, 0, 0, 0, 0};
  // A quarter of the way from 0 to 2 is 0 + 0.25 × 2 = 0.5.
  EXPECT_EQ(Curve::flat.interpolated(target, 0.25).bassDB, 0.5);
  EXPECT_EQ(Curve::flat.interpolated(target, -0.5), Curve::flat);
  EXPECT_EQ(Curve::flat.interpolated(target, 1.5), target);
  // Progress is held to 0…1 and NaN counts as the far end, so the result is the target. Compare
  // scaled, where NaN gives flat.
  EXPECT_EQ(Curve::flat.interpolated(target, nan), target);
  // The starting curve is clamped before blending, so a bass of 9 gives 3 even at progress 0.
  EXPECT_EQ((Curve{0, 9, 0, 0, 0, 0}.interpolated(Curve::flat, 0).bassDB), 3.0);
}

TEST(MaterialBandCurveHeadroom, IsTheNegatedPeakBoostAndNeverPositive) {
  // When every band is a cut, the peak boost is 0 rather than the mildest cut of −1.
  EXPECT_EQ((Curve{-1, -2, -3, -4, -5, -6}.peakBoostDB()), 0);
  EXPECT_EQ((Curve{-1, -2, -3, -4, -5, -6}.requiredHeadroomGainDB()), 0);
  // The largest boost is 2.5, so the headroom gain is −2.5.
  EXPECT_EQ((Curve{-1, 2.5, 0, 1, 0, 0}.requiredHeadroomGainDB()), -2.5);
}

// A gain that is not finite counts as 0, as the clamp reads it, wherever it
// sits: it neither hides the boost beside it nor stands for one.
TEST(MaterialBandCurveHeadroom, AGainThatIsNotFiniteCountsAsZeroInAnyBand) {
  for (double bad : {nan, inf, -inf}) {
    for (std::size_t band = 0; band < 6; ++band) {
      // The +2 boost goes in the first or the last band, so across the loop the bad value sits
      // both before and after it.
      for (std::size_t boosted : {std::size_t{0}, std::size_t{5}}) {
        if (boosted == band) continue;
        auto gains = Curve::flat.gainsDB();
        gains[boosted] = 2;
        gains[band] = bad;
        const Curve curve{gains[0], gains[1], gains[2], gains[3], gains[4], gains[5]};
        EXPECT_EQ(curve.peakBoostDB(), 2) << bad << " in band " << band << ", +2 in band " << boosted;
        EXPECT_EQ(curve.requiredHeadroomGainDB(), -2) << bad << " in band " << band << ", +2 in band " << boosted;
      }
      // With only cuts around it, a non-finite value would give a boost if it counted as anything
      // above 0. The expected 0 shows it counts as 0.
      auto gains = Curve{-1, -1, -1, -1, -1, -1}.gainsDB();
      gains[band] = bad;
      EXPECT_EQ((Curve{gains[0], gains[1], gains[2], gains[3], gains[4], gains[5]}.peakBoostDB()), 0)
          << bad << " among cuts, in band " << band;
    }
  }
}

TEST(MaterialBandCurveFlatness, CountsMagnitudesStrictlyBelowOneMillionth) {
  // Both magnitudes are 5e-7, below the 1e-6 threshold, so the curve counts as flat.
  EXPECT_TRUE((Curve{0, 0, -0.0000005, 0, 0.0000005, 0}.isFlat()));
  // The threshold is strict: a magnitude of exactly 1e-6 is not flat.
  EXPECT_FALSE((Curve{0, 0, 0, 0.000001, 0, 0}.isFlat()));
  // NaN fails the magnitude comparison, so a NaN band is never flat.
  EXPECT_FALSE((Curve{nan, 0, 0, 0, 0, 0}.isFlat()));
}

TEST(MaterialCharacterStrengthPreset, StrengthsFollowTheTable) {
  using P = MaterialCharacterStrengthPreset;
  // The five presets step by 0.25 from 0 to 1.
  EXPECT_EQ(characterStrength(P::reference), 0.0);
  EXPECT_EQ(characterStrength(P::light), 0.25);
  EXPECT_EQ(characterStrength(P::standard), 0.5);
  EXPECT_EQ(characterStrength(P::strong), 0.75);
  EXPECT_EQ(characterStrength(P::maximum), 1.0);
  // Presets are read from their exact case names as raw text.
  EXPECT_EQ(json::enumFromRawText<P>("maximum"), P::maximum);
}

TEST(MaterialBandCurveJson, KeysAreTheBandFieldsAndDecodingDoesNotValidate) {
  // Decoding accepts a subBass of 9, outside the validated range, and only validate() refuses it.
  auto curve = json::decode<Curve>(
      R"({"subBassDB":9,"bassDB":0,"lowMidDB":0,"midDB":0,"highMidDB":0,"highDB":-1.5})");
  EXPECT_EQ(curve.subBassDB, 9);
  EXPECT_EQ(validationFailure(curve), MaterialSpeakerSkinError::invalidCurve);
  // Encoding and then decoding gives back an equal curve, out-of-range value included.
  EXPECT_EQ(json::decode<Curve>(json::encode(curve)), curve);
  // Every band key is required; with highDB missing, decoding throws a JsonError.
  EXPECT_THROW(json::decode<Curve>(R"({"subBassDB":0,"bassDB":0,"lowMidDB":0,"midDB":0,"highMidDB":0})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
