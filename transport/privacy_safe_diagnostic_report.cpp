/*
 * Builds the privacy-safe diagnostic report, writes it as pretty-printed JSON, and supplies the
 * JSON codec for Iso8601Date. Writing converts a Date's seconds since 1970 into civil UTC text
 * with whole seconds, using std::chrono's calendar types. Reading checks the fixed
 * "yyyy-mm-ddThh:mm:ss" layout field by field, then parses a zone designator and subtracts its
 * offset to get back to UTC. Malformed date text fails through failNotIso8601 with a dataCorrupted
 * JSON error. The record macros at the end tie both structs' fields to the JSON codec.
 */
#include "transport/privacy_safe_diagnostic_report.h"

#include "core/codec/json_codec.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvex {

namespace {

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since 1970: the
// years that four digits can write.
constexpr double firstWritableSecond = -62135596800.0;
// The bound is exclusive: write accepts only values below it, so the last writable second is the
// final second of year 9999.
constexpr double endOfWritableSeconds = 253402300800.0;
constexpr std::int64_t secondsPerDay = 86400;

// Declared noreturn, so each caller continues only when its check passed.
[[noreturn]] void failNotIso8601() {
  json::failJson(json::JsonError::Kind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
}

// The number written by `count` decimal digits at `offset`; none when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t offset, std::size_t count) {
  // Indexes without bounds checks. Before calling, read makes sure the text has at least 20
  // characters and zoneOffsetSeconds makes sure the zone has exactly six. Digits are taken most
  // significant first, so "09" gives 9.
  int value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) {
    // Any non-digit, a sign or a space included, invalidates the whole field.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int requireDigits(std::string_view text, std::size_t offset, std::size_t count) {
  const auto value = digitsAt(text, offset, count);
  if (!value) failNotIso8601();
  return *value;
}

void requireCharacter(std::string_view text, std::size_t offset, char expected) {
  if (text[offset] != expected) failNotIso8601();
}

// Seconds east of UTC for the zone designator "Z", "+hh:mm" or "-hh:mm".
std::int64_t zoneOffsetSeconds(std::string_view zone) {
  // Only an uppercase "Z" with nothing after it is accepted; anything longer must be a
  // six-character offset.
  if (zone == "Z") return 0;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-')) failNotIso8601();
  requireCharacter(zone, 3, ':');
  const int hours = requireDigits(zone, 1, 2);
  const int minutes = requireDigits(zone, 4, 2);
  // The largest accepted offset is therefore "+23:59".
  if (hours > 23 || minutes > 59) failNotIso8601();
  const std::int64_t magnitude = hours * 3600 + minutes * 60;
  // Example: "-05:30" gives 5*3600 + 30*60 = 19800, returned as -19800.
  return zone[0] == '-' ? -magnitude : magnitude;
}

}  // namespace

PrivacySafeDiagnosticReport::PrivacySafeDiagnosticReport(
    Date generatedAt, std::string appVersion, std::string buildNumber, std::int64_t protocolVersion,
    std::string operatingSystem, std::string architecture, bool virtualDisplayAvailable,
    std::int32_t virtualDisplayCompatibilityCode, bool screenCaptureAuthorized, bool accessibilityAuthorized,
    std::int64_t onlineDisplayCount, std::int64_t connectedReceiverCount, std::int64_t trustedPeerCount,
    std::string connectionPolicy, bool touchInputEnabled, bool accessoryInputEnabled,
    std::vector<PrivacySafeDisplayDiagnostic> displays)
    : generatedAt{generatedAt},
      appVersion(std::move(appVersion)),
      buildNumber(std::move(buildNumber)),
      protocolVersion(protocolVersion),
      operatingSystem(std::move(operatingSystem)),
      architecture(std::move(architecture)),
      virtualDisplayAvailable(virtualDisplayAvailable),
      virtualDisplayCompatibilityCode(virtualDisplayCompatibilityCode),
      screenCaptureAuthorized(screenCaptureAuthorized),
      accessibilityAuthorized(accessibilityAuthorized),
      onlineDisplayCount(onlineDisplayCount),
      connectedReceiverCount(connectedReceiverCount),
      trustedPeerCount(trustedPeerCount),
      connectionPolicy(std::move(connectionPolicy)),
      touchInputEnabled(touchInputEnabled),
      accessoryInputEnabled(accessoryInputEnabled),
      displays(std::move(displays)) {}

