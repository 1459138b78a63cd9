/*
 * Validates single arrival observations and gathers them into a measurement run that stays
 * consistent. An observation is first checked on its own by validate. It is then checked against
 * the run's fixed binding, its expected speakers, the measurement IDs already seen and the round
 * it names. record keeps a speaker set and a target time for each round, and progress counts the
 * rounds whose set equals the expected speakers. Recording is all-or-nothing: every allocation
 * goes into staging nodes and reserved room first, and the commit only moves and links.
 */
#include "core/acoustic_calibration/acoustic_output_skew.h"

#include "core/acoustic_calibration/acoustic_calibration_checks.h"
#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(ReferenceAcousticArrivalObservation)

namespace {

using Limits = AcousticOutputSkewLimits;

// Used for the run's fingerprint and for each observation's; either refusal gives
// invalidObservation.
bool isValidFingerprint(const Bytes& fingerprint) {
  return !fingerprint.empty() && fingerprint.size() <= Limits::maximumRouteFingerprintBytes;
}

// A node of one entry, made in a container of its own, so that linking it
// into the one it is meant for allocates nothing.
template <class Container, class... Entry>
typename Container::node_type nodeOf(Entry&&... entry) {
  // The entry is built in a throwaway container and its only node extracted, so the allocation,
  // and any bad_alloc, happens here before the target container is touched; the staging container
  // is destroyed empty.
  Container staging;
  staging.emplace(std::forward<Entry>(entry)...);
  return staging.extract(staging.begin());
}

// Recording moves the copied observation into reserved room.
static_assert(std::is_nothrow_move_constructible_v<ReferenceAcousticArrivalObservation>);

}  // namespace

void ReferenceAcousticArrivalObservation::validate() const {
  using enum AcousticOutputSkewError;
  if (sessionID.isNil() || roundID.isNil() || measurementID.isNil()) fail(invalidIdentifier);
  if (referenceDeviceID.rawValue.isNil() || speakerDeviceID.rawValue.isNil()) fail(invalidIdentifier);
  // A speaker that is the reference device itself counts as an identifier fault, not an
  // observation fault.
  if (referenceDeviceID == speakerDeviceID) fail(invalidIdentifier);
  if (placementRevision == 0 || microphoneRouteRevision.isNil()) fail(invalidIdentifier);
  if (targetPresentationTimeNanoseconds == 0) fail(invalidIdentifier);

  // Keeps an early arrival from reaching the delay, which would be NaN for it.
  if (detectedArrivalMasterTimeNanoseconds < targetPresentationTimeNanoseconds) fail(invalidObservation);
  if (!isFiniteWithin(arrivalDelayMilliseconds(), 0, Limits::maximumArrivalDelayMilliseconds)) fail(invalidObservation);
  if (!isFiniteWithin(onsetUncertaintyMilliseconds, 0, Limits::maximumOnsetUncertaintyMilliseconds)) {
    fail(invalidObservation);
  }
  if (!isFiniteWithin(signalToNoiseRatioDB, 8.0, 120.0)) fail(invalidObservation);
  if (!isFiniteWithin(multipathQuality, 0.15, 1.0)) fail(invalidObservation);
  if (!isFiniteWithin(clockConfidence, 0, 1.0)) fail(invalidObservation);
  if (!isValidFingerprint(routeFingerprint)) fail(invalidObservation);
}

double ReferenceAcousticArrivalObservation::arrivalDelayMilliseconds() const {
  if (detectedArrivalMasterTimeNanoseconds < targetPresentationTimeNanoseconds) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // The check above keeps the unsigned subtraction from wrapping; e.g. target 1,000,000,000 ns and
  // arrival 1,012,500,000 ns give 12.5 ms.
  return static_cast<double>(detectedArrivalMasterTimeNanoseconds - targetPresentationTimeNanoseconds) / 1'000'000;
}

double ReferenceAcousticArrivalObservation::observationConfidence() const {
  // 0 at 8 dB and 1 at 30 dB or above; e.g. 19 dB gives 0.5.
  double signalFactor = detail::clamp01((signalToNoiseRatioDB - 8) / 22);
  // 1 minus the uncertainty over 20 ms: 5 ms gives 0.75, and 20 ms or more gives 0.
  double onsetFactor = detail::clamp01(1 - onsetUncertaintyMilliseconds / Limits::maximumOnsetUncertaintyMilliseconds);
  // The weakest factor limits the result; e.g. 19 dB (0.5), quality 0.9 and clock 0.8 with a 5 ms
  // onset give 0.75 × 0.5 = 0.375.
  double quality = std::min({signalFactor, multipathQuality, clockConfidence});
  // The outer clamp bounds results from a quality or clock confidence above 1, which a validated
  // observation cannot carry.
  return detail::clamp01(onsetFactor * quality);
}

