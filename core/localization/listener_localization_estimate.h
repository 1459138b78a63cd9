// The outcome of a listener localization run: a position good enough (or not)
// for geometry review, or, from two microphones, which one the listener is
// closer to; the quality score of one arrival observation; and the direction
// estimator that needs no placements, only two arrival times.
#pragma once

#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/localization/listener_localization_messages.h"
#include "core/localization/listener_localization_plane.h"
#include "platform/uuid.h"

namespace quorvex {

enum class ListenerLocalizationDisposition { directionalHintOnly, insufficientConfidence, readyForGeometryReview };
QV_STRING_ENUM(ListenerLocalizationDisposition, directionalHintOnly, insufficientConfidence, readyForGeometryReview)

struct ListenerDirectionHint {
  DeviceID referenceMicrophoneID;
  DeviceID otherMicrophoneID;
  // Absent when the difference is within the tolerance or the measurement is weak.
  std::optional<DeviceID> closerMicrophoneID;
  // How much longer the path to the other microphone is; positive when the
  // reference is closer.
  double pathDifferenceMeters = 0;

  QV_RECORD(ListenerDirectionHint, referenceMicrophoneID, otherMicrophoneID, closerMicrophoneID,
            pathDifferenceMeters)
};

struct ListenerLocalizationEstimate {
  Uuid sessionID;
  Uuid challengeID;
  ListenerLocalizationDisposition disposition = ListenerLocalizationDisposition::insufficientConfidence;
  std::vector<DeviceID> participantIDs;  // in the order the producing operation states
  std::optional<AcousticPoint2D> position;              // from three or more microphones
  std::optional<ListenerDirectionHint> directionHint;  // from two
  double residualMeters = 0;  // RMS misfit of the position; 0 without one
  double confidence = 0;
  // Only a position ready for review, from a request that allowed it.
  bool automaticGeometryCompensationAllowed = false;
  // No run of listener localization may drive room level or equalization.
  bool roomLevelOrEqualizationAllowed = false;

  QV_RECORD(ListenerLocalizationEstimate, sessionID, challengeID, disposition, participantIDs, position,
            directionHint, residualMeters, confidence, automaticGeometryCompensationAllowed,
            roomLevelOrEqualizationAllowed)
};

// 0…1: the smallest of the SNR score (6…30 dB), the clock confidence, the
// onset confidence and the clock uncertainty score (1 at 0 ms, 0 from 2.5 ms).
double listenerObservationQuality(const ListenerArrivalObservation& observation);

// Ascending by the upper-case text of the microphone's UUID, which is the
// order of its bytes; stable.
void sortByMicrophoneID(std::vector<ListenerArrivalObservation>& observations);

struct ListenerAcousticDirectionEstimator {
  // Which of exactly two microphones the listener is closer to, from their
  // latency-corrected arrival times; the reference is the microphone whose
  // UUID sorts first, whatever the order given. A weak measurement (clock
  // uncertainties above 1.5 ms together, or a quality below 0.55) names no
  // closer microphone and is insufficientConfidence. Throws
  // Failure<ListenerAcousticLocalizationError>: the request's error;
  // invalidParticipantCount unless two observations; an observation's own
  // error (in microphone order) or invalidIdentifier for another session or
  // challenge; duplicateParticipant; impossibleArrivalDifference beyond 250 ms.
  static ListenerLocalizationEstimate estimateDirection(const ListenerLocalizationRequest& request,
                                                        const std::vector<ListenerArrivalObservation>& observations);
};

}  // namespace quorvex
