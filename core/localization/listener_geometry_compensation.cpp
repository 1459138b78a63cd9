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
using PlacementIndex = std::vector<const ListenerMicrophonePlacement*>;

// The placements sorted by device: a peer decides how many arrive, and
// sorting keeps the duplicate check, the set comparison and the lookups at
// n log n, where pairwise checks grow with the square and a hash of
// identifiers the peer chose could be made to collide.
PlacementIndex indexByDevice(const std::vector<ListenerMicrophonePlacement>& placements) {
  PlacementIndex index;
  index.reserve(placements.size());
  for (const ListenerMicrophonePlacement& placement : placements) index.push_back(&placement);
  std::sort(index.begin(), index.end(),
            [](const ListenerMicrophonePlacement* a, const ListenerMicrophonePlacement* b) {
              return a->deviceID.rawValue < b->deviceID.rawValue;
            });
  return index;
}

const ListenerMicrophonePlacement* placementOf(const PlacementIndex& index, const DeviceID& device) {
  auto found = std::lower_bound(
      index.begin(), index.end(), device.rawValue,
      [](const ListenerMicrophonePlacement* placement, const Uuid& id) { return placement->deviceID.rawValue < id; });
  return found != index.end() && (*found)->deviceID.rawValue == device.rawValue ? *found : nullptr;
}

// atan2 reads the sign of a zero: a device level with the listener, or at its
// very position, would otherwise point to ±180° or −0° by the sign of a
// coordinate.
double withoutNegativeZero(double difference) { return difference == 0 ? 0.0 : difference; }

}  // namespace

std::vector<ListenerGeometryAdjustment> ListenerGeometryCompensationBuilder::makeAdjustments(
    const ListenerLocalizationEstimate& estimate, const std::vector<ListenerMicrophonePlacement>& placements) {
  // A position that is not finite would turn every delay into NaN.
  require(estimate.disposition == ListenerLocalizationDisposition::readyForGeometryReview && estimate.position &&
              std::isfinite(estimate.position->xMeters) && std::isfinite(estimate.position->yMeters),
          E::positionUnavailable);
  const AcousticPoint2D listener = *estimate.position;

  // The placements stand for a map keyed by device.
  const PlacementIndex index = indexByDevice(placements);
  require(std::adjacent_find(index.begin(), index.end(),
                             [](const ListenerMicrophonePlacement* a, const ListenerMicrophonePlacement* b) {
                               return a->deviceID.rawValue == b->deviceID.rawValue;
                             }) == index.end(),
          E::duplicateParticipant);
  // One set: the distinct participants, sorted, are the placed devices (a
  // participant listed twice counts once).
  std::vector<Uuid> participants;
  participants.reserve(estimate.participantIDs.size());
  for (const DeviceID& participant : estimate.participantIDs) participants.push_back(participant.rawValue);
  std::sort(participants.begin(), participants.end());
  participants.erase(std::unique(participants.begin(), participants.end()), participants.end());
  require(std::equal(participants.begin(), participants.end(), index.begin(), index.end(),
                     [](const Uuid& id, const ListenerMicrophonePlacement* placement) {
                       return id == placement->deviceID.rawValue;
                     }),
          E::participantMismatch);

  std::vector<ListenerGeometryAdjustment> adjustments;
  adjustments.reserve(estimate.participantIDs.size());
  for (const DeviceID& participant : estimate.participantIDs) {
    const ListenerMicrophonePlacement* placement = placementOf(index, participant);
    require(placement != nullptr, E::participantMismatch);
    placement->validate();
    double dx = withoutNegativeZero(placement->position.xMeters - listener.xMeters);
    double dy = withoutNegativeZero(placement->position.yMeters - listener.yMeters);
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
