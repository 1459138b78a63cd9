// Showing and hiding the streaming controls by revision.
#include "receiver_kit/streaming_controls_visibility_state.h"

namespace quorvex {

std::uint64_t StreamingControlsVisibilityState::show() {
  ++revision;  // unsigned: wraps
  isVisible = true;
  return revision;
}

void StreamingControlsVisibilityState::hide() {
  ++revision;
  isVisible = false;
}

bool StreamingControlsVisibilityState::hideIfRevision(std::uint64_t expectedRevision) {
  if (!isVisible || revision != expectedRevision) return false;
  isVisible = false;
  return true;
}

}  // namespace quorvex
