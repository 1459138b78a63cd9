// label: device-model
#include "core/devices/remote_input_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Event = RemoteInputEvent;
using json::JsonError;

// Checks the JSON form of RemoteInputEvent and the questions an event answers. Encoding writes one
// object with a single case key, enumerations as raw numbers and fields in sorted order. Decoding
// rejects a wrong number of case keys, wrong field names, a wrong field type and numbers outside a
// field's width or table. Further tests cover requiredCapability, targetDisplayID, isCoalescable,
// endsGesture and isPointerMotion for every case, the scroll-phase helpers, lookups of raw
// enumeration values, and equality.
const DeviceID kDisplay{*Uuid::parse("11111111-2222-4333-8444-555555555555")};
// A DeviceID is written as an object holding its UUID under rawValue; the touch row with a bare
// UUID string shows that the plain string is rejected.
const std::string kDisplayJson = R"({"rawValue":"11111111-2222-4333-8444-555555555555"})";

// Only a Failure<JsonError> is turned into a value; any other exception propagates and fails the
// test.
std::optional<JsonError> decodeError(std::string_view text) {
  try {
    json::decode<Event>(text);
  } catch (const Failure<JsonError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// The expected texts show the encoder's rules. Keys come out sorted ("button", "clickCount",
// "phase"), and whole doubles gain ".0" (12 becomes 12.0). Enumerations are raw numbers (right is
// 1, ended is 2, momentumEnded is 6), and Text's string sits under "_0". shift plus command gives
// 9, because shift is bit 1 (see the last enumeration test) and command is therefore bit 8.
TEST(RemoteInputEventJson, EachCaseHasItsOneKeyAndNumericEnumerations) {
  struct Case {
    Event event;
    std::string json;
  };
  const Case cases[] = {
      {Event::PointerMove{kDisplay, 0.25, 0.5},
       R"({"pointerMove":{"display":)" + kDisplayJson + R"(,"normalizedX":0.25,"normalizedY":0.5}})"},
      {Event::RelativePointerMove{-3.5, 12}, R"({"relativePointerMove":{"deltaX":-3.5,"deltaY":12.0}})"},
      {Event::PointerButtonChange{PointerButton::right, InputPhase::ended, 2},
       R"({"pointerButton":{"button":1,"clickCount":2,"phase":2}})"},
      {Event::Scroll{0, -40.5, true, RemoteScrollPhase::momentumEnded},
       R"({"scroll":{"deltaX":0.0,"deltaY":-40.5,"phase":6,"precise":true}})"},
      {Event::Key{36, true, ModifierKeys::of({ModifierKeys::shift, ModifierKeys::command})},
       R"({"key":{"isDown":true,"keyCode":36,"modifiers":9}})"},
      {Event::KeyStroke{65535, ModifierKeys{std::numeric_limits<std::uint64_t>::max()}},
       R"({"keyStroke":{"keyCode":65535,"modifiers":18446744073709551615}})"},
      {Event::Text{"가나 \"quoted\""}, R"({"text":{"_0":"가나 \"quoted\""}})"},
      {Event::Text{""}, R"({"text":{"_0":""}})"},
      {Event::Touch{kDisplay, 4294967295u, InputPhase::cancelled, 1, 0},
       R"({"touch":{"display":)" + kDisplayJson + R"(,"id":4294967295,"normalizedX":1.0,"normalizedY":0.0,"phase":3}})"},
  };
  for (const Case& c : cases) {
    // Every row must also decode back to an equal event, so encoding and decoding are checked as a
    // pair.
    EXPECT_EQ(json::encode(c.event), c.json);
    EXPECT_EQ(json::decode<Event>(c.json), c.event) << c.json;
  }
}

// A lone unknown key counts as zero case keys, case names are matched with their case as written
// ("Scroll" is not "scroll"), and two valid cases are as wrong as none. Each of these gives
// typeMismatch with the same fixed description.
TEST(RemoteInputEventJson, ZeroOrSeveralCaseKeysFailWithTheFixedText) {
  for (std::string_view text : {
           R"({})",
           R"({"noise":1})",
           R"({"Scroll":{"deltaX":0,"deltaY":0,"precise":false,"phase":0}})",
           R"({"scroll":{"deltaX":0,"deltaY":0,"precise":false,"phase":0},"key":{"keyCode":1,"isDown":true,"modifiers":0}})",
       }) {
    const std::optional<JsonError> error = decodeError(text);
    ASSERT_TRUE(error.has_value()) << text;
    EXPECT_EQ(error->kind, JsonError::Kind::typeMismatch) << text;
    EXPECT_EQ(error->description, "Invalid number of keys found, expected one.") << text;
  }
}

