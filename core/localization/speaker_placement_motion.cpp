/*
 * Checks a speaker's motion evidence, and the report that carries it, before the host acts on
 * them, failing with a localization error at the first broken rule. The report checks its session
 * binding first and only then hands over to the evidence's checks. So an all-zero session reports
 * invalidSessionBinding even when the evidence is also out of range.
 */
#include "core/localization/speaker_placement_motion.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "core/localization/listener_localization_plane.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerPlacementMotionEvidence)
QV_RECORD_JSON(SpeakerPlacementMotionReport)

namespace {

using E = ListenerAcousticLocalizationError;

// Every failed evidence check throws the same invalidObservation, so a caller cannot tell which
// field was rejected.
void require(bool condition) {
  if (!condition) fail(E::invalidObservation);
}

// Inclusive; a NaN fails and −0 passes the lower bound.
bool within(double value, double highest) { return value >= 0 && value <= highest; }

}  // namespace

void SpeakerPlacementMotionEvidence::validate() const {
  require(deviceID.rawValue != allZeroUUID);
  require(placementRevision != 0);
  require(std::isfinite(attitudeDeltaDegrees) && std::isfinite(peakUserAccelerationG));
  require(within(peakRotationRateRadiansPerSecond, 100));
  require(within(peakUserAccelerationG, 20));
  require(within(attitudeDeltaDegrees, 180));
  require(std::isfinite(peakRotationRateRadiansPerSecond));
  require(stableDurationMilliseconds >= 0);
}

void SpeakerPlacementMotionReport::validate() const {
  if (deviceSessionID == allZeroUUID) fail(E::invalidSessionBinding);
  evidence.validate();
}

}  // namespace quorvex
