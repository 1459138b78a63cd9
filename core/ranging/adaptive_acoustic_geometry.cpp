/*
 * Validates one measured range between two devices and reduces its signal, multipath, clock and
 * uncertainty figures to one 0…1 weight. The listener trilateration uses that weight both to
 * weight each range and to cap its confidence. The JSON codec is registered here for the
 * observation, the relative position and the layout proposal.
 */
#include "core/ranging/adaptive_acoustic_geometry.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "core/ranging/ranging_checks.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticRangeObservation)
QV_RECORD_JSON(AcousticRelativePosition2D)
QV_RECORD_JSON(AcousticSpeakerGeometryProposal)

namespace {

using Error = AdaptiveAcousticGeometryError;
using Limits = AdaptiveAcousticGeometryLimits;

constexpr std::size_t longestRouteFingerprint = 128;

}  // namespace

void AcousticRangeObservation::validate() const {
  require(!sessionID.isNil(), Error::invalidIdentifier);
  require(!measurementID.isNil(), Error::invalidIdentifier);
  require(!sourceID.rawValue.isNil(), Error::invalidIdentifier);
  require(!destinationID.rawValue.isNil(), Error::invalidIdentifier);
  // Identifiers are compared whole, so this also catches two records of the same device.
  require(sourceID != destinationID, Error::invalidIdentifier);
  require(placementRevision != 0, Error::invalidIdentifier);
  require(isFiniteWithin(directPathDistanceMeters, SpatialPositioningLimits::minimumDistanceMeters,
                   SpatialPositioningLimits::maximumDistanceMeters),
          Error::invalidObservation);
  require(isFiniteWithin(uncertaintyMeters, Limits::minimumRangeUncertaintyMeters, Limits::maximumRangeUncertaintyMeters),
          Error::invalidObservation);
  require(isFiniteWithin(signalToNoiseRatioDB, -20, 120), Error::invalidObservation);
  require(isFiniteWithin(multipathQuality, 0, 1), Error::invalidObservation);
  require(isFiniteWithin(clockConfidence, 0, 1), Error::invalidObservation);
  // Only built-in speaker and microphone routes are accepted at either end, whatever the
  // fingerprint says.
  require(sourceRoute == AcousticAudioRouteKind::builtIn, Error::invalidObservation);
  require(destinationRoute == AcousticAudioRouteKind::builtIn, Error::invalidObservation);
  require(!routeFingerprint.empty() && routeFingerprint.size() <= longestRouteFingerprint,
          Error::invalidObservation);
}

double AcousticRangeObservation::rangingWeight() const {
  // Example: 18 dB gives 0.5; with multipath 0.8 and clock 0.9 the product 0.36 has root 0.6; 2 m
  // with 0.02 m uncertainty gives relative 0.01, certainty 0.95, weight 0.57.
  double signal = detail::clamp01((signalToNoiseRatioDB - 6.0) / 24.0);
  // Below 5 cm the uncertainty is measured against 5 cm, which keeps the weight of very short
  // ranges from collapsing.
  double relativeUncertainty = uncertaintyMeters / std::max(directPathDistanceMeters, 0.05);
  double certainty = detail::clamp01(1.0 - relativeUncertainty / 0.2);
  return detail::clamp01(std::sqrt(signal * multipathQuality * clockConfidence) * certainty);
}

}  // namespace quorvex
