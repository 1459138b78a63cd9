// A diagnostic report that identifies nobody: versions, platform facts,
// permission flags, counts, the connection policy's name and per-display
// numbers, and nothing else (no names, identifiers, addresses, interface
// names, keys or fingerprints). Exported as indented JSON for people to read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec/date.h"
#include "core/codec/json_record.h"
#include "platform/bytes.h"

namespace quorvex {

struct PrivacySafeDisplayDiagnostic {
  // The only way a display is identified.
  std::int64_t index = 0;
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::int64_t refreshRate = 0;
  double logicalScale = 1;
  bool streamActive = false;

  QV_RECORD(PrivacySafeDisplayDiagnostic, index, pixelWidth, pixelHeight, refreshRate, logicalScale, streamActive)
};

// A date written as ISO-8601 text in UTC with whole seconds,
// "2026-03-01T09:30:00Z"; read back also with a "+hh:mm" or "-hh:mm" offset.
struct Iso8601Date {
  Date date;

  friend bool operator==(const Iso8601Date&, const Iso8601Date&) = default;
};

struct PrivacySafeDiagnosticReport {
  static constexpr std::int64_t currentSchemaVersion = 2;

  std::int64_t schemaVersion = currentSchemaVersion;
  Iso8601Date generatedAt;
  std::string appVersion;
  std::string buildNumber;
  std::int64_t protocolVersion = 0;
  std::string operatingSystem;
  std::string architecture;
  bool virtualDisplayAvailable = false;
  // The virtual-display facility's own code, passed through as a number.
  std::int32_t virtualDisplayCompatibilityCode = 0;
  bool screenCaptureAuthorized = false;
  bool accessibilityAuthorized = false;
  std::int64_t onlineDisplayCount = 0;
  std::int64_t connectedReceiverCount = 0;
  std::int64_t trustedPeerCount = 0;
  // The policy in force, by name.
  std::string connectionPolicy;
  bool touchInputEnabled = false;
  bool accessoryInputEnabled = false;
  std::vector<PrivacySafeDisplayDiagnostic> displays;

  // For reading: the schema version then comes from the JSON unchanged.
  PrivacySafeDiagnosticReport() = default;
  // A new report always has the current schema version.
  PrivacySafeDiagnosticReport(Date generatedAt, std::string appVersion, std::string buildNumber,
                              std::int64_t protocolVersion, std::string operatingSystem, std::string architecture,
                              bool virtualDisplayAvailable, std::int32_t virtualDisplayCompatibilityCode,
                              bool screenCaptureAuthorized, bool accessibilityAuthorized,
                              std::int64_t onlineDisplayCount, std::int64_t connectedReceiverCount,
                              std::int64_t trustedPeerCount, std::string connectionPolicy, bool touchInputEnabled,
                              bool accessoryInputEnabled, std::vector<PrivacySafeDisplayDiagnostic> displays);

  // Indented JSON with sorted keys and "/" unescaped. Throws
  // Failure<json::JsonError> for a non-finite logical scale or a date that is
  // not finite or outside the years 1 to 9999.
  Bytes jsonData() const;

  QV_RECORD(PrivacySafeDiagnosticReport, schemaVersion, generatedAt, appVersion, buildNumber, protocolVersion,
            operatingSystem, architecture, virtualDisplayAvailable, virtualDisplayCompatibilityCode,
            screenCaptureAuthorized, accessibilityAuthorized, onlineDisplayCount, connectedReceiverCount,
            trustedPeerCount, connectionPolicy, touchInputEnabled, accessoryInputEnabled, displays)
};

}  // namespace quorvex

template <>
struct quorvex::json::Codec<quorvex::Iso8601Date> {
  static Json write(const Iso8601Date& value);
  static Iso8601Date read(const Json& json);
};
