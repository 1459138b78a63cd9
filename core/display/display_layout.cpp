/*
 * Implements the layout operations over values that may be any 64-bit integers, so every bound
 * uses overflow-checked arithmetic or is widened to __int128. addDisplay derives a new node's
 * corner from its anchor's frame, the edge, the gap and a clamped alignment. resolveOverlap pushes
 * one display along a direction past the other displays and the excluded rectangles, validate
 * checks the whole layout, and display hit-tests a point. Hashes for the point, size and rectangle
 * types are defined here as well.
 */
#include "core/display/display_layout.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace quorvex {

namespace {

using LayoutError = DisplayLayoutError;

// Wide enough that a 64-bit origin plus a 64-bit size never wraps.
using Wide = __int128;

std::int64_t checkedAdd(std::int64_t a, std::int64_t b, DisplayLayoutError error) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) fail(error);
  return sum;
}

std::int64_t checkedSubtract(std::int64_t a, std::int64_t b, DisplayLayoutError error) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) fail(error);
  return difference;
}

// True when both far edges fit in int64; the origin always fits by its type.
bool representable(const DisplayRectangle& r) {
  std::int64_t unused = 0;
  return !__builtin_add_overflow(r.origin.x, r.size.width, &unused) &&
         !__builtin_add_overflow(r.origin.y, r.size.height, &unused);
}

// Rejects zero and negative extents.
bool hasPositiveSize(const DisplaySize& size) { return size.width >= 1 && size.height >= 1; }

// trunc(alignment × (anchorExtent − newExtent)) for an alignment already in 0...1.
std::int64_t alignedShift(double alignment, std::int64_t anchorExtent, std::int64_t newExtent) {
  // For example, with alignment 0.5, anchor height 1080 and new height 1201, the difference -121
  // times 0.5 is -60.5, which truncates toward zero to -60.
  double shift = std::trunc(
      alignment * static_cast<double>(checkedSubtract(anchorExtent, newExtent, LayoutError::invalidDisplaySize)));
  // ±2^63 are exact doubles; only values strictly inside convert.
  if (!(shift >= -9223372036854775808.0 && shift < 9223372036854775808.0)) fail(LayoutError::invalidDisplaySize);
  return static_cast<std::int64_t>(shift);
}

// Works on const and mutable vectors alike and returns the first match, or end.
template <class Nodes>
auto findNode(Nodes& nodes, const DeviceID& id) {
  return std::find_if(nodes.begin(), nodes.end(), [&](const DisplayNode& node) { return node.id == id; });
}

}  // namespace

std::int64_t DisplayRectangle::maxX() const {
  return checkedAdd(origin.x, size.width, LayoutError::invalidDisplaySize);
}

std::int64_t DisplayRectangle::maxY() const {
  return checkedAdd(origin.y, size.height, LayoutError::invalidDisplaySize);
}

bool DisplayRectangle::intersects(const DisplayRectangle& other) const {
  Wide ax = origin.x, ay = origin.y, bx = other.origin.x, by = other.origin.y;
  return ax < bx + other.size.width && bx < ax + size.width && ay < by + other.size.height && by < ay + size.height;
}

DisplayLayout DisplayLayout::withPrimaryDisplay(DisplayNode primary) {
  primary.isPrimary = true;
  primary.origin = {0, 0};
  return DisplayLayout{{std::move(primary)}};
}

