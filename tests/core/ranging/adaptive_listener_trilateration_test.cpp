// label: ranging-geometry
#include "core/ranging/adaptive_listener_trilateration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/ranging/ranging_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace ranging_test;
using E = AdaptiveAcousticGeometryError;
using Disposition = ListenerTrilaterationDisposition;
using Handedness = AcousticGeometryHandedness;
using Solver = AdaptiveListenerTrilaterationSolver;
using Observations = std::vector<AcousticRangeObservation>;

// Placement revision shared by every layout, range and evidence below; the refusal table makes
// mismatches from it as kRevision + 1 and as 0.
constexpr std::uint64_t kRevision = 41;
// Destination of every range that rangeFrom builds, and the reference device that most calls pass
// to the solver.
const DeviceID kListener = payload_test::device("EEEEEEEE-0000-4000-8000-00000000000E");

// A layout given by its primary positions; the mirror follows.
AcousticSpeakerGeometryProposal layoutOf(const std::vector<std::pair<DeviceID, AcousticPoint2D>>& at,
                                         double confidence = 1) {
  // Needs at least two entries, because the first two become the baseline anchors. The mirror
  // negates each y, so a speaker at (1, 3) mirrors to (1, −3). Three or more entries make the
  // layout planar rather than baseline-only.
  AcousticSpeakerGeometryProposal geometry;
  geometry.sessionID = kSession;
  geometry.placementRevision = kRevision;
  geometry.baselineAnchorIDs = {at[0].first, at[1].first};
  for (const auto& [device, position] : at) {
    geometry.primaryPositions.push_back({device, position});
    geometry.mirroredPositions.push_back({device, {position.xMeters, -position.yMeters}});
  }
  geometry.dimensionality = at.size() > 2 ? AcousticGeometryDimensionality::planar
                                          : AcousticGeometryDimensionality::baselineOnly;
  geometry.confidence = confidence;
  return geometry;
}

AcousticRangeObservation rangeFrom(const DeviceID& speaker, double meters, double uncertainty = 0.001) {
  // Function-local static, so the counter keeps running across every test in the file and each
  // call gets a measurement ID that differs in its last byte.
  static std::uint8_t measurement = 0;
  Uuid measurementID = payload_test::uuid("3EA50000-0000-4000-8000-000000000000");
  measurementID.bytes[15] = ++measurement;
  // After 255 calls the byte wraps to 0; the extra increment skips 0, so the last byte stays
  // within 1 to 255.
  if (measurementID.bytes[15] == 0) measurementID.bytes[15] = ++measurement;
  return {kSession,       measurementID,  speaker, kListener, meters, uncertainty, 30, 1, 1,
          AcousticAudioRouteKind::builtIn, AcousticAudioRouteKind::builtIn, Bytes{9}, kRevision};
}

// Camera evidence for the shared session and revision. The refusal table edits copies of it to
// make stale, foreign or out-of-range evidence.
AcousticRoomFrameAnchorEvidence evidence(Handedness handedness, double confidence = 0.9) {
  return {kSession, kRevision, AcousticRoomFrameAnchorSource::camera, handedness, confidence};
}

// Two speakers 2 m apart on the x axis, a baseline-only layout with full confidence.
const AcousticSpeakerGeometryProposal kPair = layoutOf({{A, {0, 0}}, {B, {2, 0}}});

void expectPoint(const AcousticPoint2D& point, double x, double y, double tolerance = 1e-9) {
  EXPECT_NEAR(point.xMeters, x, tolerance);
  EXPECT_NEAR(point.yMeters, y, tolerance);
}

