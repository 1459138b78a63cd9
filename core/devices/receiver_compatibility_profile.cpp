/*
 * Derives a receiver's compatibility tier and stream limits from its hardware facts, and folds
 * reported capabilities into a negotiation summary. The hardware classifier picks a tier from HEVC
 * support and memory, then clamps the display's longer side and refresh rate to that tier's caps.
 * The profile classifier wraps that result and adds interface and permission flags from the
 * operating system's major version.
 */
#include "core/devices/receiver_compatibility_profile.h"

#include <algorithm>

namespace quorvex {

ReceiverHardwareProfile ReceiverHardwareProfile::classify(std::int64_t nativeWidth, std::int64_t nativeHeight,
                                                          std::int64_t maximumRefreshRate,
                                                          bool supportsHardwareHEVC,
                                                          std::uint64_t physicalMemoryBytes) {
  constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;
  // A zero or tiny report still gives at least 320 pixels and 24 Hz. Example: 2732×2048 at 120 Hz
  // with HEVC and 3 GiB gives compatible, 2048 and 60.
  const std::int64_t longerSide = std::max<std::int64_t>(std::max(nativeWidth, nativeHeight), 320);
  const std::int64_t refreshRate = std::max<std::int64_t>(maximumRefreshRate, 24);

  struct Row {
    ReceiverCompatibilityTier tier;
    std::int64_t pixelCap;
    std::int64_t refreshCap;
  };
  Row row{ReceiverCompatibilityTier::legacy, 1600, 30};
  // HEVC alone is not enough, and without it every memory size stays legacy.
  if (supportsHardwareHEVC && physicalMemoryBytes >= 4 * gibibyte) {
    row = {ReceiverCompatibilityTier::current, 8192, 240};
  } else if (supportsHardwareHEVC && physicalMemoryBytes >= 3 * gibibyte) {
    row = {ReceiverCompatibilityTier::compatible, 2048, 60};
  }
  return {row.tier, std::min(longerSide, row.pixelCap), std::min(refreshRate, row.refreshCap), supportsHardwareHEVC};
}

ReceiverCompatibilityProfile ReceiverCompatibilityProfile::classify(std::int64_t operatingSystemMajorVersion,
                                                                    std::int64_t nativeWidth,
                                                                    std::int64_t nativeHeight,
                                                                    std::int64_t maximumRefreshRate,
                                                                    bool supportsHardwareHEVC,
                                                                    std::uint64_t physicalMemoryBytes) {
  // Below 18 the reduced interface is used and advanced calibration and remote input are withheld;
  // at 18 and above it is the reverse.
  const bool modern = operatingSystemMajorVersion >= 18;
  return {ReceiverHardwareProfile::classify(nativeWidth, nativeHeight, maximumRefreshRate, supportsHardwareHEVC,
                                            physicalMemoryBytes),
          !modern, modern, modern};
}

ReceiverHardwareNegotiationSummary::ReceiverHardwareNegotiationSummary(const ReceiverCapabilities& capabilities)
    : nativeWidth(capabilities.nativeWidth),
      nativeHeight(capabilities.nativeHeight),
      maximumStreamPixelDimension(std::max(capabilities.nativeWidth, capabilities.nativeHeight)),
      maximumRefreshRate(capabilities.maximumRefreshRate),
      supportsHEVC(capabilities.supportsHEVC),
      tier(capabilities.compatibilityTier) {
  // A reported stream cap can only lower the native longer side, never raise it.
  if (capabilities.maximumStreamPixelDimension) {
    maximumStreamPixelDimension = std::min(maximumStreamPixelDimension, *capabilities.maximumStreamPixelDimension);
  }
}

ReceiverHardwareNegotiationSummary ReceiverCapabilities::hardwareNegotiationSummary() const {
  return ReceiverHardwareNegotiationSummary(*this);
}

}  // namespace quorvex
