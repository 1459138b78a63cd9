// Steadies a camera's per-frame display outlines during calibration: one
// merged set of observations is released only after a run of frames agrees
// on the image size, the displays seen and every corner's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/display/calibration_image_geometry.h"

namespace quorvex {

// A plain value owned by one calibration round; the caller serializes access.
// The observations' own validity is the round's to check, not this one's.
class CalibrationObservationStabilizer {
 public:
  using Frame = std::vector<DisplayCalibrationObservation>;

  CalibrationObservationStabilizer(std::int64_t requiredFrameCount, double maximumNormalizedJitter)
      : requiredFrameCount_(requiredFrameCount), maximumNormalizedJitter_(maximumNormalizedJitter) {}

  // The merge of the run this frame completes; absent while a run builds up
  // and for any frame that ends or restarts it. Fewer than two displays or a
  // display seen twice ends the run; another image size, another set of
  // displays or a corner further than the jitter from the run's first frame
  // starts a new run with this frame. A result therefore always takes at
  // least two frames.
  std::optional<Frame> ingest(std::int64_t imageWidth, std::int64_t imageHeight, Frame observations);
  std::size_t frameCount() const { return frames_.size(); }
  void reset();
  // Per display, in the run's order: each corner coordinate and the
  // confidence as medians over the run.
  Frame mergedObservations() const;

  std::int64_t requiredFrameCount() const { return requiredFrameCount_; }
  double maximumNormalizedJitter() const { return maximumNormalizedJitter_; }
  const std::optional<CalibrationImageSize>& imageSize() const { return imageSize_; }

 private:
  bool continuesRun(const CalibrationImageSize& size, const Frame& frame) const;

  std::int64_t requiredFrameCount_;
  // Per axis, in normalised image units, against the run's first frame.
  double maximumNormalizedJitter_;
  // The current run, first frame first; every frame sorted by display, with
  // the same displays, at least two of them.
  std::vector<Frame> frames_;
  // Absent when no run is open.
  std::optional<CalibrationImageSize> imageSize_;
};

}  // namespace quorvex
