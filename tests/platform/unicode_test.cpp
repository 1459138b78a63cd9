// label: foundation
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvex::platform::unicode {
namespace LUMETRA_FILE_LOCAL {

// UTF-8 bytes of U+FFFD, the replacement character; expected outputs below splice in one copy for
// each ill-formed subpart.
const std::string fffd = "\xEF\xBF\xBD";

// Concatenates `piece` `count` times; a zero or negative count gives an empty string because the
// loop never runs.
std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// One row of the conversion table; `name` is streamed into the failure message so a failing row
// can be found.
struct Utf8Case {
  const char* name;
  std::string input;
  std::string expected;
};

// The rows fix how many replacements each error costs. A valid prefix that is cut short, at the
// end or by an ASCII byte, becomes one replacement. Overlong and surrogate forms become one per
// byte, because their second byte cannot follow that lead byte, so every byte is its own subpart.
// For example, "\xE0\x80\xAF" gives three. The NUL row builds its string with an explicit length,
// so the NUL is kept instead of ending the literal.
TEST(UnicodeValidUtf8, ReplacesEachMaximalIllFormedSubpartWithOneReplacementCharacter) {
  const std::vector<Utf8Case> cases = {
      {"well-formed text passes unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"empty text", "", ""},
      {"sequence truncated at the end", "a\xE2\x82", "a" + fffd},
      {"sequence truncated by an ASCII byte", "\xE2\x82" "b", fffd + "b"},
      {"four-byte sequence truncated", "\xF0\x9F\x98", fffd},
      {"overlong two-byte slash", "\xC0\xAF", fffd + fffd},
      {"overlong three-byte slash", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"encoded surrogate U+D800", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", repeated(fffd, 4)},
      {"lone continuation byte", "a\x80" "b", "a" + fffd + "b"},
      {"never-valid byte", "\xFF", fffd},
      {"embedded NUL is a scalar, not an error", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(toValidUtf8(c.input), c.expected) << c.name;
  }
}

// `scalars` follows the same subpart rule as `toValidUtf8`: an encoded surrogate reads as three
// U+FFFD, while a truncated sequence reads as one.
TEST(UnicodeScalars, DecodesScalarsAndReadsIllFormedBytesAsReplacementCharacter) {
  EXPECT_EQ(scalars("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(scalars("a\xED\xA0\x80" "b"), (std::u32string{U'a', 0xFFFD, 0xFFFD, 0xFFFD, U'b'}));
  EXPECT_EQ(scalars("\xE2\x82"), (std::u32string{0xFFFD}));
  EXPECT_TRUE(scalars("").empty());
}

// The round-trip scalars sit on each side of every UTF-8 length boundary: 0x7F/0x80, 0x7FF/0x800,
// 0xFFFF/0x10000, and the last scalar 0x10FFFF.
TEST(UnicodeScalars, EncodingRoundTripsAndReplacesNonScalars) {
  const std::u32string text = {U'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  EXPECT_EQ(scalars(fromScalars(text)), text);
  // A surrogate and a value past 0x10FFFF are not scalars, so each encodes as one replacement
  // character while valid neighbours pass through.
  EXPECT_EQ(fromScalars(std::u32string{0xD800, U'x', 0x110000}), fffd + "x" + fffd);
}

// Expected clusters as (byte offset, byte length) pairs into the UTF-8 text, not counts of
// scalars.
struct ClusterCase {
  const char* name;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> clusters;
};

// Ranges are measured in bytes. For example, "e" plus a two-byte combining mark is {0, 3}, and the
// following "x" starts at 3. CR LF joins into one cluster but LF CR does not, and four regional
// indicators of 4 bytes each pair up into two 8-byte clusters.
TEST(UnicodeGraphemeClusters, SplitsIntoExtendedGraphemeClustersAsByteRanges) {
  const std::vector<ClusterCase> cases = {
      {"empty text", "", {}},
      {"ASCII letters", "ab", {{0, 1}, {1, 1}}},
      {"combining acute stays with its base", "e\xCC\x81x", {{0, 3}, {3, 1}}},
      {"family emoji joined by ZWJ is one character",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       {{0, 18}}},
      {"two flags are two pairs of regional indicators",
       "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
       {{0, 8}, {8, 8}}},
      {"CR LF is one character", "a\r\nb", {{0, 1}, {1, 2}, {3, 1}}},
      {"LF CR is two characters", "\n\r", {{0, 1}, {1, 1}}},
      {"decomposed Hangul syllable is one character", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", {{0, 9}}},
      {"space takes a following combining mark", " \xCC\x81" "a", {{0, 3}, {3, 1}}},
  };
  for (const ClusterCase& c : cases) {
    // `Range` is turned into plain pairs so the whole list can be compared with the table and
    // printed on failure.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const Range& r : graphemeClusters(c.text)) {
      found.emplace_back(r.offset, r.length);
    }
    EXPECT_EQ(found, c.clusters) << c.name;
  }
}

struct PropertyCase {
  char32_t scalar;
  bool controlOrFormat;
  bool whiteSpace;
  bool whiteSpaceOrNewline;
};

// The three flags are independent. Tab through CR and U+0085 are both control and white space; NUL
// is control only. U+200B is format and counts for `isWhiteSpaceOrNewline` while `isWhiteSpace` is
// false, so the wider test is not just the narrower one plus newlines.
TEST(UnicodeCharacterProperties, ControlFormatAndWhiteSpaceTables) {
  const std::vector<PropertyCase> cases = {
      {0x0000, true, false, false},    // NUL, Cc
      {0x0009, true, true, true},      // tab
      {0x000A, true, true, true},      // line feed
      {0x000B, true, true, true},      // line tabulation
      {0x000C, true, true, true},      // form feed
      {0x000D, true, true, true},      // carriage return
      {0x001F, true, false, false},    // unit separator
      {0x007F, true, false, false},    // delete
      {0x0085, true, true, true},      // next line
      {0x009F, true, false, false},    // last C1 control
      {0x00AD, true, false, false},    // soft hyphen, Cf
      {0x061C, true, false, false},    // Arabic letter mark
      {0x180E, true, false, false},    // Mongolian vowel separator, Cf since Unicode 6.3
      {0x200B, true, false, true},     // zero width space: Cf, yet trimmed with white space
      {0x200C, true, false, false},    // zero width non-joiner
      {0x200D, true, false, false},    // zero width joiner
      {0x200E, true, false, false},    // left-to-right mark
      {0x202E, true, false, false},    // right-to-left override
      {0x2060, true, false, false},    // word joiner
      {0xFEFF, true, false, false},    // byte-order mark
      {0xFFF9, true, false, false},    // interlinear annotation anchor
      {0xE0001, true, false, false},   // language tag
      {0x0020, false, true, true},     // space
      {0x00A0, false, true, true},     // no-break space
      {0x1680, false, true, true},     // Ogham space mark
      {0x2000, false, true, true},     // en quad
      {0x200A, false, true, true},     // hair space
      {0x2028, false, true, true},     // line separator
      {0x2029, false, true, true},     // paragraph separator
      {0x202F, false, true, true},     // narrow no-break space
      {0x205F, false, true, true},     // medium mathematical space
      {0x3000, false, true, true},     // ideographic space
      {U'A', false, false, false},
      {0x0301, false, false, false},   // combining acute
      {0xFFFD, false, false, false},   // replacement character
      {0x1F600, false, false, false},  // emoji
      {0xE000, false, false, false},   // private use
  };
  for (const PropertyCase& c : cases) {
    // `std::hex` stays set on the message stream, so the scalar after "U+" prints in hex.
    EXPECT_EQ(isControlOrFormat(c.scalar), c.controlOrFormat) << std::hex << "U+" << static_cast<unsigned>(c.scalar);
    EXPECT_EQ(isWhiteSpace(c.scalar), c.whiteSpace) << std::hex << "U+" << static_cast<unsigned>(c.scalar);
    EXPECT_EQ(isWhiteSpaceOrNewline(c.scalar), c.whiteSpaceOrNewline)
        << std::hex << "U+" << static_cast<unsigned>(c.scalar);
  }
}

TEST(UnicodeCharacterProperties, NumericTypeCoversDigitsOfEveryKindAndNumerals) {
  // The list mixes ASCII digits with non-ASCII digits and numerals, all of which must report a
  // numeric type.
  for (const char32_t number : {U'0', U'9', char32_t{0xFF11}, char32_t{0x0663}, char32_t{0x00B9},
                                char32_t{0x2460}, char32_t{0x00BD}, char32_t{0x2167}, char32_t{0x4E03}}) {
    EXPECT_TRUE(hasNumericType(number)) << std::hex << "U+" << static_cast<unsigned>(number);
  }
  // Characters that appear inside written numbers, such as '-' and '.', must still report no
  // numeric type.
  for (const char32_t other : {U'a', U' ', U'-', U'.', char32_t{0x0301}, char32_t{0xFFFD}}) {
    EXPECT_FALSE(hasNumericType(other)) << std::hex << "U+" << static_cast<unsigned>(other);
  }
}

struct EquivalenceCase {
  const char* name;
  std::string a;
  std::string b;
  bool equivalent;
};

// Each row is checked in both argument orders and again by comparing `canonicalDecomposition`
// outputs. This makes `canonicallyEquivalent` symmetric and consistent with decomposition. The
// rows treat only canonical mappings as equal: the compatibility ligature and letter case stay
// different.
TEST(UnicodeCanonicalEquivalence, ComparesTextsAfterCanonicalDecomposition) {
  const std::vector<EquivalenceCase> cases = {
      {"identical bytes", "Living Room", "Living Room", true},
      {"both empty", "", "", true},
      {"precomposed and decomposed e acute", "Caf\xC3\xA9", "Cafe\xCC\x81", true},
      {"A with ring and the angstrom sign", "\xC3\x85", "\xE2\x84\xAB", true},
      {"precomposed and jamo Hangul", "\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", true},
      {"combining marks in either canonical order", "a\xCC\xA3\xCC\x87", "a\xCC\x87\xCC\xA3", true},
      {"ill-formed byte reads as U+FFFD", "x\xFF", "x\xEF\xBF\xBD", true},
      {"different letters", "abc", "abd", false},
      {"accent missing", "Cafe", "Caf\xC3\xA9", false},
      {"prefix", "a", "", false},
      {"compatibility ligature is not canonical", "\xEF\xAC\x81", "fi", false},
      {"letter case differs", "tv", "TV", false},
  };
  for (const EquivalenceCase& c : cases) {
    EXPECT_EQ(canonicallyEquivalent(c.a, c.b), c.equivalent) << c.name;
    EXPECT_EQ(canonicallyEquivalent(c.b, c.a), c.equivalent) << c.name << " (swapped)";
    EXPECT_EQ(canonicalDecomposition(c.a) == canonicalDecomposition(c.b), c.equivalent) << c.name;
  }
}

// Decomposition splits precomposed letters and Hangul syllables, and it also repairs input, so a
// truncated sequence decomposes to one replacement character.
TEST(UnicodeCanonicalEquivalence, DecompositionIsNfd) {
  EXPECT_EQ(canonicalDecomposition("Caf\xC3\xA9"), "Cafe\xCC\x81");
  EXPECT_EQ(canonicalDecomposition("\xED\x95\x9C"), "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB");
  EXPECT_EQ(canonicalDecomposition("\xE2\x82"), fffd);
}

}  // namespace
}  // namespace quorvex::platform::unicode
