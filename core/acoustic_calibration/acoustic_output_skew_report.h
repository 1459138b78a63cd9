// What an output-skew measurement says: each speaker's median arrival and the
// delay that would align it with the latest speaker, the group's skew and
// repeatability, one confidence and a quality tier.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acoustic_calibration/acoustic_output_skew.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

enum class AcousticOutputSkewQualityTier { insufficientEvidence, exceedsMVP, mvp, recommended, highQuality };
QV_STRING_ENUM(AcousticOutputSkewQualityTier, insufficientEvidence, exceedsMVP, mvp, recommended, highQuality)

// Times in milliseconds.
struct SpeakerAcousticArrivalSummary {
  DeviceID speakerDeviceID;
  double medianArrivalDelayMilliseconds = 0;
  double relativeArrivalMilliseconds = 0;  // after the earliest speaker's median
  double recommendedAdditionalDelayMilliseconds = 0;  // to meet the latest speaker's median
  double repeatabilitySpreadMilliseconds = 0;  // largest minus smallest delay over the rounds

  QV_RECORD(SpeakerAcousticArrivalSummary, speakerDeviceID, medianArrivalDelayMilliseconds,
            relativeArrivalMilliseconds, recommendedAdditionalDelayMilliseconds, repeatabilitySpreadMilliseconds)
};

struct AcousticOutputSkewReport {
  Uuid sessionID;
  DeviceID referenceDeviceID;
  std::uint64_t placementRevision = 0;
  std::int64_t roundCount = 0;
  std::vector<SpeakerAcousticArrivalSummary> speakerSummaries;  // in the expected speakers' order
  double medianOutputSkewMilliseconds = 0;
  double worstRoundOutputSkewMilliseconds = 0;
  double maximumRepeatabilitySpreadMilliseconds = 0;
  double maximumOnsetUncertaintyMilliseconds = 0;
  double confidence = 0;
  AcousticOutputSkewQualityTier qualityTier = AcousticOutputSkewQualityTier::insufficientEvidence;

  bool meetsMVP() const {
    return qualityTier == AcousticOutputSkewQualityTier::mvp ||
           qualityTier == AcousticOutputSkewQualityTier::recommended ||
           qualityTier == AcousticOutputSkewQualityTier::highQuality;
  }

  QV_RECORD(AcousticOutputSkewReport, sessionID, referenceDeviceID, placementRevision, roundCount, speakerSummaries,
            medianOutputSkewMilliseconds, worstRoundOutputSkewMilliseconds, maximumRepeatabilitySpreadMilliseconds,
            maximumOnsetUncertaintyMilliseconds, confidence, qualityTier)
};

struct AcousticOutputSkewAnalyzer {
  // Throws Failure<AcousticOutputSkewError> incompleteRound for a run with a
  // partial round or without observations.
  static AcousticOutputSkewReport analyze(const AcousticOutputSkewMeasurementRun& run);
  // Trusts nothing about its lists, so it serves stored and decoded
  // observations too: it repeats every test of the run and throws
  // Failure<AcousticOutputSkewError> at the first that fails. Rounds are
  // taken in the order their first observation appears, so the same list
  // always fails with the same error.
  static AcousticOutputSkewReport makeReport(const std::vector<DeviceID>& expectedSpeakerIDs,
                                             const std::vector<ReferenceAcousticArrivalObservation>& observations);
};

}  // namespace quorvex
