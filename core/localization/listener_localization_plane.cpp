/*
 * Validates the plane's points, search regions and microphone placements, and measures the
 * distance between points. A placement's check reuses the point check. Both the coordinate bound
 * and the span bounds come from the shared limits struct, so a coordinate may lie anywhere in
 * −20…20 m.
 */
#include "core/localization/listener_localization_plane.h"

#include "core/codec/json_codec.h"

#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticPoint2D)
QV_RECORD_JSON(ListenerSearchRegion2D)
QV_RECORD_JSON(ListenerMicrophonePlacement)

namespace {

using Limits = ListenerAcousticLocalizationLimits;

bool isPlaneCoordinate(double meters) {
  // The largest span doubles as the coordinate bound: x = 20 passes and x = −20.01 fails.
  return std::isfinite(meters) && std::abs(meters) <= Limits::maximumSearchRegionSpanMeters;
}

bool isSearchSpan(double meters) {
  return meters >= Limits::minimumSearchRegionSpanMeters && meters <= Limits::maximumSearchRegionSpanMeters;
}

}  // namespace

void AcousticPoint2D::validate() const {
  if (!(isPlaneCoordinate(xMeters) && isPlaneCoordinate(yMeters))) {
    fail(ListenerAcousticLocalizationError::invalidPlacement);
  }
}

double AcousticPoint2D::distance(const AcousticPoint2D& other) const {
  return std::hypot(other.xMeters - xMeters, other.yMeters - yMeters);
}

void ListenerSearchRegion2D::validate() const {
  bool finite = std::isfinite(minimumX) && std::isfinite(maximumX) && std::isfinite(minimumY) &&
                std::isfinite(maximumY);
  // For example, minimumX 1 and maximumX 1.2 give a width of 0.2 and fail; 1 and 21.5 give 20.5
  // and fail too.
  if (!(finite && isSearchSpan(width()) && isSearchSpan(height()))) {
    fail(ListenerAcousticLocalizationError::invalidSearchRegion);
  }
}

bool ListenerSearchRegion2D::contains(const AcousticPoint2D& point) const {
  return minimumX <= point.xMeters && point.xMeters <= maximumX && minimumY <= point.yMeters &&
         point.yMeters <= maximumY;
}

void ListenerMicrophonePlacement::validate() const {
  using E = ListenerAcousticLocalizationError;
  if (deviceID.rawValue == allZeroUUID) fail(E::invalidIdentifier);
  position.validate();
  if (placementRevision == 0) fail(E::invalidPlacement);
  // A NaN latency fails the isfinite test; 500 ms passes and 500.1 ms fails.
  if (!(std::isfinite(inputLatencyMilliseconds) && inputLatencyMilliseconds >= 0 &&
        inputLatencyMilliseconds <= Limits::maximumInputLatencyMilliseconds)) {
    fail(E::invalidPlacement);
  }
}

}  // namespace quorvex