// Ranges of 1.5 m from (0, 0) and (2, 0) meet at x = 1, y = ±√(1.5² − 1²) = ±√1.25 ≈ ±1.118. The
// positive root is listed first, and the mirrored list holds the same points with y negated.
TEST(AdaptiveListenerTrilaterationSolver, TwoCirclesGiveTwoCandidatesLeftOfTheBaselineFirst) {
  const Observations ranges{rangeFrom(A, 1.5), rangeFrom(B, 1.5)};
  const double h = std::sqrt(1.25);
  // Primary evidence alone does not pick between the two intersections, so both runs still ask for
  // candidate selection.
  for (const auto& anchor : {std::optional<AcousticRoomFrameAnchorEvidence>{},
                             std::optional{evidence(Handedness::primary)}}) {
    const ListenerPositionProposal proposal = Solver::solve(kPair, kListener, ranges, std::nullopt, anchor);
    EXPECT_EQ(proposal.disposition, Disposition::requiresCandidateSelection);
    ASSERT_EQ(proposal.candidates.size(), 2u);
    expectPoint(proposal.candidates[0], 1, h);
    expectPoint(proposal.candidates[1], 1, -h);
    expectPoint(proposal.mirroredCandidates[0], 1, -h);
    expectPoint(proposal.mirroredCandidates[1], 1, h);
    EXPECT_EQ(proposal.sessionID, kSession);
    EXPECT_EQ(proposal.referenceDeviceID, kListener);
    EXPECT_EQ(proposal.placementRevision, kRevision);
  }

  // This region holds only the upper intersection (y from 0 to 3), so one candidate is left.
  // Without evidence of handedness, the proposal then asks for a room-frame anchor.
  const ListenerSearchRegion2D upper{-2, 4, 0, 3};
  const ListenerPositionProposal inside = Solver::solve(kPair, kListener, ranges, upper, std::nullopt);
  ASSERT_EQ(inside.candidates.size(), 1u);
  expectPoint(inside.candidates[0], 1, h);
  EXPECT_EQ(inside.disposition, Disposition::requiresRoomFrameAnchor);
  // A 1 m square away from both intersections leaves no candidate and is refused.
  EXPECT_EQ(failureOf<E>([&] { Solver::solve(kPair, kListener, ranges, ListenerSearchRegion2D{5, 6, 5, 6}, {}); }),
            E::listenerOutsideSearchRegion);
  // A region only 0.1 m wide is refused as invalid, under the localisation error type, rather than
  // as one that misses the listener.
  EXPECT_EQ(failureOf<ListenerAcousticLocalizationError>(
                [&] { Solver::solve(kPair, kListener, ranges, ListenerSearchRegion2D{0, 0.1, 0, 3}, {}); }),
            ListenerAcousticLocalizationError::invalidSearchRegion);
}

// From 2 m apart, two ranges of 0.99 m fall 2 cm short of meeting. Within their 2 cm
// uncertainties, the solver places the listener at the midpoint (1, 0), 1 cm off each circle.
TEST(AdaptiveListenerTrilaterationSolver, CirclesThatMissWithinTheirUncertaintiesTouchHalfWay) {
  const ListenerPositionProposal proposal = Solver::solve(
      kPair, kListener, {rangeFrom(A, 0.99, 0.02), rangeFrom(B, 0.99, 0.02)}, std::nullopt, evidence(Handedness::primary));
  ASSERT_EQ(proposal.candidates.size(), 1u);
  expectPoint(proposal.candidates[0], 1, 0);
  // 3 × 0.02 m = 0.06 m is below the 8 cm floor used in the square test, so the tolerance here is
  // 0.08 m.
  EXPECT_NEAR(proposal.residualMeters, 0.01, 1e-12);
  // Tolerance 0.08 m: fit 1 − 0.01 / 0.08.
  EXPECT_NEAR(proposal.confidence, 0.875, 1e-9);
  // Confidence 0.875 together with primary evidence is enough for review.
  EXPECT_EQ(proposal.disposition, Disposition::readyForReview);

  // Ranges of 0.95 m leave a 10 cm gap, beyond what 2 cm uncertainties allow, so the pair is
  // refused instead of being joined halfway.
  EXPECT_EQ(failureOf<E>([&] {
              Solver::solve(kPair, kListener, {rangeFrom(A, 0.95, 0.02), rangeFrom(B, 0.95, 0.02)}, {}, {});
            }),
            E::inconsistentListenerRanges);
}

