// The room-plane vocabulary of listener localization: the family's limits
// and error, a point of the plane, the rectangle in which the listener is
// searched, where each microphone stands, and the cue a listener is asked for.
// The plane is one Cartesian frame in metres shared by every placement and
// region of a run; nothing here fixes its origin or orientation.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

struct ListenerAcousticLocalizationLimits {
  static constexpr int minimumParticipantCount = 2;
  // Two microphones give a direction hint only.
  static constexpr int minimumPositionParticipantCount = 3;
  static constexpr int maximumParticipantCount = 5;
  static constexpr double minimumSearchRegionSpanMeters = 0.25;
  // Also the largest magnitude of a placement coordinate.
  static constexpr double maximumSearchRegionSpanMeters = 20.0;
  static constexpr double maximumInputLatencyMilliseconds = 500.0;
  static constexpr double maximumArrivalDifferenceMilliseconds = 250.0;
  static constexpr std::uint64_t minimumCaptureDurationMilliseconds = 1200;
  static constexpr std::uint64_t maximumCaptureDurationMilliseconds = 3000;
  static constexpr double minimumReviewConfidence = 0.75;
  static constexpr double maximumClockUncertaintyMilliseconds = 8.0;
  static constexpr double maximumPairClockUncertaintyMilliseconds = 1.5;
  static constexpr double minimumDirectionQuality = 0.55;
  static constexpr double maximumReviewResidualMeters = 0.08;
  // Floor of pair weights, weight sums and microphone baselines.
  static constexpr double minimumWeight = 0.01;
  // Slack by which a path difference may exceed the distance between two microphones.
  static constexpr double arrivalDifferenceToleranceMeters = 0.2;
  static constexpr std::int64_t minimumStableDurationMilliseconds = 1500;
  static constexpr double movementAttitudeDeltaDegrees = 7.0;
  static constexpr double movementUserAccelerationG = 0.12;
  static constexpr double movementRotationRateRadiansPerSecond = 0.8;
};

enum class ListenerAcousticLocalizationError {
  invalidIdentifier,
  invalidParticipantCount,
  duplicateParticipant,
  participantMismatch,
  unsupportedAudioRoute,
  invalidPlacement,
  invalidSearchRegion,
  invalidObservation,
  invalidSessionBinding,
  invalidTiming,
  stalePlacementRevision,
  impossibleArrivalDifference,
  ambiguousMicrophoneGeometry,
  positionUnavailable,
};
QV_STRING_ENUM(ListenerAcousticLocalizationError, invalidIdentifier, invalidParticipantCount, duplicateParticipant,
               participantMismatch, unsupportedAudioRoute, invalidPlacement, invalidSearchRegion, invalidObservation,
               invalidSessionBinding, invalidTiming, stalePlacementRevision, impossibleArrivalDifference,
               ambiguousMicrophoneGeometry, positionUnavailable)

enum class ListenerAcousticCue { handClap, spokenPlosive };
QV_STRING_ENUM(ListenerAcousticCue, handClap, spokenPlosive)

struct AcousticPoint2D {
  double xMeters = 0;
  double yMeters = 0;

  // Throws Failure<ListenerAcousticLocalizationError> invalidPlacement unless
  // both coordinates are finite with magnitude at most 20 m.
  void validate() const;
  // Euclidean, without intermediate overflow.
  double distance(const AcousticPoint2D& other) const;

  QV_RECORD(AcousticPoint2D, xMeters, yMeters)
};

// Axis-aligned, in metres.
struct ListenerSearchRegion2D {
  double minimumX = 0;
  double maximumX = 0;
  double minimumY = 0;
  double maximumY = 0;

  double width() const { return maximumX - minimumX; }
  double height() const { return maximumY - minimumY; }
  // Throws Failure<ListenerAcousticLocalizationError> invalidSearchRegion
  // unless every bound is finite and the width and the height lie within
  // 0.25…20 m; an inverted region has a negative span and fails.
  void validate() const;
  // Edges included; meaningful for a valid region.
  bool contains(const AcousticPoint2D& point) const;

  QV_RECORD(ListenerSearchRegion2D, minimumX, maximumX, minimumY, maximumY)
};

struct ListenerMicrophonePlacement {
  DeviceID deviceID;
  AcousticPoint2D position;
  double inputLatencyMilliseconds = 0;
  std::uint64_t placementRevision = 0;  // of the layout the position was measured in; 0 never valid

  // Throws Failure<ListenerAcousticLocalizationError>, first failure wins:
  // invalidIdentifier for the all-zero device; invalidPlacement for a
  // position out of bounds, revision 0, or a latency outside 0…500 ms.
  void validate() const;

  QV_RECORD(ListenerMicrophonePlacement, deviceID, position, inputLatencyMilliseconds, placementRevision)
};

}  // namespace quorvex
