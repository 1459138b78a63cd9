// label: ranging-geometry
// Random rooms: speakers placed from slightly wrong distances must land where
// they stand, up to the rotation, translation and reflection that distances
// cannot tell, and a listener among them where it sits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ranging/acoustic_speaker_geometry_solver.h"
#include "core/ranging/adaptive_listener_trilateration.h"
#include "tests/core/ranging/ranging_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace ranging_test;
using Points = std::vector<AcousticPoint2D>;

constexpr double kRoomWidth = 6, kRoomDepth = 5;
constexpr double kSigma = 0.01;
constexpr std::uint64_t kRevision = 3;
const DeviceID kSpeakers[] = {A, B, C, D};
const DeviceID kListener = payload_test::device("EEEEEEEE-0000-4000-8000-00000000000E");

double distanceToLine(const AcousticPoint2D& p, const AcousticPoint2D& a, const AcousticPoint2D& b) {
  double cross = (b.xMeters - a.xMeters) * (p.yMeters - a.yMeters) - (b.yMeters - a.yMeters) * (p.xMeters - a.xMeters);
  return std::abs(cross) / a.distance(b);
}

// Three or four speakers, none within 0.5 m of another or of the line
// through the two farthest apart.
Points layoutIn(std::mt19937& random) {
  std::uniform_real_distribution<double> x(0, kRoomWidth), y(0, kRoomDepth);
  std::uniform_int_distribution<int> count(3, 4);
  for (;;) {
    Points points(static_cast<std::size_t>(count(random)));
    for (auto& point : points) point = {x(random), y(random)};
    std::size_t farA = 0, farB = 1;
    bool apart = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
      for (std::size_t j = i + 1; j < points.size(); ++j) {
        double d = points[i].distance(points[j]);
        apart = apart && d >= 0.5;
        if (d > points[farA].distance(points[farB])) farA = i, farB = j;
      }
    }
    bool offTheLine = true;
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (k != farA && k != farB) offTheLine = offTheLine && distanceToLine(points[k], points[farA], points[farB]) >= 0.5;
    }
    if (apart && offTheLine) return points;
  }
}

struct Alignment {
  double rmsMeters;
  bool reflected;  // the solved mirror image is the one that matches
  double angle;
  AcousticPoint2D frameCentre, trueCentre;

  // A point of the true room in the frame of the matching image.
  AcousticPoint2D intoFrame(const AcousticPoint2D& truth) const {
    double dx = truth.xMeters - trueCentre.xMeters, dy = truth.yMeters - trueCentre.yMeters;
    double c = std::cos(angle), s = std::sin(angle);
    return {frameCentre.xMeters + c * dx + s * dy, frameCentre.yMeters - s * dx + c * dy};
  }
};

AcousticPoint2D centreOf(const Points& points) {
  AcousticPoint2D centre{};
  for (const auto& p : points) centre = {centre.xMeters + p.xMeters, centre.yMeters + p.yMeters};
  return {centre.xMeters / static_cast<double>(points.size()), centre.yMeters / static_cast<double>(points.size())};
}

// The rotation (after an optional reflection of the solved points) that
// best lays the solved points onto the true ones, in closed form.
Alignment align(const Points& solved, const Points& truth, bool reflected) {
  Points moved = solved;
  if (reflected) {
    for (auto& p : moved) p.yMeters = -p.yMeters;
  }
  const AcousticPoint2D ps = centreOf(moved), pt = centreOf(truth);
  double dot = 0, cross = 0;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    double sx = moved[i].xMeters - ps.xMeters, sy = moved[i].yMeters - ps.yMeters;
    double tx = truth[i].xMeters - pt.xMeters, ty = truth[i].yMeters - pt.yMeters;
    dot += sx * tx + sy * ty;
    cross += sx * ty - sy * tx;
  }
  double angle = std::atan2(cross, dot), c = std::cos(angle), s = std::sin(angle);
  double squares = 0;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    double sx = moved[i].xMeters - ps.xMeters, sy = moved[i].yMeters - ps.yMeters;
    double ex = c * sx - s * sy - (truth[i].xMeters - pt.xMeters);
    double ey = s * sx + c * sy - (truth[i].yMeters - pt.yMeters);
    squares += ex * ex + ey * ey;
  }
  return {std::sqrt(squares / static_cast<double>(moved.size())), reflected, angle, ps, pt};
}

