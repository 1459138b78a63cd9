/*
 * Gives the calibration commands and the surface validation record their JSON encoding and
 * decoding.
 */
#include "core/display/display_calibration_command.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(DisplayCalibrationBeginRound)
QV_RECORD_JSON(DisplayCalibrationFinish)
QV_RECORD_JSON(DisplayCalibrationCancel)
QV_RECORD_JSON(CalibrationSurfaceValidation)

}  // namespace quorvex
