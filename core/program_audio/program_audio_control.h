// The command side of program audio on the control channel: the host's
// orders to one speaker (start, update, clock probe and calibration, play or
// pause, stop) and a speaker's requests to the host for a playback state or
// a group volume.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/program_audio/program_audio_clock.h"
#include "core/program_audio/program_audio_configuration.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct ProgramAudioPlaybackStateControl {
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  // Either state is valid at any time; nothing is compared with the current one.
  ProgramAudioPlaybackState state = ProgramAudioPlaybackState::playing;

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioPlaybackStateControl, sessionID, receiverID, audioSessionToken, state)
};

// A valid command carries exactly one request: a state or a group volume.
struct ProgramAudioRemoteCommand {
  Uuid requestID;
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  std::optional<ProgramAudioPlaybackState> requestedState;
  std::optional<double> requestedGroupVolume;

  static ProgramAudioRemoteCommand requestingState(Uuid requestID, Uuid sessionID, DeviceID receiverID,
                                                   Bytes audioSessionToken, ProgramAudioPlaybackState state);
  static ProgramAudioRemoteCommand requestingGroupVolume(Uuid requestID, Uuid sessionID, DeviceID receiverID,
                                                         Bytes audioSessionToken, double groupVolume);

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioRemoteCommand, requestID, sessionID, receiverID, audioSessionToken, requestedState,
            requestedGroupVolume)
};

struct ProgramAudioControlStart {
  static constexpr std::string_view jsonCase = "start";
  ProgramAudioConfiguration _0;
  QV_RECORD(ProgramAudioControlStart, _0)
};
struct ProgramAudioControlUpdate {
  static constexpr std::string_view jsonCase = "update";
  ProgramAudioConfiguration _0;
  QV_RECORD(ProgramAudioControlUpdate, _0)
};
struct ProgramAudioControlClockProbe {
  static constexpr std::string_view jsonCase = "clockProbe";
  ProgramAudioClockProbe _0;
  QV_RECORD(ProgramAudioControlClockProbe, _0)
};
struct ProgramAudioControlClockCalibration {
  static constexpr std::string_view jsonCase = "clockCalibration";
  ProgramAudioClockCalibration _0;
  QV_RECORD(ProgramAudioControlClockCalibration, _0)
};
struct ProgramAudioControlSetPlaybackState {
  static constexpr std::string_view jsonCase = "setPlaybackState";
  ProgramAudioPlaybackStateControl _0;
  QV_RECORD(ProgramAudioControlSetPlaybackState, _0)
};
struct ProgramAudioControlStop {
  static constexpr std::string_view jsonCase = "stop";
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  QV_RECORD(ProgramAudioControlStop, sessionID, receiverID, audioSessionToken)
};

// The host's one command type for a speaker's program audio.
using ProgramAudioControl =
    std::variant<ProgramAudioControlStart, ProgramAudioControlUpdate, ProgramAudioControlClockProbe,
                 ProgramAudioControlClockCalibration, ProgramAudioControlSetPlaybackState, ProgramAudioControlStop>;

// Runs the payload's own validation; its error passes unchanged. No order
// between commands is checked (an update needs no earlier start here).
void validate(const ProgramAudioControl& control);

}  // namespace quorvex
