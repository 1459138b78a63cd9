// label: ranging-geometry
#include "core/ranging/spatial_evidence_fusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/ranging/ranging_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace ranging_test;
using E = SpatialPositioningError;
using Source = SpatialEvidenceSource;
using Disposition = SpatialFusionDisposition;
using Fusion = SpatialEvidenceFusion;
using Order = std::vector<DeviceID>;
using Evidence = std::vector<SpatialDirectionalEvidence>;

// The acoustic solution offers these two orders, each the reverse of the other; fusion picks one
// of them and reports its reverse as the mirror.
const Order kABC{A, B, C};
const Order kCBA{C, B, A};

// Builds an acoustic result that proposes kABC with kCBA as its mirror. Rows change only its
// confidence: 0.9 counts as a confident order and 0.6, in the weak-order rows, does not.
AcousticOrderSolution solution(double confidence = 0.9) { return {kABC, kCBA, 0.01, confidence}; }

// B sees A on its left: the order runs A before B.
SpatialDirectionalEvidence leftOfB(double confidence, Source source = Source::camera) {
  return {source, B, A, DisplayEdge::left, confidence};
}

// One row's expected outcome. The mirrored order is not stored because expectResult derives it as
// the reverse of ordered.
struct Expected {
  Disposition disposition;
  Order ordered;
  double confidence;
  std::vector<Source> sources;
};

// Checks every field of a fusion result against a row and tags each failure with the row's
// description. Confidence is compared within 5e-5, so a rounded constant such as 0.8485 can stand
// for sqrt(0.72).
void expectResult(const SpatialFusionResult& result, const Expected& expected, const char* why) {
  EXPECT_EQ(result.disposition, expected.disposition) << why;
  EXPECT_EQ(result.orderedDisplayIDs, expected.ordered) << why;
  Order mirrored(expected.ordered.rbegin(), expected.ordered.rend());
  EXPECT_EQ(result.mirroredDisplayIDs, mirrored) << why;
  EXPECT_NEAR(result.confidence, expected.confidence, 5e-5) << why;
  EXPECT_EQ(result.sources, expected.sources) << why;
}

// Rows without an anchor. The expected confidences fit sqrt(acoustic × mean of the agreeing
// evidence that is weighed): 0.9 and 0.8 give sqrt(0.72) ≈ 0.8485, and 0.9 with 0.7 gives
// sqrt(0.63). Evidence at 0.5 is listed in sources but still leaves the result waiting for an
// anchor, while 0.7 is weighed. With no weighed evidence, or a tie, the acoustic order and
// confidence pass through unchanged.
TEST(SpatialEvidenceFusion, WithoutAnAnchorStrongEvidenceDecides) {
  const struct {
    const char* why;
    double acousticConfidence;
    Evidence evidence;
    Expected expected;
  } rows[] = {
      {"nothing to go by", 0.9, {}, {Disposition::requiresManualAnchor, kABC, 0.9, {Source::acoustic}}},
      {"a camera sees A left of B", 0.9, {leftOfB(0.8)},
       {Disposition::readyForReview, kABC, 0.8485, {Source::acoustic, Source::camera}}},
      {"evidence for the mirror chooses it", 0.9, {{Source::nearbyInteraction, A, B, DisplayEdge::left, 0.9}},
       {Disposition::readyForReview, kCBA, 0.9, {Source::acoustic, Source::nearbyInteraction}}},
      {"above and below read like left and right", 0.9, {{Source::camera, C, B, DisplayEdge::above, 0.7}},
       {Disposition::readyForReview, kABC, std::sqrt(0.63), {Source::acoustic, Source::camera}}},
      {"weak evidence is listed but not weighed", 0.9, {leftOfB(0.5)},
       {Disposition::requiresManualAnchor, kABC, 0.9, {Source::acoustic, Source::camera}}},
      {"equal strong evidence both ways", 0.9,
       {leftOfB(0.8), {Source::nearbyInteraction, A, B, DisplayEdge::left, 0.8}},
       {Disposition::conflictingEvidence, kABC, 0.9, {Source::acoustic, Source::camera, Source::nearbyInteraction}}},
      {"a clear majority; only agreeing pieces enter the confidence", 0.9,
       {leftOfB(0.9), {Source::camera, C, A, DisplayEdge::left, 0.9}, {Source::camera, A, B, DisplayEdge::left, 0.7}},
       {Disposition::readyForReview, kABC, 0.9, {Source::acoustic, Source::camera}}},
      {"a weak acoustic order", 0.6, {leftOfB(0.8)},
       {Disposition::insufficientConfidence, kABC, 0.6, {Source::acoustic, Source::camera}}},
  };
  // Every row fuses without an anchor, and the acoustic confidence is the only per-row change to
  // the solution.
  for (const auto& row : rows) {
    expectResult(Fusion::fuse(solution(row.acousticConfidence), row.evidence, std::nullopt), row.expected, row.why);
  }
}

