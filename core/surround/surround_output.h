// The audio outputs a surround group is built from (the Mac's own and those of
// iPads and iPhones playing as speakers), what each can play, and the bounds
// every surround layout keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

struct SurroundSystemLimits {
  static constexpr std::int64_t minimumOutputCount = 2;
  static constexpr std::int64_t maximumRemoteOutputCount = 4;
  static constexpr std::int64_t maximumOutputCount = 5;          // one per channel role
  static constexpr std::int64_t maximumNameUTF8ByteCount = 128;  // after trimming
  static constexpr std::uint32_t minimumSampleRateHz = 8000;
  static constexpr std::uint32_t maximumSampleRateHz = 384000;
  static constexpr std::uint32_t requiredSampleRateHz = 48000;  // every output of a group plays at it
  static constexpr std::uint8_t maximumChannelsPerOutput = 2;
  static constexpr float minimumGain = 0.0f;
  static constexpr float maximumGain = 1.0f;
  static constexpr double minimumDelayTrimMilliseconds = -100.0;
  static constexpr double maximumDelayTrimMilliseconds = 100.0;
  static constexpr double maximumDistanceFromListenerMeters = 100.0;
};

enum class SpeakerPlaybackMode { singleDeviceStereo, synchronizedSurround, mirroredAudio };
QV_STRING_ENUM(SpeakerPlaybackMode, singleDeviceStereo, synchronizedSurround, mirroredAudio)

enum class SurroundOutputDeviceKind { macLocal, iPadRemote, iPhoneRemote };
QV_STRING_ENUM(SurroundOutputDeviceKind, macLocal, iPadRemote, iPhoneRemote)

constexpr bool isRemote(SurroundOutputDeviceKind kind) { return kind != SurroundOutputDeviceKind::macLocal; }

// Written as its integer raw value; 4 or more names no codec.
enum class AudioCodec : std::uint8_t { pcmInt16 = 0, pcmFloat32 = 1, aacLC = 2, opus = 3 };
QV_INT_ENUM(AudioCodec, pcmInt16, pcmFloat32, aacLC, opus)

struct SurroundOutputCapabilities {
  std::vector<std::uint32_t> supportedSampleRates;  // in the device's order
  std::vector<AudioCodec> supportedCodecs;          // in the device's order
  std::uint8_t maximumOutputChannelCount = 0;
  bool supportsScheduledPlayback = false;
  bool supportsOutputLatencyReporting = false;
  bool supportsBackgroundPlayback = false;

  // Throws invalidCapabilities of SurroundLayoutValidationError when the
  // lists are empty or repeat an entry, a rate is out of range, or the
  // channel count is not 1 or 2.
  void validate() const;
  // 48 kHz, 16-bit PCM, at least one channel and scheduled start: what group
  // playback needs of every output.
  bool meetsGroupPlaybackRequirements() const;

  QV_RECORD(SurroundOutputCapabilities, supportedSampleRates, supportedCodecs, maximumOutputChannelCount,
            supportsScheduledPlayback, supportsOutputLatencyReporting, supportsBackgroundPlayback)
};

struct SurroundOutputNode {
  Uuid id;
  DeviceID deviceID;  // the device that owns the output
  SurroundOutputDeviceKind kind = SurroundOutputDeviceKind::macLocal;
  std::string displayName;
  SurroundOutputCapabilities capabilities;

  QV_RECORD(SurroundOutputNode, id, deviceID, kind, displayName, capabilities)
};

}  // namespace quorvex
