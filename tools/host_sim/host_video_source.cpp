/*
 * Validates a recorded stream once, when it is built, and then replays it as an endless loop of
 * access units. Each call to next hands out the unit at the read position and advances it, and a
 * key-frame request puts the position back at the front unit.
 */
#include "tools/host_sim/host_video_source.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorvex::tools {

RecordedVideoSource::RecordedVideoSource(std::vector<EncodedAccessUnit> units, std::int64_t pixelWidth,
                                         std::int64_t pixelHeight)
    : units_(std::move(units)), pixelWidth_(pixelWidth), pixelHeight_(pixelHeight) {
  if (units_.empty() || !units_.front().isKeyFrame) {
    throw std::invalid_argument("a recorded stream must start with a key frame");
  }
  const VideoCodec codec = units_.front().codec;
  if (std::any_of(units_.begin(), units_.end(), [&](const EncodedAccessUnit& unit) { return unit.codec != codec; })) {
    throw std::invalid_argument("a recorded stream must keep one codec");
  }
}

EncodedAccessUnit RecordedVideoSource::next() {
  EncodedAccessUnit unit = units_[position_];
  // The modulo wraps to zero after the last unit, so with 3 units the positions run 0, 1, 2, 0.
  // The constructor's non-empty check keeps the divisor above zero.
  position_ = (position_ + 1) % units_.size();
  return unit;
}

}  // namespace quorvex::tools
