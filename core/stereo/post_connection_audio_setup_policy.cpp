// The post-connection audio setup rules, in order.
#include "core/stereo/post_connection_audio_setup_policy.h"

#include <unordered_set>

#include "platform/failure.h"

namespace quorvex {

PostConnectionAudioSetupDecision PostConnectionAudioSetupPolicy::decide(
    bool distributedAudioEnabled, std::int64_t connectedSpeakerCount,
    const std::optional<DistributedStereoCalibrationContext>& savedContext, const Uuid& layoutRevision,
    const std::vector<DeviceID>& orderedSpeakerIDs, const std::vector<DistributedAudioOutputSnapshot>& currentOutputs,
    std::uint64_t nowUnixMilliseconds) {
  if (!distributedAudioEnabled) return PostConnectionAudioSetupDisplayOnly{};
  const auto listed = static_cast<std::int64_t>(orderedSpeakerIDs.size());
  // The connected count must equal the list's length, and the list must hold 2…4 speakers.
  if (connectedSpeakerCount != listed || listed < 2 || listed > 4) return PostConnectionAudioSetupDisplayOnly{};
  const std::unordered_set<DeviceID> speakers(orderedSpeakerIDs.begin(), orderedSpeakerIDs.end());
  if (speakers.size() != orderedSpeakerIDs.size() ||
      static_cast<std::int64_t>(currentOutputs.size()) != connectedSpeakerCount) {
    return PostConnectionAudioSetupDisplayOnly{};
  }
  std::unordered_set<DeviceID> outputDevices;
  for (const auto& output : currentOutputs) {
    // A second output for the same device makes the group display only.
    if (!outputDevices.insert(output.deviceID).second) return PostConnectionAudioSetupDisplayOnly{};
  }
  for (const auto& output : currentOutputs) {
    try {
      output.validate();
    } catch (const Failure<DistributedAudioCalibrationContextError>&) {
      return PostConnectionAudioSetupDisplayOnly{};
    }
  }
  // A missing saved context is looked at only after every group check has passed.
  if (!savedContext) return PostConnectionAudioSetupOfferTestSound{};
  if (auto reason =
          savedContext->invalidationReason(layoutRevision, orderedSpeakerIDs, currentOutputs, nowUnixMilliseconds)) {
    return PostConnectionAudioSetupRequireRecalibration{*reason};
  }
  return PostConnectionAudioSetupOfferSavedCalibration{};
}

}  // namespace quorvex
