// What a speaker reports about its program-audio session: the phase, volume,
// failure reason, clock identifiers and a snapshot of its playback pipeline.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

enum class ProgramAudioStatusPhase { ready, synchronized, playing, paused, stopped, rejected, failed };
QV_STRING_ENUM(ProgramAudioStatusPhase, ready, synchronized, playing, paused, stopped, rejected, failed)

enum class ProgramAudioFailure {
  unsupportedPlatform,
  unsupportedRoute,
  outputMuted,
  busy,
  invalidConfiguration,
  playbackFailed,
  interrupted,
  clockSynchronizationFailed,
};
QV_STRING_ENUM(ProgramAudioFailure, unsupportedPlatform, unsupportedRoute, outputMuted, busy, invalidConfiguration,
               playbackFailed, interrupted, clockSynchronizationFailed)

// The eight counters are cumulative over the life of one playback pipeline;
// a counter lower than in an earlier snapshot means the pipeline restarted.
struct ProgramAudioPlaybackHealth {
  std::uint64_t receivedPackets = 0;
  std::uint64_t scheduledPackets = 0;
  std::uint64_t reorderedPackets = 0;
  std::uint64_t duplicatePackets = 0;
  std::uint64_t latePacketDrops = 0;
  std::uint64_t concealedPackets = 0;
  std::uint64_t overflowPacketDrops = 0;
  std::uint64_t underrunCount = 0;
  std::uint16_t pendingPacketCount = 0;
  std::uint32_t scheduledFrameDepth = 0;
  std::uint32_t peakScheduledFrameDepth = 0;
  double currentScheduleLeadMilliseconds = 0;
  double maximumScheduleLatenessMilliseconds = 0;
  double outputLatencyMilliseconds = 0;
  // The platform's thermal state: 0 nominal, 1 fair, 2 serious, 3 critical.
  std::optional<std::int64_t> thermalStateRawValue;
  std::optional<bool> isLowPowerModeEnabled;
  std::optional<double> sourcePeakAmplitude;
  std::optional<double> renderedPeakAmplitude;
  std::optional<std::uint64_t> sourceFullScaleSampleCount;
  std::optional<std::uint64_t> preLimiterOverrangeSampleCount;

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioPlaybackHealth, receivedPackets, scheduledPackets, reorderedPackets, duplicatePackets,
            latePacketDrops, concealedPackets, overflowPacketDrops, underrunCount, pendingPacketCount,
            scheduledFrameDepth, peakScheduledFrameDepth, currentScheduleLeadMilliseconds,
            maximumScheduleLatenessMilliseconds, outputLatencyMilliseconds, thermalStateRawValue,
            isLowPowerModeEnabled, sourcePeakAmplitude, renderedPeakAmplitude, sourceFullScaleSampleCount,
            preLimiterOverrangeSampleCount)
};

struct ProgramAudioStatus {
  std::optional<Uuid> sessionID;
  DeviceID receiverID;
  ProgramAudioStatusPhase phase = ProgramAudioStatusPhase::ready;
  double outputVolume = 0;
  // Present exactly in the phases rejected and failed.
  std::optional<ProgramAudioFailure> failure;
  // Both present exactly in the phase synchronized.
  std::optional<Uuid> clockGeneration;
  std::optional<Uuid> clockCalibrationID;
  std::optional<double> outputLatencyMilliseconds;
  // Only in the phase playing.
  std::optional<ProgramAudioPlaybackHealth> playbackHealth;

  // Throws invalidConfiguration of ProgramAudioError.
  void validate() const;

  QV_RECORD(ProgramAudioStatus, sessionID, receiverID, phase, outputVolume, failure, clockGeneration,
            clockCalibrationID, outputLatencyMilliseconds, playbackHealth)
};

}  // namespace quorvex
