// Coalescing of local pointer movement to the display's frame rhythm.
#include "receiver_kit/pointer_motion_frame_coalescer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {

namespace {

// Faster displays gain nothing visible for the host beyond this.
constexpr std::int64_t highestPreferredRate = 120;
constexpr std::int64_t fallbackRate = 60;
constexpr std::int64_t highestMinimumRate = 60;

}  // namespace

PointerMotionFrameRateRange PointerMotionFrameRatePolicy::range(std::int64_t maximumFramesPerSecond) {
  std::int64_t preferred =
      maximumFramesPerSecond >= 1 ? std::min(maximumFramesPerSecond, highestPreferredRate) : fallbackRate;
  return {std::min(preferred, highestMinimumRate), preferred, preferred};
}

PointerMotionFrameCoalescer::PointerMotionFrameCoalescer(double minimumMovement) {
  double m = std::isfinite(minimumMovement) && minimumMovement >= 0 ? minimumMovement : defaultMinimumMovement;
  minimumMovementSquared = m * m;
}

PointerMotionOfferDecision PointerMotionFrameCoalescer::offer(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return PointerMotionOfferDecision::Ignored{};
  // Measured from what will be sent next, so a run of tiny steps cannot creep
  // past the minimum unnoticed.
  const std::optional<PointerMotionPosition>& reference = pending ? pending : lastEmitted;
  if (reference) {
    double dx = x - reference->x;
    double dy = y - reference->y;
    if (dx * dx + dy * dy < minimumMovementSquared) return PointerMotionOfferDecision::Ignored{};
  }
  if (isFrameLoopActive) {
    pending = PointerMotionPosition{x, y};
    return PointerMotionOfferDecision::Queued{};
  }
  pending.reset();
  lastEmitted = PointerMotionPosition{x, y};
  isFrameLoopActive = true;
  return PointerMotionOfferDecision::EmitNow{{x, y}};
}

std::optional<PointerMotionPosition> PointerMotionFrameCoalescer::frameTick() {
  if (!pending) {
    isFrameLoopActive = false;
    return std::nullopt;
  }
  return flush();
}

std::optional<PointerMotionPosition> PointerMotionFrameCoalescer::flush() {
  if (!pending) return std::nullopt;
  lastEmitted = std::exchange(pending, std::nullopt);
  return lastEmitted;
}

void PointerMotionFrameCoalescer::reset() {
  pending.reset();
  lastEmitted.reset();
  isFrameLoopActive = false;
}

}  // namespace quorvex
