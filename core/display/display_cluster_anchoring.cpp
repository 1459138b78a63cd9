/*
 * Places a solved calibration cluster in the host's plane. The proposal is first checked to place
 * each non-reference display exactly once. Each display then becomes a rectangle in the
 * reference's frame, with the reference at the origin, and the cluster's bounding box is moved
 * rigidly to touch the chosen edge of the primary display, centred along it. avoidExcludedDisplays
 * then slides the whole cluster further in the edge's direction until it clears the excluded
 * screens, and validate rechecks a finished map against the primary alone. Bound arithmetic is
 * overflow-checked and reports coordinateOutOfRange.
 */
#include "core/display/display_cluster_anchoring.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "core/display/display_calibration_session.h"

namespace quorvex {

namespace {

using AnchoringError = DisplayClusterAnchoringError;

// A display's area, right and bottom bounds exclusive.
struct Rectangle {
  std::int64_t minimumX;
  std::int64_t minimumY;
  std::int64_t maximumX;
  std::int64_t maximumY;
};

// Uses strict comparisons on half-open bounds: spans [0, 10) and [10, 20) share the edge 10, but
// 10 < 10 fails, so touching displays do not overlap.
bool overlap(const Rectangle& a, const Rectangle& b) {
  return a.minimumX < b.maximumX && b.minimumX < a.maximumX && a.minimumY < b.maximumY && b.minimumY < a.maximumY;
}

std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) fail(AnchoringError::coordinateOutOfRange);
  return sum;
}

std::int64_t subtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) fail(AnchoringError::coordinateOutOfRange);
  return difference;
}

Rectangle rectangle(DisplayPoint origin, DisplaySize size) {
  return {origin.x, origin.y, add(origin.x, size.width), add(origin.y, size.height)};
}

Rectangle moved(const Rectangle& r, std::int64_t dx, std::int64_t dy) {
  return {add(r.minimumX, dx), add(r.minimumY, dy), add(r.maximumX, dx), add(r.maximumY, dy)};
}

// A symmetric window of plus or minus maximumLogicalCoordinate, applied to corners only, not to
// far edges.
bool acceptableCoordinate(std::int64_t v) {
  return v >= -DisplayCalibrationLimits::maximumLogicalCoordinate &&
         v <= DisplayCalibrationLimits::maximumLogicalCoordinate;
}

void requireAcceptable(const DisplaySize& size) {
  if (!DisplayCalibrationLimits::isAcceptableDisplaySize(size.width, size.height)) {
    fail(AnchoringError::invalidDisplaySize);
  }
}

// A missing entry and an unacceptable size both report invalidDisplaySize.
const DisplaySize& acceptableSizeOf(const DisplaySizes& sizes, const DeviceID& id) {
  auto found = sizes.find(id);
  if (found == sizes.end()) fail(AnchoringError::invalidDisplaySize);
  requireAcceptable(found->second);
  return found->second;
}

// Visits each unordered pair once. It accepts both the vector of pairs and the id-ordered map,
// reading rectangles through second.
template <class Rectangles>
bool anyTwoOverlap(const Rectangles& rectangles) {
  for (auto a = rectangles.begin(); a != rectangles.end(); ++a) {
    for (auto b = std::next(a); b != rectangles.end(); ++b) {
      if (overlap(a->second, b->second)) return true;
    }
  }
  return false;
}

// Requires at least one ordered id, no repeats, and the reference among them. The placements must
// name every other ordered id exactly once, each anchored to a different ordered id. For example,
// ordered A, B, C with reference A needs placements for exactly B and C.
void requireConsistent(const DisplayCalibrationProposal& proposal) {
  const std::vector<DeviceID>& ordered = proposal.orderedDisplayIDs;
  if (ordered.empty()) fail(AnchoringError::invalidProposal);
  std::set<DeviceID, DeviceIDOrder> orderedSet(ordered.begin(), ordered.end());
  if (orderedSet.size() != ordered.size()) fail(AnchoringError::invalidProposal);
  if (!orderedSet.contains(proposal.referenceDisplayID)) fail(AnchoringError::invalidProposal);
  if (proposal.placements.size() != ordered.size() - 1) fail(AnchoringError::invalidProposal);
  std::set<DeviceID, DeviceIDOrder> placed;
  for (const DisplayCalibrationPlacement& p : proposal.placements) {
    if (!placed.insert(p.displayID).second) fail(AnchoringError::invalidProposal);
  }
  std::set<DeviceID, DeviceIDOrder> others = orderedSet;
  others.erase(proposal.referenceDisplayID);
  if (placed != others) fail(AnchoringError::invalidProposal);
  // anchorID is only checked here; the offsets below are used directly as positions in the
  // reference's frame.
  for (const DisplayCalibrationPlacement& p : proposal.placements) {
    if (!orderedSet.contains(p.anchorID) || p.anchorID == p.displayID) fail(AnchoringError::invalidProposal);
  }
}

}  // namespace

