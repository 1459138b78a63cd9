// Room correction's vocabulary: the measured response of one frequency band,
// what the planner concludes about it, and the six-band correction curve with
// its headroom and its projection onto the five-band speaker equalizer.
#pragma once

#include <vector>

#include "core/acoustic/material_frequency_band.h"
#include "core/acoustic/speaker_equalizer_settings.h"
#include "core/codec/json_record.h"

namespace quorvex {

struct AdaptiveAcousticCorrectionLimits {
  static constexpr double minimumMeasuredDeviationDB = -40.0;
  static constexpr double maximumMeasuredDeviationDB = 40.0;
  static constexpr double maximumBoostDB = 3.0;
  static constexpr double maximumCutDB = 10.0;
  // A deviation at or below this is a deep null, never boosted.
  static constexpr double deepNullThresholdDB = -8.0;
  static constexpr double minimumUsableConfidence = 0.5;
  // Narrower dips, or dips with more early reflection, are cancellations that
  // a boost would not fill.
  static constexpr double minimumBoostableDipOctaves = 0.35;
  static constexpr double maximumBoostableEarlyReflectionRatio = 0.55;
  static constexpr int maximumRouteFingerprintBytes = 128;
  // A feedback peak has at least this Q; notches lie within it and the maximum.
  static constexpr double minimumNotchQ = 6.0;
  static constexpr double maximumNotchQ = 30.0;
  static constexpr double minimumFeedbackGrowthDBPerSecond = 3.0;
  static constexpr double minimumFeedbackCorrelation = 0.7;
  static constexpr int minimumFeedbackPersistenceFrames = 3;
  static constexpr double maximumNotchDepthDB = 12.0;
};

enum class AcousticResponseClassification { neutral, roomPeak, shallowDip, deepNull, unreliable };
QV_STRING_ENUM(AcousticResponseClassification, neutral, roomPeak, shallowDip, deepNull, unreliable)

enum class AcousticCorrectionSuppressionReason {
  lowConfidence,
  unresolvedDirectPath,
  deepNull,
  narrowCancellation,
  strongEarlyReflection,
  outsideReliableDeviceRange,
  deviceBoostLimit,
};
QV_STRING_ENUM(AcousticCorrectionSuppressionReason, lowConfidence, unresolvedDirectPath, deepNull,
               narrowCancellation, strongEarlyReflection, outsideReliableDeviceRange, deviceBoostLimit)

enum class AdaptiveAcousticCorrectionError {
  invalidMeasurement,
  duplicateBand,
  invalidContext,
  userApprovalRequired,
  contextChanged,
  invalidFeedbackObservation,
};
QV_STRING_ENUM(AdaptiveAcousticCorrectionError, invalidMeasurement, duplicateBand, invalidContext,
               userApprovalRequired, contextChanged, invalidFeedbackObservation)

struct AcousticBandResponseMeasurement {
  MaterialFrequencyBand band = MaterialFrequencyBand::subBass;
  double measuredDeviationDB = 0;  // positive: too loud
  double bandwidthOctaves = 0;     // width of the measured feature
  double confidence = 0;           // 0…1
  double earlyReflectionRatio = 0;  // 0…1
  bool directPathResolved = false;

  // Throws Failure<AdaptiveAcousticCorrectionError> invalidMeasurement unless
  // the deviation is finite within ±40 dB, the width finite within
  // 0.05…8 octaves, and the confidence and the early-reflection ratio finite
  // within 0…1.
  void validate() const;

  QV_RECORD(AcousticBandResponseMeasurement, band, measuredDeviationDB, bandwidthOctaves, confidence,
            earlyReflectionRatio, directPathResolved)
};

// Gains in dB per band, positive boosts; any values, the planner bounds them.
struct AdaptiveAcousticCorrectionCurve {
  double subBassDB = 0;
  double bassDB = 0;
  double lowMidDB = 0;
  double midDB = 0;
  double highMidDB = 0;
  double highDB = 0;

  static const AdaptiveAcousticCorrectionCurve flat;

  double gain(MaterialFrequencyBand band) const;
  double& gain(MaterialFrequencyBand band);
  std::vector<double> bandGains() const { return {subBassDB, bassDB, lowMidDB, midDB, highMidDB, highDB}; }
  // The negated largest gain, never positive; a negative zero when no gain is
  // positive.
  double headroomGainDB() const;
  // For outputs with only the five-band equalizer: 80 Hz takes 0.35 of the
  // sub-bass and 0.65 of the bass gain, the other bands carry over, and the
  // result is clamped to the equalizer's range.
  SpeakerEqualizerSettings legacyFiveBandProjection() const;

  QV_RECORD(AdaptiveAcousticCorrectionCurve, subBassDB, bassDB, lowMidDB, midDB, highMidDB, highDB)
};

inline constexpr AdaptiveAcousticCorrectionCurve AdaptiveAcousticCorrectionCurve::flat{};

struct AcousticBandCorrectionDecision {
  MaterialFrequencyBand band = MaterialFrequencyBand::subBass;
  AcousticResponseClassification classification = AcousticResponseClassification::neutral;
  double measuredDeviationDB = 0;  // 0 for a band without a measurement
  double correctionGainDB = 0;
  // Empty, or the one reason that stopped or limited the correction.
  std::vector<AcousticCorrectionSuppressionReason> suppressionReasons;

  QV_RECORD(AcousticBandCorrectionDecision, band, classification, measuredDeviationDB, correctionGainDB,
            suppressionReasons)
};

}  // namespace quorvex
