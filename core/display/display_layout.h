// The host's arrangement of its primary display and the receiver displays in
// one integer plane (x right, y down, primary at the origin), and the
// operations that build, edit and check it.
//
// Rectangles are half-open: they overlap only when their interiors meet. A
// layout decoded from the network may hold any 64-bit values, so every sum
// here is checked: a frame whose far edge the plane cannot hold, or a display
// that cannot be placed inside the plane, fails with invalidDisplaySize, and
// overlap resolution that would push a display off the plane gives up with
// overlappingDisplays.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

struct DisplayPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;

  QV_RECORD(DisplayPoint, x, y)
};

struct DisplaySize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  QV_RECORD(DisplaySize, width, height)
};

struct DisplayRectangle {
  DisplayPoint origin;
  DisplaySize size;

  // Exclusive right and bottom bounds; throw Failure<DisplayLayoutError>
  // (invalidDisplaySize) when the bound lies outside the signed 64-bit range.
  std::int64_t maxX() const;
  std::int64_t maxY() const;
  // Exact for every 64-bit value: sharing an edge or a corner is no overlap.
  bool intersects(const DisplayRectangle& other) const;

  QV_RECORD(DisplayRectangle, origin, size)
};

enum class DisplayEdge { left, right, above, below };
QV_STRING_ENUM(DisplayEdge, left, right, above, below)

enum class DisplayLayoutError {
  unknownAnchor,
  unknownDisplay,
  duplicateDisplay,
  duplicateSystemDisplay,
  tooManyReceivers,
  primaryDisplayCannotBeRemoved,
  invalidDisplaySize,
  overlappingDisplays,
};
QV_STRING_ENUM(DisplayLayoutError, unknownAnchor, unknownDisplay, duplicateDisplay, duplicateSystemDisplay,
               tooManyReceivers, primaryDisplayCannotBeRemoved, invalidDisplaySize, overlappingDisplays)

struct DisplayNode {
  DeviceID id;
  std::optional<std::uint32_t> displayID;  // the operating system's display, when this node is one
  std::string name;
  DisplayPoint origin;
  DisplaySize size;
  bool isPrimary = false;

  DisplayRectangle frame() const { return {origin, size}; }

  QV_RECORD(DisplayNode, id, displayID, name, origin, size, isPrimary)
};

// Every operation works on the caller's copy; failures are
// Failure<DisplayLayoutError>. Lookups by id take the first match.
struct DisplayLayout {
  // Receiver displays beside the primary one.
  static constexpr std::int64_t maximumReceiverCount = 4;

  std::vector<DisplayNode> displays;  // later entries win hit tests

  // The node becomes the primary display, at the origin.
  static DisplayLayout withPrimaryDisplay(DisplayNode primary);

  // Appends the node beside the anchor; alignment 0 lines up top (or left)
  // edges, 1 bottom (or right) edges, and is clamped to 0...1 (NaN counts as
  // 0). Checks neither sizes nor overlaps; unchanged on failure.
  void addDisplay(DisplayNode node, const DeviceID& anchorID, DisplayEdge edge, std::int64_t gap, double alignment);
  // The primary display stays at the origin whatever point is given.
  void moveDisplay(const DeviceID& id, DisplayPoint origin);
  void removeDisplay(const DeviceID& id);
  // Pushes the display along the direction past whatever it overlaps, for a
  // bounded number of passes; on giving up the display keeps its last position.
  void resolveOverlap(const DeviceID& id, DisplayEdge direction, const std::vector<DisplayRectangle>& excludedDisplays);
  void validate(const std::vector<DisplayRectangle>& excludedDisplays) const;
  std::optional<DisplayNode> display(DisplayPoint point) const;

  QV_RECORD(DisplayLayout, displays)
};

// Orders device identifiers as their canonical texts order, so that every
// walk over a map keyed by device is reproducible.
struct DeviceIDOrder {
  bool operator()(const DeviceID& a, const DeviceID& b) const { return a.rawValue < b.rawValue; }
};

using DisplaySizes = std::map<DeviceID, DisplaySize, DeviceIDOrder>;

}  // namespace quorvex

template <>
struct std::hash<quorvex::DisplayPoint> {
  std::size_t operator()(const quorvex::DisplayPoint& point) const noexcept;
};
template <>
struct std::hash<quorvex::DisplaySize> {
  std::size_t operator()(const quorvex::DisplaySize& size) const noexcept;
};
template <>
struct std::hash<quorvex::DisplayRectangle> {
  std::size_t operator()(const quorvex::DisplayRectangle& rectangle) const noexcept;
};
