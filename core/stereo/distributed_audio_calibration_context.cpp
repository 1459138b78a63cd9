// Checks of calibration contexts and output snapshots, and the invalidation
// check of a saved context against the group as it is now.
#include "core/stereo/distributed_audio_calibration_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using ContextLimits = DistributedAudioCalibrationContextLimits;
using Reason = DistributedAudioCalibrationInvalidationReason;

// Both validate and invalidationReason use this, so a current output is judged by the same rules
// as a saved snapshot. Any route other than built-in fails it outright.
bool snapshotIsValid(const DistributedAudioOutputSnapshot& snapshot) {
  return snapshot.route == AcousticAudioRouteKind::builtIn && !snapshot.routeFingerprint.empty() &&
         snapshot.routeFingerprint.size() <= static_cast<std::size_t>(ContextLimits::maximumRouteFingerprintBytes) &&
         isFiniteWithin(snapshot.sampleRateHz, 8000, 192000) && snapshot.channelCount >= 1 &&
         snapshot.channelCount <= 8 && isFiniteWithin(snapshot.ioBufferDurationMilliseconds, 0, 200) &&
         isFiniteWithin(snapshot.outputVolume, 0, 1);
}

// A difference equal to the tolerance is no change. Volumes and buffer
// durations move in decimal steps that binary holds only approximately
// (0.51 − 0.50 is 0.010000000000000009), so the comparison allows the
// operands' rounding on top: a few units in the last place of the larger.
bool exceedsTolerance(double now, double saved, double tolerance) {
  constexpr double roundingUnits = 4 * std::numeric_limits<double>::epsilon();
  // With now 0.51, saved 0.50 and tolerance 0.01, the difference 0.010000000000000009 stays under
  // the bound 0.01 + 4ε·0.51 ≈ 0.0100000000000005, so no change is reported.
  return std::fabs(now - saved) > tolerance + roundingUnits * std::max(std::fabs(now), std::fabs(saved));
}

bool contextIsValid(const DistributedStereoCalibrationContext& context) {
  // Only the context error type is caught here. This turns the throwing check into a reason, so
  // invalidationReason reports malformed data instead of throwing.
  try {
    context.validate();
    return true;
  } catch (const Failure<DistributedAudioCalibrationContextError>&) {
    return false;
  }
}

}  // namespace

void DistributedAudioOutputSnapshot::validate() const {
  if (!snapshotIsValid(*this)) fail(DistributedAudioCalibrationContextError::invalidOutputSnapshot);
}

void DistributedStereoCalibrationContext::validate() const {
  using Error = DistributedAudioCalibrationContextError;
  for (const Uuid* id : {&calibrationID, &sourceSessionID, &challengeID, &layoutRevision}) {
    if (id->isNil()) fail(Error::invalidIdentifier);
  }
  // The expiry-after-creation test comes first, so the subtraction cannot wrap. For example,
  // created 1000 and expires 1000 fails here.
  if (expiresAtUnixMilliseconds <= createdAtUnixMilliseconds ||
      expiresAtUnixMilliseconds - createdAtUnixMilliseconds > ContextLimits::maximumLifetimeMilliseconds) {
    fail(Error::invalidLifetime);
  }
  if (orderedSpeakerIDs.size() < 2 || orderedSpeakerIDs.size() > 4) fail(Error::invalidSpeakerOrder);
  const std::unordered_set<DeviceID> speakers(orderedSpeakerIDs.begin(), orderedSpeakerIDs.end());
  // A repeated speaker shrinks the set: A, B, A gives two elements against three entries.
  if (speakers.size() != orderedSpeakerIDs.size()) fail(Error::invalidSpeakerOrder);
  // The count is checked before any snapshot, so a short list reports missingOutputSnapshot even
  // when a snapshot in it is malformed.
  if (outputSnapshots.size() != orderedSpeakerIDs.size()) fail(Error::missingOutputSnapshot);
  std::unordered_set<DeviceID> seen;
  for (const auto& snapshot : outputSnapshots) {
    snapshot.validate();
    if (!seen.insert(snapshot.deviceID).second) fail(Error::duplicateOutputSnapshot);
  }
  // The counts already match and duplicates are gone, so unequal sets mean a snapshot names a
  // non-speaker. For example, speakers A and B with snapshots A and C fail here.
  if (seen != speakers) fail(Error::missingOutputSnapshot);
}

std::optional<Reason> DistributedStereoCalibrationContext::invalidationReason(
    const Uuid& currentLayoutRevision, const std::vector<DeviceID>& currentSpeakerIDs,
    const std::vector<DistributedAudioOutputSnapshot>& currentOutputs, std::uint64_t nowUnixMilliseconds) const {
  if (!contextIsValid(*this)) return Reason::invalidCalibrationData;
  // A current time before creation also counts as expired.
  if (nowUnixMilliseconds < createdAtUnixMilliseconds || nowUnixMilliseconds > expiresAtUnixMilliseconds) {
    return Reason::expired;
  }
  if (currentLayoutRevision != layoutRevision) return Reason::layoutChanged;
  // The lists are compared in order, so the same speakers in swapped positions report
  // speakerSetChanged.
  if (currentSpeakerIDs != orderedSpeakerIDs) return Reason::speakerSetChanged;

  std::unordered_map<DeviceID, const DistributedAudioOutputSnapshot*> current;
  for (const auto& output : currentOutputs) {
    // Outputs are checked in list order, and the first malformed one decides the reason before any
    // duplicate or count test runs.
    if (!snapshotIsValid(output)) {
      return output.route != AcousticAudioRouteKind::builtIn ? Reason::outputRouteChanged : Reason::audioFormatChanged;
    }
    if (!current.emplace(output.deviceID, &output).second) return Reason::speakerSetChanged;
  }
  // Duplicates are already refused, so equal counts plus every saved device being found below
  // means the same device set.
  if (current.size() != outputSnapshots.size()) return Reason::speakerSetChanged;

  for (const auto& saved : outputSnapshots) {
    auto found = current.find(saved.deviceID);
    if (found == current.end()) return Reason::speakerSetChanged;
    const DistributedAudioOutputSnapshot& now = *found->second;
    // The checks run route, then volume, then format, so an output whose volume and sample rate
    // both moved reports outputVolumeChanged.
    if (now.route != saved.route || now.routeFingerprint != saved.routeFingerprint) return Reason::outputRouteChanged;
    if (exceedsTolerance(now.outputVolume, saved.outputVolume, ContextLimits::outputVolumeTolerance)) {
      return Reason::outputVolumeChanged;
    }
    if (exceedsTolerance(now.sampleRateHz, saved.sampleRateHz, ContextLimits::sampleRateToleranceHz) ||
        now.channelCount != saved.channelCount) {
      return Reason::audioFormatChanged;
    }
    if (exceedsTolerance(now.ioBufferDurationMilliseconds, saved.ioBufferDurationMilliseconds,
                         ContextLimits::ioBufferDurationToleranceMilliseconds)) {
      return Reason::audioFormatChanged;
    }
  }
  return std::nullopt;
}

QV_RECORD_JSON(DistributedAudioOutputSnapshot)
QV_RECORD_JSON(DistributedStereoCalibrationContext)

}  // namespace quorvex
