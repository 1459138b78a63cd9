// The clock exchange of one program-audio session: the host's probe, the
// speaker's reply and the host's resulting clock mapping, all bound to the
// session by its identifiers, token and clock generation; and the
// playing-or-paused state that playback commands carry.
#pragma once

#include <cstdint>

#include "core/clock/distributed_audio_clock.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

enum class ProgramAudioPlaybackState { playing, paused };
QV_STRING_ENUM(ProgramAudioPlaybackState, playing, paused)

// Host times are on the host's clock, receiver times on the speaker's; all in nanoseconds.
struct ProgramAudioClockProbe {
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  Uuid clockGeneration;
  std::uint64_t sequence = 0;
  std::uint64_t hostSentNanoseconds = 0;

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioClockProbe, sessionID, receiverID, audioSessionToken, clockGeneration, sequence,
            hostSentNanoseconds)
};

// Repeats the probe's identifiers, sequence and host time. Whether they match
// an outstanding probe is for whoever runs the exchange to check.
struct ProgramAudioClockReply {
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  Uuid clockGeneration;
  std::uint64_t sequence = 0;
  std::uint64_t hostSentNanoseconds = 0;
  std::uint64_t receiverReceivedNanoseconds = 0;
  std::uint64_t receiverSentNanoseconds = 0;

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioClockReply, sessionID, receiverID, audioSessionToken, clockGeneration, sequence,
            hostSentNanoseconds, receiverReceivedNanoseconds, receiverSentNanoseconds)
};

struct ProgramAudioClockCalibration {
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  Uuid clockGeneration;
  Uuid calibrationID;
  DistributedAudioClockMapping mapping;

  // Throws invalidConfiguration of ProgramAudioError, also for an invalid mapping.
  void validate() const;

  QV_RECORD(ProgramAudioClockCalibration, sessionID, receiverID, audioSessionToken, clockGeneration, calibrationID,
            mapping)
};

}  // namespace quorvex
