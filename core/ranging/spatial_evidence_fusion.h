// Settles from which side a line of displays is seen: the acoustic order and
// its mirror, weighed against directional evidence from a camera or nearby
// interaction and against the user's manual anchor.
#pragma once

#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/display/display_layout.h"
#include "core/ranging/acoustic_distance_matrix.h"

namespace quorvex {

// Directional evidence comes from a camera or nearby interaction only; the
// acoustic solution and a manual anchor are named in a result's sources.
enum class SpatialEvidenceSource { camera, nearbyInteraction, acoustic, manualAnchor };
QV_STRING_ENUM(SpatialEvidenceSource, camera, nearbyInteraction, acoustic, manualAnchor)

// `toDisplayID` lies on the `edge` side of `fromDisplayID`. An order runs
// from the left end to the right end, or from the top to the bottom.
struct SpatialDirectionalEvidence {
  SpatialEvidenceSource source = SpatialEvidenceSource::camera;
  DeviceID fromDisplayID;
  DeviceID toDisplayID;
  DisplayEdge edge = DisplayEdge::left;
  double confidence = 0;  // 0…1

  QV_RECORD(SpatialDirectionalEvidence, source, fromDisplayID, toDisplayID, edge, confidence)
};

struct ManualSpatialAnchor {
  DeviceID fromDisplayID;
  DeviceID toDisplayID;
  DisplayEdge edge = DisplayEdge::left;

  QV_RECORD(ManualSpatialAnchor, fromDisplayID, toDisplayID, edge)
};

enum class SpatialFusionDisposition { readyForReview, requiresManualAnchor, insufficientConfidence, conflictingEvidence };
QV_STRING_ENUM(SpatialFusionDisposition, readyForReview, requiresManualAnchor, insufficientConfidence,
               conflictingEvidence)

struct SpatialFusionResult {
  SpatialFusionDisposition disposition = SpatialFusionDisposition::requiresManualAnchor;
  // The chosen order; the acoustic primary order when none was chosen.
  std::vector<DeviceID> orderedDisplayIDs;
  std::vector<DeviceID> mirroredDisplayIDs;
  double confidence = 0;  // 0…1
  // Without repeats, sorted by their texts.
  std::vector<SpatialEvidenceSource> sources;

  QV_RECORD(SpatialFusionResult, disposition, orderedDisplayIDs, mirroredDisplayIDs, confidence, sources)
};

struct SpatialEvidenceFusion {
  // Throws Failure<SpatialPositioningError>: ambiguousTopology unless the
  // mirrored order is the primary one reversed without repeats;
  // invalidDirectionalEvidence for evidence from another source, about a
  // device outside the order or one device twice, or with a confidence
  // outside 0…1; invalidManualAnchor for an anchor outside the order, naming
  // one device twice, or agreeing with both orders or neither. Only evidence
  // of confidence 0.65 and more takes part in a decision; below an acoustic
  // confidence of 0.62 nothing is decided and the anchor is not examined.
  static SpatialFusionResult fuse(const AcousticOrderSolution& acoustic,
                                  const std::vector<SpatialDirectionalEvidence>& evidence,
                                  const std::optional<ManualSpatialAnchor>& manualAnchor);
  // How far the evidence agrees with the order, −1…1, weighted by confidence;
  // 0 without evidence or total confidence.
  static double support(const std::vector<DeviceID>& order, const std::vector<SpatialDirectionalEvidence>& evidence);
  // The acoustic confidence alone without evidence; otherwise the geometric
  // mean of it and the evidence's mean confidence.
  static double fusedConfidence(const std::vector<SpatialDirectionalEvidence>& evidence, double acousticConfidence);
};

}  // namespace quorvex
