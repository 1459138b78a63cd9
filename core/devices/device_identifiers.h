// How devices are named and how a receiver and a display mode are described.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/codec/json_record.h"
#include "core/devices/remote_input_capabilities.h"
#include "platform/uuid.h"

namespace quorvex {

// description() is the Uuid's string form, and the std::hash below hashes only rawValue.
struct DeviceID {
  Uuid rawValue;

  // A fresh random (version 4) identifier.
  static DeviceID random() { return DeviceID{Uuid::random()}; }
  std::string description() const { return rawValue.toString(); }

  QV_RECORD(DeviceID, rawValue)
};

enum class DevicePlatform { macOS, iPadOS, iOS };
QV_STRING_ENUM(DevicePlatform, macOS, iPadOS, iOS)

enum class ReceiverCompatibilityTier { legacy, compatible, current };
QV_STRING_ENUM(ReceiverCompatibilityTier, legacy, compatible, current)

struct ReceiverHardwareNegotiationSummary;

struct ReceiverCapabilities {
  DevicePlatform platform = DevicePlatform::macOS;
  std::int64_t nativeWidth = 0;
  std::int64_t nativeHeight = 0;
  std::int64_t maximumRefreshRate = 0;
  std::optional<std::int64_t> maximumStreamPixelDimension;
  std::optional<ReceiverCompatibilityTier> compatibilityTier;
  bool supportsHEVC = false;
  bool supportsHDR = false;
  bool supportsTouch = false;
  RemoteInputCapabilities remoteInputCapabilities;
  std::optional<std::uint16_t> roomAcousticMeasurementProtocolVersion;

  // An absent protocol version never equals 1, so room measurement needs an iOS receiver with a
  // version of exactly 1. An iPadOS receiver with version 1 still gets false.
  bool supportsRoomAcousticMeasurement() const {
    return platform == DevicePlatform::iOS && roomAcousticMeasurementProtocolVersion == 1;
  }
  // Any receiver without HEVC is treated as H.264-only.
  bool requiresH264() const { return !supportsHEVC; }
  ReceiverHardwareNegotiationSummary hardwareNegotiationSummary() const;

  QV_RECORD(ReceiverCapabilities, platform, nativeWidth, nativeHeight, maximumRefreshRate,
            maximumStreamPixelDimension, compatibilityTier, supportsHEVC, supportsHDR, supportsTouch,
            remoteInputCapabilities, roomAcousticMeasurementProtocolVersion)
};

struct ReceiverDescriptor {
  DeviceID id;
  std::string name;
  ReceiverCapabilities capabilities;

  QV_RECORD(ReceiverDescriptor, id, name, capabilities)
};

// logicalScale divides the pixel dimensions: 2880 by 1800 pixels at scale 2.0 gives 1440 by 900.
// Halves round away from zero, so 3 pixels at 2.0 give 2.
struct DisplayMode {
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  double logicalScale = 1.0;
  std::int64_t refreshRate = 0;

  // The logical size of one pixel dimension; 0 when the mode has none.
  static std::int64_t logicalDimension(std::int64_t pixels, double scale);
  // Zero or negative pixels, or a scale that is not finite and positive, give 0.
  std::int64_t logicalWidth() const { return logicalDimension(pixelWidth, logicalScale); }
  std::int64_t logicalHeight() const { return logicalDimension(pixelHeight, logicalScale); }

  QV_RECORD(DisplayMode, pixelWidth, pixelHeight, logicalScale, refreshRate)
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::DeviceID> {
  std::size_t operator()(const quorvex::DeviceID& id) const noexcept { return std::hash<quorvex::Uuid>{}(id.rawValue); }
};

template <>
struct std::hash<quorvex::DisplayMode> {
  // Defined out of line, it combines the four fields and hashes a -0.0 scale as 0.0, so equal
  // modes hash alike.
  std::size_t operator()(const quorvex::DisplayMode& mode) const noexcept;
};
