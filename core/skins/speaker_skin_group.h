// How the speakers of one program-audio session wear one skin style as a
// group: the host tells each receiver its group, a receiver asks for a style,
// and the host tells every receiver the style the group now wears. Each
// record is bound to one receiver and to the session's audio session token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/skins/speaker_skin_style.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct SpeakerSkinGroupLimits {
  static constexpr std::size_t audioSessionTokenBytes = 16;
  static constexpr std::uint8_t minimumSpeakerCount = 1;
  static constexpr std::uint8_t maximumSpeakerCount = 4;
  static constexpr std::uint16_t minimumTransitionMilliseconds = 300;
  static constexpr std::uint16_t maximumTransitionMilliseconds = 2000;

  // A change-over length from elsewhere (an automatic switch's, any signed
  // count of milliseconds) as a command may state it: held to 300…2000 ms
  // before it is narrowed, so it can neither wrap nor fail the check.
  static constexpr std::uint16_t clampedTransitionMilliseconds(std::int64_t milliseconds) {
    if (milliseconds <= minimumTransitionMilliseconds) return minimumTransitionMilliseconds;
    if (milliseconds >= maximumTransitionMilliseconds) return maximumTransitionMilliseconds;
    return static_cast<std::uint16_t>(milliseconds);
  }
};

enum class SpeakerSkinGroupMessageError { invalidBinding, invalidParticipantCount, invalidTransition };
QV_STRING_ENUM(SpeakerSkinGroupMessageError, invalidBinding, invalidParticipantCount, invalidTransition)

struct SpeakerSkinGroupContext {
  DeviceID receiverID;
  Bytes audioSessionToken;
  std::uint8_t connectedSpeakerCount = 0;

  // Throws Failure<SpeakerSkinGroupMessageError>: the binding (receiver, then
  // token) before the speaker count.
  void validate() const;

  QV_RECORD(SpeakerSkinGroupContext, receiverID, audioSessionToken, connectedSpeakerCount)
};

struct SpeakerSkinGroupSelectionRequest {
  Uuid requestID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  SpeakerSkinStyle skin = SpeakerSkinStyle::classic;

  // Throws Failure<SpeakerSkinGroupMessageError> invalidBinding for a nil
  // request, a nil receiver or a token that is not 16 bytes, in that order.
  // Every style is acceptable.
  void validate() const;

  QV_RECORD(SpeakerSkinGroupSelectionRequest, requestID, receiverID, audioSessionToken, skin)
};

struct SpeakerSkinGroupSelectionCommand {
  Uuid requestID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  SpeakerSkinStyle skin = SpeakerSkinStyle::classic;
  std::uint8_t connectedSpeakerCount = 0;
  std::optional<std::uint16_t> transitionMilliseconds;  // absent: no stated change-over length

  // Throws Failure<SpeakerSkinGroupMessageError>: the request part's binding,
  // then the speaker count, then a stated transition outside 300…2000 ms.
  void validate() const;

  QV_RECORD(SpeakerSkinGroupSelectionCommand, requestID, receiverID, audioSessionToken, skin, connectedSpeakerCount,
            transitionMilliseconds)
};

}  // namespace quorvex
