// Fixes a solved calibration proposal, which floats in its own frame, in the
// host's display plane: the whole cluster is moved rigidly against one edge
// of the primary display, centred along it, then slid further out until it
// clears the screens it must not cover.
#pragma once

#include <map>
#include <vector>

#include "core/codec/json_record.h"
#include "core/display/display_calibration_round.h"
#include "core/display/display_layout.h"

namespace quorvex {

enum class DisplayClusterAnchoringError {
  invalidProposal,
  invalidDisplaySize,
  overlappingReceivers,
  overlapsPrimaryDisplay,
  overlapsExcludedDisplay,
  coordinateOutOfRange,
};
QV_STRING_ENUM(DisplayClusterAnchoringError, invalidProposal, invalidDisplaySize, overlappingReceivers,
               overlapsPrimaryDisplay, overlapsExcludedDisplay, coordinateOutOfRange)

// Each display's top-left corner.
using DisplayPlacements = std::map<DeviceID, DisplayPoint, DeviceIDOrder>;

// The primary display spans (0, 0) to its size. Failures are
// Failure<DisplayClusterAnchoringError>; where several displays of a map fail
// differently, the one with the smallest identifier decides.
struct DisplayClusterAnchoring {
  // The final corner of every display the proposal orders, the reference included.
  static DisplayPlacements anchor(const DisplayCalibrationProposal& proposal, const DisplaySizes& displaySizes,
                                  DisplaySize primaryDisplaySize, DisplayEdge edge,
                                  const std::vector<DisplayRectangle>& excludedDisplays);
  // Slides the whole cluster in the edge's direction until it overlaps none of
  // the excluded displays, for a bounded number of passes.
  static DisplayPlacements avoidExcludedDisplays(const DisplayPlacements& placements, const DisplaySizes& displaySizes,
                                                 DisplayEdge edge,
                                                 const std::vector<DisplayRectangle>& excludedDisplays);
  // A finished map against the primary display alone.
  static void validate(const DisplayPlacements& placements, const DisplaySizes& displaySizes,
                       DisplaySize primaryDisplaySize);
};

}  // namespace quorvex