TEST(RemoteInputEventJson, UnknownKeysAreIgnoredButFieldNamesMatchExactly) {
  // Unknown keys next to exactly one case key are skipped, including "Text", which differs from
  // "text" only in case.
  EXPECT_EQ(json::decode<Event>(R"({"relativePointerMove":{"deltaX":1,"deltaY":2},"Text":{"_0":"x"},"z":[]})"),
            (Event{Event::RelativePointerMove{1, 2}}));
  // A field of another case inside a case's object is ignored.
  EXPECT_EQ(json::decode<Event>(R"({"pointerMove":{"display":)" + kDisplayJson +
                                R"(,"normalizedX":0,"normalizedY":1,"isDown":true}})"),
            (Event{Event::PointerMove{kDisplay, 0, 1}}));
  // Each of these fails: a field name in the wrong case leaves that field missing, a missing field
  // fails, Text needs exactly "_0", a case's payload must be an object, and the whole text must be
  // an object.
  for (std::string_view text : {
           R"({"relativePointerMove":{"DeltaX":1,"deltaY":2}})",
           R"({"relativePointerMove":{"deltaY":2}})",
           R"({"text":{}})",
           R"({"text":{"_1":"x"}})",
           R"({"text":"x"})",
           R"({"relativePointerMove":[1,2]})",
           R"([])",
           R"("text")",
       }) {
    EXPECT_TRUE(decodeError(text).has_value()) << text;
  }
}

