// Places two to four devices in a plane from their fused pairwise distances:
// the longest distance fixes the frame, the law of cosines places every
// other device up to its side of the baseline, and the side choices are
// settled by how well each layout fits all distances. A layout is only ever
// known up to its mirror image, so both are returned.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/localization/listener_localization_plane.h"
#include "core/ranging/acoustic_distance_matrix.h"
#include "core/ranging/adaptive_acoustic_geometry.h"

namespace quorvex {

struct AcousticSpeakerGeometrySolver {
  // Throws Failure<AdaptiveAcousticGeometryError>, the first failure wins:
  // invalidDistanceMatrix for an all-zero session, placement revision 0, a
  // confidence outside 0…1, other than 2…4 participants, a repeated or
  // all-zero participant, or a malformed or repeated pair;
  // incompleteDistanceMatrix for a pair count other than n(n−1)/2;
  // inconsistentSpeakerGeometry for distances that break the triangle
  // inequality beyond tolerance or no layout fitting within a residual of
  // 0.15; ambiguousSpeakerGeometry when the next layout fits within 0.015 of
  // the best.
  static AcousticSpeakerGeometryProposal solve(const AcousticDistanceMatrix& matrix, std::uint64_t placementRevision);

  // The key that orders and de-duplicates layouts: each device's upper-case
  // UUID text with x and y written with a sign and eight decimals, sorted by
  // the text and joined with "|". The same bytes under every locale.
  static std::string canonicalKey(const std::vector<std::pair<DeviceID, AcousticPoint2D>>& layout);
};

}  // namespace quorvex
