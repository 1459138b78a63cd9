// Unicode text facilities over ICU. Texts are UTF-8 std::strings throughout;
// ill-formed input is read as U+FFFD wherever these functions look at scalars.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::platform::unicode {

// Well-formed UTF-8: every ill-formed sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// The Unicode scalars of a text (ill-formed sequences read as U+FFFD).
std::u32string scalars(std::string_view text);
std::string fromScalars(std::u32string_view scalars);

// Extended grapheme clusters of a well-formed text, as [offset, offset+length)
// byte ranges into it.
struct Range {
  std::size_t offset;
  std::size_t length;
};
std::vector<Range> graphemeClusters(std::string_view wellFormedUtf8);

// General category Cc or Cf.
bool isControlOrFormat(char32_t scalar);
// The White_Space property.
bool isWhiteSpace(char32_t scalar);
// White_Space or a line break (what trimming "white space and newlines" removes).
bool isWhiteSpaceOrNewline(char32_t scalar);
// A Numeric_Type other than None: decimal digits of any script, other digits
// (superscript, circled) and numerals such as vulgar fractions.
bool hasNumericType(char32_t scalar);

// Canonical equivalence: equal after NFD. Byte-equal texts take the fast path.
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// NFD form, for hashing texts consistently with canonicallyEquivalent.
std::string canonicalDecomposition(std::string_view text);

// Ordering as a file browser sorts names: case-insensitive, locale-aware, and
// runs of digits compared by numeric value ("Mac 2" before "Mac 10").
// Negative, zero or positive like strcmp.
int localizedStandardCompare(std::string_view a, std::string_view b);

// Full Unicode lower-casing without a locale's special rules (so "I" becomes
// "i" everywhere); ill-formed input is read as U+FFFD.
std::string lowercased(std::string_view text);

}  // namespace quorvex::platform::unicode
