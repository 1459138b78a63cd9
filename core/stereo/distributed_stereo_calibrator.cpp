// The stereo calibrator: speaker check, room aggregation and plan building.
#include "core/stereo/distributed_stereo_calibrator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/acoustic/acoustic_median.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using Error = DistributedStereoAudioError;
using Limits = DistributedStereoAudioLimits;
using Disposition = DistributedStereoCalibrationDisposition;

// At or below 0 first, so a NaN score stays NaN rather than passing as 1.
double limitToUnit(double value) {
  // A score above 1 is capped, so any reading better than the top of a scale counts as 1 and
  // cannot outweigh a poorer one.
  if (value <= 0) return 0;
  if (value > 1) return 1;
  return value;
}

// The smallest value, replaced only by a strictly smaller one.
class RunningMinimum {
 public:
  void add(double value) {
    // The first value is always taken and a tie keeps the earlier one, so adding 0.8, 0.5 and 0.9
    // leaves 0.5.
    if (!value_ || value < *value_) value_ = value;
  }
  // The fallback is returned only when nothing was added.
  double valueOr(double empty) const { return value_.value_or(empty); }

 private:
  std::optional<double> value_;
};

DistributedSpeakerAdjustment silentAdjustment(const DeviceID& speaker) {
  // A speaker that does not play keeps its place in the plan with no audio, no gains, a centred
  // pan and no delay, trim or equalizer.
  return {speaker, false, DistributedSpeakerRole::displayOnly, {0, 0}, 0, 0, 0, {}};
}

}  // namespace

void DistributedStereoCalibrator::validateSpeakerSet(const Uuid& sourceSessionID,
                                                     const std::vector<DeviceID>& orderedSpeakerIDs) {
  // The checks run in this order, so a nil session is reported before a bad count, and a bad count
  // before a repeat.
  if (sourceSessionID.isNil()) fail(Error::invalidSessionID);
  const auto count = static_cast<std::int64_t>(orderedSpeakerIDs.size());
  if (count < Limits::minimumSpeakerCount || count > Limits::maximumSpeakerCount) fail(Error::invalidSpeakerCount);
  // Repeats show as a smaller set, so [A, B, A] gives a set of 2 against a list of 3 and fails.
  const std::unordered_set<DeviceID> distinct(orderedSpeakerIDs.begin(), orderedSpeakerIDs.end());
  if (distinct.size() != orderedSpeakerIDs.size()) fail(Error::duplicateSpeaker);
}

SpeakerRoomAggregate DistributedStereoCalibrator::aggregateRoomMeasurements(
    const std::vector<RoomAcousticMeasurement>& measurements) {
  std::vector<double> levels;
  std::vector<double> arrivals;
  std::map<double, std::vector<double>> responses;
  RunningMinimum confidence, signalToNoise, reflection, reverberation;
  for (const auto& m : measurements) {
    levels.push_back(m.measuredLevelDBFS);
    arrivals.push_back(m.directArrivalMilliseconds);
    // Bands are grouped by their exact centre value, so each centre gets the median over just the
    // measurements that contain it.
    for (const auto& band : m.frequencyBands) responses[band.centerFrequencyHz].push_back(band.relativeResponseDB);
    confidence.add(m.confidence);
    // Each score is limited to 0…1. With a level of −60 and noise of −90, (30 − 6) / 18 = 1.33,
    // which is capped to 1. A ratio of 6 dB gives 9 / 15 = 0.6, and a reverberation of 0.6 s gives
    // 0.9 / 1.2 = 0.75.
    signalToNoise.add(limitToUnit((m.measuredLevelDBFS - m.noiseFloorDBFS - 6) / 18));
    reflection.add(limitToUnit((m.directToReflectedEnergyDB + 3) / 15));
    reverberation.add(limitToUnit((1.5 - m.reverberationTimeSeconds) / 1.2));
  }

  SpeakerRoomAggregate aggregate;
  aggregate.measuredLevelDBFS = median(std::move(levels));
  aggregate.directArrivalMilliseconds = median(std::move(arrivals));
  for (auto& [frequency, values] : responses) aggregate.frequencyResponse[frequency] = median(std::move(values));
  RunningMinimum overall;
  for (const RunningMinimum* figure : {&confidence, &signalToNoise, &reflection, &reverberation}) {
    // The confidence is the lowest of the four lowest figures. With a lowest reported confidence
    // of 0.9 and the scores above, it is 0.6.
    overall.add(figure->valueOr(0));
  }
  aggregate.confidence = overall.valueOr(0);
  return aggregate;
}

