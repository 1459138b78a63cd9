// The device's thermal pressure and the user's power-saving choice, read
// from sysfs (whose root tests replace with a tree of their own).
#pragma once

#include <filesystem>

namespace quorvex::platform {

// Levels as the system reports them; a value outside these may come from a
// source that knows more levels, and callers must treat it as serious.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

struct PowerCondition {
  ThermalState thermalState = ThermalState::nominal;
  bool isLowPowerModeEnabled = false;
};

// The worst level over all thermal zones: a zone at or above an "active"
// trip point (fans) is fair, a "passive" one (the kernel throttles) serious,
// a "hot" or "critical" one critical. Low-power mode is the ACPI platform
// profile "low-power". Anything unreadable counts as nominal and off.
PowerCondition readPowerCondition(const std::filesystem::path& sysfsRoot = "/sys");

}  // namespace quorvex::platform
