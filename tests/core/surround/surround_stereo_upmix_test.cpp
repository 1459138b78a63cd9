// label: surround
#include "core/surround/surround_stereo_upmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using surround_test::errorOf;
using E = SurroundStereoUpmixError;
using K = SurroundLayoutKind;
using R = SurroundChannelRole;
using S = SurroundUpmixStrategy;
using Rows = std::vector<SurroundStereoUpmixRow>;

// Builds a matrix from kind, strategy and rows, and returns the SurroundStereoUpmixError the
// constructor throws, or nullopt when construction succeeds.
std::optional<E> constructionError(K kind, S strategy, Rows rows) {
  return errorOf<E>([&] { SurroundStereoUpmixMatrix(kind, strategy, rows); });
}

Rows conservativeRows(K kind) { return SurroundStereoUpmixMatrix::conservative(kind).rows; }

// The conservative matrix gives each role of the kind one row, in the kind's recommended role
// order. Fronts take their own side in full, centre takes half of each side, and each surround
// takes half of its own side only.
TEST(SurroundStereoUpmixMatrixConservative, RowsFollowTheKindsRoles) {
  const Rows five = conservativeRows(K::surroundFiveZero);
  EXPECT_EQ(five, (Rows{{R::frontLeft, 1.0, 0.0},
                        {R::center, 0.5, 0.5},
                        {R::frontRight, 0.0, 1.0},
                        {R::surroundLeft, 0.5, 0.0},
                        {R::surroundRight, 0.0, 0.5}}));
  EXPECT_EQ(conservativeRows(K::stereoTwoZero), (Rows{{R::frontLeft, 1.0, 0.0}, {R::frontRight, 0.0, 1.0}}));
  EXPECT_EQ(conservativeRows(K::frontThreeZero),
            (Rows{{R::frontLeft, 1.0, 0.0}, {R::center, 0.5, 0.5}, {R::frontRight, 0.0, 1.0}}));
  EXPECT_EQ(conservativeRows(K::quadFourZero), (Rows{{R::frontLeft, 1.0, 0.0},
                                                      {R::frontRight, 0.0, 1.0},
                                                      {R::surroundLeft, 0.5, 0.0},
                                                      {R::surroundRight, 0.0, 0.5}}));
  // The conservative factory records its strategy on the matrix it builds.
  EXPECT_EQ(SurroundStereoUpmixMatrix::conservative(K::quadFourZero).strategy, S::conservative);
  // The custom kind has no fixed roles, so the conservative factory refuses it with invalidLayout.
  EXPECT_EQ(errorOf<E>([] { SurroundStereoUpmixMatrix::conservative(K::custom); }), E::invalidLayout);
}

// Construction checks the strategy first: anything but conservative is unsupportedStrategy, even
// on the custom layout with no rows. Next the rows must cover exactly the kind's roles, once each
// and in any order; here the custom layout gets invalidMatrix rather than invalidLayout. Last,
// each row's coefficients must be finite, within 0 to 1 and not both zero. Their sum may exceed 1
// only by a small allowance that accepts 1.0000001 and refuses 1.0000002.
TEST(SurroundStereoUpmixMatrixChecks, StrategyFirstThenLayoutThenRows) {
  const Rows quad = conservativeRows(K::quadFourZero);
  Rows quadWithCenter = quad;
  quadWithCenter[3].channelRole = R::center;
  Rows quadRepeatingARole = quad;
  quadRepeatingARole[3].channelRole = R::surroundLeft;
  // Replaces the surround left row, the third quad row, keeping its role so only the coefficients
  // are under test.
  auto quadWithRow = [&](double left, double right) {
    Rows rows = quad;
    rows[2] = {R::surroundLeft, left, right};
    return rows;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* why;
    K kind;
    S strategy;
    Rows rows;
    std::optional<E> expected;
  };
  const Row rows[] = {
      {"conservative quad", K::quadFourZero, S::conservative, quad, std::nullopt},
      {"rows in another order", K::quadFourZero, S::conservative, {quad[3], quad[1], quad[0], quad[2]}, std::nullopt},
      {"cinema", K::quadFourZero, S::cinema, quad, E::unsupportedStrategy},
      {"music", K::quadFourZero, S::music, quad, E::unsupportedStrategy},
      {"custom strategy", K::quadFourZero, S::custom, quad, E::unsupportedStrategy},
      {"custom strategy on the custom layout", K::custom, S::music, {}, E::unsupportedStrategy},
      {"custom layout", K::custom, S::conservative, {}, E::invalidMatrix},
      {"a row short", K::quadFourZero, S::conservative, Rows(quad.begin(), quad.end() - 1), E::invalidMatrix},
      {"a role twice", K::quadFourZero, S::conservative, quadRepeatingARole, E::invalidMatrix},
      {"centre instead of surround right", K::quadFourZero, S::conservative, quadWithCenter, E::invalidMatrix},
      {"sum above 1", K::quadFourZero, S::conservative, quadWithRow(0.6, 0.5), E::invalidMatrix},
      {"sum within the rounding allowance", K::quadFourZero, S::conservative, quadWithRow(0.5, 0.5000001),
       std::nullopt},
      {"sum beyond the rounding allowance", K::quadFourZero, S::conservative, quadWithRow(0.5, 0.5000002),
       E::invalidMatrix},
      {"both zero", K::quadFourZero, S::conservative, quadWithRow(0.0, 0.0), E::invalidMatrix},
      {"negative", K::quadFourZero, S::conservative, quadWithRow(-0.1, 0.5), E::invalidMatrix},
      {"above 1", K::quadFourZero, S::conservative, quadWithRow(1.1, 0.0), E::invalidMatrix},
      {"NaN", K::quadFourZero, S::conservative, quadWithRow(NAN, 0.5), E::invalidMatrix},
      {"infinite", K::quadFourZero, S::conservative, quadWithRow(0.5, inf), E::invalidMatrix},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(constructionError(row.kind, row.strategy, row.rows), row.expected) << row.why;
  }
}

