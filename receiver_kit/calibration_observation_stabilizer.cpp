// Runs of agreeing camera frames and their median merge.
#include "receiver_kit/calibration_observation_stabilizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvex {

namespace {

// Upper-case hexadecimal text orders like the bytes it spells, so this is
// the order of the identifiers' canonical text.
bool displayOrder(const DisplayCalibrationObservation& a, const DisplayCalibrationObservation& b) {
  return a.displayID.rawValue < b.displayID.rawValue;
}

// This only finds duplicates in a frame sorted by display, where equal identifiers sit next to
// each other.
bool hasRepeatedDisplay(const CalibrationObservationStabilizer::Frame& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
           return a.displayID == b.displayID;
         }) != sorted.end();
}

// The test is per axis, so the allowed region is a square. It is inclusive: a difference equal to
// the jitter still passes.
bool withinJitter(const NormalizedCalibrationPoint& point, const NormalizedCalibrationPoint& first, double jitter) {
  return std::abs(point.x - first.x) <= jitter && std::abs(point.y - first.y) <= jitter;
}

// NaN has no place in an order; a merge that met one is NaN rather than a
// value picked by an undefined sort, so the round's checks refuse it.
double median(std::vector<double> values) {
  // The values are taken by copy, so sorting leaves the caller's buffer as it was. For example,
  // {0.2, 0.4, 0.3} sorts to 0.2, 0.3, 0.4 and gives 0.3; with four values, the two in the middle
  // are averaged.
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

std::optional<CalibrationObservationStabilizer::Frame> CalibrationObservationStabilizer::ingest(
    std::int64_t imageWidth, std::int64_t imageHeight, Frame observations) {
  // Sorting first lets a frame whose displays arrive in a different order still match the run
  // index by index.
  std::sort(observations.begin(), observations.end(), displayOrder);
  // Such a frame is not stored and the whole run is discarded, so the next good frame starts
  // afresh.
  if (observations.size() < 2 || hasRepeatedDisplay(observations)) {
    reset();
    return std::nullopt;
  }
  const CalibrationImageSize size{imageWidth, imageHeight};
  // This also returns false when no run is open, so the first frame of every run takes this path.
  if (!continuesRun(size, observations)) {
    // The frames before are dropped unmerged: they disagree with this one.
    frames_.clear();
    frames_.push_back(std::move(observations));
    imageSize_ = size;
    return std::nullopt;
  }
  frames_.push_back(std::move(observations));
  // For example, with requiredFrameCount 3, the first frame opens the run, the second leaves 2 < 3
  // and waits, and the third reaches 3 and is merged.
  if (static_cast<std::int64_t>(frames_.size()) < requiredFrameCount_) return std::nullopt;
  Frame merged = mergedObservations();
  // The run is cleared after merging, so the following frame starts a new run instead of extending
  // a finished one.
  reset();
  return merged;
}

bool CalibrationObservationStabilizer::continuesRun(const CalibrationImageSize& size, const Frame& frame) const {
  // Each frame is compared with the run's first frame rather than the previous one, so small steps
  // cannot add up to a drift beyond the jitter.
  if (imageSize_ != size || frames_.empty()) return false;
  const Frame& first = frames_.front();
  if (frame.size() != first.size()) return false;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i].displayID != first[i].displayID) return false;
    const auto corners = frame[i].corners.corners();
    const auto firstCorners = first[i].corners.corners();
    for (std::size_t c = 0; c < corners.size(); ++c) {
      if (!withinJitter(corners[c], firstCorners[c], maximumNormalizedJitter_)) return false;
    }
  }
  return true;
}

void CalibrationObservationStabilizer::reset() {
  frames_.clear();
  imageSize_.reset();
}

CalibrationObservationStabilizer::Frame CalibrationObservationStabilizer::mergedObservations() const {
  Frame merged;
  if (frames_.empty()) return merged;
  const std::size_t displayCount = frames_.front().size();
  merged.reserve(displayCount);
  // One buffer serves every medianOf call; each call refills slot f from frame f's entry for
  // display d.
  std::vector<double> values(frames_.size());
  auto medianOf = [&](std::size_t display, auto read) {
    for (std::size_t f = 0; f < frames_.size(); ++f) values[f] = read(frames_[f][display]);
    return median(values);
  };
  for (std::size_t d = 0; d < displayCount; ++d) {
    std::array<NormalizedCalibrationPoint, 4> corners;
    for (std::size_t c = 0; c < corners.size(); ++c) {
      corners[c].x = medianOf(d, [c](const DisplayCalibrationObservation& o) { return o.corners.corners()[c].x; });
      corners[c].y = medianOf(d, [c](const DisplayCalibrationObservation& o) { return o.corners.corners()[c].y; });
    }
    double confidence = medianOf(d, [](const DisplayCalibrationObservation& o) { return o.confidence; });
    // The identifier comes from the first frame; continuesRun guaranteed that every frame has the
    // same display at index d.
    merged.push_back({frames_.front()[d].displayID, {corners[0], corners[1], corners[2], corners[3]}, confidence});
  }
  return merged;
}

}  // namespace quorvex
