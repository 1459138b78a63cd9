// Lining up audio and video that play on different devices: the planner that
// delays every output to one common latency, and the receiver's timeline that
// places a host-stamped video frame on its own clock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/clock/distributed_audio_clock.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

enum class DistributedAVSynchronizationError {
  invalidAudioLatency,
  invalidVideoLatency,
  duplicateReceiver,
  excessiveAdditionalDelay,
  invalidClockMapping,
  presentationTimeOverflow,
};
QV_STRING_ENUM(DistributedAVSynchronizationError, invalidAudioLatency, invalidVideoLatency, duplicateReceiver,
               excessiveAdditionalDelay, invalidClockMapping, presentationTimeOverflow)

struct DistributedAVSynchronizationLimits {
  static constexpr double maximumEndpointLatencyMilliseconds = 250.0;
  static constexpr double maximumAdditionalDelayMilliseconds = 120.0;
};

struct DistributedVideoEndpointLatency {
  DeviceID receiverID;
  double pipelineLatencyMilliseconds = 0;  // host presentation stamp → visible on that receiver

  QV_RECORD(DistributedVideoEndpointLatency, receiverID, pipelineLatencyMilliseconds)
};

struct DistributedVideoDelayAdjustment {
  DeviceID receiverID;
  double additionalDelayMilliseconds = 0;

  QV_RECORD(DistributedVideoDelayAdjustment, receiverID, additionalDelayMilliseconds)
};

struct DistributedAVSynchronizationPlan {
  double commonPresentationLatencyMilliseconds = 0;
  double additionalAudioDelayMilliseconds = 0;
  std::vector<DistributedVideoDelayAdjustment> videoAdjustments;  // in the order the endpoints were given
  // Every output is delayed exactly to the common latency, so the planner always leaves 0.
  double expectedMaximumSkewMilliseconds = 0;

  QV_RECORD(DistributedAVSynchronizationPlan, commonPresentationLatencyMilliseconds, additionalAudioDelayMilliseconds,
            videoAdjustments, expectedMaximumSkewMilliseconds)
};

struct DistributedAVSynchronizationPlanner {
  // Throws Failure<DistributedAVSynchronizationError>: invalidAudioLatency,
  // invalidVideoLatency, duplicateReceiver or excessiveAdditionalDelay.
  static DistributedAVSynchronizationPlan plan(std::span<const DistributedVideoEndpointLatency> endpoints,
                                               double audioLatencyMilliseconds);
};

// A video frame stamped with host time h is shown at the receiver time of
// h + the audio presentation lead, so that it appears with its audio.
struct DistributedVideoPresentationTimeline {
  static constexpr std::uint16_t maximumAudioPresentationLeadMilliseconds = 500;

  DistributedAudioClockMapping clockMapping;
  // At most 500 when built; a later change is used as it is.
  std::uint16_t audioPresentationLeadMilliseconds = 0;

  // Throws Failure<DistributedAVSynchronizationError>: invalidClockMapping for
  // any fault of the mapping, excessiveAdditionalDelay for a lead above 500 ms.
  DistributedVideoPresentationTimeline(DistributedAudioClockMapping clockMapping,
                                       std::uint16_t audioPresentationLeadMilliseconds);

  // Throws Failure<DistributedAVSynchronizationError>{presentationTimeOverflow}
  // when the lead or the mapping leaves the unsigned 64-bit range.
  std::uint64_t presentationTime(std::uint64_t hostNanoseconds) const;

  friend bool operator==(const DistributedVideoPresentationTimeline&,
                         const DistributedVideoPresentationTimeline&) = default;
};

}  // namespace quorvex
