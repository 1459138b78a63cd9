// Turns local input on the video surface into the events the host accepts
// under an input grant, addressed to the display being shown.
#pragma once

#include <cstdint>

#include "core/devices/device_identifiers.h"
#include "core/devices/remote_input_event.h"

namespace quorvex {

// Positions are divided by the surface size (0 on an axis whose size is not
// positive) and neither clamped nor flipped: a point outside the surface
// maps below 0 or above 1, for the host's validation to judge.
struct ReceiverInputMapper {
  DeviceID displayID;

  explicit ReceiverInputMapper(DeviceID displayID) : displayID(displayID) {}

  RemoteInputEvent pointerMove(double x, double y, double width, double height) const;
  RemoteInputEvent pointerButton(PointerButton button, InputPhase phase, std::uint8_t clickCount) const;
  RemoteInputEvent scroll(double deltaX, double deltaY, bool precise, RemoteScrollPhase phase) const;
  RemoteInputEvent key(std::uint16_t keyCode, bool isDown, ModifierKeys modifiers) const;
  RemoteInputEvent keyStroke(std::uint16_t keyCode, ModifierKeys modifiers) const;
  RemoteInputEvent touch(std::uint32_t id, InputPhase phase, double x, double y, double width, double height) const;

  friend bool operator==(const ReceiverInputMapper&, const ReceiverInputMapper&) = default;
};

}  // namespace quorvex
