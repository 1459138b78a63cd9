/*
 * Checks the program-audio control records and registers their JSON coding. Every check fails
 * through requireValidProgramAudioRecord, so any broken rule surfaces as invalidConfiguration. One
 * helper checks the session address, and the playback-state control, the remote command and the
 * stop case all use it. Every other case of the control variant hands off to its payload's own
 * validate().
 */
#include "core/program_audio/program_audio_control.h"

#include "core/codec/json_codec.h"

#include <utility>

#include "core/program_audio/program_audio_datagram.h"

namespace quorvex {

namespace {

// Rejects an all-zero session ID, an all-zero receiver raw value, or a token of any length other
// than ProgramAudioSessionToken::size. For example, a 15-byte or a 17-byte token fails.
void requireSessionAddress(const Uuid& sessionID, const DeviceID& receiverID, const Bytes& audioSessionToken) {
  requireValidProgramAudioRecord(sessionID != allZeroUUID && receiverID.rawValue != allZeroUUID);
  requireValidProgramAudioRecord(audioSessionToken.size() == ProgramAudioSessionToken::size);
}

}  // namespace

void ProgramAudioPlaybackStateControl::validate() const {
  requireSessionAddress(sessionID, receiverID, audioSessionToken);
}

ProgramAudioRemoteCommand ProgramAudioRemoteCommand::requestingState(Uuid requestID, Uuid sessionID,
                                                                     DeviceID receiverID, Bytes audioSessionToken,
                                                                     ProgramAudioPlaybackState state) {
  // The volume is left empty, so the result passes the one-request rule in validate().
  return {requestID, sessionID, receiverID, std::move(audioSessionToken), state, std::nullopt};
}

ProgramAudioRemoteCommand ProgramAudioRemoteCommand::requestingGroupVolume(Uuid requestID, Uuid sessionID,
                                                                           DeviceID receiverID,
                                                                           Bytes audioSessionToken,
                                                                           double groupVolume) {
  // The state is left empty, but validate() still rejects a volume that is outside 0 to 1 or not
  // finite.
  return {requestID, sessionID, receiverID, std::move(audioSessionToken), std::nullopt, groupVolume};
}

void ProgramAudioRemoteCommand::validate() const {
  requireValidProgramAudioRecord(requestID != allZeroUUID);
  requireSessionAddress(sessionID, receiverID, audioSessionToken);
  // With no volume, a state is required, so a command carrying neither request fails. With a
  // volume, the state must be absent and the volume must lie in [0, 1]. For example, 1.0 passes,
  // while 1.01 or NaN fails.
  if (!requestedGroupVolume) {
    requireValidProgramAudioRecord(requestedState.has_value());
  } else {
    requireValidProgramAudioRecord(!requestedState && isProgramAudioValueWithin(*requestedGroupVolume, 0, 1));
  }
}

void validate(const ProgramAudioControl& control) {
  std::visit(
      [](const auto& command) {
        using Command = std::decay_t<decltype(command)>;
        // Stop carries its address fields directly instead of in a _0 payload, so it is checked
        // here rather than delegated.
        if constexpr (std::is_same_v<Command, ProgramAudioControlStop>) {
          requireSessionAddress(command.sessionID, command.receiverID, command.audioSessionToken);
        } else {
          command._0.validate();
        }
      },
      control);
}



// There is one registration for each of the eight QV_RECORD types in the header, including every
// case of ProgramAudioControl.
QV_RECORD_JSON(ProgramAudioPlaybackStateControl)
QV_RECORD_JSON(ProgramAudioRemoteCommand)
QV_RECORD_JSON(ProgramAudioControlStart)
QV_RECORD_JSON(ProgramAudioControlUpdate)
QV_RECORD_JSON(ProgramAudioControlClockProbe)
QV_RECORD_JSON(ProgramAudioControlClockCalibration)
QV_RECORD_JSON(ProgramAudioControlSetPlaybackState)
QV_RECORD_JSON(ProgramAudioControlStop)

}  // namespace quorvex