TEST(AdaptiveListenerTrilaterationSolver, ANearMissOfLongRangesIsMeasuredInSquareMetres) {
  // 10 m apart, both ranges 4.99 m: a 2 cm gap within t = 4 cm gives
  // h² = −0.0999 m², which is no reason to refuse ranges of 5 m.
  const AcousticSpeakerGeometryProposal wide = layoutOf({{A, {0, 0}}, {B, {10, 0}}});
  // The halfway point of the 10 m baseline is (5, 0), 1 cm off each circle. With no evidence, the
  // single candidate still waits for a room-frame anchor.
  const ListenerPositionProposal proposal =
      Solver::solve(wide, kListener, {rangeFrom(A, 4.99, 0.02), rangeFrom(B, 4.99, 0.02)}, std::nullopt, std::nullopt);
  ASSERT_EQ(proposal.candidates.size(), 1u);
  expectPoint(proposal.candidates[0], 5, 0);
  EXPECT_NEAR(proposal.residualMeters, 0.01, 1e-12);
  EXPECT_EQ(proposal.disposition, Disposition::requiresRoomFrameAnchor);

  // A gap beyond the tolerance is still refused.
  EXPECT_EQ(failureOf<E>([&] {
              // Ranges of 4.97 m leave a 6 cm gap, beyond the 4 cm tolerance.
              Solver::solve(wide, kListener, {rangeFrom(A, 4.97, 0.02), rangeFrom(B, 4.97, 0.02)}, {}, {});
            }),
            E::inconsistentListenerRanges);
}

// A 4 m square whose centre (2, 2) lies √8 ≈ 2.828 m from each corner.
const AcousticSpeakerGeometryProposal kSquare =
    layoutOf({{A, {0, 0}}, {B, {4, 0}}, {C, {0, 4}}, {D, {4, 4}}});

// Every speaker of the square the same range from its centre plus `excess`.
Observations squareRanges(double excess, const std::vector<double>& uncertainties) {
  Observations ranges;
  const DeviceID speakers[] = {A, B, C, D};
  // uncertainties is read by speaker index A, B, C, D, so it needs four entries.
  for (std::size_t i = 0; i < 4; ++i) ranges.push_back(rangeFrom(speakers[i], std::sqrt(8.0) + excess, uncertainties[i]));
  return ranges;
}

// Exact ranges from the centre place the listener at (2, 2), and primary evidence makes the
// proposal ready for review.
TEST(AdaptiveListenerTrilaterationSolver, ThreeOrMoreRangesAreSolvedByLeastSquares) {
  const ListenerPositionProposal exact =
      Solver::solve(kSquare, kListener, squareRanges(0, {0.01, 0.01, 0.01, 0.01}), std::nullopt,
                    evidence(Handedness::primary));
  ASSERT_EQ(exact.candidates.size(), 1u);
  expectPoint(exact.candidates[0], 2, 2);
  EXPECT_EQ(exact.disposition, Disposition::readyForReview);

  // Every range 6 cm long, opposite corners equally certain: the centre
  // still fits best, 6 cm off each circle. The tolerance is 3 × the upper
  // middle uncertainty of 1, 1, 4 and 4 cm, 0.12 m, so the fit is 1/2.
  const ListenerPositionProposal loose =
      Solver::solve(kSquare, kListener, squareRanges(0.06, {0.04, 0.01, 0.01, 0.04}), {}, evidence(Handedness::primary));
  expectPoint(loose.candidates[0], 2, 2);
  EXPECT_NEAR(loose.residualMeters, 0.06, 1e-9);
  EXPECT_NEAR(loose.confidence, 0.5, 1e-9);
  // A fit of one half is not enough for review, even with primary evidence.
  EXPECT_EQ(loose.disposition, Disposition::insufficientConfidence);
  // Uncertainties of 5 mm leave the 8 cm floor: fit 1/4.
  const ListenerPositionProposal tight =
      Solver::solve(kSquare, kListener, squareRanges(0.06, {0.005, 0.005, 0.005, 0.005}), {}, {});
  // 3 × 0.005 m = 0.015 m is below the 0.08 m floor, so the tolerance is 0.08 m and the fit is 1 −
  // 0.06 / 0.08 = 0.25.
  EXPECT_NEAR(tight.confidence, 0.25, 1e-9);
  // An excess of 9 cm exceeds the 8 cm tolerance, so the ranges are refused.
  EXPECT_EQ(failureOf<E>([&] {
              Solver::solve(kSquare, kListener, squareRanges(0.09, {0.005, 0.005, 0.005, 0.005}), {}, {});
            }),
            E::inconsistentListenerRanges);

  // Three speakers and a listener off centre, in a region that holds it or not.
  const AcousticSpeakerGeometryProposal three = layoutOf({{A, {0, 0}}, {B, {4, 0}}, {C, {1, 3}}});
  const AcousticPoint2D listener{1.7, 1.1};
  Observations ranges;
  // Each range is the exact distance from a primary position, with the default 1 mm uncertainty;
  // least squares recovers the point to within 1e-6 m.
  for (const auto& entry : three.primaryPositions) ranges.push_back(rangeFrom(entry.deviceID, entry.position.distance(listener)));
  const ListenerPositionProposal placed = Solver::solve(three, kListener, ranges, ListenerSearchRegion2D{0, 4, 0, 3}, {});
  expectPoint(placed.candidates[0], 1.7, 1.1, 1e-6);
  expectPoint(placed.mirroredCandidates[0], 1.7, -1.1, 1e-6);
  // With the same ranges, a region that starts at x = 2 excludes the listener at x = 1.7.
  EXPECT_EQ(failureOf<E>([&] { Solver::solve(three, kListener, ranges, ListenerSearchRegion2D{2, 4, 0, 3}, {}); }),
            E::listenerOutsideSearchRegion);
}

