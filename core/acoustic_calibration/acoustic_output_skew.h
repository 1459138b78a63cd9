// Output skew of a speaker group against one reference microphone: the
// arrival of each speaker's test sound in each round, and the run that
// collects a measurement's rounds and refuses whatever would make one
// inconsistent.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct AcousticOutputSkewLimits {
  static constexpr std::int64_t minimumSpeakerCount = 2;
  static constexpr std::int64_t maximumSpeakerCount = 5;
  // Fewer complete rounds never earn a graded tier.
  static constexpr std::int64_t minimumRoundCountForTier = 3;
  static constexpr std::int64_t maximumRoundCount = 12;
  static constexpr double maximumArrivalDelayMilliseconds = 1000.0;
  // Also the span over which an onset uncertainty costs an observation all
  // of its confidence.
  static constexpr double maximumOnsetUncertaintyMilliseconds = 20.0;
  static constexpr double maximumOnsetUncertaintyForTierMilliseconds = 3.0;
  // Also the spread at which a report's confidence reaches zero.
  static constexpr double maximumRepeatabilitySpreadForTierMilliseconds = 5.0;
  static constexpr double minimumConfidenceForTier = 0.75;
  static constexpr double highQualitySkewMilliseconds = 5.0;
  static constexpr double recommendedSkewMilliseconds = 10.0;
  static constexpr double mvpSkewMilliseconds = 20.0;
  static constexpr std::size_t maximumRouteFingerprintBytes = 128;
};

enum class AcousticOutputSkewError {
  invalidIdentifier,
  invalidSpeakerCount,
  duplicateSpeaker,
  unexpectedSpeaker,
  invalidObservation,
  duplicateMeasurement,
  incompleteRound,
  mismatchedBinding,
  mismatchedPresentationTime,
  tooManyRounds,
};
QV_STRING_ENUM(AcousticOutputSkewError, invalidIdentifier, invalidSpeakerCount, duplicateSpeaker, unexpectedSpeaker,
               invalidObservation, duplicateMeasurement, incompleteRound, mismatchedBinding,
               mismatchedPresentationTime, tooManyRounds)

// One speaker's test sound as the reference microphone heard it in one round.
// Both times are on the same (master) clock.
struct ReferenceAcousticArrivalObservation {
  Uuid sessionID;
  Uuid roundID;  // shared by every observation of the round
  Uuid measurementID;  // unique within a run
  DeviceID referenceDeviceID;
  DeviceID speakerDeviceID;
  std::uint64_t placementRevision = 0;
  Uuid microphoneRouteRevision;
  Bytes routeFingerprint;  // compared byte for byte
  std::uint64_t targetPresentationTimeNanoseconds = 0;
  std::uint64_t detectedArrivalMasterTimeNanoseconds = 0;
  double onsetUncertaintyMilliseconds = 0;
  double signalToNoiseRatioDB = 0;
  double multipathQuality = 0;
  double clockConfidence = 0;

  // Throws Failure<AcousticOutputSkewError>: invalidIdentifier for a nil
  // identifier, a zero revision or target time, or a speaker that is the
  // reference device; then invalidObservation for an arrival before the
  // target or more than 1000 ms after it, an onset uncertainty outside
  // 0…20 ms, a ratio outside 8…120 dB, a multipath quality outside 0.15…1,
  // a clock confidence outside 0…1 or a fingerprint of other than 1…128 bytes.
  void validate() const;
  // Arrival minus target in milliseconds; NaN when the sound arrived before
  // its target.
  double arrivalDelayMilliseconds() const;
  // The onset factor times the weakest of the SNR factor (full at 30 dB), the
  // multipath quality and the clock confidence, within 0…1.
  double observationConfidence() const;

  QV_RECORD(ReferenceAcousticArrivalObservation, sessionID, roundID, measurementID, referenceDeviceID,
            speakerDeviceID, placementRevision, microphoneRouteRevision, routeFingerprint,
            targetPresentationTimeNanoseconds, detectedArrivalMasterTimeNanoseconds, onsetUncertaintyMilliseconds,
            signalToNoiseRatioDB, multipathQuality, clockConfidence)
};

struct AcousticOutputSkewMeasurementProgress {
  std::int64_t completedRoundCount = 0;  // rounds holding every expected speaker
  std::int64_t partialRoundCount = 0;
  std::int64_t expectedSpeakerCount = 0;
  std::int64_t recordedObservationCount = 0;

  bool isReadyForAnalysis() const { return completedRoundCount >= 1 && partialRoundCount == 0; }
  bool meetsMinimumRoundCount() const {
    return completedRoundCount >= AcousticOutputSkewLimits::minimumRoundCountForTier && partialRoundCount == 0;
  }

  friend bool operator==(const AcousticOutputSkewMeasurementProgress&,
                         const AcousticOutputSkewMeasurementProgress&) = default;
};

// The observations of one measurement for a fixed group of two to five
// speakers. Every accepted observation carries the run's binding, one round
// holds each speaker at most once and one target time, and there are at most
// twelve rounds; a refused observation leaves the run exactly as it was.
class AcousticOutputSkewMeasurementRun {
 public:
  // Throws Failure<AcousticOutputSkewError>: invalidSpeakerCount,
  // duplicateSpeaker, invalidIdentifier (nil session or reference, reference
  // among the speakers, zero revision, nil route revision) or
  // invalidObservation (fingerprint of other than 1…128 bytes), in that order.
  AcousticOutputSkewMeasurementRun(Uuid sessionID, DeviceID referenceDeviceID, std::vector<DeviceID> expectedSpeakerIDs,
                                   std::uint64_t placementRevision, Uuid microphoneRouteRevision,
                                   Bytes routeFingerprint);

  // Adds the observation and returns the progress after it. Throws
  // Failure<AcousticOutputSkewError> and changes nothing when the observation
  // is invalid, belongs to another binding, names an unexpected speaker,
  // repeats a measurement, would start a thirteenth round, disagrees with its
  // round's target time or repeats a speaker of its round; running out of
  // memory (std::bad_alloc) changes nothing either.
  AcousticOutputSkewMeasurementProgress record(const ReferenceAcousticArrivalObservation& observation);
  AcousticOutputSkewMeasurementProgress progress() const;

  const Uuid& sessionID() const { return sessionID_; }
  const DeviceID& referenceDeviceID() const { return referenceDeviceID_; }
  // In the caller's order, which is the order of a report's summaries.
  const std::vector<DeviceID>& expectedSpeakerIDs() const { return expectedSpeakerIDs_; }
  std::uint64_t placementRevision() const { return placementRevision_; }
  const Uuid& microphoneRouteRevision() const { return microphoneRouteRevision_; }
  const Bytes& routeFingerprint() const { return routeFingerprint_; }
  // In recording order.
  const std::vector<ReferenceAcousticArrivalObservation>& observations() const { return observations_; }

 private:
  using DeviceIDSet = std::unordered_set<DeviceID>;

  Uuid sessionID_;
  DeviceID referenceDeviceID_;
  std::vector<DeviceID> expectedSpeakerIDs_;
  std::uint64_t placementRevision_ = 0;
  Uuid microphoneRouteRevision_;
  Bytes routeFingerprint_;
  std::vector<ReferenceAcousticArrivalObservation> observations_;
  DeviceIDSet expectedSpeakerSet_;
  std::unordered_set<Uuid> measurementIDs_;
  std::unordered_map<Uuid, DeviceIDSet> speakerIDsByRound_;
  std::unordered_map<Uuid, std::uint64_t> targetPresentationTimeByRound_;
};

}  // namespace quorvex
