// label: ranging-geometry
#include "core/ranging/acoustic_speaker_geometry_solver.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <string>

#include "core/codec/json_codec.h"
#include "tests/core/ranging/ranging_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace ranging_test;
using E = AdaptiveAcousticGeometryError;
using Solver = AcousticSpeakerGeometrySolver;
using Dimensionality = AcousticGeometryDimensionality;

// Any non-zero revision works here: the solver copies it into the proposal's placementRevision,
// and the refusal table shows that revision 0 is rejected as an invalid matrix.
constexpr std::uint64_t kRevision = 41;

// The pairs keep the order they are given in. The tie-break and duplicate-pair tests depend on
// that order, because the solver, not this helper, decides which pair counts.
AcousticDistanceMatrix matrixOf(std::vector<DeviceID> participants, std::vector<AcousticPairDistance> pairs,
                                double confidence = 1) {
  return {kSession, std::move(participants), std::move(pairs), confidence};
}

// The sample count is fixed at 4 because a pair with zero samples is refused, so every pair built
// here is valid unless a test edits it.
AcousticPairDistance pairOf(const DeviceID& first, const DeviceID& second, double meters, double confidence = 1) {
  return {first, second, meters, confidence, 4};
}

// Every pair of the given positions at its exact distance.
AcousticDistanceMatrix matrixAt(const std::vector<std::pair<DeviceID, AcousticPoint2D>>& at) {
  // For n positions this writes n(n−1)/2 pairs in i<j order. With four devices the last pair is
  // therefore the third with the fourth, which is how the broken four-device case reaches C–D
  // through pairs.back().
  AcousticDistanceMatrix matrix{kSession, {}, {}, 1};
  for (std::size_t i = 0; i < at.size(); ++i) {
    matrix.participantIDs.push_back(at[i].first);
    for (std::size_t j = i + 1; j < at.size(); ++j) {
      matrix.pairs.push_back(pairOf(at[i].first, at[j].first, at[i].second.distance(at[j].second)));
    }
  }
  return matrix;
}

// Returns a reference. A device that is absent records a non-fatal failure and falls back to a
// static zero point, so the test keeps running and no reference dangles.
const AcousticPoint2D& positionOf(const std::vector<AcousticRelativePosition2D>& positions, const DeviceID& device) {
  for (const auto& entry : positions) {
    if (entry.deviceID == device) return entry.position;
  }
  ADD_FAILURE() << "no position";
  static const AcousticPoint2D none{};
  return none;
}

// With only two devices the first anchor is the origin and the second lies on +x at the measured
// distance. The mirrored image negates y, so the zero y values come out as −0.0. signbit catches
// that, while EXPECT_EQ against 0 would not, because −0.0 == 0.
TEST(AcousticSpeakerGeometrySolver, TwoDevicesOnlyFixTheirBaseline) {
  const AcousticSpeakerGeometryProposal proposal =
      Solver::solve(matrixOf({A, B}, {pairOf(A, B, 3.0, 0.9)}, 0.8), kRevision);
  EXPECT_EQ(proposal.dimensionality, Dimensionality::baselineOnly);
  EXPECT_EQ(proposal.baselineAnchorIDs, (std::vector<DeviceID>{A, B}));
  EXPECT_EQ(proposal.primaryPositions,
            (std::vector<AcousticRelativePosition2D>{{A, {0, 0}}, {B, {3, 0}}}));
  ASSERT_EQ(proposal.mirroredPositions.size(), 2u);
  EXPECT_TRUE(std::signbit(proposal.mirroredPositions[0].position.yMeters));
  EXPECT_TRUE(std::signbit(proposal.mirroredPositions[1].position.yMeters));
  EXPECT_EQ(proposal.normalizedResidual, 0);
  EXPECT_EQ(proposal.confidence, 0.45);
  EXPECT_EQ(proposal.sessionID, kSession);
  EXPECT_EQ(proposal.placementRevision, kRevision);
  payload_test::expectRoundTrip(proposal);
}

