// How the speakers of one program-audio session wear one skin style as a
// group: the host tells each receiver its group, a receiver asks for a style,
// and the host tells every receiver the style the group now wears. Each
// record is bound to one receiver and to the session's audio session token.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/skins/speaker_skin_style.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct SpeakerSkinGroupContext {
  DeviceID receiverID;
  Bytes audioSessionToken;
  std::uint8_t connectedSpeakerCount = 0;

  QV_RECORD(SpeakerSkinGroupContext, receiverID, audioSessionToken, connectedSpeakerCount)
};

struct SpeakerSkinGroupSelectionRequest {
  Uuid requestID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  SpeakerSkinStyle skin = SpeakerSkinStyle::classic;

  QV_RECORD(SpeakerSkinGroupSelectionRequest, requestID, receiverID, audioSessionToken, skin)
};

struct SpeakerSkinGroupSelectionCommand {
  Uuid requestID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  SpeakerSkinStyle skin = SpeakerSkinStyle::classic;
  std::uint8_t connectedSpeakerCount = 0;
  std::optional<std::uint16_t> transitionMilliseconds;  // absent: no stated change-over length

  QV_RECORD(SpeakerSkinGroupSelectionCommand, requestID, receiverID, audioSessionToken, skin, connectedSpeakerCount,
            transitionMilliseconds)
};

}  // namespace quorvex
