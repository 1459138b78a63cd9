// Lets one frame at a time into the renderer and keeps at most one waiting,
// choosing the waiting frame by what a decoder can use: a newer key frame
// replaces whatever waits (nothing before it matters once it is there), a
// waiting key frame is never given up for an inter frame, and an inter frame
// that finds the place taken is dropped so that the owner knows the reference
// chain is broken.
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace quorvex {

template <class Frame>
class ReferenceAwareRenderGate {
 public:
  // Render this frame now; the gate is rendering.
  struct Start {
    Frame frame;
    friend bool operator==(const Start&, const Start&) = default;
  };
  // The frame waits; nothing waited before.
  struct Queued {
    friend bool operator==(const Queued&, const Queued&) = default;
  };
  // The key frame waits in place of the frame that waited before.
  struct ReplacedPendingWithKeyFrame {
    friend bool operator==(const ReplacedPendingWithKeyFrame&, const ReplacedPendingWithKeyFrame&) = default;
  };
  // The inter frame is given up; the waiting frame keeps its place.
  struct DroppedInterFrame {
    friend bool operator==(const DroppedInterFrame&, const DroppedInterFrame&) = default;
  };
  using Submission = std::variant<Start, Queued, ReplacedPendingWithKeyFrame, DroppedInterFrame>;

  Submission submit(Frame frame, bool isKeyFrame) {
    if (!isRendering_) {
      isRendering_ = true;
      return Start{std::move(frame)};
    }
    if (!pendingFrame_) {
      pendingFrame_ = std::move(frame);
      pendingFrameIsKeyFrame_ = isKeyFrame;
      return Queued{};
    }
    if (!isKeyFrame) return DroppedInterFrame{};
    pendingFrame_ = std::move(frame);
    pendingFrameIsKeyFrame_ = true;
    return ReplacedPendingWithKeyFrame{};
  }

  // Called once per frame handed out (by `Start` or by this call) when its
  // render completes: hands out the waiting frame, the gate still rendering,
  // or ends rendering and returns absent when nothing waits. A completion that
  // never comes leaves the gate rendering for good.
  std::optional<Frame> finishRendering() {
    if (!pendingFrame_) {
      isRendering_ = false;
      return std::nullopt;
    }
    std::optional<Frame> next = std::move(pendingFrame_);
    pendingFrame_.reset();
    pendingFrameIsKeyFrame_ = false;
    return next;
  }

  // Leaves the rendering state as it is.
  void dropPendingFrame() {
    pendingFrame_.reset();
    pendingFrameIsKeyFrame_ = false;
  }

  bool isRendering() const { return isRendering_; }
  const std::optional<Frame>& pendingFrame() const { return pendingFrame_; }
  // False whenever nothing waits.
  bool pendingFrameIsKeyFrame() const { return pendingFrameIsKeyFrame_; }

 private:
  bool isRendering_ = false;
  std::optional<Frame> pendingFrame_;
  bool pendingFrameIsKeyFrame_ = false;
};

}  // namespace quorvex
