/*
 * Derives a PowerCondition from a sysfs tree. Each thermal_zone folder's current temperature is
 * compared with its numbered trip points, and the worst level that any zone reaches wins.
 * Low-power mode is read from the ACPI platform profile. The helpers read only the first line of a
 * file and turn anything missing or unparsable into nullopt, which counts as no evidence rather
 * than as an error.
 */
#include "platform/power_condition.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quorvex::platform {
namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // Gives nullopt both for a file that will not open and for an empty one; the returned line has
  // its newline stripped by getline.
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<long long> number(const std::filesystem::path& file) {
  const std::optional<std::string> line = firstLine(file);
  if (!line) return std::nullopt;
  try {
    // stoll reads the leading number and throws on text that has none or on a value out of range;
    // both are caught and count as unreadable.
    return std::stoll(*line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ThermalState> levelOfTrip(const std::string& type) {
  if (type == "active") return ThermalState::fair;
  if (type == "passive") return ThermalState::serious;
  if (type == "hot" || type == "critical") return ThermalState::critical;
  return std::nullopt;
}

ThermalState zoneLevel(const std::filesystem::path& zone) {
  ThermalState level = ThermalState::nominal;
  const std::optional<long long> temperature = number(zone / "temp");
  // A zone without a readable temperature stays nominal, whatever its trip points say.
  if (!temperature) return level;
  // Trip points are numbered from 0 without gaps.
  for (int trip = 0;; ++trip) {
    const std::string prefix = "trip_point_" + std::to_string(trip);
    const std::optional<std::string> type = firstLine(zone / (prefix + "_type"));
    if (!type) break;
    const std::optional<long long> threshold = number(zone / (prefix + "_temp"));
    // Example: temp 85000, with trip 0 passive at 80000 and trip 1 critical at 100000, gives
    // serious; trip types not known here are skipped.
    const std::optional<ThermalState> tripLevel = levelOfTrip(*type);
    // Some drivers report disabled trip points at or below 0.
    if (threshold && *threshold > 0 && tripLevel && *temperature >= *threshold) level = std::max(level, *tripLevel);
  }
  return level;
}

}  // namespace

PowerCondition readPowerCondition(const std::filesystem::path& sysfsRoot) {
  PowerCondition condition;
  std::error_code error;
  // Increments that fail end the walk instead of throwing.
  for (std::filesystem::directory_iterator zone(sysfsRoot / "class/thermal", error), end; !error && zone != end;
       zone.increment(error)) {
    if (zone->path().filename().string().starts_with("thermal_zone")) {
      condition.thermalState = std::max(condition.thermalState, zoneLevel(zone->path()));
    }
  }
  // The optional compares false with the literal when the file is missing, so an unreadable
  // profile means off.
  condition.isLowPowerModeEnabled = firstLine(sysfsRoot / "firmware/acpi/platform_profile") == "low-power";
  return condition;
}

}  // namespace quorvex::platform
