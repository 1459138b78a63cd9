// label: stream-kit
#include "receiver_kit/reference_aware_render_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Gate = ReferenceAwareRenderGate<std::string>;
using Submission = Gate::Submission;

// One submission and what the gate must report for it: the outcome of submit and the frame left
// waiting afterwards, or nullopt when nothing waits.
struct Step {
  std::string frame;
  bool isKeyFrame;
  Submission expected;
  std::optional<std::string> pendingAfter;
};

// Traced: A starts at once because the gate is idle; B waits behind A; C, an inter frame, is
// dropped and B keeps its place; key frame K replaces B; D is then dropped, because an inter frame
// never displaces a waiting key frame.
TEST(ReferenceAwareRenderGateSequence, AWaitingKeyFrameIsNeverGivenUpForAnInterFrame) {
  Gate gate;
  const Step steps[] = {
      {"A", false, Gate::Start{"A"}, std::nullopt},
      {"B", false, Gate::Queued{}, "B"},
      {"C", false, Gate::DroppedInterFrame{}, "B"},
      {"K", true, Gate::ReplacedPendingWithKeyFrame{}, "K"},
      {"D", false, Gate::DroppedInterFrame{}, "K"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(gate.submit(step.frame, step.isKeyFrame), step.expected) << step.frame;
    EXPECT_TRUE(gate.isRendering()) << step.frame;
    EXPECT_EQ(gate.pendingFrame(), step.pendingAfter) << step.frame;
  }
  // Finishing A hands over the waiting K and keeps the gate rendering. Finishing K with nothing
  // waiting returns nullopt and leaves the gate idle.
  EXPECT_TRUE(gate.pendingFrameIsKeyFrame());
  EXPECT_EQ(gate.finishRendering(), "K");
  EXPECT_TRUE(gate.isRendering());
  EXPECT_FALSE(gate.pendingFrameIsKeyFrame());
  EXPECT_EQ(gate.finishRendering(), std::nullopt);
  EXPECT_FALSE(gate.isRendering());
  // Idle again: the next frame starts at once.
  EXPECT_EQ(gate.submit("E", false), Submission(Gate::Start{"E"}));
}

// K1 waits behind A and is flagged as a key frame. A second key frame then takes its place, so
// only the newest key frame waits.
TEST(ReferenceAwareRenderGateSequence, ANewerKeyFrameReplacesAWaitingKeyFrame) {
  Gate gate;
  gate.submit("A", false);
  EXPECT_EQ(gate.submit("K1", true), Submission(Gate::Queued{}));
  EXPECT_TRUE(gate.pendingFrameIsKeyFrame());
  EXPECT_EQ(gate.submit("K2", true), Submission(Gate::ReplacedPendingWithKeyFrame{}));
  EXPECT_EQ(gate.pendingFrame(), "K2");
}

TEST(ReferenceAwareRenderGateSequence, DroppingTheWaitingFrameKeepsTheGateRendering) {
  Gate gate;
  gate.submit("A", false);
  gate.submit("K", true);
  // Removes only the waiting frame and its key-frame flag, while A stays the frame being rendered.
  gate.dropPendingFrame();
  EXPECT_TRUE(gate.isRendering());
  EXPECT_EQ(gate.pendingFrame(), std::nullopt);
  EXPECT_FALSE(gate.pendingFrameIsKeyFrame());
  // A frame still rendering means the next one waits rather than starts.
  EXPECT_EQ(gate.submit("B", false), Submission(Gate::Queued{}));
  gate.dropPendingFrame();
  // With nothing waiting, finishing A returns nullopt and the gate goes idle.
  EXPECT_EQ(gate.finishRendering(), std::nullopt);
  EXPECT_FALSE(gate.isRendering());
}

}  // namespace
}  // namespace quorvex
