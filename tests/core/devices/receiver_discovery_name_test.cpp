// label: foundation
#include "core/devices/receiver_discovery_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec/control_characters.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Checks ReceiverDiscoveryName::sanitized and containsControlCharacter against tables of inputs.
// The first test runs each name and fallback pair through sanitized and compares the result with
// the expected text. It then checks that every result is non-empty, within maximumUTF8ByteCount
// and free of control characters. A second test covers the one-argument form, whose fallback is
// "Receiver", and the last test checks containsControlCharacter on its own. The helpers letters
// and repeated build the long inputs that the byte-limit rows need.
std::string letters(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // Cycles through a to z, so letters(28) is the alphabet followed by "ab"; each character is
    // one byte, so the count is also the byte length that the 63-byte cut is measured in.
    out.push_back(static_cast<char>('a' + i % 26));
  }
  return out;
}

std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

const std::string combiningAcute = "\xCC\x81";
const std::string eWithCombiningAcute = "e" + combiningAcute;  // one character, 3 bytes
// One character of 1 + 32 * 2 = 65 bytes: longer than a whole discovery name.
const std::string overlongCharacter = "a" + repeated(combiningAcute, 32);

// man, woman and girl are four bytes each and zwj is three; joined with zwj they form one emoji
// sequence, which the sanitizer splits into three emoji separated by spaces.
const std::string man = "\xF0\x9F\x91\xA8";
const std::string woman = "\xF0\x9F\x91\xA9";
const std::string girl = "\xF0\x9F\x91\xA7";
const std::string zwj = "\xE2\x80\x8D";

// One row of the sanitizer table: behaviour is printed when a check fails, and fallback is passed
// as the second argument of sanitized.
struct NameCase {
  const char* behaviour;
  std::string name;
  std::string fallback;
  std::string expected;
};

TEST(DiscoveryName, SanitizesIntoAShortCleanServiceName) {
  // The chain is name, then fallback, then "Receiver", and the fallback is collapsed and cut by
  // the same rules as the name. The cut keeps whole characters up to 63 bytes. letters(61) plus a
  // three-byte euro sign is 64 bytes, so the euro sign goes and 61 bytes remain, while letters(60)
  // plus it is exactly 63 and stays. A flag after letters(58) would end at byte 66, so it is
  // dropped whole.
  const std::vector<NameCase> cases = {
      // Fallback chain.
      {"empty name and empty fallback give Receiver", "", "", "Receiver"},
      {"blank name gives the fallback", " \t\n \r\n ", "Mac Receiver", "Mac Receiver"},
      {"blank name and blank fallback give Receiver", " \t\n", "\xE3\x80\x80 \xC2\xA0", "Receiver"},
      {"fallback is collapsed like the name", "", "  Mac\tmini\n", "Mac mini"},
      {"fallback is cut like the name", "", letters(70), letters(63)},
      // Whitespace.
      {"tab and line break become one space", "Living\tRoom\nTV", "X", "Living Room TV"},
      {"CR LF between words becomes one space", "Living\r\nRoom", "X", "Living Room"},
      {"leading and trailing whitespace disappears", "  \tStudio \n", "X", "Studio"},
      {"three spaces become one", "Studio   Display", "X", "Studio Display"},
      {"no-break space becomes a plain space", "Studio\xC2\xA0" "Display", "X", "Studio Display"},
      {"ideographic space becomes a plain space", "\xEA\xB1\xB0\xEC\x8B\xA4\xE3\x80\x80TV", "X",
       "\xEA\xB1\xB0\xEC\x8B\xA4 TV"},
      {"line and paragraph separators split words", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "X", "a b c"},
      {"a separator goes together with its combining mark", "A " + combiningAcute + "B", "X", "A B"},
      {"a name that starts with a combining mark keeps it", combiningAcute + "A", "X", combiningAcute + "A"},
      // Control and format characters.
      {"zero-width joiners split an emoji sequence", man + zwj + woman + zwj + girl, "X",
       man + " " + woman + " " + girl},
      {"soft hyphen, direction mark and byte-order mark become spaces",
       "\xEF\xBB\xBF" "Al\xC2\xAD" "pha\xE2\x80\x8E" "Beta", "X", "Al pha Beta"},
      {"C0 and C1 controls become spaces", std::string("a\0b\x7F" "c\xC2\x85" "d", 8), "X", "a b c d"},
      {"format characters only fall back", "\xE2\x80\x8B\xE2\x80\x8D", "Fallback", "Fallback"},
      // Ill-formed input reads as U+FFFD.
      {"an ill-formed byte becomes U+FFFD", "TV\xFF", "X", "TV\xEF\xBF\xBD"},
      {"an encoded surrogate becomes three U+FFFD", "\xED\xA0\x80", "X", repeated("\xEF\xBF\xBD", 3)},
      {"an ill-formed fallback reads as U+FFFD", "", "\xC0", "\xEF\xBF\xBD"},
      // The 63-byte cut by whole characters.
      {"exactly 63 bytes stay unchanged", letters(60) + "\xE2\x82\xAC", "X", letters(60) + "\xE2\x82\xAC"},
      {"64 ASCII letters give the first 63", letters(64), "X", letters(63)},
      {"a two-byte letter that does not fit is dropped", letters(62) + "\xC3\xA9", "X", letters(62)},
      {"a three-byte euro sign that does not fit is dropped", letters(61) + "\xE2\x82\xAC", "X", letters(61)},
      {"a letter with combining accent that fits is taken whole", letters(60) + eWithCombiningAcute, "X",
       letters(60) + eWithCombiningAcute},
      {"a letter with combining accent that does not fit is dropped whole, accent and all",
       letters(61) + eWithCombiningAcute, "X", letters(61)},
      {"a space just before the cut stays", letters(62) + " more words", "X", letters(62) + " "},
      {"a flag across the cut is dropped whole, not split between its regional indicators",
       letters(58) + "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7", "X", letters(58)},
      // A first character longer than the limit would cut the name to nothing;
      // an empty advertised name leaves the receiver unpairable, so the next
      // choice in the chain is taken instead.
      {"a first character over 63 bytes falls back to the fallback", overlongCharacter + " TV", "Mac", "Mac"},
      {"the fallback in that case is collapsed and cut too", overlongCharacter, " Mac \t " + letters(70),
       "Mac " + letters(59)},
      {"a first character over 63 bytes in name and fallback gives Receiver", overlongCharacter,
       overlongCharacter, "Receiver"},
      {"a first character over 63 bytes with a blank fallback gives Receiver", overlongCharacter, " ",
       "Receiver"},
      {"a blank name with an overlong fallback gives Receiver", "\t", overlongCharacter, "Receiver"},
  };
  for (const NameCase& c : cases) {
    const std::string result = ReceiverDiscoveryName::sanitized(c.name, c.fallback);
    EXPECT_EQ(result, c.expected) << c.behaviour;
    // These checks hold for every row, so a new row whose result is empty, too long or holds a
    // control character fails here even if its expected text is also wrong.
    EXPECT_FALSE(result.empty()) << c.behaviour;
    // The cut rows expect results of at most 63 bytes, so they rely on this bound being 63.
    EXPECT_LE(static_cast<std::int64_t>(result.size()), ReceiverDiscoveryName::maximumUTF8ByteCount)
        << c.behaviour;
    // containsControlCharacter also flags format characters such as the zero-width joiner and the
    // soft hyphen (see the last test), so the sanitizer has to turn those into spaces as well.
    EXPECT_FALSE(containsControlCharacter(result)) << c.behaviour;
  }
}

