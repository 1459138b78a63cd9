#include "core/localization/listener_localization_messages.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(ListenerArrivalObservation)
QV_RECORD_JSON(ListenerLocalizationRequest)
QV_RECORD_JSON(ListenerMicrophoneCaptureRequest)
QV_RECORD_JSON(ListenerLocalizationControlPrepare)
QV_RECORD_JSON(ListenerLocalizationControlBegin)
QV_RECORD_JSON(ListenerLocalizationControlCancel)
QV_RECORD_JSON(ListenerLocalizationStatus)

}  // namespace quorvex
