#include "core/localization/listener_geometry_compensation.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(ListenerGeometryAdjustment)

namespace {

using E = ListenerAcousticLocalizationError;

const ListenerMicrophonePlacement* placementOf(const std::vector<ListenerMicrophonePlacement>& placements,
                                               const DeviceID& device) {
  auto found = std::find_if(placements.begin(), placements.end(),
                            [&](const ListenerMicrophonePlacement& p) { return p.deviceID == device; });
  return found == placements.end() ? nullptr : &*found;
}

}  // namespace

std::vector<ListenerGeometryAdjustment> ListenerGeometryCompensationBuilder::makeAdjustments(
    const ListenerLocalizationEstimate& estimate, const std::vector<ListenerMicrophonePlacement>& placements) {
  // A position that is not finite would turn every delay into NaN.
  require(estimate.disposition == ListenerLocalizationDisposition::readyForGeometryReview && estimate.position &&
              std::isfinite(estimate.position->xMeters) && std::isfinite(estimate.position->yMeters),
          E::positionUnavailable);
  const AcousticPoint2D listener = *estimate.position;

  // The placements stand for a map keyed by device.
  for (std::size_t i = 0; i < placements.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      require(placements[j].deviceID != placements[i].deviceID, E::duplicateParticipant);
    }
  }
  // One set: every participant placed, and every placement a participant
  // (a participant listed twice counts once).
  for (const DeviceID& participant : estimate.participantIDs) {
    require(placementOf(placements, participant) != nullptr, E::participantMismatch);
  }
  for (const ListenerMicrophonePlacement& placement : placements) {
    require(std::find(estimate.participantIDs.begin(), estimate.participantIDs.end(), placement.deviceID) !=
                estimate.participantIDs.end(),
            E::participantMismatch);
  }

  std::vector<ListenerGeometryAdjustment> adjustments;
  adjustments.reserve(estimate.participantIDs.size());
  for (const DeviceID& participant : estimate.participantIDs) {
    const ListenerMicrophonePlacement* placement = placementOf(placements, participant);
    require(placement != nullptr, E::participantMismatch);
    placement->validate();
    double dx = placement->position.xMeters - listener.xMeters;
    double dy = placement->position.yMeters - listener.yMeters;
    double distance = std::hypot(dx, dy);
    double azimuth = std::atan2(dy, dx) * 180 / std::numbers::pi;
    double travel = distance / SpatialPositioningLimits::speedOfSoundMetersPerSecond * 1000;
    adjustments.push_back({participant, distance, azimuth, travel, 0});
  }

  double reference = 0;
  for (const ListenerGeometryAdjustment& adjustment : adjustments) {
    reference = std::max(reference, adjustment.acousticTravelMilliseconds);
  }
  for (ListenerGeometryAdjustment& adjustment : adjustments) {
    double additional = reference - adjustment.acousticTravelMilliseconds;
    adjustment.additionalDelayMilliseconds = additional <= 0 ? 0 : additional;
  }
  return adjustments;
}

}  // namespace quorvex
