// The solver's last stage: grows a placement of every display from the
// session's first one, one display at a time along the most trustworthy pair
// that joins a placed display to an unplaced one.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/display/display_calibration_solver.h"

namespace quorvex {

namespace {

using enum DisplayCalibrationError;

// One placed display before rounding: its anchor, the edge it meets, its top-left origin, and the
// scale, rotation and confidence taken over from the pair.
struct CalibrationPlacementDraft {
  std::int64_t anchorIndex = 0;
  DisplayEdge edge = DisplayEdge::right;
  CameraCalibrationPoint origin;  // layout units, not yet rounded
  double relativeScale = 1;
  double rotationDegrees = 0;
  double confidence = 0;
};

// A pair that joins a placed display (anchorIndex) to an unplaced one (newIndex), scored for the
// greedy choice.
struct Candidate {
  const CalibrationPairAggregate* aggregate;
  std::int64_t anchorIndex;
  std::int64_t newIndex;
  double score;
};

// Near-equal scores and confidences fall through to the indices, so the
// choice does not hang on rounding.
bool replaces(const Candidate& candidate, const Candidate& best) {
  // Higher score wins, then higher pair confidence, then the smaller anchor index, then the
  // smaller new index.
  if (std::fabs(candidate.score - best.score) > 1e-12) return candidate.score > best.score;
  double c = candidate.aggregate->confidence, b = best.aggregate->confidence;
  if (std::fabs(c - b) > 1e-12) return c > b;
  if (candidate.anchorIndex != best.anchorIndex) return candidate.anchorIndex < best.anchorIndex;
  return candidate.newIndex < best.newIndex;
}

bool withinLogicalRange(double v) {
  return std::isfinite(v) && std::fabs(v) <= static_cast<double>(DisplayCalibrationLimits::maximumLogicalCoordinate);
}

}  // namespace

// Index 0 sits at the origin; each pass of the loop places one more display along the best-scoring
// pair that crosses from placed to unplaced, and fails once no such pair remains before every
// session display is placed.
DisplayCalibrationProposal DisplayCalibrationSolver::proposal(const DisplayCalibrationSession& session,
                                                              const std::vector<CalibrationPairAggregate>& aggregates,
                                                              const DisplaySizes& displaySizes,
                                                              std::int64_t contributingRoundCount) {
  const auto displayCount = static_cast<std::int64_t>(session.displayIDs.size());
  // The reference display is the first; without one there is nothing to place against.
  if (displayCount < 1) fail(invalidSolution);
  // Yields nothing for an index outside the session or a display without a size, which both
  // callers turn into failures.
  auto sizeAt = [&](std::int64_t index) -> std::optional<DisplaySize> {
    if (index < 0 || index >= displayCount) return std::nullopt;
    auto found = displaySizes.find(session.displayIDs[index]);
    if (found == displaySizes.end()) return std::nullopt;
    return found->second;
  };

  // Origins are keyed by session index; the reference's top-left is (0, 0).
  std::map<std::int64_t, CameraCalibrationPoint> origins{{0, {0, 0}}};
  std::map<std::int64_t, CalibrationPlacementDraft> drafts;
  auto isPlaced = [&](std::int64_t index) { return origins.contains(index); };

  while (static_cast<std::int64_t>(origins.size()) < displayCount) {
    // With displays still to place and no aggregates there is nothing to join them by.
    if (aggregates.empty()) fail(insufficientConnectedObservations);
    std::optional<Candidate> best;
    for (const CalibrationPairAggregate& aggregate : aggregates) {
      bool lowerPlaced = isPlaced(aggregate.key.lowerIndex), upperPlaced = isPlaced(aggregate.key.upperIndex);
      // Only pairs with exactly one end placed can extend the tree.
      if (lowerPlaced == upperPlaced) continue;
      // A pair closer than half a display size earns no further weight.
      double separation = std::max(aggregate.separation, 0.5);
      // Score is confidence over separation squared: confidence 0.8 at separation 2 scores 0.2,
      // while separation 0.3 is raised to 0.5 and scores 3.2.
      Candidate candidate{&aggregate, lowerPlaced ? aggregate.key.lowerIndex : aggregate.key.upperIndex,
                          lowerPlaced ? aggregate.key.upperIndex : aggregate.key.lowerIndex,
                          aggregate.confidence / (separation * separation)};
      if (!best || replaces(candidate, *best)) best = candidate;
    }
    if (!best) fail(insufficientConnectedObservations);

    std::optional<DisplaySize> anchorSize = sizeAt(best->anchorIndex), newSize = sizeAt(best->newIndex);
    if (!anchorSize || !newSize) fail(insufficientConnectedObservations);
    const CameraCalibrationPoint anchorOrigin = origins.at(best->anchorIndex);
    double ax = anchorOrigin.x, ay = anchorOrigin.y;
    auto aw = static_cast<double>(anchorSize->width), ah = static_cast<double>(anchorSize->height);
    auto nw = static_cast<double>(newSize->width), nh = static_cast<double>(newSize->height);

    const CalibrationPairAggregate& a = *best->aggregate;
    // Aggregates run lower to upper index; flip them when the anchor is the upper end so they read
    // from anchor to new display.
    bool fromLower = best->anchorIndex == a.key.lowerIndex;
    double dx = fromLower ? a.logicalDX : -a.logicalDX;
    double dy = fromLower ? a.logicalDY : -a.logicalDY;
    double scale = fromLower ? a.relativeScale : 1 / a.relativeScale;
    double rotation = normalizedDegrees(fromLower ? a.relativeRotation : -a.relativeRotation);

    // The measured offset along the joining direction gives way to exact
    // contact; the offset across it is kept.
    CalibrationPlacementDraft draft{.anchorIndex = best->anchorIndex,
                                    .relativeScale = scale,
                                    .rotationDegrees = rotation,
                                    .confidence = a.confidence};
    // Example: anchor at (0, 0) sized 1920 × 1080, new display 1280 × 1024, dx 1700 and dy 50:
    // right edge, origin (1920, 540 + 50 - 512 = 78), so the centres differ by 50 vertically.
    if (std::fabs(dy) <= std::fabs(dx)) {
      draft.origin = {dx < 0 ? ax - nw : ax + aw, ay + ah / 2 + dy - nh / 2};
      draft.edge = dx < 0 ? DisplayEdge::left : DisplayEdge::right;
    } else {
      draft.origin = {ax + aw / 2 + dx - nw / 2, dy < 0 ? ay - nh : ay + ah};
      draft.edge = dy < 0 ? DisplayEdge::above : DisplayEdge::below;
    }
    // An origin beyond ±1,000,000 or a scale outside 0.02...50 rejects the proposal.
    if (!withinLogicalRange(draft.origin.x) || !withinLogicalRange(draft.origin.y)) fail(invalidSolution);
    if (!std::isfinite(scale) || !(scale >= 0.02 && scale <= 50) || !std::isfinite(rotation)) fail(invalidSolution);
    // Once placed, the new display can anchor later ones.
    origins[best->newIndex] = draft.origin;
    drafts[best->newIndex] = draft;
  }

  // Centres in layout units, reference included, feed the same row and column order used per
  // round.
  CalibrationPositions centers;
  for (std::int64_t i = 0; i < displayCount; ++i) {
    std::optional<DisplaySize> size = sizeAt(i);
    auto origin = origins.find(i);
    if (!size || origin == origins.end()) fail(invalidSolution);
    centers[session.displayIDs[i]] = {origin->second.x + static_cast<double>(size->width) * 0.5,
                                      origin->second.y + static_cast<double>(size->height) * 0.5};
  }
  std::vector<DeviceID> ordered = orderedDisplayIDs(centers, session.displayIDs);

  std::vector<DisplayCalibrationPlacement> placements;
  // Starts at 1: the reference display gets no placement record.
  for (std::int64_t i = 1; i < displayCount; ++i) {
    const DeviceID& id = session.displayIDs[i];
    auto draft = drafts.find(i);
    // order is the display's position in that reading order.
    auto position = std::find(ordered.begin(), ordered.end(), id);
    if (draft == drafts.end() || position == ordered.end()) fail(invalidSolution);
    // std::round takes halves away from zero, as the offsets need.
    double x = std::round(draft->second.origin.x), y = std::round(draft->second.origin.y);
    if (!withinLogicalRange(x) || !withinLogicalRange(y)) fail(invalidSolution);
    placements.push_back({
        .displayID = id,
        .anchorID = session.displayIDs[draft->second.anchorIndex],
        .edge = draft->second.edge,
        .order = position - ordered.begin(),
        .offset = {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)},
        .relativeScale = draft->second.relativeScale,
        .rotationDegrees = draft->second.rotationDegrees,
        .confidence = draft->second.confidence,
    });
  }
  // Sorted by reading order, raw identifier second.
  std::sort(placements.begin(), placements.end(),
            [](const DisplayCalibrationPlacement& a, const DisplayCalibrationPlacement& b) {
              if (a.order != b.order) return a.order < b.order;
              return a.displayID.rawValue < b.displayID.rawValue;
            });

  // The mean of placement confidences; a session with only the reference display yields 0.
  double confidence = 0;
  if (!placements.empty()) {
    for (const DisplayCalibrationPlacement& p : placements) confidence += p.confidence;
    confidence /= static_cast<double>(placements.size());
  }
  if (!std::isfinite(confidence) || !(confidence >= 0 && confidence <= 1)) fail(invalidSolution);

  // The reference is session.displayIDs.front(); contributingRoundCount passes through unchanged.
  return DisplayCalibrationProposal{
      .sessionID = session.id,
      .referenceDisplayID = session.displayIDs.front(),
      .orderedDisplayIDs = std::move(ordered),
      .placements = std::move(placements),
      .contributingRoundCount = contributingRoundCount,
      .confidence = confidence,
  };
}

}  // namespace quorvex