// Serializes through the record's JSON mapping, then copies the text's characters into bytes, with
// no terminator.
Bytes PrivacySafeDiagnosticReport::jsonData() const {
  const std::string text = json::writePretty(json::toJson(*this));
  return Bytes(text.begin(), text.end());
}

}  // namespace quorvex

namespace quorvex::json {

Json Codec<Iso8601Date>::write(const Iso8601Date& value) {
  using namespace std::chrono;
  const double unixSeconds = value.date.timeIntervalSince1970();
  // Non-finite and out-of-range times are refused before any conversion, which keeps the year
  // within four digits.
  if (!std::isfinite(unixSeconds) || unixSeconds < firstWritableSecond || unixSeconds >= endOfWritableSeconds) {
    failJson(JsonError::Kind::invalidValue, "Unable to encode a date outside the years 1 to 9999.");
  }
  // Whole seconds: a fraction is dropped, towards the past.
  const auto whole = static_cast<std::int64_t>(std::floor(unixSeconds));
  // floor, unlike truncation, keeps a time before 1970 on its own civil day.
  const sys_days day = floor<days>(sys_seconds{seconds{whole}});
  const year_month_day civil{day};
  // Example: one second before the epoch gives whole = -1 and a day count of -1, so secondOfDay =
  // -1 + 86400 = 86399, written as 23:59:59 on the preceding day.
  const std::int64_t secondOfDay = whole - day.time_since_epoch().count() * secondsPerDay;
  char text[32];
  // 32 bytes hold the 20 written characters plus the terminator, and the range check above keeps
  // every field within its width.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(civil.year()),
                static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()),
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  return std::string(text);
}

Iso8601Date Codec<Iso8601Date>::read(const Json& json) {
  using namespace std::chrono;
  const std::string text = Codec<std::string>::read(json);
  // "yyyy-mm-ddThh:mm:ss" then the zone.
  constexpr std::size_t dateTimeLength = 19;
  // Requires the 19 date-time characters plus at least one zone character, so every fixed offset
  // read below is in bounds.
  if (text.size() < dateTimeLength + 1) failNotIso8601();
  for (const std::size_t offset : {4, 7}) requireCharacter(text, offset, '-');
  requireCharacter(text, 10, 'T');
  for (const std::size_t offset : {13, 16}) requireCharacter(text, offset, ':');
  // The values are not validated here; civil.ok() below rejects an impossible month or day, such
  // as month 13.
  const year_month_day civil{year{requireDigits(text, 0, 4)}, month{static_cast<unsigned>(requireDigits(text, 5, 2))},
                             day{static_cast<unsigned>(requireDigits(text, 8, 2))}};
  const int hours = requireDigits(text, 11, 2);
  const int minutes = requireDigits(text, 14, 2);
  const int seconds = requireDigits(text, 17, 2);
  // chrono treats year 0 as valid, but it is refused here to match the writable range; hour 24 and
  // second 60 are refused as well.
  if (!civil.ok() || static_cast<int>(civil.year()) < 1 || hours > 23 || minutes > 59 || seconds > 59) {
    failNotIso8601();
  }
  // The zone is everything after the 19th character, so text with fractional seconds, such as
  // ".5Z", fails as a bad zone.
  const std::int64_t offset = zoneOffsetSeconds(std::string_view(text).substr(dateTimeLength));
  // Example: 09:30:00+01:00 has offset 3600, which is subtracted to give 08:30:00 UTC.
  const std::int64_t unixSeconds = sys_days{civil}.time_since_epoch().count() * secondsPerDay + hours * 3600 +
                                   minutes * 60 + seconds - offset;
  return Iso8601Date{Date::fromUnixSeconds(static_cast<double>(unixSeconds))};
}

}  // namespace quorvex::json

namespace quorvex {

// Connects each struct's fields, as listed in its QV_RECORD, to the JSON codec that jsonData uses;
// generatedAt goes through the Iso8601Date codec above.
QV_RECORD_JSON(PrivacySafeDisplayDiagnostic)
QV_RECORD_JSON(PrivacySafeDiagnosticReport)

}  // namespace quorvex