// expectedSpeakerSet_ is filled from the moved-in vector. This works only because it is declared
// after expectedSpeakerIDs_, and members initialize in declaration order.
AcousticOutputSkewMeasurementRun::AcousticOutputSkewMeasurementRun(Uuid sessionID, DeviceID referenceDeviceID,
                                                                   std::vector<DeviceID> expectedSpeakerIDs,
                                                                   std::uint64_t placementRevision,
                                                                   Uuid microphoneRouteRevision,
                                                                   Bytes routeFingerprint)
    : sessionID_(sessionID),
      referenceDeviceID_(referenceDeviceID),
      expectedSpeakerIDs_(std::move(expectedSpeakerIDs)),
      placementRevision_(placementRevision),
      microphoneRouteRevision_(microphoneRouteRevision),
      routeFingerprint_(std::move(routeFingerprint)),
      expectedSpeakerSet_(expectedSpeakerIDs_.begin(), expectedSpeakerIDs_.end()) {
  using enum AcousticOutputSkewError;
  auto count = static_cast<std::int64_t>(expectedSpeakerIDs_.size());
  if (count < Limits::minimumSpeakerCount || count > Limits::maximumSpeakerCount) fail(invalidSpeakerCount);
  // A set smaller than the list means a repeated speaker; e.g. [A, B, A] gives a set of 2 against
  // a list of 3.
  if (expectedSpeakerSet_.size() != expectedSpeakerIDs_.size()) fail(duplicateSpeaker);
  if (sessionID_.isNil() || referenceDeviceID_.rawValue.isNil()) fail(invalidIdentifier);
  if (expectedSpeakerSet_.contains(referenceDeviceID_)) fail(invalidIdentifier);
  if (placementRevision_ == 0 || microphoneRouteRevision_.isNil()) fail(invalidIdentifier);
  if (!isValidFingerprint(routeFingerprint_)) fail(invalidObservation);
}

AcousticOutputSkewMeasurementProgress AcousticOutputSkewMeasurementRun::record(
    const ReferenceAcousticArrivalObservation& observation) {
  using enum AcousticOutputSkewError;
  // The observation is checked on its own first, so a malformed one fails with its own error
  // before any binding comparison.
  observation.validate();
  if (observation.sessionID != sessionID_ || observation.referenceDeviceID != referenceDeviceID_ ||
      observation.placementRevision != placementRevision_ ||
      observation.microphoneRouteRevision != microphoneRouteRevision_ ||
      observation.routeFingerprint != routeFingerprint_) {
    fail(mismatchedBinding);
  }
  if (!expectedSpeakerSet_.contains(observation.speakerDeviceID)) fail(unexpectedSpeaker);
  if (measurementIDs_.contains(observation.measurementID)) fail(duplicateMeasurement);
  // An unseen round ID starts a round, allowed while fewer than twelve exist; a known round must
  // repeat its target time and bring a speaker not yet in it.
  auto round = speakerIDsByRound_.find(observation.roundID);
  if (round == speakerIDsByRound_.end()) {
    if (static_cast<std::int64_t>(speakerIDsByRound_.size()) >= Limits::maximumRoundCount) fail(tooManyRounds);
  } else {
    // at() finds the round here because the commit below inserts each new round into both maps
    // together.
    if (targetPresentationTimeByRound_.at(observation.roundID) != observation.targetPresentationTimeNanoseconds) {
      fail(mismatchedPresentationTime);
    }
    if (round->second.contains(observation.speakerDeviceID)) fail(duplicateSpeaker);
  }

  // Everything that can run out of memory happens before the run changes:
  // the copy, a node for each new set or map entry, and room for one more
  // entry in each container (so that no insertion rehashes). The commit then
  // only moves and links, which cannot throw: a failure never leaves a
  // speaker counted in a round without its observation, which a retry would
  // find a duplicate.
  const bool newRound = round == speakerIDsByRound_.end();
  ReferenceAcousticArrivalObservation copy = observation;
  // When full, the vector grows to 2n + 1 ahead of time so the push_back below cannot reallocate;
  // e.g. a full capacity of 3 is reserved up to 7.
  if (observations_.size() == observations_.capacity()) observations_.reserve(2 * observations_.size() + 1);
  auto measurementNode = nodeOf<std::unordered_set<Uuid>>(observation.measurementID);
  measurementIDs_.reserve(measurementIDs_.size() + 1);
  // Only the nodes for the chosen case are filled; the others stay empty and are never inserted.
  decltype(speakerIDsByRound_)::node_type roundNode;
  decltype(targetPresentationTimeByRound_)::node_type targetTimeNode;
  DeviceIDSet::node_type speakerNode;
  if (newRound) {
    // A new round's node already holds a set with its first speaker, so it needs no separate
    // speaker node.
    roundNode = nodeOf<decltype(speakerIDsByRound_)>(observation.roundID, DeviceIDSet{observation.speakerDeviceID});
    targetTimeNode = nodeOf<decltype(targetPresentationTimeByRound_)>(observation.roundID,
                                                                      observation.targetPresentationTimeNanoseconds);
    speakerIDsByRound_.reserve(speakerIDsByRound_.size() + 1);
    targetPresentationTimeByRound_.reserve(targetPresentationTimeByRound_.size() + 1);
  } else {
    speakerNode = nodeOf<DeviceIDSet>(observation.speakerDeviceID);
    round->second.reserve(round->second.size() + 1);
  }

  observations_.push_back(std::move(copy));
  measurementIDs_.insert(std::move(measurementNode));
  if (newRound) {
    speakerIDsByRound_.insert(std::move(roundNode));
    targetPresentationTimeByRound_.insert(std::move(targetTimeNode));
  } else {
    round->second.insert(std::move(speakerNode));
  }
  // Progress is recomputed from every round, not updated incrementally.
  return progress();
}

AcousticOutputSkewMeasurementProgress AcousticOutputSkewMeasurementRun::progress() const {
  // record admits only expected speakers, each once per round, so set equality means every
  // expected speaker has reported in that round.
  auto completed = std::count_if(speakerIDsByRound_.begin(), speakerIDsByRound_.end(),
                                 [&](const auto& round) { return round.second == expectedSpeakerSet_; });
  // Every other round is partial; e.g. three speakers and rounds holding 3, 3 and 2 give 2
  // completed and 1 partial, which is not yet ready for analysis.
  return {completed, static_cast<std::int64_t>(speakerIDsByRound_.size()) - completed,
          static_cast<std::int64_t>(expectedSpeakerIDs_.size()), static_cast<std::int64_t>(observations_.size())};
}

}  // namespace quorvex
