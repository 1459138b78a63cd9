// What to offer for audio once a group's speakers have connected: nothing,
// the calibration test sound, the saved calibration, or a new calibration
// because the saved one no longer fits. It decides only; the caller acts.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/devices/device_identifiers.h"
#include "core/stereo/distributed_audio_calibration_context.h"
#include "platform/uuid.h"

namespace quorvex {

struct PostConnectionAudioSetupRequireRecalibration {
  DistributedAudioCalibrationInvalidationReason reason;
  friend bool operator==(const PostConnectionAudioSetupRequireRecalibration&,
                         const PostConnectionAudioSetupRequireRecalibration&) = default;
};
struct PostConnectionAudioSetupDisplayOnly {
  friend bool operator==(const PostConnectionAudioSetupDisplayOnly&,
                         const PostConnectionAudioSetupDisplayOnly&) = default;
};
struct PostConnectionAudioSetupOfferTestSound {
  friend bool operator==(const PostConnectionAudioSetupOfferTestSound&,
                         const PostConnectionAudioSetupOfferTestSound&) = default;
};
struct PostConnectionAudioSetupOfferSavedCalibration {
  friend bool operator==(const PostConnectionAudioSetupOfferSavedCalibration&,
                         const PostConnectionAudioSetupOfferSavedCalibration&) = default;
};
using PostConnectionAudioSetupDecision =
    std::variant<PostConnectionAudioSetupRequireRecalibration, PostConnectionAudioSetupDisplayOnly,
                 PostConnectionAudioSetupOfferTestSound, PostConnectionAudioSetupOfferSavedCalibration>;

struct PostConnectionAudioSetupPolicy {
  // First rule that fires: display only when distributed audio is off, when
  // the count is not that of the 2…4 listed speakers, a speaker is listed
  // twice, the outputs are not one per connected speaker, two outputs name
  // one device or an output fails its own check (a non-built-in route
  // included); then the test sound without a saved context; then the saved
  // context's invalidation check decides between recalibration and the saved
  // calibration. Outputs are not matched to the listed speakers here: with a
  // saved context a mismatch surfaces as speakerSetChanged. Never fails.
  static PostConnectionAudioSetupDecision decide(bool distributedAudioEnabled, std::int64_t connectedSpeakerCount,
                                                 const std::optional<DistributedStereoCalibrationContext>& savedContext,
                                                 const Uuid& layoutRevision,
                                                 const std::vector<DeviceID>& orderedSpeakerIDs,
                                                 const std::vector<DistributedAudioOutputSnapshot>& currentOutputs,
                                                 std::uint64_t nowUnixMilliseconds);
};

}  // namespace quorvex