// The anchor {A, B, left} says A sees B on its left, so B comes before A, which only kCBA
// satisfies. A single contradicting piece makes the result conflictingEvidence at 0.9 but not at
// 0.8. Even a 0.95 contradiction is outweighed once a 0.7 piece agrees, and the fused confidence
// then counts only that agreeing piece: sqrt(0.9 × 0.7).
TEST(SpatialEvidenceFusion, AManualAnchorChoosesUnlessConfidentEvidenceContradictsIt) {
  const ManualSpatialAnchor aLeftOfB{A, B, DisplayEdge::left};  // B lies left of A: the mirror
  const struct {
    const char* why;
    Evidence evidence;
    Expected expected;
  } rows[] = {
      {"the anchor alone", {}, {Disposition::readyForReview, kCBA, 0.9, {Source::acoustic, Source::manualAnchor}}},
      {"strong contradiction at 0.9", {leftOfB(0.9)},
       {Disposition::conflictingEvidence, kCBA, 0.9, {Source::acoustic, Source::camera, Source::manualAnchor}}},
      {"contradiction at 0.8 is not enough", {leftOfB(0.8)},
       {Disposition::readyForReview, kCBA, 0.9, {Source::acoustic, Source::camera, Source::manualAnchor}}},
      {"contradiction with some support", {leftOfB(0.95), {Source::camera, A, B, DisplayEdge::left, 0.7}},
       {Disposition::readyForReview, kCBA, std::sqrt(0.9 * 0.7),
        {Source::acoustic, Source::camera, Source::manualAnchor}}},
  };
  for (const auto& row : rows) {
    expectResult(Fusion::fuse(solution(), row.evidence, aLeftOfB), row.expected, row.why);
  }
  // below reads opposite to above: C sees B below it, so C precedes B, which again chooses kCBA.
  expectResult(Fusion::fuse(solution(), {}, ManualSpatialAnchor{C, B, DisplayEdge::below}),
               {Disposition::readyForReview, kCBA, 0.9, {Source::acoustic, Source::manualAnchor}}, "below");
}

