// Local surface input as remote input events.
#include "receiver_kit/receiver_input_mapper.h"

namespace quorvex {

namespace {

// A NaN size is not positive either.
double normalized(double position, double size) { return size > 0 ? position / size : 0; }

}  // namespace

// Example: x 300 on a surface 1200 wide gives 0.25. A width of 0 gives 0 whatever x is.
RemoteInputEvent ReceiverInputMapper::pointerMove(double x, double y, double width, double height) const {
  return RemoteInputEvent::PointerMove{displayID, normalized(x, width), normalized(y, height)};
}

// Button, scroll and key events carry neither displayID nor coordinates. Only pointerMove and
// touch are addressed to the display.
RemoteInputEvent ReceiverInputMapper::pointerButton(PointerButton button, InputPhase phase,
                                                    std::uint8_t clickCount) const {
  return RemoteInputEvent::PointerButtonChange{button, phase, clickCount};
}

// Deltas pass through as they are, unlike positions, which are divided by the surface size.
RemoteInputEvent ReceiverInputMapper::scroll(double deltaX, double deltaY, bool precise,
                                             RemoteScrollPhase phase) const {
  return RemoteInputEvent::Scroll{deltaX, deltaY, precise, phase};
}

RemoteInputEvent ReceiverInputMapper::key(std::uint16_t keyCode, bool isDown, ModifierKeys modifiers) const {
  return RemoteInputEvent::Key{keyCode, isDown, modifiers};
}

// Unlike key, this has no up or down state.
RemoteInputEvent ReceiverInputMapper::keyStroke(std::uint16_t keyCode, ModifierKeys modifiers) const {
  return RemoteInputEvent::KeyStroke{keyCode, modifiers};
}

// Normalised as in pointerMove. Example: y 450 on height 900 gives 0.5, and y -90 gives -0.1,
// which is left as it is.
RemoteInputEvent ReceiverInputMapper::touch(std::uint32_t id, InputPhase phase, double x, double y, double width,
                                            double height) const {
  return RemoteInputEvent::Touch{displayID, id, phase, normalized(x, width), normalized(y, height)};
}

}  // namespace quorvex
