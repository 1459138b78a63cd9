// What the speaker geometry solver and the listener trilateration share: one
// measured direct-path range between two devices with its weight, the
// geometry family's limits and error, and a solved speaker layout in the
// frame of its baseline, given together with its mirror image.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/localization/listener_localization_plane.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct AdaptiveAcousticGeometryLimits {
  // Also the trilateration's degeneracy distance.
  static constexpr double minimumRangeUncertaintyMeters = 0.001;
  static constexpr double maximumRangeUncertaintyMeters = 2.0;
  static constexpr double maximumSpeakerGeometryResidual = 0.15;
  // The second-best layout must be worse than the best by more than this.
  static constexpr double speakerGeometryAmbiguityMargin = 0.015;
  // Planar spread of a layout; also the law-of-cosines tolerance factor and
  // the trilateration's smallest anchor spread.
  static constexpr double minimumPlanarSpread = 0.01;
  static constexpr double minimumListenerReviewConfidence = 0.65;
};

enum class AdaptiveAcousticGeometryError {
  invalidIdentifier,
  invalidObservation,
  invalidDistanceMatrix,
  incompleteDistanceMatrix,
  inconsistentSpeakerGeometry,
  ambiguousSpeakerGeometry,
  insufficientListenerAnchors,
  degenerateListenerGeometry,
  inconsistentListenerRanges,
  listenerOutsideSearchRegion,
};
QV_STRING_ENUM(AdaptiveAcousticGeometryError, invalidIdentifier, invalidObservation, invalidDistanceMatrix,
               incompleteDistanceMatrix, inconsistentSpeakerGeometry, ambiguousSpeakerGeometry,
               insufficientListenerAnchors, degenerateListenerGeometry, inconsistentListenerRanges,
               listenerOutsideSearchRegion)

struct AcousticRangeObservation {
  Uuid sessionID;
  Uuid measurementID;
  DeviceID sourceID;
  DeviceID destinationID;
  double directPathDistanceMeters = 0;
  double uncertaintyMeters = 0;
  double signalToNoiseRatioDB = 0;
  double multipathQuality = 0;  // 0 (worst) … 1
  double clockConfidence = 0;   // 0…1
  AcousticAudioRouteKind sourceRoute = AcousticAudioRouteKind::builtIn;
  AcousticAudioRouteKind destinationRoute = AcousticAudioRouteKind::builtIn;
  Bytes routeFingerprint;  // 1…128 bytes
  std::uint64_t placementRevision = 0;

  // Throws Failure<AdaptiveAcousticGeometryError>, the first failure wins:
  // invalidIdentifier for an all-zero identifier, one device at both ends or
  // placement revision 0; invalidObservation for a distance outside
  // 0.03…20 m, an uncertainty outside 0.001…2 m, a ratio outside −20…120 dB,
  // a quality or confidence outside 0…1 (any of them not finite), a route
  // other than the built-in one at either end, or a fingerprint of no or
  // more than 128 bytes.
  void validate() const;
  // 0…1: the geometric mean of the signal factor (0 at 6 dB, 1 from 30 dB),
  // the multipath quality and the clock confidence, times a factor that falls
  // from 1 without relative uncertainty to 0 at a fifth of the distance.
  double rangingWeight() const;

  QV_RECORD(AcousticRangeObservation, sessionID, measurementID, sourceID, destinationID, directPathDistanceMeters,
            uncertaintyMeters, signalToNoiseRatioDB, multipathQuality, clockConfidence, sourceRoute,
            destinationRoute, routeFingerprint, placementRevision)
};

// How much of a layout the distances determine: one baseline, devices close
// to one line, or an area.
enum class AcousticGeometryDimensionality { baselineOnly, linear, planar };
QV_STRING_ENUM(AcousticGeometryDimensionality, baselineOnly, linear, planar)

struct AcousticRelativePosition2D {
  DeviceID deviceID;
  AcousticPoint2D position;

  QV_RECORD(AcousticRelativePosition2D, deviceID, position)
};

// A solved layout. Its frame has the first baseline anchor at the origin and
// the second on the positive x axis, in metres. In the primary positions the
// first device off the baseline (by more than 1 mm, in participant order)
// has a positive y; the mirrored positions are their reflection across the
// baseline. Which of the two is the room is decided elsewhere.
struct AcousticSpeakerGeometryProposal {
  Uuid sessionID;
  std::uint64_t placementRevision = 0;
  std::vector<DeviceID> baselineAnchorIDs;  // the origin device, then the axis device
  std::vector<AcousticRelativePosition2D> primaryPositions;  // in the matrix's participant order
  std::vector<AcousticRelativePosition2D> mirroredPositions;
  AcousticGeometryDimensionality dimensionality = AcousticGeometryDimensionality::baselineOnly;
  double normalizedResidual = 0;  // at most 0.15
  double confidence = 0;          // 0…1

  QV_RECORD(AcousticSpeakerGeometryProposal, sessionID, placementRevision, baselineAnchorIDs, primaryPositions,
            mirroredPositions, dimensionality, normalizedResidual, confidence)
};

}  // namespace quorvex
