// label: discovery
#include "transport/privacy_safe_diagnostic_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// 2026-03-01T09:30:00Z.
constexpr double kGeneratedAtUnixSeconds = 1772357400;

PrivacySafeDiagnosticReport sampleReport(Date generatedAt = Date::fromUnixSeconds(kGeneratedAtUnixSeconds)) {
  return PrivacySafeDiagnosticReport(generatedAt, "2.4.1", "241", 33, "macOS 15.3/24D60", "arm64", true, -1, true,
                                     false, 2, 1, 3, "automatic", false, true,
                                     {PrivacySafeDisplayDiagnostic{0, 3024, 1964, 120, 2, true},
                                      PrivacySafeDisplayDiagnostic{1, 1920, 1080, 60, 1.5, false}});
}

// Copies the bytes one for one into a string, so exported JSON can be compared with the golden
// text and searched with find.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string golden() {
  // The file is opened in binary mode so no line endings are translated, which the byte-for-byte
  // comparison depends on. A missing file yields an empty string, which is why the export test
  // asserts non-empty first.
  std::ifstream file(LUMETRA_TEST_DATA_DIR "/diagnostics/privacy_safe_diagnostic_report.json", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the action and returns the kind of the Failure<json::JsonError> it throws, or nullopt when
// nothing is thrown. Any other exception type passes through. Inside EXPECT_TRUE, the optional is
// true for a JSON failure of any kind.
std::optional<json::JsonError::Kind> jsonFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<json::JsonError>& failure) {
    return failure.error().kind;
  }
  return std::nullopt;
}

TEST(PrivacySafeDiagnosticReportExport, MatchesTheGoldenFileByteForByte) {
  const std::string expected = golden();
  // Guards against a missing or unreadable golden file being compared as an empty string.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(text(sampleReport().jsonData()), expected);
  // A fraction of a second is dropped, not rounded up.
  EXPECT_EQ(text(sampleReport(Date::fromUnixSeconds(kGeneratedAtUnixSeconds + 0.75)).jsonData()), expected);
}

// The round trip only comes back equal because the sample date is a whole second: export drops any
// fraction, so a date with one would decode one fraction lower.
TEST(PrivacySafeDiagnosticReportExport, ReadsBackEqualWithWholeSeconds) {
  const auto report = sampleReport();
  EXPECT_EQ(json::decode<PrivacySafeDiagnosticReport>(text(report.jsonData())), report);
  EXPECT_EQ(json::decode<PrivacySafeDiagnosticReport>(golden()), report);
}

TEST(PrivacySafeDiagnosticReportExport, SchemaVersionIsAlwaysTwoForANewReport) {
  auto report = sampleReport();
  EXPECT_EQ(report.schemaVersion, 2);
  // The search includes the spacing around the colon and the trailing comma, so it also pins the
  // exporter's layout for this key.
  EXPECT_NE(text(report.jsonData()).find("\"schemaVersion\" : 2,"), std::string::npos);
  // Read back, the version is whatever the text says.
  std::string older = golden();
  // 19 is the length of the searched text: 15 for the quoted key, 3 for " : ", and 1 for the
  // digit.
  older.replace(older.find("\"schemaVersion\" : 2"), 19, "\"schemaVersion\" : 1");
  EXPECT_EQ(json::decode<PrivacySafeDiagnosticReport>(older).schemaVersion, 1);
}

// A slash must be written as is, not escaped: no backslash may appear anywhere in the export. An
// empty list stays on one line as [] followed by a comma and newline.
TEST(PrivacySafeDiagnosticReportExport, EmptyDisplayListAndSlashes) {
  auto report = sampleReport();
  report.displays.clear();
  report.connectionPolicy = "usb/only";
  const std::string exported = text(report.jsonData());
  EXPECT_NE(exported.find("\"displays\" : [],\n"), std::string::npos);
  EXPECT_NE(exported.find("\"connectionPolicy\" : \"usb/only\""), std::string::npos);
  EXPECT_EQ(exported.find('\\'), std::string::npos);
}