// A–B (5 m) is the longest pair, so it is the baseline. C's x is (AC² + AB² − BC²)/(2·AB) = (9 +
// 25 − 16)/10 = 1.8, and its y is √(9 − 1.8²) = √5.76 = 2.4.
TEST(AcousticSpeakerGeometrySolver, ThreeFourFiveTrianglePlacesTheThirdDeviceAbove) {
  const AcousticSpeakerGeometryProposal proposal = Solver::solve(
      matrixOf({C, A, B}, {pairOf(C, A, 3, 0.95), pairOf(C, B, 4, 0.95), pairOf(A, B, 5, 0.95)}, 0.97), kRevision);
  EXPECT_EQ(proposal.baselineAnchorIDs, (std::vector<DeviceID>{A, B}));
  ASSERT_EQ(proposal.primaryPositions.size(), 3u);
  // Participant order, not baseline order.
  EXPECT_EQ(proposal.primaryPositions[0].deviceID, C);
  EXPECT_NEAR(proposal.primaryPositions[0].position.xMeters, 1.8, 1e-12);
  EXPECT_NEAR(proposal.primaryPositions[0].position.yMeters, 2.4, 1e-12);
  EXPECT_NEAR(proposal.mirroredPositions[0].position.yMeters, -2.4, 1e-12);
  EXPECT_EQ(positionOf(proposal.primaryPositions, B).xMeters, 5);
  EXPECT_NEAR(proposal.normalizedResidual, 0, 1e-12);
  // Spread 12 / 25 = 0.48, so the geometry score 1.92 is clamped to 1.
  EXPECT_EQ(proposal.dimensionality, Dimensionality::planar);
  EXPECT_NEAR(proposal.confidence, 0.95, 1e-9);
}

// A–B = 4 equals A–C 1 plus C–B 3. That gives x = (1 + 16 − 9)/8 = 1 and q = 1 − 1² = 0, so C lies
// exactly on the baseline and the layout counts as linear.
TEST(AcousticSpeakerGeometrySolver, DevicesOnALineAreLinearAndLessCertain) {
  const AcousticSpeakerGeometryProposal proposal =
      Solver::solve(matrixOf({A, B, C}, {pairOf(A, B, 4), pairOf(A, C, 1), pairOf(B, C, 3)}), kRevision);
  EXPECT_EQ(proposal.dimensionality, Dimensionality::linear);
  EXPECT_NEAR(positionOf(proposal.primaryPositions, C).xMeters, 1, 1e-12);
  EXPECT_EQ(positionOf(proposal.primaryPositions, C).yMeters, 0);
  EXPECT_EQ(proposal.confidence, 0.55);
}

TEST(AcousticSpeakerGeometrySolver, TheTriangleInequalityMayFailOnlyWithinTolerance) {
  const struct {
    const char* why;
    double ab, ac, bc;
    std::optional<E> expected;
  } rows[] = {
      {"q = -0.515625 beyond 1 % of 9 m²", 3, 0.5, 2, E::inconsistentSpeakerGeometry},
      {"q = -0.067 within it: on the baseline", 3, 1, 1.95, std::nullopt},
      {"a 0.3 m baseline allows 0.0025 m², not 0.0009", 0.3, 0.1, 0.19, std::nullopt},
      {"beyond 0.0025 m² on a short baseline", 0.3, 0.1, 0.17, E::inconsistentSpeakerGeometry},
  };
  for (const auto& row : rows) {
    const AcousticDistanceMatrix matrix =
        matrixOf({A, B, C}, {pairOf(A, B, row.ab), pairOf(A, C, row.ac), pairOf(B, C, row.bc)});
    EXPECT_EQ(failureOf<E>([&] { Solver::solve(matrix, kRevision); }), row.expected) << row.why;
    // When a slightly negative q is accepted, C is pinned to exactly y = 0 rather than to a tiny
    // imaginary offset, so exact equality is checked.
    if (!row.expected) {
      EXPECT_EQ(positionOf(Solver::solve(matrix, kRevision).primaryPositions, C).yMeters, 0) << row.why;
    }
  }
}

