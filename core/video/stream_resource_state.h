// The receiver's resource situation, reported with its statistics so that the
// host can lower the stream's load, and the pressure it stands for.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/codec/json_record.h"
#include "platform/power_condition.h"

namespace quorvex {

enum class QuorvexThermalState : std::uint8_t { nominal = 0, fair = 1, serious = 2, critical = 3 };
QV_INT_ENUM(QuorvexThermalState, nominal, fair, serious, critical)

// A level the system reports beyond the known four is taken as serious, not
// as nominal: an unknown state must not read as "all is well".
QuorvexThermalState thermalStateFromPlatform(platform::ThermalState state);

enum class StreamResourcePressure : std::uint8_t { normal = 0, constrained = 1, serious = 2, critical = 3 };
QV_INT_ENUM(StreamResourcePressure, normal, constrained, serious, critical)

// The short text the user sees for each level.
std::string_view statusText(StreamResourcePressure pressure);

struct StreamResourceState {
  QuorvexThermalState thermalState = QuorvexThermalState::nominal;
  bool isLowPowerModeEnabled = false;

  // Sampled afresh on every call.
  static StreamResourceState current();
  // The thermal state dominates; low-power mode matters only while it is nominal.
  StreamResourcePressure pressure() const;
  // The worse of the two: the more severe thermal state, low power if either has it.
  StreamResourceState merged(const StreamResourceState& other) const;

  QV_RECORD(StreamResourceState, thermalState, isLowPowerModeEnabled)
};

}  // namespace quorvex
