// Places the listening position in a solved speaker layout from the ranges
// between the speakers and a device held there, and chooses between the
// layout's two mirror images from room-frame evidence.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/localization/listener_localization_plane.h"
#include "core/ranging/adaptive_acoustic_geometry.h"
#include "platform/uuid.h"

namespace quorvex {

enum class AcousticRoomFrameAnchorSource { manual, camera, nearbyInteraction };
QV_STRING_ENUM(AcousticRoomFrameAnchorSource, manual, camera, nearbyInteraction)

// Which of a speaker layout's two mirror images is meant.
enum class AcousticGeometryHandedness { primary, mirrored };
QV_STRING_ENUM(AcousticGeometryHandedness, primary, mirrored)

// What is still needed, in the order the cases are tested: a choice between
// two candidates; evidence of which mirror image is the room; nothing; or
// more confidence than the solution and the evidence together give.
enum class ListenerTrilaterationDisposition {
  requiresCandidateSelection,
  requiresRoomFrameAnchor,
  readyForReview,
  insufficientConfidence
};
QV_STRING_ENUM(ListenerTrilaterationDisposition, requiresCandidateSelection, requiresRoomFrameAnchor, readyForReview,
               insufficientConfidence)

// Which mirror image of one session's speaker layout matches the room.
struct AcousticRoomFrameAnchorEvidence {
  Uuid sessionID;
  std::uint64_t placementRevision = 0;
  AcousticRoomFrameAnchorSource source = AcousticRoomFrameAnchorSource::manual;  // carried, never computed with
  AcousticGeometryHandedness handedness = AcousticGeometryHandedness::primary;
  double confidence = 0;  // 0…1

  // Throws Failure<AdaptiveAcousticGeometryError> invalidObservation unless
  // the evidence is for this (non-zero) session and revision and its
  // confidence is finite within 0…1.
  void validate(const Uuid& expectedSessionID, std::uint64_t expectedPlacementRevision) const;

  QV_RECORD(AcousticRoomFrameAnchorEvidence, sessionID, placementRevision, source, handedness, confidence)
};

struct ListenerPositionProposal {
  Uuid sessionID;
  DeviceID referenceDeviceID;  // the device placed
  std::uint64_t placementRevision = 0;
  ListenerTrilaterationDisposition disposition = ListenerTrilaterationDisposition::requiresRoomFrameAnchor;
  // One or two, in the frame the handedness chose.
  std::vector<AcousticPoint2D> candidates;
  // The same candidates in the other mirror image: (x, −y) at each index.
  std::vector<AcousticPoint2D> mirroredCandidates;
  double residualMeters = 0;  // weighted RMS range residual at the first candidate
  double confidence = 0;      // 0…1, without the evidence's own confidence

  QV_RECORD(ListenerPositionProposal, sessionID, referenceDeviceID, placementRevision, disposition, candidates,
            mirroredCandidates, residualMeters, confidence)
};

struct AdaptiveListenerTrilaterationSolver {
  // `observations` range placed speakers (sources) to the reference device
  // (destination), one per speaker. Two give the circles' intersection (one
  // or two candidates); three or more a weighted least-squares point refined
  // by Gauss–Newton. Throws, the first failure wins: the region's
  // Failure<ListenerAcousticLocalizationError> invalidSearchRegion; then
  // Failure<AdaptiveAcousticGeometryError>: invalidObservation for evidence
  // of another session or revision; insufficientListenerAnchors for an
  // all-zero geometry session or reference device, revision 0 or fewer than
  // two observations; an observation's own validation error;
  // invalidObservation for one of another session, destination or revision,
  // a repeated measurement or speaker, a speaker without a position, or a
  // layout naming a device twice; degenerateListenerGeometry for speakers on
  // one point or close to one line; inconsistentListenerRanges for ranges
  // that cannot meet or fit; listenerOutsideSearchRegion.
  static ListenerPositionProposal solve(const AcousticSpeakerGeometryProposal& geometry,
                                        const DeviceID& referenceDeviceID,
                                        const std::vector<AcousticRangeObservation>& observations,
                                        const std::optional<ListenerSearchRegion2D>& searchRegion,
                                        const std::optional<AcousticRoomFrameAnchorEvidence>& anchorEvidence);
};

}  // namespace quorvex