TEST(AcousticSpeakerGeometrySolver, TheLongestPairIsTheBaselineAndTiesGoByPairKey) {
  // Equal longest pairs: "A…|C…" sorts before "B…|C…", and the pair is
  // written C first, so C is the origin.
  const auto tie = [](double bc) {
    return Solver::solve(matrixOf({A, B, C}, {pairOf(B, C, bc), pairOf(C, A, 5), pairOf(A, B, 3)}), kRevision);
  };
  EXPECT_EQ(tie(5).baselineAnchorIDs, (std::vector<DeviceID>{C, A}));
  // A 1e-13 m excess still ties while 1 mm does not, so the solver compares lengths with a
  // tolerance between the two.
  EXPECT_EQ(tie(5 + 1e-13).baselineAnchorIDs, (std::vector<DeviceID>{C, A}));
  EXPECT_EQ(tie(5.001).baselineAnchorIDs, (std::vector<DeviceID>{B, C}));
  const AcousticSpeakerGeometryProposal proposal = tie(5);
  EXPECT_EQ(positionOf(proposal.primaryPositions, C).xMeters, 0);
  EXPECT_EQ(positionOf(proposal.primaryPositions, A).xMeters, 5);
  // B, the device off the baseline, is placed on the positive-y side in the primary image.
  EXPECT_GT(positionOf(proposal.primaryPositions, B).yMeters, 0);
}

TEST(AcousticSpeakerGeometrySolver, FourDevicesChooseTheirSidesByFit) {
  // C and D on the same side, well off the baseline: the other side fits far worse.
  const AcousticSpeakerGeometryProposal spread = Solver::solve(
      matrixAt({{A, {0, 0}}, {B, {6, 0}}, {C, {1, 2}}, {D, {4, -1.5}}}), kRevision);
  // A is at the origin and B on +x, so the solved frame is the input frame. C comes out at +2 and
  // D keeps its −1.5 on the other side, which matches the true layout.
  EXPECT_NEAR(positionOf(spread.primaryPositions, C).yMeters, 2, 1e-9);
  EXPECT_NEAR(positionOf(spread.primaryPositions, D).xMeters, 4, 1e-9);
  EXPECT_NEAR(positionOf(spread.primaryPositions, D).yMeters, -1.5, 1e-9);
  EXPECT_EQ(spread.dimensionality, Dimensionality::planar);

  // C and D hug the baseline far apart: flipping D changes C–D by 1.98 %
  // only, a residual of 0.008, within the 0.015 margin.
  EXPECT_EQ(failureOf<E>([] {
              Solver::solve(matrixAt({{A, {0, 0}}, {B, {6, 0}}, {C, {0.5, 0.5}}, {D, {5.5, 0.5}}}), kRevision);
            }),
            E::ambiguousSpeakerGeometry);

  // C on the baseline: D decides the side, and flipping C gives the same
  // layout, which counts once instead of tying with itself.
  const AcousticSpeakerGeometryProposal onLine = Solver::solve(
      matrixAt({{A, {0, 0}}, {B, {6, 0}}, {C, {2, 0}}, {D, {3, -2}}}), kRevision);
  EXPECT_EQ(positionOf(onLine.primaryPositions, C).yMeters, 0);
  // D was placed at y = −2 but is solved at +2. In this case, as in the first, the first device
  // clear of the baseline lands at positive y in the primary image.
  EXPECT_NEAR(positionOf(onLine.primaryPositions, D).yMeters, 2, 1e-9);

  // C–D measured 1 m where every layout puts them 3 m or more apart.
  AcousticDistanceMatrix broken = matrixAt({{A, {0, 0}}, {B, {6, 0}}, {C, {1, 2}}, {D, {4, -1.5}}});
  // The true C–D distance is √21.25 ≈ 4.61 m, and the mirrored D gives √9.25 ≈ 3.04 m. A measured
  // 1 m matches neither choice of side.
  broken.pairs.back().distanceMeters = 1.0;
  EXPECT_EQ(failureOf<E>([&] { Solver::solve(broken, kRevision); }), E::inconsistentSpeakerGeometry);
}

