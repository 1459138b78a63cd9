/*
 * Converts the platform's power reading into the protocol's thermal state and low-power flag, and
 * maps that state to one of four pressure levels, each with user-facing text. current() samples
 * the platform, merged() combines two states into the worse one, and pressure() turns a state into
 * the level the stream adapts to.
 */
#include "core/video/stream_resource_state.h"

#include "core/codec/json_codec.h"

#include <algorithm>

namespace quorvex {

QuorvexThermalState thermalStateFromPlatform(platform::ThermalState state) {
  switch (state) {
    case platform::ThermalState::nominal: return QuorvexThermalState::nominal;
    case platform::ThermalState::fair: return QuorvexThermalState::fair;
    case platform::ThermalState::serious: return QuorvexThermalState::serious;
    case platform::ThermalState::critical: return QuorvexThermalState::critical;
  }
  // Reached only for a platform value outside the four listed cases.
  return QuorvexThermalState::serious;
}

std::string_view statusText(StreamResourcePressure pressure) {
  switch (pressure) {
    case StreamResourcePressure::normal: return "정상 품질";
    case StreamResourcePressure::constrained: return "전력 절감";
    case StreamResourcePressure::serious: return "발열 보호";
    case StreamResourcePressure::critical: return "발열 긴급 보호";
  }
  // A pressure value outside the enum yields an empty view.
  return {};
}

StreamResourceState StreamResourceState::current() {
  const platform::PowerCondition condition = platform::readPowerCondition();
  return {thermalStateFromPlatform(condition.thermalState), condition.isLowPowerModeEnabled};
}

StreamResourcePressure StreamResourceState::pressure() const {
  switch (thermalState) {
    case QuorvexThermalState::nominal:
      // Example: nominal with low-power mode gives constrained, the same level as fair; without
      // low-power mode it gives normal.
      return isLowPowerModeEnabled ? StreamResourcePressure::constrained : StreamResourcePressure::normal;
    case QuorvexThermalState::fair: return StreamResourcePressure::constrained;
    case QuorvexThermalState::serious: return StreamResourcePressure::serious;
    case QuorvexThermalState::critical: return StreamResourcePressure::critical;
  }
  // As with the platform mapping, a value outside the enum reads as serious.
  return StreamResourcePressure::serious;
}

StreamResourceState StreamResourceState::merged(const StreamResourceState& other) const {
  // std::max picks the more severe state because the enum's values rise with severity, from 0 for
  // nominal to 3 for critical. Example: fair merged with serious gives serious.
  return {std::max(thermalState, other.thermalState), isLowPowerModeEnabled || other.isLowPowerModeEnabled};
}



QV_RECORD_JSON(StreamResourceState)

}  // namespace quorvex
