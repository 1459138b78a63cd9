// Cursor extrapolation and speed-dependent easing.
#include "receiver_kit/adaptive_cursor_motion_engine.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// Samples further apart than this belong to separate movements: no velocity
// is carried across the gap.
constexpr double maximumVelocityIntervalSeconds = 1;
// Closer than this the eased position takes the target exactly, so a resting
// cursor stops creeping.
constexpr double snapDistance = 0.01;

double easedAxis(double current, double target, double alpha) {
  double eased = current + alpha * (target - current);
  return std::abs(target - eased) < snapDistance ? target : eased;
}

}  // namespace

void AdaptiveCursorMotionEngine::reset() { *this = AdaptiveCursorMotionEngine(configuration); }

void AdaptiveCursorMotionEngine::ingest(const LatestCursorPacketSnapshot& snapshot) {
  const CursorPacket& packet = snapshot.packet;
  if (latestSequence && *latestSequence >= packet.sequence) return;
  if (!std::isfinite(packet.x) || !std::isfinite(packet.y) || !std::isfinite(packet.timestamp) ||
      !std::isfinite(snapshot.receivedAt)) {
    return;
  }
  std::optional<CursorPointerType> type = packet.pointerType();
  if (!type) return;

  latestSequence = packet.sequence;
  pointerType = *type;
  latestReceivedAt = snapshot.receivedAt;

  if (*type == CursorPointerType::hidden) {
    visible = false;
    velocity = {};
    latestPacketTimestamp = packet.timestamp;
    return;
  }

  const CursorVector2 position{packet.x, packet.y};
  if (!latestPacketTimestamp) {
    current = position;
  } else {
    double dt = packet.timestamp - *latestPacketTimestamp;
    velocity = dt > 0 && dt <= maximumVelocityIntervalSeconds
                   ? measuredVelocity(position.x - lastTarget.x, position.y - lastTarget.y, dt)
                   : CursorVector2{};
  }
  lastTarget = position;
  latestPacketTimestamp = packet.timestamp;
  visible = true;
}

CursorVector2 AdaptiveCursorMotionEngine::measuredVelocity(double dx, double dy, double dt) const {
  CursorVector2 measured{dx / dt, dy / dt};
  double speed = std::hypot(measured.x, measured.y);
  if (!(speed > configuration.maximumVelocity && speed > 0)) return measured;
  if (std::isinf(speed)) {
    // A vanishing interval overflows the quotient; scaling infinities would
    // give NaN and stall the cursor, so the direction comes from the
    // displacement itself.
    double distance = std::hypot(dx, dy);
    return {dx / distance * configuration.maximumVelocity, dy / distance * configuration.maximumVelocity};
  }
  double scale = configuration.maximumVelocity / speed;
  return {measured.x * scale, measured.y * scale};
}

double AdaptiveCursorMotionEngine::alphaForSpeed(double speed) const {
  const AdaptiveCursorMotionConfiguration& c = configuration;
  if (speed >= c.fastVelocityThreshold) return c.fastAlpha;
  if (speed <= c.slowVelocityThreshold) return c.slowAlpha;
  return c.slowAlpha + (speed - c.slowVelocityThreshold) / (c.fastVelocityThreshold - c.slowVelocityThreshold) *
                           (c.fastAlpha - c.slowAlpha);
}

CursorRenderFrame AdaptiveCursorMotionEngine::frame(double now, double surfaceWidth, double surfaceHeight) {
  auto usableSide = [](double side) { return std::isfinite(side) && side > 0; };
  if (!visible || !latestReceivedAt || !usableSide(surfaceWidth) || !usableSide(surfaceHeight)) {
    return {current, pointerType, false, configuration.slowAlpha, false};
  }

  double age = now - *latestReceivedAt;
  // A clock read before the sample arrived (or a NaN) means no time has passed.
  if (!(age >= 0)) age = 0;

  CursorVector2 target = lastTarget;
  bool isExtrapolating = false;
  if (age > configuration.extrapolationStartSeconds) {
    double t = std::min(age, configuration.extrapolationLimitSeconds);
    target.x += velocity.x * t;
    target.y += velocity.y * t;
    // Past the limit the cursor rests where the extrapolation stopped.
    isExtrapolating = age <= configuration.extrapolationLimitSeconds;
  }
  target.x = std::min(std::max(target.x, 0.0), surfaceWidth);
  target.y = std::min(std::max(target.y, 0.0), surfaceHeight);

  double alpha = alphaForSpeed(std::hypot(velocity.x, velocity.y));
  current = {easedAxis(current.x, target.x, alpha), easedAxis(current.y, target.y, alpha)};
  return {current, pointerType, true, alpha, isExtrapolating};
}

}  // namespace quorvex
