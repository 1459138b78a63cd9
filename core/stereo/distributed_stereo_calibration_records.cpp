// Checks and JSON forms of the stereo calibration records.
#include "core/stereo/distributed_stereo_calibration_records.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using Error = DistributedStereoAudioError;
using Limits = DistributedStereoAudioLimits;

// Gains run from the negated maximum cut up to the maximum boost. isFiniteWithin also rejects NaN
// and infinities.
bool bandIsValid(const DistributedAudioEQBand& band) {
  return isFiniteWithin(band.centerFrequencyHz, Limits::minimumBandFrequencyHz, Limits::maximumBandFrequencyHz) &&
         isFiniteWithin(band.gainDB, -Limits::maximumEqualizerCutDB, Limits::maximumEqualizerBoostDB);
}

}  // namespace

void DistributedAudioEndpointTiming::validate() const {
  // The route is tested first, so a route other than builtIn reports unsupportedOutputRoute even
  // when the timings are also bad.
  require(route == AcousticAudioRouteKind::builtIn, Error::unsupportedOutputRoute);
  // Jitter and decode time are each bounded by 200 ms, presentation latency by the shared delay
  // limit, and confidence by 0…1.
  require(isFiniteWithin(networkJitterMilliseconds, 0, 200) && isFiniteWithin(decodeMilliseconds, 0, 200) &&
              isFiniteWithin(outputPresentationLatencyMilliseconds, 0, Limits::maximumDelayMilliseconds) &&
              isFiniteWithin(confidence, 0, 1),
          Error::invalidEndpointTiming);
}

void RoomFrequencyBandMeasurement::validate() const {
  require(isFiniteWithin(centerFrequencyHz, Limits::minimumBandFrequencyHz, Limits::maximumBandFrequencyHz) &&
              isFiniteWithin(relativeResponseDB, -40, 40),
          Error::invalidFrequencyBand);
}

void RoomAcousticMeasurement::validate() const {
  require(!sessionID.isNil() && !challengeID.isNil() && !measurementID.isNil(), Error::invalidMeasurement);
  // The speaker measured and the capturing microphone must be different devices.
  require(speakerID != microphoneID, Error::invalidMeasurement);
  // A capture time of zero is rejected.
  require(capturedAtNanoseconds != 0, Error::invalidMeasurement);
  // The noise floor must lie strictly below the measured level. For example, −70 against −40
  // passes, but equal values fail.
  require(isFiniteWithin(confidence, 0, 1) && isFiniteWithin(reverberationTimeSeconds, 0, 5) &&
              isFiniteWithin(directToReflectedEnergyDB, -30, 60) && isFiniteWithin(noiseFloorDBFS, -140, 0) &&
              isFiniteWithin(measuredLevelDBFS, -120, 0) && noiseFloorDBFS < measuredLevelDBFS &&
              isFiniteWithin(directArrivalMilliseconds, 0, Limits::maximumDelayMilliseconds),
          Error::invalidMeasurement);
  // Between one band and the shared maximum band count.
  require(
      !frequencyBands.empty() && frequencyBands.size() <= static_cast<std::size_t>(Limits::maximumFrequencyBandCount),
      Error::invalidMeasurement);
  // Each band is validated before the repeat test and compared only with the bands before it, so a
  // repeat is caught at its second occurrence.
  for (auto band = frequencyBands.begin(); band != frequencyBands.end(); ++band) {
    band->validate();
    // Exact equality: two centres that differ at all are two bands.
    const bool repeated = std::any_of(frequencyBands.begin(), band, [&](const RoomFrequencyBandMeasurement& earlier) {
      return earlier.centerFrequencyHz == band->centerFrequencyHz;
    });
    require(!repeated, Error::invalidFrequencyBand);
  }
}

void DistributedSpeakerChannelMix::validate() const {
  require(isFiniteWithin(leftGain, 0, 1) && isFiniteWithin(rightGain, 0, 1), Error::invalidCalibrationPlan);
}

