/*
 * Splits each material frequency band among two to five speakers. Each speaker gets a raw weight
 * from its reliable range, its requested base weight and the room's condition at the band's
 * centre. The weights are then normalised per band into shares. Every input is validated before
 * any band is planned, and the revision source is called once, last.
 */
#include "core/correction/spatial_frequency_allocation.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/acoustic/acoustic_band_response.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpatialFrequencySpeakerEvidence)
QV_RECORD_JSON(SpatialFrequencyContribution)
QV_RECORD_JSON(SpatialFrequencyBandAllocation)
QV_RECORD_JSON(SpatialFrequencyAllocationProposal)

namespace {

constexpr double minimumRoomConfidence = 0.5;
constexpr double deepNullWeightFactor = 0.15;
// A room peak above 1 dB takes a tenth of the weight per dB, times the
// confidence, but never more than 80 %.
constexpr double peakThresholdDB = 1.0;
constexpr double largestPeakReduction = 0.8;
constexpr double omittedBandTotalWeight = 0.000001;

double rawWeight(const SpatialFrequencySpeakerEvidence& entry, MaterialFrequencyBand band) {
  double centerHz = centerFrequencyHz(band);
  const auto& capabilities = entry.capabilities;
  // A band centre outside the reliable range, or a base weight of 0, excludes the speaker from
  // that band.
  if (!(capabilities.lowerReliableFrequencyHz <= centerHz && centerHz <= capabilities.upperReliableFrequencyHz &&
        entry.requestedBaseWeight > 0)) {
    return 0;
  }
  double weight = entry.requestedBaseWeight;
  const auto& room = entry.room.condition(band);
  // A room condition with confidence below 0.5 leaves the base weight as it is.
  if (room.confidence >= minimumRoomConfidence) {
    double deviationDB = room.measuredDeviationDB;
    if (room.isDeepNull || deviationDB <= AdaptiveAcousticCorrectionLimits::deepNullThresholdDB) {
      weight *= deepNullWeightFactor;
    } else if (deviationDB > peakThresholdDB) {
      // Example: a 4 dB peak at confidence 0.9 keeps 1 − 0.9 × 0.4 = 0.64 of the weight. A 12 dB
      // peak is capped at 0.8, so even at confidence 1 the speaker keeps 0.2.
      weight *= 1 - room.confidence * std::min(deviationDB / 10, largestPeakReduction);
    }
  }
  return weight <= 0 ? 0 : weight;
}

}  // namespace

SpatialFrequencyAllocationProposal SpatialFrequencyAllocationPlanner::plan(
    const std::vector<SpatialFrequencySpeakerEvidence>& evidence, const AdaptiveAcousticRevisionSource& newRevision) {
  using enum AdaptiveAcousticCorrectionError;
  if (evidence.size() < 2 || evidence.size() > 5) fail(invalidContext);
  std::unordered_set<DeviceID> speakers;
  for (const auto& entry : evidence) {
    if (!speakers.insert(entry.speakerDeviceID).second) fail(invalidContext);
  }
  for (const auto& entry : evidence) {
    entry.capabilities.validate();
    entry.room.validate();
    if (!(std::isfinite(entry.requestedBaseWeight) && entry.requestedBaseWeight >= 0 &&
          entry.requestedBaseWeight <= 1)) {
      fail(invalidContext);
    }
  }

  SpatialFrequencyAllocationProposal proposal;
  for (auto band : json::allCases<MaterialFrequencyBand>()) {
    std::vector<double> weights;
    double total = 0;
    for (const auto& entry : evidence) total += weights.emplace_back(rawWeight(entry, band));
    // When all weights sum to 0.000001 or less, the band is marked omitted and every share is 0,
    // with no division by the near-zero total. Otherwise the shares sum to 1; for example, weights
    // 0.6 and 0.2 give 0.75 and 0.25.
    bool omitted = total <= omittedBandTotalWeight;
    SpatialFrequencyBandAllocation allocation{band, {}, omitted};
    for (std::size_t i = 0; i < evidence.size(); ++i) {
      allocation.contributions.push_back({evidence[i].speakerDeviceID, omitted ? 0 : weights[i] / total});
    }
    proposal.allocations.push_back(std::move(allocation));
  }
  proposal.revision = newRevision();
  return proposal;
}

}  // namespace quorvex
