/*
 * Plans the extra delay that audio and each video receiver need to share one presentation latency,
 * and maps host-stamped video frames onto a receiver's clock. plan refuses bad or duplicate
 * latencies, takes the largest latency as the common one, and delays each output by its gap to
 * that latency. The timeline constructor checks its mapping and lead once; presentationTime adds
 * the lead to a host time before mapping it.
 */
#include "core/clock/av_synchronization.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace quorvex {
namespace {

using AVSyncError = DistributedAVSynchronizationError;
using AVSyncLimits = DistributedAVSynchronizationLimits;

// −0 < 0 is false, so a negative zero counts as zero.
bool isAcceptedLatency(double milliseconds) {
  // NaN and the infinities fail the isfinite test.
  return std::isfinite(milliseconds) && milliseconds >= 0 &&
         milliseconds <= AVSyncLimits::maximumEndpointLatencyMilliseconds;
}

}  // namespace

DistributedAVSynchronizationPlan DistributedAVSynchronizationPlanner::plan(
    std::span<const DistributedVideoEndpointLatency> endpoints, double audioLatencyMilliseconds) {
  if (!isAcceptedLatency(audioLatencyMilliseconds)) fail(AVSyncError::invalidAudioLatency);
  std::unordered_set<DeviceID> seen;
  // common starts at the audio latency and rises to the largest video latency: with audio 40 and
  // video 70 and 55, common is 70, audio waits 30, and the videos wait 0 and 15.
  double common = audioLatencyMilliseconds;
  for (const auto& endpoint : endpoints) {
    if (!seen.insert(endpoint.receiverID).second) fail(AVSyncError::duplicateReceiver);
    if (!isAcceptedLatency(endpoint.pipelineLatencyMilliseconds)) fail(AVSyncError::invalidVideoLatency);
    common = std::max(common, endpoint.pipelineLatencyMilliseconds);
  }

  DistributedAVSynchronizationPlan plan{common, common - audioLatencyMilliseconds, {}, 0.0};
  plan.videoAdjustments.reserve(endpoints.size());
  for (const auto& endpoint : endpoints) {
    plan.videoAdjustments.push_back({endpoint.receiverID, common - endpoint.pipelineLatencyMilliseconds});
  }
  // The limit is checked only after every adjustment is built, and any single excess fails the
  // whole plan.
  auto excessive = [](double delay) { return delay > AVSyncLimits::maximumAdditionalDelayMilliseconds; };
  if (excessive(plan.additionalAudioDelayMilliseconds) ||
      std::any_of(plan.videoAdjustments.begin(), plan.videoAdjustments.end(),
                  [&](const auto& adjustment) { return excessive(adjustment.additionalDelayMilliseconds); })) {
    fail(AVSyncError::excessiveAdditionalDelay);
  }
  return plan;
}

DistributedVideoPresentationTimeline::DistributedVideoPresentationTimeline(
    DistributedAudioClockMapping clockMapping, std::uint16_t audioPresentationLeadMilliseconds)
    : clockMapping(clockMapping), audioPresentationLeadMilliseconds(audioPresentationLeadMilliseconds) {
  try {
    // Any mapping fault is turned into this file's own error type.
    clockMapping.validate();
  } catch (const Failure<DistributedAudioSynchronizationError>&) {
    fail(AVSyncError::invalidClockMapping);
  }
  if (audioPresentationLeadMilliseconds > maximumAudioPresentationLeadMilliseconds) {
    fail(AVSyncError::excessiveAdditionalDelay);
  }
}

std::uint64_t DistributedVideoPresentationTimeline::presentationTime(std::uint64_t hostNanoseconds) const {
  // The lead is converted to nanoseconds: 500 ms becomes 500,000,000 ns.
  std::uint64_t lead = std::uint64_t{audioPresentationLeadMilliseconds} * 1'000'000;
  // The overflow is tested before the addition, so the sum below cannot wrap.
  if (lead > std::numeric_limits<std::uint64_t>::max() - hostNanoseconds) fail(AVSyncError::presentationTimeOverflow);
  std::optional<std::uint64_t> receiver = clockMapping.receiverTime(hostNanoseconds + lead);
  // A host time that the mapping cannot place on the receiver clock is reported as an overflow
  // too.
  if (!receiver) fail(AVSyncError::presentationTimeOverflow);
  return *receiver;
}



QV_RECORD_JSON(DistributedVideoEndpointLatency)
QV_RECORD_JSON(DistributedVideoDelayAdjustment)
QV_RECORD_JSON(DistributedAVSynchronizationPlan)

}  // namespace quorvex
