// Holds back local pointer movement so that at most one position per display
// frame goes to the host, always the newest, while the first movement after
// a quiet spell leaves at once and movements too small to matter are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace quorvex {

struct PointerMotionPosition {
  double x = 0;
  double y = 0;

  friend bool operator==(const PointerMotionPosition&, const PointerMotionPosition&) = default;
};

struct PointerMotionOfferDecision {
  // Send this position now; the caller starts its frame callback.
  struct EmitNow {
    PointerMotionPosition position;
    friend bool operator==(const EmitNow&, const EmitNow&) = default;
  };
  // Held for the next frame.
  struct Queued {
    friend bool operator==(const Queued&, const Queued&) = default;
  };
  struct Ignored {
    friend bool operator==(const Ignored&, const Ignored&) = default;
  };

  std::variant<EmitNow, Queued, Ignored> value;

  PointerMotionOfferDecision(EmitNow decision) : value(decision) {}
  PointerMotionOfferDecision(Queued decision) : value(decision) {}
  PointerMotionOfferDecision(Ignored decision) : value(decision) {}

  friend bool operator==(const PointerMotionOfferDecision&, const PointerMotionOfferDecision&) = default;
};

// Frames per second.
struct PointerMotionFrameRateRange {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::int64_t preferred = 0;

  friend bool operator==(const PointerMotionFrameRateRange&, const PointerMotionFrameRateRange&) = default;
};

struct PointerMotionFrameRatePolicy {
  // The rate range to ask of the display-synchronised frame callback.
  static PointerMotionFrameRateRange range(std::int64_t maximumFramesPerSecond);
};

// A plain value driven by the caller: offers as the pointer moves, a frame
// tick per display frame while `isFrameLoopActive`, which the caller stops
// once a tick leaves it false.
struct PointerMotionFrameCoalescer {
  static constexpr double defaultMinimumMovement = 0.125;

  double minimumMovementSquared = 0;
  // The newest position waiting for a frame.
  std::optional<PointerMotionPosition> pending;
  std::optional<PointerMotionPosition> lastEmitted;
  bool isFrameLoopActive = false;

  // A negative, infinite or NaN minimum falls back to the default.
  explicit PointerMotionFrameCoalescer(double minimumMovement);

  PointerMotionOfferDecision offer(double x, double y);
  std::optional<PointerMotionPosition> frameTick();
  // The pending position at once, outside the frame rhythm; the loop state stays.
  std::optional<PointerMotionPosition> flush();
  // Forgets the history and the loop; keeps the minimum.
  void reset();

  friend bool operator==(const PointerMotionFrameCoalescer&, const PointerMotionFrameCoalescer&) = default;
};

}  // namespace quorvex