// Checks run on the acoustic topology first, then on every evidence piece, and on the anchor only
// for a confident order. A weak order therefore rejects invalid evidence but ignores an invalid
// anchor. Evidence must come from a source other than acoustic or manualAnchor, carry a confidence
// in [0, 1] (NaN fails, -0 passes) and name two different displays from the order.
TEST(SpatialEvidenceFusion, RefusalsInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DeviceID stranger = D;
  const struct {
    const char* why;
    AcousticOrderSolution acoustic;
    Evidence evidence;
    std::optional<ManualSpatialAnchor> anchor;
    std::optional<E> expected;
  } rows[] = {
      {"a mirror that is not the reverse", {kABC, {B, A, C}, 0, 0.9}, {}, std::nullopt, E::ambiguousTopology},
      {"a mirror of other devices", {kABC, {C, B, D}, 0, 0.9}, {}, std::nullopt, E::ambiguousTopology},
      {"a device twice", {{A, B, A}, {A, B, A}, 0, 0.9}, {}, std::nullopt, E::ambiguousTopology},
      {"acoustic evidence", solution(), {leftOfB(0.8, Source::acoustic)}, std::nullopt,
       E::invalidDirectionalEvidence},
      {"manual-anchor evidence", solution(), {leftOfB(0.8, Source::manualAnchor)}, std::nullopt,
       E::invalidDirectionalEvidence},
      {"confidence 1.01", solution(), {leftOfB(1.01)}, std::nullopt, E::invalidDirectionalEvidence},
      {"confidence NaN", solution(), {leftOfB(nan)}, std::nullopt, E::invalidDirectionalEvidence},
      {"confidence -0 is allowed", solution(), {leftOfB(-0.0)}, std::nullopt, std::nullopt},
      {"evidence about a stranger", solution(), {{Source::camera, A, stranger, DisplayEdge::left, 0.9}},
       std::nullopt, E::invalidDirectionalEvidence},
      {"evidence about one display", solution(), {{Source::camera, A, A, DisplayEdge::left, 0.9}}, std::nullopt,
       E::invalidDirectionalEvidence},
      {"invalid evidence even for a weak order", solution(0.6), {leftOfB(2)}, std::nullopt,
       E::invalidDirectionalEvidence},
      {"a weak order never looks at the anchor", solution(0.6), {},
       ManualSpatialAnchor{A, stranger, DisplayEdge::left}, std::nullopt},
      {"an anchor about a stranger", solution(), {}, ManualSpatialAnchor{A, stranger, DisplayEdge::left},
       E::invalidManualAnchor},
      {"an anchor about one display", solution(), {}, ManualSpatialAnchor{B, B, DisplayEdge::right},
       E::invalidManualAnchor},
      // Two displays: one anchor always agrees with exactly one orientation.
      {"an anchor for a pair", {{A, B}, {B, A}, 0, 0.9}, {}, ManualSpatialAnchor{B, A, DisplayEdge::right},
       std::nullopt},
  };
  // Each row's expected column is compared with what failureOf reports for the call; nullopt rows
  // must fuse without a refusal.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<E>([&] { Fusion::fuse(row.acoustic, row.evidence, row.anchor); }), row.expected) << row.why;
  }
}

// The expectations fit a confidence-weighted net agreement scaled to [-1, 1]. Agreeing 0.6 against
// contradicting 0.2 gives (0.6 − 0.2)/(0.6 + 0.2) = 0.5, and no weight at all, including a single
// zero-confidence piece, gives 0. fusedConfidence returns the acoustic value when there is no
// evidence; with 0.8 and 0.6 it gives sqrt(0.7 × mean 0.7) = 0.7.
TEST(SpatialEvidenceFusion, SupportAndFusedConfidence) {
  EXPECT_EQ(Fusion::support(kABC, {}), 0);
  EXPECT_EQ(Fusion::support(kABC, {leftOfB(0)}), 0);
  EXPECT_EQ(Fusion::support(kABC, {leftOfB(0.8)}), 1);
  EXPECT_EQ(Fusion::support(kCBA, {leftOfB(0.8)}), -1);
  EXPECT_NEAR(Fusion::support(kABC, {leftOfB(0.6), {Source::camera, A, B, DisplayEdge::left, 0.2}}), 0.5, 1e-12);
  EXPECT_EQ(Fusion::fusedConfidence({}, 0.7), 0.7);
  EXPECT_NEAR(Fusion::fusedConfidence({leftOfB(0.8), leftOfB(0.6)}, 0.7), std::sqrt(0.49), 1e-12);
}

// Enums travel as their case names in JSON, and both results and anchors must survive an encode
// and decode unchanged.
TEST(SpatialFusionResultJson, SourcesAndEdgesAsTheirNames) {
  const SpatialFusionResult result = Fusion::fuse(solution(), {leftOfB(0.8)}, std::nullopt);
  const json::Json json = json::toJson(result);
  EXPECT_EQ(json["disposition"], "readyForReview");
  EXPECT_EQ(json["sources"], json::parse(R"(["acoustic","camera"])"));
  payload_test::expectRoundTrip(result);
  const json::Json evidence = json::toJson(leftOfB(0.8));
  EXPECT_EQ(evidence["edge"], "left");
  EXPECT_EQ(evidence["source"], "camera");
  payload_test::expectRoundTrip(ManualSpatialAnchor{A, B, DisplayEdge::below});
}

}  // namespace
}  // namespace quorvex