void DisplayLayout::addDisplay(DisplayNode node, const DeviceID& anchorID, DisplayEdge edge, std::int64_t gap,
                               double alignment) {
  // The primary counts too: at most the primary and four receivers.
  if (static_cast<std::int64_t>(displays.size()) > maximumReceiverCount) fail(LayoutError::tooManyReceivers);
  // The duplicate test runs before the anchor lookup, so a repeated id reports duplicateDisplay
  // even when the anchor is unknown.
  if (findNode(displays, node.id) != displays.end()) fail(LayoutError::duplicateDisplay);
  auto anchor = findNode(displays, anchorID);
  if (anchor == displays.end()) fail(LayoutError::unknownAnchor);

  // NaN fails both comparisons and would otherwise pass the clamp unchanged.
  double a = alignment > 0 ? std::min(alignment, 1.0) : 0.0;
  const DisplayPoint& ao = anchor->origin;
  const DisplaySize& as = anchor->size;
  const DisplaySize& ns = node.size;
  DisplayPoint origin;
  // For example, left of an anchor at x 0, a 1920-wide node with gap 10 gets x = 0 - 1920 - 10 =
  // -1930, with its right edge at -10. Left and right align y; above and below align x.
  switch (edge) {
    case DisplayEdge::left:
      origin.x = checkedSubtract(checkedSubtract(ao.x, ns.width, LayoutError::invalidDisplaySize), gap,
                                 LayoutError::invalidDisplaySize);
      origin.y = checkedAdd(ao.y, alignedShift(a, as.height, ns.height), LayoutError::invalidDisplaySize);
      break;
    case DisplayEdge::right:
      origin.x =
          checkedAdd(checkedAdd(ao.x, as.width, LayoutError::invalidDisplaySize), gap, LayoutError::invalidDisplaySize);
      origin.y = checkedAdd(ao.y, alignedShift(a, as.height, ns.height), LayoutError::invalidDisplaySize);
      break;
    case DisplayEdge::above:
      origin.x = checkedAdd(ao.x, alignedShift(a, as.width, ns.width), LayoutError::invalidDisplaySize);
      origin.y = checkedSubtract(checkedSubtract(ao.y, ns.height, LayoutError::invalidDisplaySize), gap,
                                 LayoutError::invalidDisplaySize);
      break;
    case DisplayEdge::below:
      origin.x = checkedAdd(ao.x, alignedShift(a, as.width, ns.width), LayoutError::invalidDisplaySize);
      origin.y = checkedAdd(checkedAdd(ao.y, as.height, LayoutError::invalidDisplaySize), gap,
                            LayoutError::invalidDisplaySize);
      break;
  }
  // Any origin the caller put in node is overwritten; only the computed corner counts.
  node.origin = origin;
  displays.push_back(std::move(node));
}

void DisplayLayout::moveDisplay(const DeviceID& id, DisplayPoint origin) {
  auto node = findNode(displays, id);
  if (node == displays.end()) fail(LayoutError::unknownDisplay);
  node->origin = node->isPrimary ? DisplayPoint{0, 0} : origin;
}

void DisplayLayout::removeDisplay(const DeviceID& id) {
  auto node = findNode(displays, id);
  if (node == displays.end()) fail(LayoutError::unknownDisplay);
  if (node->isPrimary) fail(LayoutError::primaryDisplayCannotBeRemoved);
  displays.erase(node);
}

void DisplayLayout::resolveOverlap(const DeviceID& id, DisplayEdge direction,
                                   const std::vector<DisplayRectangle>& excludedDisplays) {
  auto moving = findNode(displays, id);
  if (moving == displays.end()) fail(LayoutError::unknownDisplay);
  // All checks run before anything moves, so these failures leave the layout untouched.
  if (!hasPositiveSize(moving->size)) fail(LayoutError::invalidDisplaySize);
  for (const DisplayRectangle& excluded : excludedDisplays) {
    if (!hasPositiveSize(excluded.size)) fail(LayoutError::invalidDisplaySize);
  }
  // Every frame the passes read must fit the plane before anything moves.
  for (const DisplayNode& node : displays) {
    if (!representable(node.frame())) fail(LayoutError::invalidDisplaySize);
  }
  for (const DisplayRectangle& excluded : excludedDisplays) {
    if (!representable(excluded)) fail(LayoutError::invalidDisplaySize);
  }

  // Obstacles are every other display and every excluded rectangle. Only the moving display
  // changes, so this snapshot stays accurate across passes.
  std::vector<DisplayRectangle> obstacles;
  for (auto node = displays.begin(); node != displays.end(); ++node) {
    if (node != moving) obstacles.push_back(node->frame());
  }
  obstacles.insert(obstacles.end(), excludedDisplays.begin(), excludedDisplays.end());

  // One more pass than the count of displays plus excluded rectangles; each pass either returns on
  // finding no overlap or moves the display.
  const std::size_t passes = displays.size() + excludedDisplays.size() + 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    DisplayRectangle frame = moving->frame();
    std::vector<DisplayRectangle> overlapping;
    for (const DisplayRectangle& obstacle : obstacles) {
      if (obstacle.intersects(frame)) overlapping.push_back(obstacle);
    }
    if (overlapping.empty()) return;

    // Starts from the current corner, so only the coordinate on the direction's axis changes.
    DisplayPoint next = frame.origin;
    switch (direction) {
      case DisplayEdge::left: {
        // Takes the leftmost overlapping origin and puts the display's right edge on it: width 500
        // against obstacles at x 100 and 300 gives next.x = 100 - 500 = -400.
        std::int64_t edge = overlapping.front().origin.x;
        for (const DisplayRectangle& o : overlapping) edge = std::min(edge, o.origin.x);
        next.x = checkedSubtract(edge, frame.size.width, LayoutError::overlappingDisplays);
        break;
      }
      case DisplayEdge::right: {
        // maxX cannot fail here, since every obstacle was checked representable.
        std::int64_t edge = overlapping.front().maxX();
        for (const DisplayRectangle& o : overlapping) edge = std::max(edge, o.maxX());
        next.x = edge;
        break;
      }
      case DisplayEdge::above: {
        std::int64_t edge = overlapping.front().origin.y;
        for (const DisplayRectangle& o : overlapping) edge = std::min(edge, o.origin.y);
        next.y = checkedSubtract(edge, frame.size.height, LayoutError::overlappingDisplays);
        break;
      }
      case DisplayEdge::below: {
        std::int64_t edge = overlapping.front().maxY();
        for (const DisplayRectangle& o : overlapping) edge = std::max(edge, o.maxY());
        next.y = edge;
        break;
      }
    }
    // A display pushed to where its far edge leaves the plane cannot be cleared.
    if (!representable({next, frame.size})) fail(LayoutError::overlappingDisplays);
    moving->origin = next;
  }
  fail(LayoutError::overlappingDisplays);
}

