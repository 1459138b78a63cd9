// A single local input that a receiver forwards to the host under an
// input grant, and what the rest of the system asks of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "core/codec/bit_set.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/remote_input_capabilities.h"

namespace quorvex {

enum class PointerButton : std::uint8_t { left = 0, right = 1, middle = 2 };
QV_INT_ENUM(PointerButton, left, right, middle)

// The phase of a button or of a touch.
enum class InputPhase : std::uint8_t { began = 0, changed = 1, ended = 2, cancelled = 3 };
QV_INT_ENUM(InputPhase, began, changed, ended, cancelled)

// The phase of a scroll, including the momentum that follows the user's own movement.
enum class RemoteScrollPhase : std::uint8_t {
  began = 0,
  changed = 1,
  ended = 2,
  cancelled = 3,
  momentumBegan = 4,
  momentumChanged = 5,
  momentumEnded = 6,
};
QV_INT_ENUM(RemoteScrollPhase, began, changed, ended, cancelled, momentumBegan, momentumChanged, momentumEnded)

constexpr bool isChange(RemoteScrollPhase phase) {
  return phase == RemoteScrollPhase::changed || phase == RemoteScrollPhase::momentumChanged;
}
constexpr bool isEnd(RemoteScrollPhase phase) {
  return phase == RemoteScrollPhase::ended || phase == RemoteScrollPhase::cancelled ||
         phase == RemoteScrollPhase::momentumEnded;
}

// The modifiers held with a key. The host reads the flags with this same
// assignment; bits beyond them are carried unchanged (the protocol checks
// refuse them before sending).
struct ModifierKeys : BitSet<ModifierKeys> {
  using BitSet::BitSet;

  static const ModifierKeys shift, control, option, command, function;
  static const ModifierKeys all;
};

inline constexpr ModifierKeys ModifierKeys::shift{1};
inline constexpr ModifierKeys ModifierKeys::control{2};
inline constexpr ModifierKeys ModifierKeys::option{4};
inline constexpr ModifierKeys ModifierKeys::command{8};
inline constexpr ModifierKeys ModifierKeys::function{16};
inline constexpr ModifierKeys ModifierKeys::all{31};

// The cases of RemoteInputEvent. They are declared outside it so that their
// member initializers are complete where the event's variant needs them.
namespace remote_input_cases {

// An absolute position as a fraction of the display's width and height.
struct PointerMove {
  static constexpr std::string_view jsonCase = "pointerMove";
  DeviceID display;
  double normalizedX = 0;
  double normalizedY = 0;
  QV_RECORD(PointerMove, display, normalizedX, normalizedY)
};
struct RelativePointerMove {
  static constexpr std::string_view jsonCase = "relativePointerMove";
  double deltaX = 0;
  double deltaY = 0;
  QV_RECORD(RelativePointerMove, deltaX, deltaY)
};
struct PointerButtonChange {
  static constexpr std::string_view jsonCase = "pointerButton";
  PointerButton button = PointerButton::left;
  InputPhase phase = InputPhase::began;
  // The running click count of the press: 2 for a double click.
  std::uint8_t clickCount = 0;
  QV_RECORD(PointerButtonChange, button, phase, clickCount)
};
struct Scroll {
  static constexpr std::string_view jsonCase = "scroll";
  double deltaX = 0;
  double deltaY = 0;
  bool precise = false;
  RemoteScrollPhase phase = RemoteScrollPhase::began;
  QV_RECORD(Scroll, deltaX, deltaY, precise, phase)
};
struct Key {
  static constexpr std::string_view jsonCase = "key";
  std::uint16_t keyCode = 0;
  bool isDown = false;
  ModifierKeys modifiers;
  QV_RECORD(Key, keyCode, isDown, modifiers)
};
// A whole press of one key; it has no down or up state.
struct KeyStroke {
  static constexpr std::string_view jsonCase = "keyStroke";
  std::uint16_t keyCode = 0;
  ModifierKeys modifiers;
  QV_RECORD(KeyStroke, keyCode, modifiers)
};
// Text to be entered verbatim.
struct Text {
  static constexpr std::string_view jsonCase = "text";
  std::string _0;
  QV_RECORD(Text, _0)
};
struct Touch {
  static constexpr std::string_view jsonCase = "touch";
  DeviceID display;
  // Identifies one touch through all of its phases.
  std::uint32_t id = 0;
  InputPhase phase = InputPhase::began;
  double normalizedX = 0;
  double normalizedY = 0;
  QV_RECORD(Touch, display, id, phase, normalizedX, normalizedY)
};

}  // namespace remote_input_cases

struct RemoteInputEvent {
  using PointerMove = remote_input_cases::PointerMove;
  using RelativePointerMove = remote_input_cases::RelativePointerMove;
  using PointerButtonChange = remote_input_cases::PointerButtonChange;
  using Scroll = remote_input_cases::Scroll;
  using Key = remote_input_cases::Key;
  using KeyStroke = remote_input_cases::KeyStroke;
  using Text = remote_input_cases::Text;
  using Touch = remote_input_cases::Touch;

  using Case = std::variant<PointerMove, RelativePointerMove, PointerButtonChange, Scroll, Key, KeyStroke, Text, Touch>;
  Case value;

  RemoteInputEvent() = default;
  template <class C>
    requires std::is_constructible_v<Case, C&&>
  RemoteInputEvent(C&& event) : value(std::forward<C>(event)) {}

  // The one capability the event needs; none for text, which is therefore
  // never sent, whatever a grant holds.
  std::optional<RemoteInputCapabilities> requiredCapability() const;
  std::optional<DeviceID> targetDisplayID() const;
  // Continuous input that may be merged with, or dropped for, a later event of the same kind.
  bool isCoalescable() const;
  bool endsGesture() const;
  bool isPointerMotion() const;

  // Same case and equal fields: floats by value (NaN never equals itself),
  // texts by canonical equivalence.
  friend bool operator==(const RemoteInputEvent& a, const RemoteInputEvent& b) {
    return json::valueEquals(a.value, b.value);
  }
};

}  // namespace quorvex

// Written as the tagged union it holds.
template <>
struct quorvex::json::Codec<quorvex::RemoteInputEvent> {
  static Json write(const RemoteInputEvent& event);
  static RemoteInputEvent read(const Json& json);
};
