// Whether the streaming controls overlay is shown, with a revision so that a
// delayed automatic hide applies only to the showing it was scheduled for.
#pragma once

#include <cstdint>

namespace quorvex {

struct StreamingControlsVisibilityState {
  bool isVisible = false;
  // Counts every show and hide, wrapping to 0 after the largest value.
  std::uint64_t revision = 0;

  // The new revision: keep it for the automatic hide.
  std::uint64_t show();
  void hide();
  // Hides only when still visible at `expectedRevision` (the revision stays);
  // true when it hid the controls.
  bool hideIfRevision(std::uint64_t expectedRevision);

  friend bool operator==(const StreamingControlsVisibilityState&, const StreamingControlsVisibilityState&) = default;
};

}  // namespace quorvex