TEST(AcousticSpeakerGeometrySolverLayouts, FourHundredRandomRoomsAndTheirListenersWithinFiveCentimetres) {
  double worstLayout = 0, worstListener = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> error(0, kSigma);
    const Points truth = layoutIn(random);
    const std::size_t n = truth.size();

    AcousticDistanceMatrix matrix{kSession, {}, {}, 0.95};
    for (std::size_t i = 0; i < n; ++i) {
      matrix.participantIDs.push_back(kSpeakers[i]);
      for (std::size_t j = i + 1; j < n; ++j) {
        matrix.pairs.push_back({kSpeakers[i], kSpeakers[j], truth[i].distance(truth[j]) + error(random), 0.95, 4});
      }
    }
    AcousticSpeakerGeometryProposal geometry;
    try {
      geometry = AcousticSpeakerGeometrySolver::solve(matrix, kRevision);
    } catch (const Failure<AdaptiveAcousticGeometryError>& failure) {
      ADD_FAILURE() << "seed " << seed << ": " << failure.what();
      continue;
    }
    Points solved;
    for (const auto& entry : geometry.primaryPositions) solved.push_back(entry.position);
    const Alignment asIs = align(solved, truth, false), reflected = align(solved, truth, true);
    const Alignment& best = asIs.rmsMeters <= reflected.rmsMeters ? asIs : reflected;
    EXPECT_LE(best.rmsMeters, 0.05) << "seed " << seed;
    worstLayout = std::max(worstLayout, best.rmsMeters);

    // A listener well inside the speakers' hull: no speaker weighs less than
    // half as much as another, and none stands within 30 cm.
    std::uniform_real_distribution<double> share(0.5, 1);
    AcousticPoint2D listener{};
    for (bool clear = false; !clear;) {
      std::vector<double> weights(n);
      double total = 0;
      for (auto& w : weights) total += (w = share(random));
      listener = {};
      for (std::size_t i = 0; i < n; ++i) {
        listener.xMeters += weights[i] / total * truth[i].xMeters;
        listener.yMeters += weights[i] / total * truth[i].yMeters;
      }
      clear = true;
      for (const auto& speaker : truth) clear = clear && speaker.distance(listener) >= 0.3;
    }
    std::vector<AcousticRangeObservation> ranges;
    for (std::size_t i = 0; i < n; ++i) {
      Uuid measurement = payload_test::uuid("3EA50000-0000-4000-8000-000000000000");
      measurement.bytes[15] = static_cast<std::uint8_t>(i + 1);
      ranges.push_back({kSession, measurement, kSpeakers[i], kListener, truth[i].distance(listener) + error(random),
                        kSigma, 30, 1, 1, AcousticAudioRouteKind::builtIn, AcousticAudioRouteKind::builtIn,
                        Bytes{1}, kRevision});
    }

    // Among the speakers where they stand, the ranges place the listener
    // within 5 cm.
    AcousticSpeakerGeometryProposal standing = geometry;
    for (std::size_t i = 0; i < n; ++i) standing.primaryPositions[i].position = truth[i];
    const AcousticRoomFrameAnchorEvidence asMeasured{kSession, kRevision, AcousticRoomFrameAnchorSource::manual,
                                                     AcousticGeometryHandedness::primary, 0.9};
    try {
      const ListenerPositionProposal placed =
          AdaptiveListenerTrilaterationSolver::solve(standing, kListener, ranges, std::nullopt, asMeasured);
      const double miss = placed.candidates.at(0).distance(listener);
      EXPECT_EQ(placed.candidates.size(), 1u) << "seed " << seed;
      EXPECT_LE(miss, 0.05) << "seed " << seed;
      worstListener = std::max(worstListener, miss);
    } catch (const Failure<AdaptiveAcousticGeometryError>& failure) {
      ADD_FAILURE() << "seed " << seed << " listener: " << failure.what();
    }

    // Among the solved speakers, with the evidence naming the image that
    // matches the room, it lands where the truth maps into that frame; the
    // speakers' own misplacement (up to 5 cm RMS) adds to the range noise.
    const AcousticRoomFrameAnchorEvidence evidence{
        kSession, kRevision, AcousticRoomFrameAnchorSource::camera,
        best.reflected ? AcousticGeometryHandedness::mirrored : AcousticGeometryHandedness::primary, 0.9};
    try {
      const ListenerPositionProposal placed =
          AdaptiveListenerTrilaterationSolver::solve(geometry, kListener, ranges, std::nullopt, evidence);
      EXPECT_EQ(placed.candidates.size(), 1u) << "seed " << seed;
      EXPECT_LE(placed.candidates.at(0).distance(best.intoFrame(listener)), 0.10) << "seed " << seed;
      EXPECT_TRUE(placed.disposition == ListenerTrilaterationDisposition::readyForReview ||
                  placed.disposition == ListenerTrilaterationDisposition::insufficientConfidence)
          << "seed " << seed;
    } catch (const Failure<AdaptiveAcousticGeometryError>& failure) {
      ADD_FAILURE() << "seed " << seed << " listener in the solved layout: " << failure.what();
    }
  }
  RecordProperty("worstLayoutRmsMeters", std::to_string(worstLayout));
  RecordProperty("worstListenerMissMeters", std::to_string(worstListener));
}

}  // namespace
}  // namespace quorvex
