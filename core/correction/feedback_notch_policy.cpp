/*
 * Turns one validated feedback peak into a notch proposal or into nothing. The notch depth comes
 * from how fast the peak grows and how long it persists.
 */
#include "core/correction/feedback_notch_policy.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "core/acoustic/acoustic_band_response.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticFeedbackPeakObservation)
QV_RECORD_JSON(AcousticFeedbackNotchProposal)

namespace {

using Limits = AdaptiveAcousticCorrectionLimits;

}  // namespace

std::optional<AcousticFeedbackNotchProposal> AcousticFeedbackControlPolicy::notchProposal(
    const AcousticFeedbackPeakObservation& peak) {
  // Out-of-range or non-finite figures throw here, before the policy thresholds, so a bad
  // observation is never mistaken for a peak too weak to notch.
  bool valid = isFiniteWithin(peak.centerFrequencyHz, 80, 16000) && isFiniteWithin(peak.qualityFactor, 1, 100) &&
               isFiniteWithin(peak.growthDBPerSecond, -60, 120) && peak.persistenceFrames >= 0 &&
               peak.persistenceFrames <= 10000 && isFiniteWithin(peak.speakerCorrelation, 0, 1);
  if (!valid) fail(AdaptiveAcousticCorrectionError::invalidFeedbackObservation);

  if (peak.qualityFactor < Limits::minimumNotchQ || peak.growthDBPerSecond < Limits::minimumFeedbackGrowthDBPerSecond ||
      peak.persistenceFrames < Limits::minimumFeedbackPersistenceFrames ||
      peak.speakerCorrelation < Limits::minimumFeedbackCorrelation) {
    return std::nullopt;
  }
  // Each further growth step of 3 dB/s and each further 3 frames deepen the
  // notch by one more 3 dB step.
  constexpr double notchStepDB = 3.0;
  // Example: growth of 9 dB/s gives floor(6/3) = 2 steps, and persistence of 7 frames gives 4/3 =
  // 1 by integer division. The depth is then 3 × (1 + 2 + 1) = 12 dB.
  double growthSteps = std::floor((peak.growthDBPerSecond - Limits::minimumFeedbackGrowthDBPerSecond) /
                                  Limits::minimumFeedbackGrowthDBPerSecond);
  auto persistenceSteps = (peak.persistenceFrames - Limits::minimumFeedbackPersistenceFrames) /
                          Limits::minimumFeedbackPersistenceFrames;
  double depthDB = std::min(notchStepDB * (1 + growthSteps + static_cast<double>(persistenceSteps)),
                            Limits::maximumNotchDepthDB);
  // A Q below the minimum already returned nothing above, so only the upper bound can change the
  // value here.
  double notchQ = std::clamp(peak.qualityFactor, Limits::minimumNotchQ, Limits::maximumNotchQ);
  return AcousticFeedbackNotchProposal{peak.centerFrequencyHz, notchQ, -depthDB, true};
}

}  // namespace quorvex
