// What the host tells a speaker before and while it plays program audio: the
// session configuration with its channel role rules, the room correction,
// and the host's and the speaker's own records of source format and channel
// control. Decoding never validates; validation is a separate call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/acoustic/speaker_equalizer_settings.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/stereo/distributed_stereo_calibration_records.h"
#include "core/surround/surround_channel_role.h"
#include "core/surround/surround_source_mode.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

enum class ProgramAudioSourceSampleEncoding { float32, signedInt16 };
QV_STRING_ENUM(ProgramAudioSourceSampleEncoding, float32, signedInt16)

struct ProgramAudioSourceFormatTelemetry {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  ProgramAudioSourceSampleEncoding sampleEncoding = ProgramAudioSourceSampleEncoding::float32;
  bool isInterleaved = false;
  std::uint32_t bitsPerChannel = 0;
  std::uint32_t bytesPerFrame = 0;
  std::optional<std::uint32_t> channelLayoutTag;
  std::vector<std::uint32_t> channelLabels;
  SurroundSourceMode sourceMode = SurroundSourceMode::stereoUpmix;

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioSourceFormatTelemetry, sampleRate, channelCount, sampleEncoding, isInterleaved, bitsPerChannel,
            bytesPerFrame, channelLayoutTag, channelLabels, sourceMode)
};

// One channel's mixing control in a speaker group. The constructor makes the
// gain safe; a decoded control keeps the gain as written.
struct ProgramAudioChannelControl {
  double gain = 0;
  bool isGroupMuted = false;
  bool isSoloed = false;

  ProgramAudioChannelControl() = default;
  // A gain that is not finite becomes 0; a finite one is clamped to 0…1.
  ProgramAudioChannelControl(double gain, bool isGroupMuted, bool isSoloed);

  // The gain the channel plays at: 0 when muted, or when another channel is
  // soloed; never outside 0…1 whatever the gain and volume hold.
  double effectiveGain(double volume, bool soloActive) const;

  QV_RECORD(ProgramAudioChannelControl, gain, isGroupMuted, isSoloed)
};

struct ProgramAudioRoomCorrection {
  static constexpr std::uint16_t minimumTransitionMilliseconds = 1000;

  Uuid revision;
  SpeakerEqualizerSettings equalizer;
  std::uint16_t transitionMilliseconds = 0;

  // Throws invalidConfiguration of ProgramAudioError, also for an invalid equalizer.
  void validate() const;

  QV_RECORD(ProgramAudioRoomCorrection, revision, equalizer, transitionMilliseconds)
};

struct ProgramAudioConfiguration {
  Uuid sessionID;
  DeviceID receiverID;
  Bytes audioSessionToken;
  std::uint16_t streamID = 0;
  DistributedSpeakerChannelMix channelMix;
  double volume = 0;
  std::uint16_t jitterBufferMilliseconds = 0;
  std::optional<SurroundChannelRole> channelRole;
  std::optional<SurroundSourceMode> sourceMode;
  std::optional<SurroundUpmixStrategy> upmixStrategy;
  std::optional<ProgramAudioRoomCorrection> roomCorrection;
  std::uint16_t videoPresentationDelayMilliseconds = 0;

  // Throws invalidConfiguration of ProgramAudioError whichever rule fails.
  void validate() const;
  bool hasChannelRole() const { return channelRole.has_value(); }
  // Equal in every field but the volume.
  bool matchesIgnoringVolume(const ProgramAudioConfiguration& other) const;

  QV_RECORD(ProgramAudioConfiguration, sessionID, receiverID, audioSessionToken, streamID, channelMix, volume,
            jitterBufferMilliseconds, channelRole, sourceMode, upmixStrategy, roomCorrection,
            videoPresentationDelayMilliseconds)
};

}  // namespace quorvex
