#include "core/devices/device_identifiers.h"

#include "core/codec/json_codec.h"

#include <cmath>

namespace quorvex {

std::int64_t DisplayMode::logicalDimension(std::int64_t pixels, double scale) {
  if (pixels < 1) return 0;
  if (!std::isfinite(scale) || !(scale > 0)) return 0;
  double quotient = std::round(static_cast<double>(pixels) / scale);  // halves away from zero
  // 2^63 is exact in a double; the conversion below is defined only under it.
  if (!std::isfinite(quotient) || !(quotient > 0) || !(quotient < 9223372036854775808.0)) return 0;
  return static_cast<std::int64_t>(quotient);
}

}  // namespace quorvex

std::size_t std::hash<quorvex::DisplayMode>::operator()(const quorvex::DisplayMode& mode) const noexcept {
  // -0.0 and +0.0 compare equal, so they must hash alike.
  double scale = mode.logicalScale == 0 ? 0.0 : mode.logicalScale;
  std::size_t h = std::hash<std::int64_t>{}(mode.pixelWidth);
  for (std::size_t part : {std::hash<std::int64_t>{}(mode.pixelHeight), std::hash<double>{}(scale),
                           std::hash<std::int64_t>{}(mode.refreshRate)}) {
    h = h * 1099511628211ull ^ part;
  }
  return h;
}

namespace quorvex {

QV_RECORD_JSON(DeviceID)
QV_RECORD_JSON(ReceiverCapabilities)
QV_RECORD_JSON(ReceiverDescriptor)
QV_RECORD_JSON(DisplayMode)

}  // namespace quorvex
