// The constants of program audio and the small pure policies a speaker's
// player consults to buffer, start, notice an idle source and decide between
// rebuffering and stopping. Callers pass monotonic nanoseconds and serialize
// access to the two stateful trackers.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/devices/device_identifiers.h"

namespace quorvex {

struct ProgramAudioLimits {
  static constexpr std::uint32_t sampleRate = 48000;
  static constexpr std::uint8_t channelCount = 2;
  static constexpr std::uint32_t bytesPerSample = 2;
  static constexpr std::uint16_t maximumFramesPerPacket = 240;
  // Also the reorder hold of jitter buffers below the largest size.
  static constexpr std::uint16_t minimumJitterBufferMilliseconds = 10;
  // Also where the reorder hold and the start-up buffer switch policy.
  static constexpr std::uint16_t maximumJitterBufferMilliseconds = 430;
  static constexpr std::uint16_t moderateLatencyJitterTargetMilliseconds = 270;
  static constexpr std::uint16_t defaultJitterTargetMilliseconds = 430;
  static constexpr std::uint16_t lowLatencyJitterTargetMilliseconds = 35;
  // Bounds both the lateness and how far behind the schedule may run.
  static constexpr std::int64_t maximumScheduleLatenessMilliseconds = 120;
  static constexpr std::int64_t maximumRoomCorrectionTransitionMilliseconds = 10000;
  static constexpr std::uint16_t sourceIdleMarginMilliseconds = 20;
  // Also the largest schedule lead a playback-health report may claim.
  static constexpr std::uint16_t maximumVideoPresentationDelayMilliseconds = 500;
  static constexpr std::uint64_t maximumClockReplyProcessingNanoseconds = 100'000'000;
  static constexpr std::int64_t maximumPendingPacketCount = 128;
  static constexpr std::uint16_t largeBufferReorderHoldMilliseconds = 60;
  static constexpr double maximumOutputLatencyMilliseconds = 1000.0;
  // Five seconds at the datagram sample rate.
  static constexpr std::int64_t maximumScheduledFrameDepth = 240'000;

  static constexpr std::uint32_t bytesPerFrame = channelCount * bytesPerSample;
};

enum class ProgramAudioTimelineDiscontinuity { latePacket, confirmedUnderrun };

enum class ProgramAudioTimelineRecoveryAction { rebuffer, failClosed };

struct ProgramAudioPlaybackRatePolicy {
  // Drift is absorbed by the clock mapping and rebuffering, never by resampling.
  static constexpr float playbackRate = 1.0f;
};

struct ProgramAudioJitterBufferPolicy {
  // The first input takes precedence over the second.
  static std::uint16_t targetMilliseconds(bool lowLatency, bool moderateLatency);
};

struct ProgramAudioReorderHoldPolicy {
  static std::uint16_t holdMilliseconds(std::uint16_t jitterBufferMilliseconds);
};

struct ProgramAudioStartupClockPolicy {
  // False for an empty required set: a speaker never starts unsynchronized.
  static bool canStart(const std::unordered_set<DeviceID>& requiredDeviceIDs,
                       const std::unordered_set<DeviceID>& availableDeviceIDs);
};

struct ProgramAudioStartupBufferPolicy {
  static std::uint16_t startupBufferMilliseconds(std::uint16_t jitterBufferMilliseconds);
};

struct ProgramAudioSourceIdlePolicy {
  // A last-packet time of 0 means no packet has arrived yet.
  static bool isIdle(std::uint64_t lastPacketNanoseconds, std::uint64_t nowNanoseconds,
                     std::uint16_t jitterBufferMilliseconds);
};

// Limits how often a broken timeline may be repaired by rebuffering before
// playback fails closed. A discontinuity stamped before the window start
// (a clock that stepped back) counts inside the current window.
struct ProgramAudioTimelineRecoveryGate {
  std::int64_t maximumRebuffersPerWindow = 0;
  std::uint64_t recoveryWindowNanoseconds = 1;
  std::int64_t recoveryCount = 0;
  std::optional<std::uint64_t> windowStartedAtNanoseconds;

  // A negative maximum becomes 0, a zero window 1 ns.
  ProgramAudioTimelineRecoveryGate(std::int64_t maximumRebuffersPerWindow, std::uint64_t recoveryWindowNanoseconds);

  ProgramAudioTimelineRecoveryAction action(ProgramAudioTimelineDiscontinuity discontinuity,
                                            std::uint64_t nowNanoseconds);
  void reset();

  friend bool operator==(const ProgramAudioTimelineRecoveryGate&, const ProgramAudioTimelineRecoveryGate&) = default;
};

// A leaky score in which a late packet weighs twice an on-time one.
struct ProgramAudioLatePacketStabilityTracker {
  std::int64_t maximumScore = 1;
  std::int64_t score = 0;

  // A maximum below 1 becomes 1.
  explicit ProgramAudioLatePacketStabilityTracker(std::int64_t maximumScore);

  // True when the raised score reaches the maximum: playback is unstable.
  bool recordLatePacket();
  void recordOnTimePacket();
  void reset();

  friend bool operator==(const ProgramAudioLatePacketStabilityTracker&,
                         const ProgramAudioLatePacketStabilityTracker&) = default;
};

}  // namespace quorvex
