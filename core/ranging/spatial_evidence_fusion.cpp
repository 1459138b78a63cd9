/*
 * Decides which of an acoustic solution's two orders, primary or mirrored, describes the real
 * layout, weighing directional evidence pieces and an optional manual anchor. fuse first checks
 * that the mirrored order is the primary one reversed without repeats, validates every evidence
 * piece and keeps only the strong ones for decisions. A low acoustic confidence returns at once.
 * Without an anchor, the order with clearly greater support wins. With one, the anchor picks the
 * order and the evidence can only downgrade the result to a conflict. Every result lists the
 * distinct sources seen, the acoustic one included.
 */
#include "core/ranging/spatial_evidence_fusion.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/ranging/ranging_checks.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpatialDirectionalEvidence)
QV_RECORD_JSON(ManualSpatialAnchor)
QV_RECORD_JSON(SpatialFusionResult)

namespace {

using PositioningError = SpatialPositioningError;
using PositioningLimits = SpatialPositioningLimits;

// `to` lies on the `edge` side of `from` in this order: left and above come
// earlier, right and below later.
bool agrees(const std::vector<DeviceID>& order, const DeviceID& from, const DeviceID& to, DisplayEdge edge) {
  // Both devices must be in the order and distinct. For [A,B,C], B→A with edge left gives i=1,
  // j=0, so j<i agrees.
  auto i = std::find(order.begin(), order.end(), from);
  auto j = std::find(order.begin(), order.end(), to);
  if (i == order.end() || j == order.end() || i == j) return false;
  return edge == DisplayEdge::left || edge == DisplayEdge::above ? j < i : i < j;
}

bool agrees(const std::vector<DeviceID>& order, const SpatialDirectionalEvidence& piece) {
  return agrees(order, piece.fromDisplayID, piece.toDisplayID, piece.edge);
}

// std::set drops repeated sources, so adding the same one twice is harmless.
class SourceSet {
 public:
  void add(SpatialEvidenceSource source) { sources_.insert(source); }
  // Sorted by text, which is not the declaration order.
  std::vector<SpatialEvidenceSource> sorted() const {
    std::vector<SpatialEvidenceSource> result(sources_.begin(), sources_.end());
    std::sort(result.begin(), result.end(),
              [](SpatialEvidenceSource a, SpatialEvidenceSource b) { return caseName(a) < caseName(b); });
    return result;
  }

 private:
  std::set<SpatialEvidenceSource> sources_;
};

}  // namespace

// Each piece adds its confidence when it agrees and subtracts it when not. For order [A,B,C], A→C
// right at 0.8 and B→A right at 0.7 give (0.8−0.7)/1.5 ≈ 0.067.
double SpatialEvidenceFusion::support(const std::vector<DeviceID>& order,
                                      const std::vector<SpatialDirectionalEvidence>& evidence) {
  double total = 0, agreement = 0;
  for (const auto& piece : evidence) {
    total += piece.confidence;
    agreement += agrees(order, piece) ? piece.confidence : -piece.confidence;
  }
  // Guards the division; the negated comparison also turns a NaN total into 0.
  if (evidence.empty() || !(total > 0)) return 0;
  return agreement / total;
}

// For acoustic 0.81 and evidence averaging 0.64: sqrt(0.5184) = 0.72. The empty case passes the
// acoustic value through unclamped, so callers clamp.
double SpatialEvidenceFusion::fusedConfidence(const std::vector<SpatialDirectionalEvidence>& evidence,
                                              double acousticConfidence) {
  if (evidence.empty()) return acousticConfidence;
  double sum = 0;
  for (const auto& piece : evidence) sum += piece.confidence;
  return detail::clampedToUnit(std::sqrt(acousticConfidence * (sum / static_cast<double>(evidence.size()))));
}