TEST(DiscoveryName, DefaultFallbackIsReceiver) {
  // With no fallback given, an empty name, a blank one and one whose first character alone is over
  // 63 bytes all end at "Receiver".
  EXPECT_EQ(ReceiverDiscoveryName::sanitized(""), "Receiver");
  EXPECT_EQ(ReceiverDiscoveryName::sanitized(" \n "), "Receiver");
  EXPECT_EQ(ReceiverDiscoveryName::sanitized(overlongCharacter), "Receiver");
  EXPECT_EQ(ReceiverDiscoveryName::sanitized(" Den "), "Den");
}

// One row for containsControlCharacter: name labels a failure, and expected says whether text
// holds a Cc or Cf character.
struct ControlCase {
  const char* name;
  std::string text;
  bool expected;
};

// Line separators and wide spaces are not Cc or Cf, and an ill-formed byte reads as U+FFFD, which
// is neither. The last row puts the flagged character in a four-byte sequence, so whole sequences
// must be decoded rather than single bytes checked.
TEST(ControlCharacterCheck, FindsAnyScalarOfCategoryCcOrCf) {
  const std::vector<ControlCase> cases = {
      {"empty text", "", false},
      {"plain name", "Living Room", false},
      {"Korean and emoji", "\xEA\xB1\xB0\xEC\x8B\xA4 \xF0\x9F\x93\xBA", false},
      {"no-break and ideographic spaces are not controls", "a\xC2\xA0" "b\xE3\x80\x80" "c", false},
      {"line separator is not a control", "a\xE2\x80\xA8" "b", false},
      {"ill-formed byte reads as U+FFFD, not a control", "a\xFF", false},
      {"NUL", std::string("a\0", 2), true},
      {"tab", "a\tb", true},
      {"line feed at the end", "name\n", true},
      {"delete", "\x7F", true},
      {"C1 next line", "a\xC2\x85", true},
      {"soft hyphen", "a\xC2\xAD" "b", true},
      {"zero width space", "\xE2\x80\x8B", true},
      {"zero width joiner inside an emoji sequence", man + zwj + woman, true},
      {"right-to-left override", "\xE2\x80\xAE" "abc", true},
      {"byte-order mark", "\xEF\xBB\xBF" "abc", true},
      {"language tag outside the BMP", "a\xF3\xA0\x80\x81", true},
  };
  for (const ControlCase& c : cases) {
    EXPECT_EQ(containsControlCharacter(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
