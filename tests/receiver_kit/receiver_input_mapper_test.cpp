// label: stream-kit
#include "receiver_kit/receiver_input_mapper.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// NaN as a surface height checks that an unusable divisor yields 0 on that axis only.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every event that carries a device is expected to carry this one, the device the mapper was built
// with.
const DeviceID shown{*Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9")};
const ReceiverInputMapper mapper(shown);

TEST(ReceiverInputMapperPosition, DividesBySurfaceSizeWithoutClampingOrFlipping) {
  struct Case {
    double x, y, width, height;
    double normalizedX, normalizedY;
  };
  // Each coordinate is divided by its surface dimension, with no clamping. -10 on a width of 1920
  // gives about -0.0052, and 2000 on a height of 1080 about 1.85. A zero, negative or NaN
  // dimension gives 0 on that axis while the other axis is still divided.
  const std::vector<Case> cases = {
      {960, 540, 1920, 1080, 0.5, 0.5},
      {0, 0, 1920, 1080, 0, 0},
      {1920, 1080, 1920, 1080, 1, 1},
      {-10, 2000, 1920, 1080, -10.0 / 1920, 2000.0 / 1080},
      {960, 540, 0, 1080, 0, 0.5},
      {960, 540, -1920, 1080, 0, 0.5},
      {960, 540, 1920, nan, 0.5, 0},
  };
  for (const Case& c : cases) {
    RemoteInputEvent event = mapper.pointerMove(c.x, c.y, c.width, c.height);
    EXPECT_EQ(event, (RemoteInputEvent::PointerMove{shown, c.normalizedX, c.normalizedY}))
        << c.x << "," << c.y << " on " << c.width << "x" << c.height;
    // touch is expected to normalize exactly as pointerMove does, keeping its id 7 and its phase.
    RemoteInputEvent touch = mapper.touch(7, InputPhase::changed, c.x, c.y, c.width, c.height);
    EXPECT_EQ(touch, (RemoteInputEvent::Touch{shown, 7, InputPhase::changed, c.normalizedX, c.normalizedY}));
  }
}

TEST(ReceiverInputMapperPosition, TheFigureOfTheOffSurfaceExample) {
  const RemoteInputEvent event = mapper.pointerMove(-10, 2000, 1920, 1080);
  const auto& move = std::get<RemoteInputEvent::PointerMove>(event.value);
  // The same off-surface case, checked against rounded figures rather than the exact quotients.
  EXPECT_NEAR(move.normalizedX, -0.0052, 1e-4);
  EXPECT_NEAR(move.normalizedY, 1.85, 1e-2);
}

TEST(ReceiverInputMapperEvents, CarryTheirValuesUnchanged) {
  struct Case {
    const char* name;
    RemoteInputEvent built;
    RemoteInputEvent expected;
  };
  const ModifierKeys shiftCommand = ModifierKeys::of({ModifierKeys::shift, ModifierKeys::command});
  // The other builders pass their arguments through unchanged: scroll deltas are not scaled, key
  // codes and modifier sets are copied, and a touch id of 0xFFFFFFFF survives. The expected
  // button, scroll and key events hold no device.
  const std::vector<Case> cases = {
      {"right button", mapper.pointerButton(PointerButton::right, InputPhase::ended, 2),
       RemoteInputEvent::PointerButtonChange{PointerButton::right, InputPhase::ended, 2}},
      {"scroll is not scaled", mapper.scroll(-12.5, 300, true, RemoteScrollPhase::momentumChanged),
       RemoteInputEvent::Scroll{-12.5, 300, true, RemoteScrollPhase::momentumChanged}},
      {"key", mapper.key(0x7B, true, shiftCommand), RemoteInputEvent::Key{0x7B, true, shiftCommand}},
      {"key stroke", mapper.keyStroke(0xFFFF, ModifierKeys{}), RemoteInputEvent::KeyStroke{0xFFFF, ModifierKeys{}}},
      {"touch keeps its id", mapper.touch(0xFFFF'FFFF, InputPhase::cancelled, 1, 1, 2, 2),
       RemoteInputEvent::Touch{shown, 0xFFFF'FFFF, InputPhase::cancelled, 0.5, 0.5}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

}  // namespace
}  // namespace quorvex