TEST(AdaptiveListenerTrilaterationSolver, EvidenceChoosesTheMirrorImageAndGatesReview) {
  // Layout confidence is 0.9, and the proposals below report that value when the ranges are exact.
  const AcousticSpeakerGeometryProposal three = layoutOf({{A, {0, 0}}, {B, {4, 0}}, {C, {1, 3}}}, 0.9);
  // The listener as the mirrored frame has it.
  const AcousticPoint2D listener{1.7, -1.1};
  Observations ranges;
  // Ranges are measured from the mirrored positions, so they fit the listener at (1.7, −1.1) in
  // the mirrored frame.
  for (const auto& entry : three.mirroredPositions) {
    ranges.push_back(rangeFrom(entry.deviceID, entry.position.distance(listener)));
  }
  // Mirrored-handedness evidence makes the solver report candidates in the mirrored frame, and the
  // primary-frame point (1.7, 1.1) moves to the mirrored list.
  const ListenerPositionProposal mirrored =
      Solver::solve(three, kListener, ranges, std::nullopt, evidence(Handedness::mirrored));
  expectPoint(mirrored.candidates[0], 1.7, -1.1, 1e-6);
  expectPoint(mirrored.mirroredCandidates[0], 1.7, 1.1, 1e-6);
  EXPECT_EQ(mirrored.disposition, Disposition::readyForReview);
  EXPECT_NEAR(mirrored.confidence, 0.9, 1e-9);

  // Evidence confidence of 0.6 holds the proposal back from review but leaves the proposal's own
  // confidence at 0.9.
  const ListenerPositionProposal doubtful =
      Solver::solve(three, kListener, ranges, std::nullopt, evidence(Handedness::mirrored, 0.6));
  EXPECT_EQ(doubtful.disposition, Disposition::insufficientConfidence);
  EXPECT_NEAR(doubtful.confidence, 0.9, 1e-9);
  payload_test::expectRoundTrip(doubtful);
  payload_test::expectRoundTrip(evidence(Handedness::mirrored, 0.6));
}

