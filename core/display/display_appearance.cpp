/*
 * Checks a display appearance record against one receiver. It must name that receiver, and every
 * adjustment must be finite and within its range, or fail throws invalidDisplayAppearance.
 */
#include "core/display/display_appearance.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "core/protocol/protocol_validation.h"
#include "core/protocol/protocol_validation_error.h"

namespace quorvex {

void DisplayAppearanceConfiguration::validate(const DeviceID& receiver) const {
  auto finiteWithin = [](double v, double lowest, double highest) {
    return std::isfinite(v) && isWithin(v, lowest, highest);
  };
  // An absent panel brightness passes, while a present one must lie between 0.1 and 1.0. Example:
  // a contrast of 1.6 or a white point of 9000 fails.
  bool acceptable = receiverID == receiver && finiteWithin(brightness, -0.5, 0.5) && finiteWithin(contrast, 0.5, 1.5) &&
                    finiteWithin(saturation, 0.0, 2.0) &&
                    isWithin(whitePointKelvin, std::int64_t{4000}, std::int64_t{8000}) &&
                    (!panelBrightness || finiteWithin(*panelBrightness, 0.1, 1.0));
  if (!acceptable) fail(ProtocolValidationError::invalidDisplayAppearance);
}



QV_RECORD_JSON(DisplayAppearanceConfiguration)

}  // namespace quorvex