// Each row edits a copy of the 3-4-5 matrix. Only a dropped pair reports incompleteDistanceMatrix,
// and every other defect reports invalidDistanceMatrix. Distances must lie between 3 cm and 20 m.
TEST(AcousticSpeakerGeometrySolver, MalformedMatricesAreRefusedBeforeAnyPlacement) {
  const DeviceID nil{};
  const AcousticDistanceMatrix good = matrixOf({A, B, C}, {pairOf(A, B, 5), pairOf(A, C, 3), pairOf(B, C, 4)});
  const struct {
    const char* why;
    std::function<void(AcousticDistanceMatrix&, std::uint64_t&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"the example", [](auto&, auto&) {}, std::nullopt},
      {"nil session", [](auto& m, auto&) { m.sessionID = {}; }, E::invalidDistanceMatrix},
      {"revision 0", [](auto&, auto& r) { r = 0; }, E::invalidDistanceMatrix},
      {"confidence 1.1", [](auto& m, auto&) { m.confidence = 1.1; }, E::invalidDistanceMatrix},
      {"confidence NaN", [](auto& m, auto&) { m.confidence = std::numeric_limits<double>::quiet_NaN(); },
       E::invalidDistanceMatrix},
      {"five participants before any pair",
       [](auto& m, auto&) {
         // Five participants with no pairs are refused as invalid rather than incomplete, so the
         // participant count is checked before pair coverage.
         m.participantIDs = {A, B, C, D, payload_test::device("EEEEEEEE-0000-4000-8000-000000000005")};
         m.pairs.clear();
       },
       E::invalidDistanceMatrix},
      {"one participant", [](auto& m, auto&) { m.participantIDs = {A}; }, E::invalidDistanceMatrix},
      {"a participant twice", [](auto& m, auto&) { m.participantIDs = {A, B, A}; }, E::invalidDistanceMatrix},
      {"a nil participant", [=](auto& m, auto&) { m.participantIDs = {A, B, nil}; }, E::invalidDistanceMatrix},
      {"a pair missing", [](auto& m, auto&) { m.pairs.pop_back(); }, E::incompleteDistanceMatrix},
      {"AB, BA, AC: the second repeats the first",
       [](auto& m, auto&) { m.pairs = {pairOf(A, B, 5), pairOf(B, A, 5), pairOf(A, C, 3)}; },
       E::invalidDistanceMatrix},
      {"a pair with a stranger", [](auto& m, auto&) { m.pairs[2].secondID = D; }, E::invalidDistanceMatrix},
      {"a pair of one device", [](auto& m, auto&) { m.pairs[2].secondID = B; }, E::invalidDistanceMatrix},
      {"2.99 cm", [](auto& m, auto&) { m.pairs[1].distanceMeters = 0.0299; }, E::invalidDistanceMatrix},
      {"20.0001 m", [](auto& m, auto&) { m.pairs[0].distanceMeters = 20.0001; }, E::invalidDistanceMatrix},
      {"pair confidence -0.1", [](auto& m, auto&) { m.pairs[0].confidence = -0.1; }, E::invalidDistanceMatrix},
      {"no samples", [](auto& m, auto&) { m.pairs[0].sampleCount = 0; }, E::invalidDistanceMatrix},
  };
  for (const auto& row : rows) {
    AcousticDistanceMatrix matrix = good;
    std::uint64_t revision = kRevision;
    // The edit receives the revision by reference so that one row can set it to zero without
    // touching the matrix.
    row.edit(matrix, revision);
    EXPECT_EQ(failureOf<E>([&] { Solver::solve(matrix, revision); }), row.expected) << row.why;
  }
}

// A locale that writes 1.234,5: what a formatter following the global
// locale would put into the key.
struct CommaDecimalPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// The expected key sorts devices by ID and writes each as ID:x:y, with an explicit sign and eight
// decimals, joined by '|'. The sign follows the value's sign bit rather than the rounded digits:
// A's −0.0 gives "−0.00000000", while C's 4e-9 gives "+0.00000000".
TEST(AcousticSpeakerGeometrySolverCanonicalKey, SignsEightDecimalsAndTheSameBytesUnderAnyLocale) {
  const std::vector<std::pair<DeviceID, AcousticPoint2D>> layout{
      {C, {1234.5, 0.000000004}}, {A, {0, -0.0}}, {B, {1.5, -0.25}}};
  const std::string expected =
      "AAAAAAAA-0000-4000-8000-000000000001:+0.00000000:-0.00000000|"
      "BBBBBBBB-0000-4000-8000-000000000002:+1.50000000:-0.25000000|"
      "CCCCCCCC-0000-4000-8000-000000000003:+1234.50000000:+0.00000000";
  EXPECT_EQ(Solver::canonicalKey(layout), expected);

  // Both the C++ global locale and the C locale are changed, so a formatter that reads either one
  // would produce a comma.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
  // The name is copied because setlocale may overwrite the string it returns on the next call.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    // The first comma-decimal locale that is installed is used. If none is installed, only the C++
    // global locale differs from the classic one.
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  }
  const std::string underLocale = Solver::canonicalKey(layout);
  // Both locales are restored before the check, so later tests run under the original locales
  // whatever this one finds.
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
  EXPECT_EQ(underLocale, expected);
}

}  // namespace
}  // namespace quorvex
