// Joins the two participants' calibration observations into the one two-way
// exchange that ranging estimates a distance from.
#pragma once

#include "core/acoustic_calibration/acoustic_calibration_messages.h"
#include "core/ranging/bidirectional_acoustic_exchange.h"

namespace quorvex {

struct AcousticCalibrationExchangeBuilder {
  // Validates both observations (their Failure<AcousticCalibrationError> or
  // Failure<SpatialPositioningError> pass through), then throws
  // Failure<AcousticCalibrationError> mismatchedObservation unless the first
  // is the initiator's and the second the responder's of the same session,
  // challenge and participants. The exchange takes the weaker of the two
  // signal-to-noise ratios and multipath qualities, and is validated before
  // it is returned.
  static BidirectionalAcousticExchange makeExchange(const AcousticCalibrationObservation& initiator,
                                                    const AcousticCalibrationObservation& responder);
};

}  // namespace quorvex