TEST(RemoteInputEventJson, FieldsOutsideTheirWidthOrTableFail) {
  struct Case {
    std::string json;
    bool decodes;
  };
  const std::string display = kDisplayJson;
  // The limits shown: modifiers fill 64 unsigned bits, keyCode stops at 65535 and clickCount below
  // 256. Button raw values run 0 to 2, input phases 0 to 3 and scroll phases 0 to 6. A touch id
  // fits 32 bits, and a display must be a rawValue object with a valid UUID. Negative numbers,
  // strings in place of numbers and 1 in place of true all fail.
  const Case cases[] = {
      {R"({"key":{"keyCode":1,"isDown":true,"modifiers":4294967296}})", true},
      {R"({"key":{"keyCode":1,"isDown":true,"modifiers":18446744073709551615}})", true},
      {R"({"key":{"keyCode":1,"isDown":true,"modifiers":18446744073709551616}})", false},
      {R"({"key":{"keyCode":1,"isDown":true,"modifiers":-1}})", false},
      {R"({"key":{"keyCode":65536,"isDown":true,"modifiers":0}})", false},
      {R"({"key":{"keyCode":1,"isDown":1,"modifiers":0}})", false},
      {R"({"keyStroke":{"keyCode":-1,"modifiers":0}})", false},
      {R"({"pointerButton":{"button":2,"phase":0,"clickCount":1}})", true},
      {R"({"pointerButton":{"button":3,"phase":0,"clickCount":1}})", false},
      {R"({"pointerButton":{"button":"left","phase":0,"clickCount":1}})", false},
      {R"({"pointerButton":{"button":0,"phase":3,"clickCount":1}})", true},
      {R"({"pointerButton":{"button":0,"phase":4,"clickCount":1}})", false},
      {R"({"pointerButton":{"button":0,"phase":0,"clickCount":256}})", false},
      {R"({"scroll":{"deltaX":0,"deltaY":0,"precise":false,"phase":6}})", true},
      {R"({"scroll":{"deltaX":0,"deltaY":0,"precise":false,"phase":7}})", false},
      {R"({"scroll":{"deltaX":0,"deltaY":0,"precise":false,"phase":256}})", false},
      {R"({"scroll":{"deltaX":"0","deltaY":0,"precise":false,"phase":0}})", false},
      {R"({"touch":{"display":)" + display + R"(,"id":4294967296,"phase":0,"normalizedX":0,"normalizedY":0}})", false},
      {R"({"touch":{"display":)" + display + R"(,"id":1,"phase":256,"normalizedX":0,"normalizedY":0}})", false},
      {R"({"touch":{"display":"11111111-2222-4333-8444-555555555555","id":1,"phase":0,"normalizedX":0,"normalizedY":0}})",
       false},
      {R"({"touch":{"display":{"rawValue":"not-a-uuid"},"id":1,"phase":0,"normalizedX":0,"normalizedY":0}})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!decodeError(c.json).has_value(), c.decodes) << c.json;
  }
  // Modifier bits above the low 32 survive decoding and are written back unchanged, with keys in
  // sorted order.
  const Event wide = json::decode<Event>(R"({"key":{"keyCode":1,"isDown":true,"modifiers":4294967296}})");
  EXPECT_EQ(json::encode(wide), R"({"key":{"isDown":true,"keyCode":1,"modifiers":4294967296}})");
  // The highest raw values that decode map to the last cases: phase 3 is cancelled and scroll
  // phase 6 is momentumEnded.
  EXPECT_EQ(std::get<Event::PointerButtonChange>(
                json::decode<Event>(R"({"pointerButton":{"button":0,"phase":3,"clickCount":1}})").value)
                .phase,
            InputPhase::cancelled);
  EXPECT_EQ(std::get<Event::Scroll>(
                json::decode<Event>(R"({"scroll":{"deltaX":0,"deltaY":0,"precise":false,"phase":6}})").value)
                .phase,
            RemoteScrollPhase::momentumEnded);
}

TEST(RemoteInputEventJson, NonFiniteFloatsCannotBeWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN or an infinity in any double field makes encode throw a Failure<JsonError>.
  for (const Event& event : {Event{Event::PointerMove{kDisplay, nan, 0}}, Event{Event::Scroll{0, inf, false, {}}},
                             Event{Event::RelativePointerMove{-inf, 0}}, Event{Event::Touch{kDisplay, 1, {}, 0, nan}}}) {
    EXPECT_THROW(json::encode(event), Failure<JsonError>);
  }
}

TEST(RemoteInputEventQueries, TableOfEveryCase) {
  using C = RemoteInputCapabilities;
  using B = PointerButton;
  using I = InputPhase;
  using S = RemoteScrollPhase;
  struct Case {
    Event event;
    std::optional<C> capability;
    bool targetsDisplay;
    bool coalescable;
    bool endsGesture;
    bool pointerMotion;
  };
  // Right is the only button needing secondaryClick, and Text needs no capability. Only
  // PointerMove and Touch name a display. Coalescable events are the two moves, the changed scroll
  // phases and a changed touch. Ended or cancelled phases, a momentum end and a key release end a
  // gesture, and only the two moves count as pointer motion.
  const Case cases[] = {
      {Event::PointerMove{kDisplay, 0, 0}, C::pointer, true, true, false, true},
      {Event::RelativePointerMove{1, 1}, C::pointer, false, true, false, true},
      {Event::PointerButtonChange{B::left, I::began, 1}, C::primaryClick, false, false, false, false},
      {Event::PointerButtonChange{B::middle, I::ended, 1}, C::primaryClick, false, false, true, false},
      {Event::PointerButtonChange{B::right, I::cancelled, 1}, C::secondaryClick, false, false, true, false},
      {Event::PointerButtonChange{B::left, I::changed, 1}, C::primaryClick, false, false, false, false},
      {Event::Scroll{0, 1, true, S::began}, C::scroll, false, false, false, false},
      {Event::Scroll{0, 1, true, S::changed}, C::scroll, false, true, false, false},
      {Event::Scroll{0, 1, true, S::ended}, C::scroll, false, false, true, false},
      {Event::Scroll{0, 1, true, S::cancelled}, C::scroll, false, false, true, false},
      {Event::Scroll{0, 1, true, S::momentumBegan}, C::scroll, false, false, false, false},
      {Event::Scroll{0, 1, true, S::momentumChanged}, C::scroll, false, true, false, false},
      {Event::Scroll{0, 1, true, S::momentumEnded}, C::scroll, false, false, true, false},
      {Event::Key{1, true, {}}, C::keyboard, false, false, false, false},
      {Event::Key{1, false, {}}, C::keyboard, false, false, true, false},
      {Event::KeyStroke{1, {}}, C::keyboard, false, false, false, false},
      {Event::Text{"a"}, std::nullopt, false, false, false, false},
      {Event::Touch{kDisplay, 1, I::began, 0, 0}, C::touch, true, false, false, false},
      {Event::Touch{kDisplay, 1, I::changed, 0, 0}, C::touch, true, true, false, false},
      {Event::Touch{kDisplay, 1, I::ended, 0, 0}, C::touch, true, false, true, false},
      {Event::Touch{kDisplay, 1, I::cancelled, 0, 0}, C::touch, true, false, true, false},
  };
  for (const Case& c : cases) {
    // The event's JSON serves as the row's label in failure messages.
    const std::string name = json::encode(c.event);
    EXPECT_EQ(c.event.requiredCapability(), c.capability) << name;
    EXPECT_EQ(c.event.targetDisplayID(), c.targetsDisplay ? std::optional(kDisplay) : std::nullopt) << name;
    EXPECT_EQ(c.event.isCoalescable(), c.coalescable) << name;
    EXPECT_EQ(c.event.endsGesture(), c.endsGesture) << name;
    EXPECT_EQ(c.event.isPointerMotion(), c.pointerMotion) << name;
  }
}

TEST(RemoteInputEventQueries, ScrollPhaseChangeAndEnd) {
  using S = RemoteScrollPhase;
  struct Case {
    S phase;
    bool change, end;
  };
  const Case cases[] = {{S::began, false, false},         {S::changed, true, false},
                        {S::ended, false, true},          {S::cancelled, false, true},
                        {S::momentumBegan, false, false}, {S::momentumChanged, true, false},
                        {S::momentumEnded, false, true}};
  // The table must have one row per scroll phase, so adding a phase fails here until the table
  // covers it.
  ASSERT_EQ(std::size(cases), json::allCases<S>().size());
  for (const Case& c : cases) {
    EXPECT_EQ(isChange(c.phase), c.change) << caseName(c.phase);
    EXPECT_EQ(isEnd(c.phase), c.end) << caseName(c.phase);
  }
}

// enumFromRawValue gives nullopt just past the last raw value of each enumeration.
// ModifierKeys::all is 31, so five flags are known. A raw value with bit 32 set keeps that bit,
// and inserting shift adds bit 1, giving 0x100000001; insert returned true here, where shift was
// not yet set.
TEST(RemoteInputEventEnumerations, RawValuesOutsideTheTablesGiveNothing) {
  EXPECT_EQ(json::enumFromRawValue<PointerButton>(2), PointerButton::middle);
  EXPECT_EQ(json::enumFromRawValue<PointerButton>(3), std::nullopt);
  EXPECT_EQ(json::enumFromRawValue<InputPhase>(3), InputPhase::cancelled);
  EXPECT_EQ(json::enumFromRawValue<InputPhase>(4), std::nullopt);
  EXPECT_EQ(json::enumFromRawValue<RemoteScrollPhase>(6), RemoteScrollPhase::momentumEnded);
  EXPECT_EQ(json::enumFromRawValue<RemoteScrollPhase>(255), std::nullopt);
  EXPECT_EQ(ModifierKeys::all.rawValue, 31u);
  EXPECT_EQ(ModifierKeys::of({}).rawValue, 0u);
  ModifierKeys keys{0x100000000};
  EXPECT_TRUE(keys.insert(ModifierKeys::shift));
  EXPECT_EQ(keys.rawValue, 0x100000001u);
}

// Doubles compare by value, so NaN is unequal to itself while 0.0 equals -0.0. Texts compare by
// canonical equivalence, so precomposed é equals e plus a combining acute. Key and KeyStroke
// differ despite equal fields, and a modifier bit outside all (64) still makes two keys differ.
TEST(RemoteInputEventEquality, FloatsByValueAndTextsByCanonicalEquivalence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Event nanMove = Event::RelativePointerMove{nan, 0};
  EXPECT_NE(nanMove, nanMove);
  EXPECT_EQ(Event(Event::RelativePointerMove{0.0, 1}), Event(Event::RelativePointerMove{-0.0, 1}));
  EXPECT_EQ(Event(Event::Text{"caf\xC3\xA9"}), Event(Event::Text{"cafe\xCC\x81"}));
  EXPECT_NE(Event(Event::Text{"a"}), Event(Event::Text{"b"}));
  // Same fields, different cases.
  const Event key = Event::Key{1, false, {}};
  const Event stroke = Event::KeyStroke{1, {}};
  EXPECT_NE(key, stroke);
  const Event modified = Event::Key{1, false, ModifierKeys{64}};
  EXPECT_NE(modified, key);
}

}  // namespace
}  // namespace quorvex
