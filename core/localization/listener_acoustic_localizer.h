// Locates a listener from the moments one cue reached two to five placed
// microphones: a direction hint from two, and from three to five the point of
// the search region whose distances best explain the arrival-time
// differences, graded for geometry review. Everything it is given is
// validated, so a host may pass records that arrived from other devices.
#pragma once

#include <span>
#include <vector>

#include "core/localization/listener_localization_estimate.h"
#include "core/localization/listener_localization_messages.h"
#include "core/localization/listener_localization_plane.h"

namespace quorvex {

struct ListenerAcousticLocalizer {
  // One microphone of the run.
  struct Entry {
    ListenerMicrophonePlacement placement;
    ListenerArrivalObservation observation;
    double quality = 0;  // listenerObservationQuality of the observation
  };

  // One microphone against the reference microphone.
  struct RelativeEntry {
    Entry entry;
    // How much farther the listener is from this microphone than from the
    // reference, as measured.
    double observedPathDifferenceMeters = 0;
    double weight = 0;  // at least 0.01
  };

  struct SearchResult {
    double xMeters = 0;
    double yMeters = 0;
    double residualMeters = 0;  // root of the weighted mean squared misfit
  };

  // The placement order breaks ties in the choice of the reference (the
  // first of the highest quality), orders participantIDs and the pairs; the
  // observations may come in any order. Throws
  // Failure<ListenerAcousticLocalizationError>, checked in this order: the
  // request's error; invalidParticipantCount unless 2…5 placements and as many
  // observations; a placement's own error or duplicateParticipant; an
  // observation's own error, invalidIdentifier for another session or
  // challenge, or duplicateParticipant; participantMismatch unless the
  // observed and the placed devices are one set; stalePlacementRevision;
  // impossibleArrivalDifference for a path difference longer than the
  // microphones' distance + 0.2 m; ambiguousMicrophoneGeometry for three or
  // more microphones (nearly) on one line.
  static ListenerLocalizationEstimate localize(const ListenerLocalizationRequest& request,
                                               const std::vector<ListenerMicrophonePlacement>& placements,
                                               const std::vector<ListenerArrivalObservation>& observations);

  // 0…1 by twice the largest triangle over the square of the largest
  // distance: 0 at 0.01, 1 from 0.25 on. Throws ambiguousMicrophoneGeometry
  // below 0.01 or when every position is the same.
  static double geometryScore(std::span<const AcousticPoint2D> positions);

  // The point of the region (edges included) with the least weighted mean
  // squared path-difference misfit: a 41 × 41 grid, then twelve passes of a
  // neighbour search whose step halves after a pass without improvement. A
  // fixed amount of work that allocates nothing.
  static SearchResult searchPosition(const ListenerSearchRegion2D& region, const Entry& reference,
                                     std::span<const RelativeEntry> relatives);

  // 0.4 on an edge, rising to 1 from 8 % of the region's extent inwards.
  static double edgeMarginScore(double x, double y, const ListenerSearchRegion2D& region);
};

}  // namespace quorvex
