// Unicode text facilities over ICU, on UTF-8 texts.
#include "platform/unicode.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace quorvex::platform::unicode {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// ICU fails here only without its data or memory: nothing a caller can mend.
void check(UErrorCode status) {
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  }
}

const std::uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

bool isWellFormed(std::string_view text) {
  const std::uint8_t* s = bytesOf(text);
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U8_NEXT(s, i, text.size(), c);
    if (c < 0) {
      return false;
    }
  }
  return true;
}

bool isScalarValue(char32_t c) {
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Building a character break iterator loads its rules; each thread keeps one.
icu::BreakIterator& characterBreakIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status);
    return created;
  }();
  return *iterator;
}

const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  check(status);
  return *normalizer;
}

// ICU measures texts in int32_t.
void checkLength(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("text too long for ICU");
  }
}

std::string decompose(std::string_view wellFormedUtf8) {
  checkLength(wellFormedUtf8);
  const auto length = static_cast<int32_t>(wellFormedUtf8.size());
  std::string out;
  icu::StringByteSink<std::string> sink(&out, length);
  UErrorCode status = U_ZERO_ERROR;
  nfd().normalizeUTF8(0, icu::StringPiece(wellFormedUtf8.data(), length), sink, nullptr, status);
  check(status);
  return out;
}

}  // namespace

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::uint8_t* s = bytesOf(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    UChar32 c;
    // U8_NEXT consumes the maximal ill-formed subpart, so each one becomes a
    // single U+FFFD, as every other UTF-8 decoder that follows Unicode does.
    U8_NEXT(s, i, text.size(), c);
    if (c < 0) {
      out.append(replacementCharacter);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const std::uint8_t* s = bytesOf(text);
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string fromScalars(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) {
    if (!isScalarValue(c)) {
      c = 0xFFFD;
    }
    char buffer[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, length);
  }
  return out;
}

std::vector<Range> graphemeClusters(std::string_view wellFormedUtf8) {
  std::vector<Range> clusters;
  if (wellFormedUtf8.empty()) {
    return clusters;
  }
  checkLength(wellFormedUtf8);
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-8 UText makes the iterator's native offsets byte offsets into the text.
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, wellFormedUtf8.data(), static_cast<int64_t>(wellFormedUtf8.size()), &status);
  check(status);
  icu::BreakIterator& iterator = characterBreakIterator();
  iterator.setText(&text, status);
  utext_close(&text);
  check(status);
  std::int32_t start = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
    clusters.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
    start = end;
  }
  return clusters;
}

bool isControlOrFormat(char32_t scalar) {
  const std::int8_t category = u_charType(static_cast<UChar32>(scalar));
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool isWhiteSpace(char32_t scalar) {
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isWhiteSpaceOrNewline(char32_t scalar) {
  // White_Space already holds every line break (U+000A..U+000D, U+0085,
  // U+2028, U+2029). Foundation's trimming set adds U+200B ZERO WIDTH SPACE,
  // a space separator in early Unicode that it never dropped.
  return isWhiteSpace(scalar) || scalar == 0x200B;
}

bool hasNumericType(char32_t scalar) {
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  return canonicalDecomposition(a) == canonicalDecomposition(b);
}

std::string canonicalDecomposition(std::string_view text) {
  if (!isWellFormed(text)) {
    return decompose(toValidUtf8(text));
  }
  return decompose(text);
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
  // Collators are costly to open and not safe to share between threads.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale (no LANG set) collates by code point; the root
    // collation is the sensible reading of "no preference".
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    check(status);
    made->setStrength(icu::Collator::SECONDARY);
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    check(status);
    return made;
  }();
  UErrorCode status = U_ZERO_ERROR;
  const std::string left = toValidUtf8(a), right = toValidUtf8(b);
  UCollationResult result = collator->compareUTF8(left, right, status);
  check(status);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string lowercased(std::string_view text) {
  const std::string valid = toValidUtf8(text);
  checkLength(valid);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace quorvex::platform::unicode
