// The picture adjustment a host asks one receiver to apply to the streamed
// picture. Decoding takes any numbers; the receiver checks the record against
// its own identity before it applies it.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

struct DisplayAppearanceConfiguration {
  DeviceID receiverID;
  double brightness = 0.0;  // offset; 0 leaves the picture unchanged
  double contrast = 1.0;    // factor
  double saturation = 1.0;  // factor; 0 is grey
  std::int64_t whitePointKelvin = 6500;
  std::optional<double> panelBrightness;  // fraction of the panel's full brightness; carried and checked only

  // The neutral appearance for one receiver.
  static DisplayAppearanceConfiguration neutral(const DeviceID& receiverID) { return {.receiverID = receiverID}; }

  // Throws Failure<ProtocolValidationError>(invalidDisplayAppearance).
  void validate(const DeviceID& receiverID) const;

  QV_RECORD(DisplayAppearanceConfiguration, receiverID, brightness, contrast, saturation, whitePointKelvin,
            panelBrightness)
};

}  // namespace quorvex
