/*
 * Validates the three clock-exchange records through requireValidProgramAudioRecord. Each record
 * first checks the shared session binding: nonzero session, receiver and generation IDs, and a
 * token of exactly the session token size. Probe and reply then check their sequence and
 * timestamps, and the calibration checks its own ID and the nested mapping.
 */
#include "core/program_audio/program_audio_clock.h"

#include "core/codec/json_codec.h"

#include <limits>

#include "core/program_audio/program_audio_datagram.h"
#include "core/program_audio/program_audio_limits.h"

namespace quorvex {

namespace {

void requireSessionBinding(const Uuid& sessionID, const DeviceID& receiverID, const Bytes& audioSessionToken,
                           const Uuid& clockGeneration) {
  requireValidProgramAudioRecord(sessionID != allZeroUUID && receiverID.rawValue != allZeroUUID);
  requireValidProgramAudioRecord(audioSessionToken.size() == ProgramAudioSessionToken::size);
  requireValidProgramAudioRecord(clockGeneration != allZeroUUID);
}

void requireUsableSequence(std::uint64_t sequence) {
  // Both 0 and the maximum are refused, so usable sequences run from 1 to 2^64 − 2.
  requireValidProgramAudioRecord(sequence != 0 && sequence != std::numeric_limits<std::uint64_t>::max());
}

}  // namespace

void ProgramAudioClockProbe::validate() const {
  requireSessionBinding(sessionID, receiverID, audioSessionToken, clockGeneration);
  requireUsableSequence(sequence);
  // 1 … 2^63 − 1; the reply, which only echoes it, asks less.
  requireValidProgramAudioRecord(static_cast<std::int64_t>(hostSentNanoseconds) > 0);
}

void ProgramAudioClockReply::validate() const {
  requireSessionBinding(sessionID, receiverID, audioSessionToken, clockGeneration);
  requireUsableSequence(sequence);
  // The reply only requires nonzero times, so an echoed host time of 2^63 or more passes here but
  // fails the probe's check.
  requireValidProgramAudioRecord(hostSentNanoseconds != 0 && receiverReceivedNanoseconds != 0);
  // The ordering test comes first so the unsigned subtraction cannot wrap. For example, received
  // 1000 and sent 1500 give 500, which is compared with the limit.
  requireValidProgramAudioRecord(receiverSentNanoseconds >= receiverReceivedNanoseconds &&
                                 receiverSentNanoseconds - receiverReceivedNanoseconds <=
                                     ProgramAudioLimits::maximumClockReplyProcessingNanoseconds);
}

void ProgramAudioClockCalibration::validate() const {
  requireSessionBinding(sessionID, receiverID, audioSessionToken, clockGeneration);
  requireValidProgramAudioRecord(calibrationID != allZeroUUID);
  // Only a mapping refusal is translated to invalidConfiguration; any other exception passes
  // through.
  try {
    mapping.validate();
  } catch (const Failure<DistributedAudioSynchronizationError>&) {
    fail(ProgramAudioError::invalidConfiguration);
  }
}



QV_RECORD_JSON(ProgramAudioClockProbe)
QV_RECORD_JSON(ProgramAudioClockReply)
QV_RECORD_JSON(ProgramAudioClockCalibration)

}  // namespace quorvex
