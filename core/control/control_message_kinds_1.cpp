// The kinds of group 1 (see control_message_kinds.h), SpeakerSkinGroupContext
// to SpeakerPlacementMotion, for speakers, acoustic calibration and listener
// localization: the JSON functions of their records and the comparison of
// their payloads.
#include "core/codec/json_codec.h"
#include "core/control/control_message_kinds.h"

namespace quorvex {

template bool detail::equalPayloadsOfGroup<1>(const ControlMessage::Kind& a, const ControlMessage::Kind& b);

QV_RECORD_JSON(ControlMessage::SpeakerSkinGroupContext)
QV_RECORD_JSON(ControlMessage::SpeakerSkinGroupSelectionRequest)
QV_RECORD_JSON(ControlMessage::SpeakerSkinGroupSelection)
QV_RECORD_JSON(ControlMessage::SpeakerTest)
QV_RECORD_JSON(ControlMessage::SpeakerTestReceipt)
QV_RECORD_JSON(ControlMessage::SurroundGroupPulse)
QV_RECORD_JSON(ControlMessage::SurroundGroupPulseReceipt)
QV_RECORD_JSON(ControlMessage::AcousticCalibration)
QV_RECORD_JSON(ControlMessage::AcousticCalibrationStatus)
QV_RECORD_JSON(ControlMessage::AcousticCalibrationObservation)
QV_RECORD_JSON(ControlMessage::ListenerLocalization)
QV_RECORD_JSON(ControlMessage::ListenerLocalizationStatus)
QV_RECORD_JSON(ControlMessage::ListenerArrivalObservation)
QV_RECORD_JSON(ControlMessage::SpeakerPlacementMotion)

}  // namespace quorvex
