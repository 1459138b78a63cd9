#include "core/acoustic_calibration/acoustic_calibration_messages.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(AcousticCalibrationRequest)
QV_RECORD_JSON(AcousticCalibrationStart)
QV_RECORD_JSON(AcousticCalibrationControlPrepare)
QV_RECORD_JSON(AcousticCalibrationControlStartAt)
QV_RECORD_JSON(AcousticCalibrationControlCancel)
QV_RECORD_JSON(AcousticCalibrationStatus)
QV_RECORD_JSON(AcousticCalibrationObservation)

}  // namespace quorvex