std::vector<DeviceID> distributedStereoActiveSpeakers(const std::vector<DeviceID>& orderedSpeakerIDs,
                                                      DistributedSpeakerTopologyMode topologyMode) {
  // The input order is kept, which the plan check below compares against exactly.
  if (topologyMode == DistributedSpeakerTopologyMode::experimentalDistributedStereo) return orderedSpeakerIDs;
  // Needed because front and back are undefined on an empty vector. With one speaker, the result
  // holds that speaker twice.
  if (orderedSpeakerIDs.empty()) return {};
  return {orderedSpeakerIDs.front(), orderedSpeakerIDs.back()};
}

void DistributedStereoCalibrationPlan::validate() const {
  context.validate();
  const auto& speakers = context.orderedSpeakerIDs;
  require(!speakers.empty(), Error::invalidCalibrationPlan);
  // Must match the derived list element for element, order included.
  require(activeSpeakerIDs == distributedStereoActiveSpeakers(speakers, topologyMode), Error::invalidCalibrationPlan);
  // The four-iterator std::equal also demands equal lengths, so there is exactly one adjustment
  // per speaker, in the same order.
  require(std::equal(adjustments.begin(), adjustments.end(), speakers.begin(), speakers.end(),
                     [](const DistributedSpeakerAdjustment& adjustment, const DeviceID& speaker) {
                       return adjustment.deviceID == speaker;
                     }),
          Error::invalidCalibrationPlan);
  // Target playout latency must lie within 0…1000 ms.
  require(isFiniteWithin(targetPlayoutLatencyMilliseconds, 0, 1000), Error::invalidCalibrationPlan);
  require(isFiniteWithin(confidence, 0, 1), Error::invalidCalibrationPlan);
  // The plan must carry the flag that keeps the microphone off during playback.
  require(microphoneMustBeInactiveDuringPlayback, Error::invalidCalibrationPlan);

  const std::unordered_set<DeviceID> active(activeSpeakerIDs.begin(), activeSpeakerIDs.end());
  for (const auto& adjustment : adjustments) {
    adjustment.channelMix.validate();
    require(isFiniteWithin(adjustment.stereoPan, -1, 1), Error::invalidCalibrationPlan);
    require(isFiniteWithin(adjustment.additionalDelayMilliseconds, 0, Limits::maximumDelayMilliseconds),
            Error::invalidCalibrationPlan);
    // Digital gain may only attenuate, down to −15 dB.
    require(isFiniteWithin(adjustment.digitalGainDB, -15, 0), Error::invalidCalibrationPlan);
    const auto& mix = adjustment.channelMix;
    // An active speaker must be enabled, have a role other than displayOnly, and have gain above
    // zero on at least one channel; a 0/0 mix fails.
    if (active.contains(adjustment.deviceID)) {
      require(adjustment.audioEnabled && adjustment.role != DistributedSpeakerRole::displayOnly &&
                  (mix.leftGain > 0 || mix.rightGain > 0),
              Error::invalidCalibrationPlan);
    } else {
      // An inactive speaker must be fully off: disabled, displayOnly, with zero gain on both
      // channels and no equalizer bands.
      require(!adjustment.audioEnabled && adjustment.role == DistributedSpeakerRole::displayOnly && mix.leftGain == 0 &&
                  mix.rightGain == 0 && adjustment.equalizerBands.empty(),
              Error::invalidCalibrationPlan);
    }
    // Only active speakers can reach this with bands, since inactive ones were already required to
    // have none.
    require(std::all_of(adjustment.equalizerBands.begin(), adjustment.equalizerBands.end(), bandIsValid),
            Error::invalidCalibrationPlan);
  }
}

QV_RECORD_JSON(DistributedAudioEndpointTiming)
QV_RECORD_JSON(RoomFrequencyBandMeasurement)
QV_RECORD_JSON(RoomAcousticMeasurement)
QV_RECORD_JSON(DistributedAudioEQBand)
QV_RECORD_JSON(DistributedSpeakerChannelMix)
QV_RECORD_JSON(DistributedSpeakerAdjustment)
QV_RECORD_JSON(DistributedStereoCalibrationPlan)

}  // namespace quorvex