SpatialFusionResult SpatialEvidenceFusion::fuse(const AcousticOrderSolution& acoustic,
                                                const std::vector<SpatialDirectionalEvidence>& evidence,
                                                const std::optional<ManualSpatialAnchor>& manualAnchor) {
  const std::vector<DeviceID>& primary = acoustic.primaryOrder;
  const std::vector<DeviceID>& mirrored = acoustic.mirroredOrder;
  for (auto it = primary.begin(); it != primary.end(); ++it) {
    // Each device is compared against all earlier ones; a repeat would let a piece match one
    // position in an order and another in its mirror.
    require(std::find(primary.begin(), it, *it) == it, PositioningError::ambiguousTopology);
  }
  // The reverse of a list without repeats holds exactly its devices, so this
  // one comparison covers both remaining tests.
  require(std::equal(primary.rbegin(), primary.rend(), mirrored.begin(), mirrored.end()),
          PositioningError::ambiguousTopology);

  SourceSet sources;
  sources.add(SpatialEvidenceSource::acoustic);
  std::vector<SpatialDirectionalEvidence> strong;
  for (const auto& piece : evidence) {
    bool directional =
        piece.source == SpatialEvidenceSource::camera || piece.source == SpatialEvidenceSource::nearbyInteraction;
    require(directional && detail::contains(primary, piece.fromDisplayID) &&
                detail::contains(primary, piece.toDisplayID) && piece.fromDisplayID != piece.toDisplayID &&
                std::isfinite(piece.confidence) && piece.confidence >= 0 && piece.confidence <= 1,
            PositioningError::invalidDirectionalEvidence);
    sources.add(piece.source);
    // Weak pieces are still validated and still named among the sources; they just take no part in
    // any decision.
    if (piece.confidence >= PositioningLimits::minimumEvidenceConfidence) strong.push_back(piece);
  }

  auto result = [&](SpatialFusionDisposition disposition, const std::vector<DeviceID>& ordered,
                    const std::vector<DeviceID>& other, double confidence) {
    return SpatialFusionResult{disposition, ordered, other, confidence, sources.sorted()};
  };
  // Results that choose nothing report the acoustic confidence, capped at 1.
  double undecidedConfidence = std::min(acoustic.confidence, 1.0);

  // This exit comes before the anchor is validated, so a bad anchor goes unreported here.
  if (acoustic.confidence < PositioningLimits::minimumAcousticConfidence) {
    return result(SpatialFusionDisposition::insufficientConfidence, primary, mirrored,
                  detail::clampedToUnit(acoustic.confidence));
  }

  if (!manualAnchor) {
    if (strong.empty()) {
      return result(SpatialFusionDisposition::requiresManualAnchor, primary, mirrored, undecidedConfidence);
    }
    double primarySupport = support(primary, strong);
    double mirroredSupport = support(mirrored, strong);
    // With distinct devices, a piece that agrees with an order disagrees with its mirror, so
    // mirroredSupport is −primarySupport. The gap is twice primarySupport, and this rejects any
    // |primarySupport| below 0.1. The 0.067 example above is conflicting.
    if (std::abs(primarySupport - mirroredSupport) < 0.2) {
      return result(SpatialFusionDisposition::conflictingEvidence, primary, mirrored, undecidedConfidence);
    }
    bool primaryChosen = mirroredSupport < primarySupport;
    const std::vector<DeviceID>& chosen = primaryChosen ? primary : mirrored;
    const std::vector<DeviceID>& other = primaryChosen ? mirrored : primary;
    // Only evidence on the chosen side feeds the confidence, so disagreeing strong pieces never
    // lower it.
    std::vector<SpatialDirectionalEvidence> agreeing;
    for (const auto& piece : strong) {
      if (agrees(chosen, piece)) agreeing.push_back(piece);
    }
    return result(SpatialFusionDisposition::readyForReview, chosen, other,
                  detail::clampedToUnit(fusedConfidence(agreeing, acoustic.confidence)));
  }

  const ManualSpatialAnchor& anchor = *manualAnchor;
  require(detail::contains(primary, anchor.fromDisplayID) && detail::contains(primary, anchor.toDisplayID) &&
              anchor.fromDisplayID != anchor.toDisplayID,
          PositioningError::invalidManualAnchor);
  sources.add(SpatialEvidenceSource::manualAnchor);
  bool primaryAgrees = agrees(primary, anchor.fromDisplayID, anchor.toDisplayID, anchor.edge);
  bool mirroredAgrees = agrees(mirrored, anchor.fromDisplayID, anchor.toDisplayID, anchor.edge);
  require(primaryAgrees != mirroredAgrees, PositioningError::invalidManualAnchor);
  // An anchor is a single pairwise fact, so it settles the side without consulting support.
  const std::vector<DeviceID>& chosen = primaryAgrees ? primary : mirrored;
  const std::vector<DeviceID>& other = primaryAgrees ? mirrored : primary;

  std::vector<SpatialDirectionalEvidence> agreeing;
  // −1 stands for no disagreement, so the 0.85 test below can only fire on a real piece.
  double strongestDisagreement = -1;
  for (const auto& piece : strong) {
    if (agrees(chosen, piece)) {
      agreeing.push_back(piece);
    } else {
      strongestDisagreement = std::max(strongestDisagreement, piece.confidence);
    }
  }
  // The user's word stands unless confident evidence contradicts it and
  // none supports it; then the conflict is reported, not resolved.
  if (agreeing.empty() && strongestDisagreement >= 0.85) {
    return result(SpatialFusionDisposition::conflictingEvidence, chosen, other, undecidedConfidence);
  }
  return result(SpatialFusionDisposition::readyForReview, chosen, other,
                detail::clampedToUnit(fusedConfidence(agreeing, acoustic.confidence)));
}

}  // namespace quorvex
