// label: stream-kit
#include "receiver_kit/streaming_controls_visibility_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

TEST(StreamingControlsVisibilityStateHide, AnAutomaticHideAppliesOnlyToItsOwnShowing) {
  StreamingControlsVisibilityState state;
  // show bumps the revision and returns the new value. On a default-made state the first show
  // yields 1.
  std::uint64_t r = state.show();
  EXPECT_EQ(r, 1u);
  EXPECT_TRUE(state.hideIfRevision(r));
  EXPECT_EQ(state, (StreamingControlsVisibilityState{false, r}));
  // Hiding does not change the revision. A repeat of the same request therefore finds the controls
  // already hidden and returns false.
  EXPECT_FALSE(state.hideIfRevision(r));
}

TEST(StreamingControlsVisibilityStateHide, ALaterShowMakesTheEarlierRequestStale) {
  StreamingControlsVisibilityState state;
  std::uint64_t first = state.show();
  std::uint64_t second = state.show();
  EXPECT_EQ(second, first + 1);
  // A hide scheduled for an earlier showing must not hide controls that were shown again since.
  // Only the latest revision still matches.
  EXPECT_FALSE(state.hideIfRevision(first));
  EXPECT_TRUE(state.isVisible);
  EXPECT_TRUE(state.hideIfRevision(second));
}

TEST(StreamingControlsVisibilityStateHide, AnExplicitHideCountsAsARevision) {
  StreamingControlsVisibilityState state;
  std::uint64_t shown = state.show();
  // An explicit hide also bumps the revision, from shown to shown + 1. Any pending automatic hide
  // is then stale, and a request for the current revision fails too because nothing is visible.
  state.hide();
  EXPECT_EQ(state, (StreamingControlsVisibilityState{false, shown + 1}));
  EXPECT_FALSE(state.hideIfRevision(state.revision));
  EXPECT_FALSE(state.hideIfRevision(shown));
}

TEST(StreamingControlsVisibilityStateRevision, WrapsToZeroAfterTheLargestValue) {
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  // From the largest value, show wraps the revision to 0 rather than stopping. That 0 then matches
  // as the current showing's revision.
  StreamingControlsVisibilityState showing{false, largest};
  EXPECT_EQ(showing.show(), 0u);
  EXPECT_TRUE(showing.hideIfRevision(0));

  StreamingControlsVisibilityState hiding{true, largest};
  hiding.hide();
  EXPECT_EQ(hiding, (StreamingControlsVisibilityState{false, 0}));
}

}  // namespace
}  // namespace quorvex
