// Sorting receiver hardware into tiers and the limits that follow from them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/devices/device_identifiers.h"

namespace quorvex {

// Holds the limits that classify picks for one tier. The defaults are the legacy tier with zero
// limits, as used before classification.
struct ReceiverHardwareProfile {
  ReceiverCompatibilityTier tier = ReceiverCompatibilityTier::legacy;
  // The longer side of a stream in pixels, clamped to the tier's cap and never below 320 after
  // classify.
  std::int64_t maximumStreamPixelDimension = 0;
  std::int64_t maximumRefreshRate = 0;
  // Copied from the input, and it also decides whether a higher tier is possible.
  bool supportsHardwareHEVC = false;

  static ReceiverHardwareProfile classify(std::int64_t nativeWidth, std::int64_t nativeHeight,
                                          std::int64_t maximumRefreshRate, bool supportsHardwareHEVC,
                                          std::uint64_t physicalMemoryBytes);
  friend bool operator==(const ReceiverHardwareProfile&, const ReceiverHardwareProfile&) = default;
};

// Pairs the hardware limits with interface and permission flags decided by the operating system's
// major version.
struct ReceiverCompatibilityProfile {
  ReceiverHardwareProfile hardware;
  bool usesReducedInterface = false;
  bool permitsAdvancedCalibration = false;
  bool permitsRemoteInput = false;

  static ReceiverCompatibilityProfile classify(std::int64_t operatingSystemMajorVersion, std::int64_t nativeWidth,
                                               std::int64_t nativeHeight, std::int64_t maximumRefreshRate,
                                               bool supportsHardwareHEVC, std::uint64_t physicalMemoryBytes);
  friend bool operator==(const ReceiverCompatibilityProfile&, const ReceiverCompatibilityProfile&) = default;
};

struct ReceiverHardwareNegotiationSummary {
  std::int64_t nativeWidth = 0;
  std::int64_t nativeHeight = 0;
  // The larger native side, lowered to the receiver's own stream cap when it reports one.
  std::int64_t maximumStreamPixelDimension = 0;
  std::int64_t maximumRefreshRate = 0;
  bool supportsHEVC = false;
  // Copied from the capabilities as reported.
  std::optional<ReceiverCompatibilityTier> tier;

  explicit ReceiverHardwareNegotiationSummary(const ReceiverCapabilities& capabilities);
  friend bool operator==(const ReceiverHardwareNegotiationSummary&,
                         const ReceiverHardwareNegotiationSummary&) = default;
};

}  // namespace quorvex
