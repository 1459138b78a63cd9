// label: pairing-crypto
#include "core/pairing/pairing_code.h"

#include <gtest/gtest.h>

#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using pairing_test::failureOf;

TEST(PairingCode, AcceptsTheWholeRangeAndShowsLeadingZeros) {
  struct Case {
    std::int64_t value;
    std::string_view shown;
  };
  // description pads to six digits and splits them into two groups of three, so 42 shows as "000
  // 042".
  for (const Case c : {Case{0, "000 000"}, Case{999'999, "999 999"}, Case{42, "000 042"}, Case{123'456, "123 456"},
                       Case{99'999, "099 999"}}) {
    EXPECT_EQ(PairingCode(c.value).description(), c.shown) << c.value;
  }
}

TEST(PairingCode, RefusesValuesOutsideSixDigits) {
  // 4,295,000,000 lies just above 2^32. Refusing it shows the check runs on the full 64-bit value,
  // since truncating to 32 bits would leave 32,704, a valid code.
  for (const std::int64_t value : {std::int64_t{-1}, std::int64_t{1'000'000}, std::int64_t{4'295'000'000}}) {
    EXPECT_EQ(failureOf([&] { (void)PairingCode(value); }), PairingError::invalidCode) << value;
  }
}

TEST(PairingCode, ParsesTypedTextKeepingOnlyItsNumbers) {
  struct Case {
    std::string_view typed;
    std::int32_t value;
  };
  // Every non-digit is dropped before counting, so spaces, dashes, dots, letters and a trailing
  // newline all leave the same six digits. Leading zeros still count toward the six, so "007 042"
  // gives 7,042.
  for (const Case c : {Case{"123456", 123'456}, Case{"123 456", 123'456}, Case{"123-456", 123'456},
                       Case{" 12 34 56 ", 123'456}, Case{"007 042", 7'042}, Case{"a1b2c3d4e5f6", 123'456},
                       Case{"12.34.56\n", 123'456}, Case{"000000", 0}}) {
    EXPECT_EQ(PairingCode::parsing(c.typed).value(), c.value) << c.typed;
  }
  EXPECT_EQ(PairingCode::parsing(" 0 0 7 0 4 2 ").description(), "007 042");
}

TEST(PairingCode, RefusesTypedTextWithoutExactlySixASCIIDigits) {
  for (const std::string_view typed : {
           "12345",                           // five digits
           "1234567",                         // seven digits
           "",                                // nothing
           "abc def",                         // no digits
           "１２３４５６",                    // full-width digits count as numbers but are not ASCII
           "١٢٣٤٥٦",                          // Arabic-Indic digits
           "12345\xC2\xB9",                   // a superscript one as the sixth
           "12345\xC2\xBD",                   // a vulgar fraction as the sixth
           "12345\xE2\x91\xA0",               // a circled digit as the sixth
           "12345" "6\xCC\x81",               // a digit carrying a combining mark
       }) {
    EXPECT_EQ(failureOf([&] { (void)PairingCode::parsing(typed); }), PairingError::invalidCode) << typed;
  }
}

TEST(PairingCode, DiscardsDrawsThatWouldBiasTheLowCodes) {
  // A 32-bit draw is reduced modulo 1,000,000 only when it is below 4,294,000,000 = 4,294 ×
  // 1,000,000, so each code has exactly 4,294 accepted draws. For example, 1,000,007 gives 7 and
  // 4,293,999,999 gives 999,999.
  EXPECT_EQ(PairingCode::fromRandomDraw(0)->value(), 0);
  EXPECT_EQ(PairingCode::fromRandomDraw(1'000'007)->value(), 7);
  EXPECT_EQ(PairingCode::fromRandomDraw(4'293'999'999u)->value(), 999'999);
  // Draws from 4,294,000,000 up to UINT32_MAX would favour codes below 967,296, so they yield no
  // code.
  EXPECT_FALSE(PairingCode::fromRandomDraw(4'294'000'000u));
  EXPECT_FALSE(PairingCode::fromRandomDraw(UINT32_MAX));
}

TEST(PairingCode, RandomCodesStayInRange) {
  // These 200 draws only check the range; they say nothing about the distribution.
  for (int i = 0; i < 200; ++i) {
    const PairingCode code = PairingCode::random();
    EXPECT_GE(code.value(), 0);
    EXPECT_LE(code.value(), PairingCode::maximumValue);
  }
}

}  // namespace
}  // namespace quorvex