DisplayPlacements DisplayClusterAnchoring::anchor(const DisplayCalibrationProposal& proposal,
                                                  const DisplaySizes& displaySizes, DisplaySize primaryDisplaySize,
                                                  DisplayEdge edge,
                                                  const std::vector<DisplayRectangle>& excludedDisplays) {
  requireConsistent(proposal);
  requireAcceptable(primaryDisplaySize);

  std::vector<std::pair<DeviceID, Rectangle>> cluster;
  for (const DeviceID& id : proposal.orderedDisplayIDs) {
    const DisplaySize& size = acceptableSizeOf(displaySizes, id);
    DisplayPoint origin{0, 0};
    if (id != proposal.referenceDisplayID) {
      // Always found, since requireConsistent proved that every non-reference id has a placement.
      auto placement = std::find_if(proposal.placements.begin(), proposal.placements.end(),
                                    [&](const DisplayCalibrationPlacement& p) { return p.displayID == id; });
      origin = placement->offset;
      if (!acceptableCoordinate(origin.x) || !acceptableCoordinate(origin.y)) {
        fail(AnchoringError::coordinateOutOfRange);
      }
    }
    cluster.emplace_back(id, rectangle(origin, size));
  }
  if (anyTwoOverlap(cluster)) fail(AnchoringError::overlappingReceivers);

  // Every bound here lies within a million and a display size of the origin,
  // so the shift arithmetic cannot overflow.
  Rectangle box = cluster.front().second;
  for (const auto& [id, r] : cluster) {
    box = {std::min(box.minimumX, r.minimumX), std::min(box.minimumY, r.minimumY), std::max(box.maximumX, r.maximumX),
           std::max(box.maximumY, r.maximumY)};
  }
  const std::int64_t width = primaryDisplaySize.width, height = primaryDisplaySize.height;
  const std::int64_t clusterWidth = box.maximumX - box.minimumX, clusterHeight = box.maximumY - box.minimumY;
  std::int64_t dx = 0, dy = 0;
  // Integer halving truncates toward zero, as the centring rule needs.
  switch (edge) {
    case DisplayEdge::left:
      dx = -box.maximumX;
      dy = (height - clusterHeight) / 2 - box.minimumY;
      break;
    // For example, with primary 1920 x 1080 and a box from x -500 and y 100 with height 1200, dx =
    // 1920 + 500 = 2420 and dy = (1080 - 1200) / 2 - 100 = -160. The box then starts at x = 1920
    // and spans y -60...1140.
    case DisplayEdge::right:
      dx = width - box.minimumX;
      dy = (height - clusterHeight) / 2 - box.minimumY;
      break;
    case DisplayEdge::above:
      dx = (width - clusterWidth) / 2 - box.minimumX;
      dy = -box.maximumY;
      break;
    case DisplayEdge::below:
      dx = (width - clusterWidth) / 2 - box.minimumX;
      dy = height - box.minimumY;
      break;
  }

  const Rectangle primary{0, 0, width, height};
  DisplayPlacements result;
  for (const auto& [id, r] : cluster) {
    // Every rectangle shifts by the same dx and dy; the primary overlap and the corner range are
    // checked per display in id order.
    Rectangle placed = moved(r, dx, dy);
    if (overlap(placed, primary)) fail(AnchoringError::overlapsPrimaryDisplay);
    if (!acceptableCoordinate(placed.minimumX) || !acceptableCoordinate(placed.minimumY)) {
      fail(AnchoringError::coordinateOutOfRange);
    }
    result[id] = {placed.minimumX, placed.minimumY};
  }
  // A rigid move keeps the cluster's shape, so its displays still do not overlap.
  return avoidExcludedDisplays(result, displaySizes, edge, excludedDisplays);
}

