#include "core/room_measurement/room_acoustic_measurement_messages.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(RoomAcousticMeasurementRequest)
QV_RECORD_JSON(RoomAcousticMeasurementStart)
QV_RECORD_JSON(RoomAcousticMeasurementControlPrepare)
QV_RECORD_JSON(RoomAcousticMeasurementControlStartAt)
QV_RECORD_JSON(RoomAcousticMeasurementControlCancel)
QV_RECORD_JSON(RoomAcousticMeasurementStatus)
QV_RECORD_JSON(RoomAcousticMeasurementReport)

}  // namespace quorvex
