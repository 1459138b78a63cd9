/*
 * Grades arrival observations and, from exactly two of them, works out which of two microphones
 * the listener is nearer. listenerObservationQuality reduces one observation to its weakest
 * factor. estimateDirection validates the request and both observations and turns their
 * latency-corrected arrival gap into a path difference. It then uses the weaker quality of the
 * pair and the summed clock uncertainty to decide whether a nearer microphone may be named.
 */
#include "core/localization/listener_localization_estimate.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(ListenerDirectionHint)
QV_RECORD_JSON(ListenerLocalizationEstimate)

namespace {

using E = ListenerAcousticLocalizationError;
using Limits = ListenerAcousticLocalizationLimits;

// An observation's SNR scores 0 at 6 dB and below and 1 at 30 dB and above. A clock uncertainty
// scores 1 at 0 ms, falling to 0 at 2.5 ms.
constexpr double lowestScoredObservationSignalToNoiseRatioDB = 6;
constexpr double observationSignalToNoiseSpanDB = 24;
constexpr double clockUncertaintySpanMilliseconds = 2.5;
// Closer than this no microphone is named, however sure the clocks are.
constexpr double smallestDirectionToleranceMeters = 0.03;

}  // namespace

double listenerObservationQuality(const ListenerArrivalObservation& observation) {
  double snrScore = std::clamp(
      (observation.signalToNoiseRatioDB - lowestScoredObservationSignalToNoiseRatioDB) / observationSignalToNoiseSpanDB,
      0.0, 1.0);
  double uncertaintyScore =
      std::clamp(1 - observation.clockUncertaintyMilliseconds / clockUncertaintySpanMilliseconds, 0.0, 1.0);
  // The weakest factor decides. Example: 18 dB scores 0.5 and 0.5 ms uncertainty scores 0.8, so
  // with clock 0.9 and onset 0.7 the quality is 0.5.
  return std::min({snrScore, observation.clockConfidence, observation.onsetConfidence, uncertaintyScore});
}

void sortByMicrophoneID(std::vector<ListenerArrivalObservation>& observations) {
  // The sort is stable, so observations with the same identifier keep their input order.
  std::stable_sort(observations.begin(), observations.end(),
                   [](const ListenerArrivalObservation& a, const ListenerArrivalObservation& b) {
                     return a.microphoneID.rawValue < b.microphoneID.rawValue;
                   });
}

ListenerLocalizationEstimate ListenerAcousticDirectionEstimator::estimateDirection(
    const ListenerLocalizationRequest& request, const std::vector<ListenerArrivalObservation>& observations) {
  request.validate();
  require(observations.size() == 2, E::invalidParticipantCount);
  std::vector<ListenerArrivalObservation> sorted = observations;
  // Sorted before validation, so the pair and every error come in microphone order whatever order
  // the observations arrived in. The size check before it makes both indexes valid.
  sortByMicrophoneID(sorted);
  const ListenerArrivalObservation& a = sorted[0];
  const ListenerArrivalObservation& b = sorted[1];
  for (const ListenerArrivalObservation& observation : sorted) {
    observation.validate();
    require(observation.sessionID == request.sessionID && observation.challengeID == request.challengeID,
            E::invalidIdentifier);
  }
  require(a.microphoneID != b.microphoneID, E::duplicateParticipant);

  // In double from the start: arrival times from other devices may lie
  // anywhere in the unsigned range, and no difference of them may overflow.
  double difference =
      (static_cast<double>(b.arrivalMasterTimeNanoseconds) - b.inputLatencyMilliseconds * 1e6) -
      (static_cast<double>(a.arrivalMasterTimeNanoseconds) - a.inputLatencyMilliseconds * 1e6);
  // The corrected gap in nanoseconds is divided by 1e6 and compared in milliseconds.
  require(std::abs(difference) / 1e6 <= Limits::maximumArrivalDifferenceMilliseconds,
          E::impossibleArrivalDifference);

  double uncertainty = a.clockUncertaintyMilliseconds + b.clockUncertaintyMilliseconds;
  double pathDifference = difference / 1e9 * SpatialPositioningLimits::speedOfSoundMetersPerSecond;
  double quality = std::min(listenerObservationQuality(a), listenerObservationQuality(b));
  // Written as a negated comparison so that a NaN quality also counts as weak.
  bool weak = uncertainty > Limits::maximumPairClockUncertaintyMilliseconds ||
              !(quality >= Limits::minimumDirectionQuality);

  std::optional<DeviceID> closer;
  if (!weak) {
    double tolerance = std::max(uncertainty / 1000 * SpatialPositioningLimits::speedOfSoundMetersPerSecond,
                                smallestDirectionToleranceMeters);
    // A positive difference means the sound reached b later, so a is nearer. Example: a 1 ms gap
    // is 0.3432 m, and with 0.2 + 0.3 ms of uncertainty the tolerance is max(0.1716, 0.03) m, so a
    // is named. A difference inside the tolerance names neither microphone.
    if (std::abs(pathDifference) > tolerance) closer = pathDifference > 0 ? a.microphoneID : b.microphoneID;
  }
  // A weak pair still returns its hint with the path difference, but never a nearer microphone.
  return {request.sessionID,
          request.challengeID,
          weak ? ListenerLocalizationDisposition::insufficientConfidence
               : ListenerLocalizationDisposition::directionalHintOnly,
          {a.microphoneID, b.microphoneID},
          std::nullopt,
          ListenerDirectionHint{a.microphoneID, b.microphoneID, closer, pathDifference},
          0,
          quality,
          false,
          false};
}

}  // namespace quorvex
