// Turns the host's irregular cursor samples into one drawn position per
// display refresh: a short, bounded extrapolation along the measured velocity
// between samples, and easing whose strength grows with speed, so slow
// movements are steadied while fast flicks follow closely.
#pragma once

#include <cstdint>
#include <optional>

#include "core/devices/cursor_datagram.h"
#include "receiver_kit/latest_cursor_packet_store.h"

namespace quorvex {

struct CursorVector2 {
  double x = 0;
  double y = 0;

  friend bool operator==(const CursorVector2&, const CursorVector2&) = default;
};

struct CursorRenderFrame {
  // In the units of the packets' x and y.
  CursorVector2 position;
  CursorPointerType pointerType = CursorPointerType::arrow;
  bool isVisible = false;
  // The smoothing factor this frame was eased with.
  double alpha = 0;
  bool isExtrapolating = false;

  friend bool operator==(const CursorRenderFrame&, const CursorRenderFrame&) = default;
};

// Speeds in packet units per second, times in seconds.
struct AdaptiveCursorMotionConfiguration {
  double slowVelocityThreshold = 100;
  double fastVelocityThreshold = 1000;
  double slowAlpha = 0.3;
  double fastAlpha = 0.8;
  double extrapolationStartSeconds = 0.016;
  double extrapolationLimitSeconds = 0.05;
  double maximumVelocity = 12000;

  friend bool operator==(const AdaptiveCursorMotionConfiguration&, const AdaptiveCursorMotionConfiguration&) = default;
};

// A plain value: the caller serializes access, feeds each new snapshot once
// and asks for a frame once per refresh, passing the time on the clock of the
// snapshots' receive times.
struct AdaptiveCursorMotionEngine {
  AdaptiveCursorMotionConfiguration configuration;
  // The smoothed position last drawn.
  CursorVector2 current;
  // The last visible sample's position.
  CursorVector2 lastTarget;
  CursorVector2 velocity;
  std::optional<double> latestPacketTimestamp;
  std::optional<double> latestReceivedAt;
  std::optional<std::uint64_t> latestSequence;
  CursorPointerType pointerType = CursorPointerType::arrow;
  bool visible = false;

  explicit AdaptiveCursorMotionEngine(AdaptiveCursorMotionConfiguration configuration = {})
      : configuration(configuration) {}

  // Everything but the configuration returns to its initial value.
  void reset();
  // A sample that is not newer than the last one, holds a non-finite number
  // or names no cursor shape changes nothing.
  void ingest(const LatestCursorPacketSnapshot& snapshot);
  // Eases `current` towards this refresh's target and reports it.
  CursorRenderFrame frame(double now, double surfaceWidth, double surfaceHeight);

  friend bool operator==(const AdaptiveCursorMotionEngine&, const AdaptiveCursorMotionEngine&) = default;

 private:
  CursorVector2 measuredVelocity(double dx, double dy, double dt) const;
  double alphaForSpeed(double speed) const;
};

}  // namespace quorvex