// Each row breaks one rule, so the error names the check that caught it. The first row also has
// only one observation, yet fails on the evidence, so evidence is checked before the count of
// anchors.
TEST(AdaptiveListenerTrilaterationSolver, RefusalsInOrder) {
  const Observations pair{rangeFrom(A, 1.5), rangeFrom(B, 1.5)};
  // stale differs from the layout by revision, unset has revision 0, foreign has another session,
  // and overconfident has a confidence above 1. The table expects each of them to be refused as an
  // invalid observation.
  AcousticRoomFrameAnchorEvidence stale = evidence(Handedness::primary);
  stale.placementRevision = kRevision + 1;
  AcousticRoomFrameAnchorEvidence unset = evidence(Handedness::primary);
  unset.placementRevision = 0;
  AcousticRoomFrameAnchorEvidence foreign = evidence(Handedness::primary);
  foreign.sessionID = payload_test::uuid("0711E500-0000-4000-8000-000000000000");
  AcousticRoomFrameAnchorEvidence overconfident = evidence(Handedness::primary, 1.01);
  // Names A twice, with B as the second baseline anchor.
  AcousticSpeakerGeometryProposal repeated = layoutOf({{A, {0, 0}}, {B, {2, 0}}, {A, {1, 1}}});
  AcousticSpeakerGeometryProposal nilSession = kPair;
  nilSession.sessionID = {};

  // Copies the valid pair and edits one entry, so each row starts from two good ranges and pair
  // itself never changes.
  auto edited = [&](std::size_t index, const std::function<void(AcousticRangeObservation&)>& edit) {
    Observations observations = pair;
    edit(observations[index]);
    return observations;
  };
  // An observation with revision 0 is an invalid identifier, while one with another nonzero
  // revision is an invalid observation. Speakers 0.5 mm apart, or three speakers with C only 1 cm
  // off the line through A and B, count as degenerate geometry.
  const struct {
    const char* why;
    AcousticSpeakerGeometryProposal geometry;
    DeviceID reference;
    Observations observations;
    std::optional<AcousticRoomFrameAnchorEvidence> anchor;
    std::optional<E> expected;
  } rows[] = {
      {"evidence of another revision before the anchors", kPair, kListener, {rangeFrom(A, 1.5)}, stale,
       E::invalidObservation},
      {"evidence with revision 0", kPair, kListener, pair, unset, E::invalidObservation},
      {"evidence of another session", kPair, kListener, pair, foreign, E::invalidObservation},
      {"evidence confidence 1.01", kPair, kListener, pair, overconfident, E::invalidObservation},
      {"one observation", kPair, kListener, {rangeFrom(A, 1.5)}, std::nullopt, E::insufficientListenerAnchors},
      {"a nil reference", kPair, DeviceID{}, pair, std::nullopt, E::insufficientListenerAnchors},
      {"a nil geometry session", nilSession, kListener, pair, std::nullopt, E::insufficientListenerAnchors},
      {"an observation's own fault", kPair, kListener,
       edited(1, [](auto& o) { o.sourceRoute = AcousticAudioRouteKind::wired; }), std::nullopt,
       E::invalidObservation},
      {"an observation with revision 0", kPair, kListener, edited(1, [](auto& o) { o.placementRevision = 0; }),
       std::nullopt, E::invalidIdentifier},
      {"another session", kPair, kListener,
       edited(0, [&](auto& o) { o.sessionID = foreign.sessionID; }), std::nullopt, E::invalidObservation},
      {"another destination", kPair, kListener, edited(0, [](auto& o) { o.destinationID = C; }), std::nullopt,
       E::invalidObservation},
      {"another revision", kPair, kListener, edited(0, [](auto& o) { o.placementRevision = kRevision + 1; }),
       std::nullopt, E::invalidObservation},
      {"the same measurement twice", kPair, kListener,
       edited(1, [&](auto& o) { o.measurementID = pair[0].measurementID; }), std::nullopt, E::invalidObservation},
      {"the same speaker twice", kPair, kListener, {rangeFrom(A, 1.5), rangeFrom(A, 1.5)}, std::nullopt,
       E::invalidObservation},
      {"a speaker without a position", kPair, kListener, edited(1, [](auto& o) { o.sourceID = D; }), std::nullopt,
       E::invalidObservation},
      {"a layout that names a speaker twice", repeated, kListener, pair, std::nullopt, E::invalidObservation},
      {"two speakers on one point", layoutOf({{A, {0, 0}}, {B, {0.0005, 0}}}), kListener, pair, std::nullopt,
       E::degenerateListenerGeometry},
      {"three speakers on one line", layoutOf({{A, {0, 0}}, {B, {2, 0}}, {C, {4, 0.01}}}), kListener,
       {rangeFrom(A, 1.5), rangeFrom(B, 1.5), rangeFrom(C, 2.0)}, std::nullopt, E::degenerateListenerGeometry},
  };
  // Every row is solved with no search region; row.why names any failing row in the output.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<E>([&] { Solver::solve(row.geometry, row.reference, row.observations, {}, row.anchor); }),
              row.expected)
        << row.why;
  }
}

}  // namespace
}  // namespace quorvex
