/*
 * Validates the three group message records, each failing through fail with a
 * SpeakerSkinGroupMessageError. Shared helpers check the receiver-and-token binding and the
 * speaker count, so every record applies these rules in the same order.
 */
#include "core/skins/speaker_skin_group.h"

#include "core/codec/json_codec.h"

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerSkinGroupContext)
QV_RECORD_JSON(SpeakerSkinGroupSelectionRequest)
QV_RECORD_JSON(SpeakerSkinGroupSelectionCommand)

namespace {

using GroupLimits = SpeakerSkinGroupLimits;
using Error = SpeakerSkinGroupMessageError;

void checkReceiverAndToken(const DeviceID& receiverID, const Bytes& audioSessionToken) {
  if (receiverID.rawValue.isNil()) fail(Error::invalidBinding);
  if (audioSessionToken.size() != GroupLimits::audioSessionTokenBytes) fail(Error::invalidBinding);
}

// Counts 1…4 pass; 0, or any count of 5 or more, fails.
void checkSpeakerCount(std::uint8_t count) {
  if (count < GroupLimits::minimumSpeakerCount || count > GroupLimits::maximumSpeakerCount) {
    fail(Error::invalidParticipantCount);
  }
}

}  // namespace

void SpeakerSkinGroupContext::validate() const {
  checkReceiverAndToken(receiverID, audioSessionToken);
  checkSpeakerCount(connectedSpeakerCount);
}

void SpeakerSkinGroupSelectionRequest::validate() const {
  if (requestID.isNil()) fail(Error::invalidBinding);
  checkReceiverAndToken(receiverID, audioSessionToken);
}

void SpeakerSkinGroupSelectionCommand::validate() const {
  if (requestID.isNil()) fail(Error::invalidBinding);
  checkReceiverAndToken(receiverID, audioSessionToken);
  checkSpeakerCount(connectedSpeakerCount);
  // An absent transition always passes. A stated 299 or 2001 fails, while 300 and 2000 pass.
  if (transitionMilliseconds && (*transitionMilliseconds < GroupLimits::minimumTransitionMilliseconds ||
                                 *transitionMilliseconds > GroupLimits::maximumTransitionMilliseconds)) {
    fail(Error::invalidTransition);
  }
}

}  // namespace quorvex
