/*
 * Answers the questions the rest of the system asks of a forwarded input event, and gives the
 * event and each of its cases a JSON form. Each query finds out which case the event's variant
 * holds, most of them by visiting it with an overload set built from lambdas, where a generic
 * lambda catches the cases a query does not name. The codec writes the held case as a tagged union
 * and reads one back into a new event.
 */
#include "core/devices/remote_input_event.h"

#include "core/codec/json_codec.h"

namespace quorvex {

namespace {

// Merges several lambdas into one callable that has all their call operators, so std::visit runs
// the handler for the case the variant holds.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Lets Overloaded{...} take its base classes from the lambdas it is given.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Cancelled counts as an end, so a cancelled press or touch ends its gesture just as a release
// does.
bool endsPhase(InputPhase phase) { return phase == InputPhase::ended || phase == InputPhase::cancelled; }

}  // namespace

std::optional<RemoteInputCapabilities> RemoteInputEvent::requiredCapability() const {
  using Result = std::optional<RemoteInputCapabilities>;
  // There is no generic handler here, so a case added to the variant without its own handler fails
  // to compile. Example: a right-button change needs secondaryClick, while left and middle both
  // need primaryClick.
  return std::visit(Overloaded{
                        [](const PointerMove&) -> Result { return RemoteInputCapabilities::pointer; },
                        [](const RelativePointerMove&) -> Result { return RemoteInputCapabilities::pointer; },
                        [](const PointerButtonChange& e) -> Result {
                          return e.button == PointerButton::right ? RemoteInputCapabilities::secondaryClick
                                                                  : RemoteInputCapabilities::primaryClick;
                        },
                        [](const Scroll&) -> Result { return RemoteInputCapabilities::scroll; },
                        [](const Key&) -> Result { return RemoteInputCapabilities::keyboard; },
                        [](const KeyStroke&) -> Result { return RemoteInputCapabilities::keyboard; },
                        [](const Text&) -> Result { return std::nullopt; },
                        [](const Touch&) -> Result { return RemoteInputCapabilities::touch; },
                    },
                    value);
}

std::optional<DeviceID> RemoteInputEvent::targetDisplayID() const {
  // Only absolute pointer moves and touches name a display; relative moves, buttons, scrolls, keys
  // and text yield none.
  if (const auto* move = std::get_if<PointerMove>(&value)) return move->display;
  if (const auto* touch = std::get_if<Touch>(&value)) return touch->display;
  return std::nullopt;
}

bool RemoteInputEvent::isCoalescable() const {
  // Only mid-gesture samples qualify: a scroll in changed or momentumChanged, or a touch in
  // changed. Began and end phases are never coalescable.
  return std::visit(Overloaded{
                        [](const PointerMove&) { return true; },
                        [](const RelativePointerMove&) { return true; },
                        [](const Scroll& e) { return isChange(e.phase); },
                        [](const Touch& e) { return e.phase == InputPhase::changed; },
                        [](const auto&) { return false; },
                    },
                    value);
}

bool RemoteInputEvent::endsGesture() const {
  // A key ends its gesture when it is released. A scroll ends on ended, cancelled or
  // momentumEnded. KeyStroke, Text and both kinds of move always return false.
  return std::visit(Overloaded{
                        [](const PointerButtonChange& e) { return endsPhase(e.phase); },
                        [](const Scroll& e) { return isEnd(e.phase); },
                        [](const Key& e) { return !e.isDown; },
                        [](const Touch& e) { return endsPhase(e.phase); },
                        [](const auto&) { return false; },
                    },
                    value);
}

bool RemoteInputEvent::isPointerMotion() const {
  return std::holds_alternative<PointerMove>(value) || std::holds_alternative<RelativePointerMove>(value);
}

}  // namespace quorvex

namespace quorvex::remote_input_cases {

QV_RECORD_JSON(PointerMove)
QV_RECORD_JSON(RelativePointerMove)
QV_RECORD_JSON(PointerButtonChange)
QV_RECORD_JSON(Scroll)
QV_RECORD_JSON(Key)
QV_RECORD_JSON(KeyStroke)
QV_RECORD_JSON(Text)
QV_RECORD_JSON(Touch)

}  // namespace quorvex::remote_input_cases

namespace quorvex::json {

Json Codec<RemoteInputEvent>::write(const RemoteInputEvent& event) { return toJson(event.value); }
RemoteInputEvent Codec<RemoteInputEvent>::read(const Json& json) {
  return RemoteInputEvent{fromJson<RemoteInputEvent::Case>(json)};
}

}  // namespace quorvex::json