DistributedStereoCalibrationPlan DistributedStereoCalibrator::makePlan(
    const DistributedStereoCalibrationContext& context,
    const std::vector<DistributedAudioEndpointTiming>& endpointTimings,
    const std::vector<RoomAcousticMeasurement>& measurements, DistributedSpeakerTopologyMode topologyMode) {
  // The context is checked first, so its own failure type reaches the caller unchanged.
  context.validate();
  const auto& speakers = context.orderedSpeakerIDs;
  validateSpeakerSet(context.sourceSessionID, speakers);

  // Who plays, left to right.
  if (topologyMode == DistributedSpeakerTopologyMode::highQualityStereo && speakers.empty()) {
    fail(Error::invalidSpeakerOrder);
  }
  const std::vector<DeviceID> active = distributedStereoActiveSpeakers(speakers, topologyMode);
  const std::unordered_set<DeviceID> activeSet(active.begin(), active.end());
  const std::unordered_set<DeviceID> speakerSet(speakers.begin(), speakers.end());

  // Every speaker reports its timing, also those that will not play: their
  // jitter still bounds the group's playout latency.
  std::unordered_map<DeviceID, const DistributedAudioEndpointTiming*> timings;
  // A device reported twice keeps its first timing. The map then has fewer entries than the list,
  // which the next check catches.
  for (const auto& timing : endpointTimings) timings.emplace(timing.deviceID, &timing);
  // The timings must match the speakers one for one. Speakers A and B reported as A and A pass the
  // size test (2) but leave a map of 1, which fails.
  const bool timingsCoverSpeakers =
      endpointTimings.size() == speakers.size() && timings.size() == speakers.size() &&
      std::all_of(timings.begin(), timings.end(), [&](const auto& entry) { return speakerSet.contains(entry.first); });
  if (!timingsCoverSpeakers) fail(Error::missingEndpointTiming);
  // The timings are checked only after the coverage test, so a missing speaker is reported before
  // an unsupported route.
  for (const auto& timing : endpointTimings) timing.validate();

  std::unordered_map<DeviceID, std::vector<RoomAcousticMeasurement>> measurementsBySpeaker;
  std::unordered_set<Uuid> measurementIDs;
  for (const auto& m : measurements) {
    m.validate();
    if (m.sessionID != context.sourceSessionID) fail(Error::invalidSessionID);
    if (m.challengeID != context.challengeID) fail(Error::unexpectedChallenge);
    // Only playing speakers may be measured. In highQualityStereo with three speakers, a
    // measurement of the middle one fails here.
    if (!activeSet.contains(m.speakerID)) fail(Error::invalidSpeakerOrder);
    if (m.referenceKind == RoomAcousticReferenceKind::peerDevice && !speakerSet.contains(m.microphoneID)) {
      fail(Error::invalidSpeakerOrder);
    }
    // Measurement identifiers must be unique across all speakers, not just within one.
    if (!measurementIDs.insert(m.measurementID).second) fail(Error::duplicateMeasurement);
    measurementsBySpeaker[m.speakerID].push_back(m);
  }
  for (const auto& speaker : active) {
    // Each playing speaker needs at least one measurement. Since there are at least two speakers,
    // this also guarantees that measurements is not empty for front() below.
    if (measurementsBySpeaker[speaker].empty()) fail(Error::missingMeasurement);
  }

  // One reference for the whole run; at the listening position, one microphone.
  const RoomAcousticMeasurement& first = measurements.front();
  const bool listening = first.referenceKind == RoomAcousticReferenceKind::listeningPosition;
  for (const auto& m : measurements) {
    // Mixing listening-position and peer measurements fails, whichever kind comes first.
    if (m.referenceKind != first.referenceKind) fail(Error::invalidMeasurement);
  }
  if (listening) {
    for (const auto& m : measurements) {
      if (m.microphoneID != first.microphoneID) fail(Error::invalidMeasurement);
    }
  }

  std::unordered_map<DeviceID, SpeakerRoomAggregate> aggregates;
  for (const auto& speaker : active) {
    // Only playing speakers are aggregated; the silent ones never appear in aggregates.
    aggregates.emplace(speaker, aggregateRoomMeasurements(measurementsBySpeaker[speaker]));
  }

  // A peer device hears each speaker from somewhere else than the listener,
  // so levels and responses say nothing about the listening position: no
  // trims, no equalizer, and the user is asked for a listening reference.
  double referenceLevelDBFS = 0;
  Disposition candidate = Disposition::requiresListeningReference;
  if (listening) {
    RunningMinimum lowest;
    std::optional<double> highest;
    for (const auto& speaker : active) {
      const double level = aggregates.at(speaker).measuredLevelDBFS;
      lowest.add(level);
      if (!highest || level > *highest) highest = level;
    }
    // The reference is the quietest playing speaker's median level.
    referenceLevelDBFS = lowest.valueOr(-120);
    const double spread = highest.value_or(referenceLevelDBFS) - referenceLevelDBFS;
    // Levels of −20 and −35 dBFS give a spread of 15, which is above 12, so the plan asks for a
    // hardware volume adjustment.
    candidate = spread > Limits::maximumLevelSpreadDB ? Disposition::requiresHardwareVolumeAdjustment
                                                      : Disposition::readyForReview;
  }

  // The target response is the median of the speakers' responses, only at the
  // frequencies every playing speaker was measured at.
  std::map<double, double> targetCurve;
  if (listening) {
    std::set<double> frequencies;
    for (const auto& speaker : active) {
      for (const auto& [frequency, response] : aggregates.at(speaker).frequencyResponse) frequencies.insert(frequency);
    }
    for (double frequency : frequencies) {
      std::vector<double> responses;
      for (const auto& speaker : active) {
        const auto& response = aggregates.at(speaker).frequencyResponse;
        if (auto found = response.find(frequency); found != response.end()) responses.push_back(found->second);
      }
      // A frequency joins the curve only when every playing speaker has a response there. With A
      // at 100 and 1000 Hz and B only at 100 Hz, the curve holds 100 Hz alone. Three responses of
      // 2, −1 and 4 dB give a target of 2.
      if (responses.size() == active.size()) targetCurve[frequency] = median(std::move(responses));
    }
  }

  auto pathLatency = [&](const DeviceID& speaker) {
    // A peer microphone's arrival time does not reach the listener, so it is counted only at the
    // listening position.
    return timings.at(speaker)->processingLatencyMilliseconds() +
           (listening ? aggregates.at(speaker).directArrivalMilliseconds : 0);
  };
  double latencyToCover = 0;
  for (const auto& speaker : active) latencyToCover = std::max(latencyToCover, pathLatency(speaker));
  // The allowance is never below 5 ms. It is the largest jitter among all reported endpoints.
  double jitterAllowance = 5.0;
  for (const auto& timing : endpointTimings)
    jitterAllowance = std::max(jitterAllowance, timing.networkJitterMilliseconds);
  // Paths of 43 and 33 ms with jitters of 4 and 7 give 43 + 7 = 50 ms.
  const double targetPlayoutLatencyMilliseconds = latencyToCover + jitterAllowance;
  if (!std::isfinite(targetPlayoutLatencyMilliseconds)) fail(Error::invalidEndpointTiming);

  const std::size_t n = active.size();
  const double gainScale =
      topologyMode == DistributedSpeakerTopologyMode::highQualityStereo ? 1.0 : std::sqrt(2.0 / static_cast<double>(n));
  std::vector<DistributedSpeakerAdjustment> adjustments;
  // The loop walks the context's order, so the adjustments line up with the context's speakers,
  // silent ones included.
  for (const auto& speaker : speakers) {
    if (!activeSet.contains(speaker)) {
      adjustments.push_back(silentAdjustment(speaker));
      continue;
    }
    auto timing = timings.find(speaker);
    auto aggregateEntry = aggregates.find(speaker);
    if (timing == timings.end() || aggregateEntry == aggregates.end()) fail(Error::missingMeasurement);
    const SpeakerRoomAggregate& aggregate = aggregateEntry->second;

    std::vector<DistributedAudioEQBand> bands;
    for (const auto& [frequency, target] : targetCurve) {
      auto response = aggregate.frequencyResponse.find(frequency);
      if (response == aggregate.frequencyResponse.end()) continue;
      // The band gain is the target minus the speaker's own response, limited to −6…+3. A target
      // of 2 against 6 gives −4, and against −3 it gives 5, which is capped to 3. A peer reference
      // leaves the curve empty, so no bands are made.
      bands.push_back({frequency, std::clamp(target - response->second, -Limits::maximumEqualizerCutDB,
                                             Limits::maximumEqualizerBoostDB)});
    }

    // The trim is held within −12…0. With a reference of −30, a speaker at −25 gets −5 and one at
    // −10 gets −12. With a peer reference the reference stays 0, so a negative level gives a
    // positive value that becomes 0.
    double levelTrimDB = referenceLevelDBFS - aggregate.measuredLevelDBFS;
    if (levelTrimDB <= -Limits::maximumLevelSpreadDB) levelTrimDB = -Limits::maximumLevelSpreadDB;
    if (levelTrimDB > 0) levelTrimDB = 0;

    auto position = std::find(active.begin(), active.end(), speaker);
    if (position == active.end()) fail(Error::invalidSpeakerOrder);
    const auto index = static_cast<std::size_t>(position - active.begin());
    // The pan spreads the playing speakers evenly, and n is at least 2 here. Three speakers get
    // −1, 0 and +1; four get −1, −1/3, +1/3 and +1.
    const double pan = 2.0 * static_cast<double>(index) / static_cast<double>(n - 1) - 1.0;
    // Constant power: the two gains' squares sum to the scale's square at every pan.
    const double angle = (pan + 1) * std::numbers::pi / 4;
    // The angle runs from 0 to π/2. Pan −1 gives gains (1, 0) times the scale, and pan 0 gives
    // 0.707 each.
    const DistributedSpeakerChannelMix mix{std::cos(angle) * gainScale, std::sin(angle) * gainScale};
    // In highQualityStereo only two speakers play, so none is blended.
    const DistributedSpeakerRole role = index == 0       ? DistributedSpeakerRole::left
                                        : index == n - 1 ? DistributedSpeakerRole::right
                                                         : DistributedSpeakerRole::blended;

    // The delay brings every path up to the target, so the slowest path waits only the jitter
    // allowance. With the 50 ms target, the 43 ms path gets 7 ms and the 33 ms path gets 17 ms. A
    // delay over 500 ms fails.
    const double delay = targetPlayoutLatencyMilliseconds - timing->second->processingLatencyMilliseconds() -
                         (listening ? aggregate.directArrivalMilliseconds : 0);
    if (!std::isfinite(delay) || delay < 0 || delay > Limits::maximumDelayMilliseconds) {
      fail(Error::invalidEndpointTiming);
    }

    // A boosted band must not push the speaker above full scale.
    double boost = 0;
    if (!bands.empty()) {
      boost = std::max_element(bands.begin(), bands.end(), [](const auto& a, const auto& b) {
                return a.gainDB < b.gainDB;
              })->gainDB;
    }
    // A trim of −5 with a largest band of +3 becomes −8. A trim of 0 with a boost of 2 becomes −2.
    // Cut-only bands leave the trim as it is.
    const double digitalGainDB = boost > 0 ? std::min(levelTrimDB - boost, 0.0) : levelTrimDB;

    adjustments.push_back({speaker, true, role, mix, pan, delay, digitalGainDB, std::move(bands)});
  }

  RunningMinimum measured, reported;
  for (const auto& speaker : active) measured.add(aggregates.at(speaker).confidence);
  for (const auto& timing : endpointTimings) reported.add(timing.confidence);
  // The confidence is the lowest of the playing speakers' measured figures and every endpoint's
  // reported figure. If that is 0.6, it is below 0.62, and insufficientConfidence replaces any
  // other disposition.
  const double confidence = std::min(measured.valueOr(0), reported.valueOr(0));
  const Disposition disposition =
      confidence < Limits::minimumPlanConfidence ? Disposition::insufficientConfidence : candidate;

  DistributedStereoCalibrationPlan plan{
      context,    topologyMode, active, disposition, std::move(adjustments), targetPlayoutLatencyMilliseconds,
      confidence, true};
  // The finished plan is checked before it is returned, so a value that fails its own check throws
  // instead of being handed out.
  plan.validate();
  return plan;
}

}  // namespace quorvex