// Each case leaves one value that cannot be written. Export must then throw invalidValue, and the
// report itself must be left as it was. The two date bounds sit one second outside the
// -62135596800 and 253402300799 that WritesAndReadsIso8601 maps to the first and last
// four-digit-year instants.
TEST(PrivacySafeDiagnosticReportExport, NonFiniteValuesAreRefused) {
  struct Case {
    std::string name;
    std::function<void(PrivacySafeDiagnosticReport&)> change;
  };
  const std::vector<Case> cases = {
      {"NaN scale", [](auto& r) { r.displays[1].logicalScale = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite scale", [](auto& r) { r.displays[0].logicalScale = std::numeric_limits<double>::infinity(); }},
      {"NaN date", [](auto& r) { r.generatedAt.date = Date{std::numeric_limits<double>::quiet_NaN()}; }},
      {"date before year 1", [](auto& r) { r.generatedAt.date = Date::fromUnixSeconds(-62135596801.0); }},
      {"date after year 9999", [](auto& r) { r.generatedAt.date = Date::fromUnixSeconds(253402300800.0); }},
  };
  for (const auto& c : cases) {
    auto report = sampleReport();
    c.change(report);
    const auto before = report.displays.size();
    // The exported bytes are discarded; only whether and how jsonData throws is checked.
    EXPECT_EQ(jsonFailure([&] { report.jsonData(); }), json::JsonError::Kind::invalidValue) << c.name;
    EXPECT_EQ(report.displays.size(), before) << c.name;
  }
}

// Writing floors to the whole second rather than truncating toward zero. So -0.5 prints like -1,
// and reading the text back yields floor(-0.5) = -1 seconds.
TEST(PrivacySafeDiagnosticReportDate, WritesAndReadsIso8601) {
  struct Case {
    double unixSeconds;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {-62135596800.0, "0001-01-01T00:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::toJson(Iso8601Date{Date::fromUnixSeconds(c.unixSeconds)}), json::Json(c.text)) << c.text;
    EXPECT_EQ(json::fromJson<Iso8601Date>(json::Json(c.text)).date.timeIntervalSince1970(), std::floor(c.unixSeconds))
        << c.text;
  }
  // An offset is subtracted to reach UTC: 18:30 at +09:00 and 04:00 at -05:30 both give 09:30Z,
  // the instant of the sample constant.
  EXPECT_EQ(json::fromJson<Iso8601Date>(json::Json("2026-03-01T18:30:00+09:00")).date,
            Date::fromUnixSeconds(kGeneratedAtUnixSeconds));
  EXPECT_EQ(json::fromJson<Iso8601Date>(json::Json("2026-03-01T04:00:00-05:30")).date,
            Date::fromUnixSeconds(kGeneratedAtUnixSeconds));
}

TEST(PrivacySafeDiagnosticReportDate, RefusesOtherTexts) {
  // Refused texts cover: no zone or no time, a space for T, a February 29 outside a leap year,
  // hour 24, minute or second 60, year zero, lowercase z, an offset without a colon or of 24
  // hours, trailing text, a signed year, fractional seconds, and a number instead of a string.
  const std::vector<json::Json> refused = {
      "", "2026-03-01", "2026-03-01T09:30:00", "2026-03-01 09:30:00Z", "2026-02-29T09:30:00Z",
      "2026-13-01T09:30:00Z", "2026-03-01T24:00:00Z", "2026-03-01T09:60:00Z", "2026-03-01T09:30:60Z",
      "0000-03-01T09:30:00Z", "2026-03-01T09:30:00z", "2026-03-01T09:30:00+0900", "2026-03-01T09:30:00+24:00",
      "2026-03-01T09:30:00Zjunk", "+026-03-01T09:30:00Z", "2026-03-01T09:30:00.5Z", 1772357400,
  };
  for (const auto& value : refused) {
    // Any JsonError kind is accepted here; only that parsing fails is required.
    EXPECT_TRUE(jsonFailure([&] { json::fromJson<Iso8601Date>(value); })) << value.dump();
  }
}

TEST(PrivacySafeDiagnosticReportDecoding, EveryKeyIsRequiredAndOthersIgnored) {
  const json::Json exported = json::parse(golden());
  // Each top-level key is removed in turn from a fresh copy, so every failure is caused by exactly
  // one missing key.
  for (const auto& item : exported.items()) {
    json::Json missing = exported;
    missing.erase(item.key());
    EXPECT_EQ(jsonFailure([&] { json::fromJson<PrivacySafeDiagnosticReport>(missing); }),
              json::JsonError::Kind::keyNotFound)
        << item.key();
  }
  // The key counts tie the loops to the golden file. If a key were added or dropped, the count
  // changes even though the loops would still pass.
  EXPECT_EQ(exported.size(), 18u);
  for (const auto& item : exported["displays"][0].items()) {
    json::Json missing = exported;
    missing["displays"][0].erase(item.key());
    EXPECT_EQ(jsonFailure([&] { json::fromJson<PrivacySafeDiagnosticReport>(missing); }),
              json::JsonError::Kind::keyNotFound)
        << item.key();
  }
  EXPECT_EQ(exported["displays"][0].size(), 6u);

  // An unknown key does not disturb decoding; the result still equals the sample.
  json::Json extra = exported;
  extra["deviceName"] = "ignored";
  EXPECT_EQ(json::fromJson<PrivacySafeDiagnosticReport>(extra), sampleReport());
  json::Json wrongType = exported;
  // A numeric field given as a string is not coerced.
  wrongType["trustedPeerCount"] = "3";
  EXPECT_EQ(jsonFailure([&] { json::fromJson<PrivacySafeDiagnosticReport>(wrongType); }),
            json::JsonError::Kind::typeMismatch);
  json::Json tooLarge = exported;
  // 2147483648 is one past the largest signed 32-bit value. Any JsonError kind is accepted.
  tooLarge["virtualDisplayCompatibilityCode"] = 2147483648LL;
  EXPECT_TRUE(jsonFailure([&] { json::fromJson<PrivacySafeDiagnosticReport>(tooLarge); }));
}

// Equality compares displays as an ordered list, down to one field of one display, and dates to
// the second.
TEST(PrivacySafeDiagnosticReportEquality, ComparesEveryFieldAndDisplaysInOrder) {
  const auto report = sampleReport();
  auto reordered = report;
  std::swap(reordered.displays[0], reordered.displays[1]);
  auto otherScale = report;
  otherScale.displays[0].logicalScale = 3;
  auto otherDate = sampleReport(Date::fromUnixSeconds(kGeneratedAtUnixSeconds + 1));
  EXPECT_EQ(report, sampleReport());
  EXPECT_NE(report, reordered);
  EXPECT_NE(report, otherScale);
  EXPECT_NE(report, otherDate);
}

}  // namespace
}  // namespace quorvex