DisplayPlacements DisplayClusterAnchoring::avoidExcludedDisplays(
    const DisplayPlacements& placements, const DisplaySizes& displaySizes, DisplayEdge edge,
    const std::vector<DisplayRectangle>& excludedDisplays) {
  // An empty map has nothing to slide and counts as an invalid proposal.
  if (placements.empty()) fail(AnchoringError::invalidProposal);
  std::map<DeviceID, Rectangle, DeviceIDOrder> cluster;
  // Rectangles are rebuilt from corners and sizes and re-checked, since this public method can be
  // called on any map.
  for (const auto& [id, origin] : placements) cluster[id] = rectangle(origin, acceptableSizeOf(displaySizes, id));
  if (anyTwoOverlap(cluster)) fail(AnchoringError::overlappingReceivers);
  if (excludedDisplays.empty()) return placements;

  std::vector<Rectangle> excluded;
  for (const DisplayRectangle& e : excludedDisplays) {
    requireAcceptable(e.size);
    excluded.push_back(rectangle(e.origin, e.size));
  }

  // Each pass moves the cluster past everything it overlaps; a later pass
  // catches an excluded display the move pushed it onto.
  for (std::size_t pass = 0; pass <= excluded.size(); ++pass) {
    // first stays true while no overlap has been found in this pass; shift then holds the furthest
    // candidate.
    bool first = true;
    std::int64_t shift = 0;
    for (const auto& [id, d] : cluster) {
      for (const Rectangle& e : excluded) {
        if (!overlap(d, e)) continue;
        // Overlap makes every candidate non-zero and pointing away along the edge.
        std::int64_t candidate = 0;
        switch (edge) {
          case DisplayEdge::left:
            // Places d's right edge on e's left edge. This is a negative move, since overlap means
            // d.maximumX > e.minimumX; the other cases mirror it.
            candidate = subtract(e.minimumX, d.maximumX);
            break;
          case DisplayEdge::right:
            candidate = subtract(e.maximumX, d.minimumX);
            break;
          case DisplayEdge::above:
            candidate = subtract(e.minimumY, d.maximumY);
            break;
          case DisplayEdge::below:
            candidate = subtract(e.maximumY, d.minimumY);
            break;
        }
        bool towardsSmaller = edge == DisplayEdge::left || edge == DisplayEdge::above;
        // Keeping the most extreme candidate clears every overlap found in this pass at once. With
        // edge right and d on x [100, 300), excluded spans [200, 400) and [250, 500) give 300 and
        // 400, and 400 moves d to [500, 700).
        if (first || (towardsSmaller ? candidate < shift : candidate > shift)) shift = candidate;
        first = false;
      }
    }
    if (first) {
      DisplayPlacements result;
      for (const auto& [id, d] : cluster) {
        if (!acceptableCoordinate(d.minimumX) || !acceptableCoordinate(d.minimumY)) {
          fail(AnchoringError::coordinateOutOfRange);
        }
        result[id] = {d.minimumX, d.minimumY};
      }
      return result;
    }
    bool horizontal = edge == DisplayEdge::left || edge == DisplayEdge::right;
    // Every display moves by the same shift along the edge's axis only, keeping the cluster's
    // shape.
    for (auto& [id, d] : cluster) d = moved(d, horizontal ? shift : 0, horizontal ? 0 : shift);
  }
  // Each pass that found overlap moved the cluster; still overlapping after excluded.size() + 1
  // passes means giving up.
  fail(AnchoringError::overlapsExcludedDisplay);
}

// Excluded displays play no part here. Each display is compared with the primary as it is built,
// so in id order the first offender decides before any mutual overlap is checked.
void DisplayClusterAnchoring::validate(const DisplayPlacements& placements, const DisplaySizes& displaySizes,
                                       DisplaySize primaryDisplaySize) {
  requireAcceptable(primaryDisplaySize);
  const Rectangle primary{0, 0, primaryDisplaySize.width, primaryDisplaySize.height};
  std::map<DeviceID, Rectangle, DeviceIDOrder> cluster;
  for (const auto& [id, origin] : placements) {
    Rectangle r = rectangle(origin, acceptableSizeOf(displaySizes, id));
    if (overlap(r, primary)) fail(AnchoringError::overlapsPrimaryDisplay);
    cluster[id] = r;
  }
  if (anyTwoOverlap(cluster)) fail(AnchoringError::overlappingReceivers);
}

}  // namespace quorvex