// A sample is left coefficient times left input plus right coefficient times right input, clamped
// to −1…1. For the centre: 0.5 × 0.8 + 0.5 × 0.6 = 0.7.
TEST(SurroundStereoUpmixMatrixSamples, WeightedSumClampedToFullScale) {
  const SurroundStereoUpmixMatrix three = SurroundStereoUpmixMatrix::conservative(K::frontThreeZero);
  EXPECT_EQ(three.sample(R::center, 0.8, 0.6), 0.7);
  // The front left row ignores the right input, so 1.0 and 0.4 give 1.0.
  EXPECT_EQ(three.sample(R::frontLeft, 1.0, 0.4), 1.0);
  EXPECT_EQ(three.sample(R::frontRight, 1.0, -0.25), -0.25);

  const SurroundStereoUpmixRow frontLeft{R::frontLeft, 1.0, 0.0};
  // Inputs beyond full scale are clamped: 1.5 gives 1.0 and −1.5 gives −1.0.
  EXPECT_EQ(frontLeft.sample(1.5, 0.0), 1.0);
  EXPECT_EQ(frontLeft.sample(-1.5, 0.0), -1.0);
  // Each conservative five-channel row stays within full scale when both inputs are at full scale.
  for (const SurroundStereoUpmixRow& row : conservativeRows(K::surroundFiveZero)) {
    EXPECT_LE(row.sample(1.0, 1.0), 1.0) << caseName(row.channelRole);
    EXPECT_GE(row.sample(-1.0, -1.0), -1.0) << caseName(row.channelRole);
  }
  // coefficients returns a role's pair without mixing any samples.
  EXPECT_EQ(three.coefficients(R::center), (SurroundStereoCoefficients{0.5, 0.5}));
}

// The role is looked up before the samples are checked, so a role the matrix lacks reports
// missingChannelRole even with NaN inputs. A present role with a NaN or infinite sample reports
// invalidSample, and a standalone row checks its samples the same way.
TEST(SurroundStereoUpmixMatrixSamples, RefusesMissingRolesBeforeBadSamples) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const SurroundStereoUpmixMatrix stereo = SurroundStereoUpmixMatrix::conservative(K::stereoTwoZero);
  EXPECT_EQ(errorOf<E>([&] { stereo.sample(R::frontLeft, NAN, 0.0); }), E::invalidSample);
  EXPECT_EQ(errorOf<E>([&] { stereo.sample(R::frontRight, 0.0, -inf); }), E::invalidSample);
  EXPECT_EQ(errorOf<E>([&] { stereo.sample(R::center, 0.1, 0.1); }), E::missingChannelRole);
  EXPECT_EQ(errorOf<E>([&] { stereo.sample(R::center, NAN, NAN); }), E::missingChannelRole);
  EXPECT_EQ(errorOf<E>([&] { stereo.coefficients(R::surroundLeft); }), E::missingChannelRole);
  EXPECT_EQ(errorOf<E>([] { SurroundStereoUpmixRow{R::center, 0.5, 0.5}.sample(0.0, NAN); }), E::invalidSample);
}

// A matrix writes its layout kind and strategy as case names, and each row as a role with its two
// coefficients.
TEST(SurroundStereoUpmixMatrixJson, RoundTripsWithoutValidating) {
  const SurroundStereoUpmixMatrix stereo = SurroundStereoUpmixMatrix::conservative(K::stereoTwoZero);
  const json::Json json = json::toJson(stereo);
  EXPECT_EQ(json, json::parse(R"({"layoutKind":"stereoTwoZero","strategy":"conservative","rows":[)"
                              R"({"channelRole":"frontLeft","leftCoefficient":1.0,"rightCoefficient":0.0},)"
                              R"({"channelRole":"frontRight","leftCoefficient":0.0,"rightCoefficient":1.0}]})"));
  payload_test::expectRoundTrip(stereo);

  // Decoding does not run the construction checks, so a cinema matrix on the custom layout with no
  // rows decodes. Calling validate afterwards gives the unsupportedStrategy the constructor would.
  const auto cinema = json::decode<SurroundStereoUpmixMatrix>(
      R"({"layoutKind":"custom","strategy":"cinema","rows":[]})");
  EXPECT_EQ(cinema.strategy, S::cinema);
  EXPECT_EQ(errorOf<E>([&] { cinema.validate(); }), E::unsupportedStrategy);
  // The rows key is still required, even though an empty row list decodes.
  EXPECT_THROW(json::decode<SurroundStereoUpmixMatrix>(R"({"layoutKind":"custom","strategy":"cinema"})"),
               Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