// Checks run in a fixed order, so the first failing rule decides the error: system display ids,
// then sizes and bounds, then display pairs, then receivers against excluded rectangles.
void DisplayLayout::validate(const std::vector<DisplayRectangle>& excludedDisplays) const {
  std::unordered_set<std::uint32_t> systemDisplays;
  for (const DisplayNode& node : displays) {
    // Nodes without a system display id are not compared.
    if (node.displayID && !systemDisplays.insert(*node.displayID).second) fail(LayoutError::duplicateSystemDisplay);
  }
  for (const DisplayNode& node : displays) {
    if (!hasPositiveSize(node.size) || !representable(node.frame())) fail(LayoutError::invalidDisplaySize);
  }
  for (const DisplayRectangle& excluded : excludedDisplays) {
    if (!hasPositiveSize(excluded.size) || !representable(excluded)) fail(LayoutError::invalidDisplaySize);
  }
  // Tests each unordered pair once, in vector order.
  for (std::size_t i = 0; i < displays.size(); ++i) {
    for (std::size_t j = i + 1; j < displays.size(); ++j) {
      if (displays[i].frame().intersects(displays[j].frame())) fail(LayoutError::overlappingDisplays);
    }
  }
  // The primary display may sit on an excluded screen; receivers may not.
  for (const DisplayNode& node : displays) {
    if (node.isPrimary) continue;
    for (const DisplayRectangle& excluded : excludedDisplays) {
      if (node.frame().intersects(excluded)) fail(LayoutError::overlappingDisplays);
    }
  }
}

std::optional<DisplayNode> DisplayLayout::display(DisplayPoint point) const {
  // Scans from the back so later entries win. Containment is half-open, so a point on a right or
  // bottom edge falls outside, and the bounds are computed in __int128.
  for (auto node = displays.rbegin(); node != displays.rend(); ++node) {
    Wide x = node->origin.x, y = node->origin.y;
    if (x <= point.x && point.x < x + node->size.width && y <= point.y && point.y < y + node->size.height) {
      return *node;
    }
  }
  return std::nullopt;
}

}  // namespace quorvex

std::size_t std::hash<quorvex::DisplayPoint>::operator()(const quorvex::DisplayPoint& point) const noexcept {
  // Scales the x hash by a fixed multiplier before XORing in y, so swapping the fields usually
  // changes the result; the two hashes below combine their parts the same way.
  return std::hash<std::int64_t>{}(point.x) * 1099511628211ull ^ std::hash<std::int64_t>{}(point.y);
}

std::size_t std::hash<quorvex::DisplaySize>::operator()(const quorvex::DisplaySize& size) const noexcept {
  return std::hash<std::int64_t>{}(size.width) * 1099511628211ull ^ std::hash<std::int64_t>{}(size.height);
}

std::size_t std::hash<quorvex::DisplayRectangle>::operator()(const quorvex::DisplayRectangle& r) const noexcept {
  return std::hash<quorvex::DisplayPoint>{}(r.origin) * 1099511628211ull ^ std::hash<quorvex::DisplaySize>{}(r.size);
}

namespace quorvex {

QV_RECORD_JSON(DisplayPoint)
QV_RECORD_JSON(DisplaySize)
QV_RECORD_JSON(DisplayRectangle)
QV_RECORD_JSON(DisplayNode)
QV_RECORD_JSON(DisplayLayout)

}  // namespace quorvex
