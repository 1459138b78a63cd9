/*
 * Checks that two calibration observations are the initiator's and the responder's halves of one
 * challenge, then merges them into a single two-way exchange. Each side keeps its own interval
 * samples, sample clock and endpoint latency. The shared quality fields take the worse of the two
 * sides.
 */
#include "core/ranging/acoustic_calibration_exchange_builder.h"

#include <algorithm>

#include "platform/failure.h"

namespace quorvex {

BidirectionalAcousticExchange AcousticCalibrationExchangeBuilder::makeExchange(
    const AcousticCalibrationObservation& initiator, const AcousticCalibrationObservation& responder) {
  // Each observation is validated first, so a malformed one reports its own error instead of
  // surfacing as a mismatch.
  initiator.validate();
  responder.validate();
  // Each observation's own check already tied its receiver to its role, so
  // the two receivers need no comparison of their own.
  bool belongTogether = initiator.role == AcousticCalibrationRole::initiator &&
                        responder.role == AcousticCalibrationRole::responder &&
                        initiator.sessionID == responder.sessionID && initiator.challengeID == responder.challengeID &&
                        initiator.initiatorID == responder.initiatorID &&
                        initiator.responderID == responder.responderID;
  // Roles are checked against argument position, so passing the two observations in swapped order
  // also fails here.
  if (!belongTogether) fail(AcousticCalibrationError::mismatchedObservation);

  // For each per-side field the braces list the initiator's value before the responder's, and the
  // exchange's field order must match.
  BidirectionalAcousticExchange exchange{initiator.sessionID,
                                         initiator.challengeID,
                                         initiator.initiatorID,
                                         initiator.responderID,
                                         initiator.intervalSamples,
                                         responder.intervalSamples,
                                         initiator.sampleClock,
                                         responder.sampleClock,
                                         initiator.endpointLatency,
                                         responder.endpointLatency,
                                         std::min(initiator.signalToNoiseRatioDB, responder.signalToNoiseRatioDB),
                                         std::min(initiator.multipathQuality, responder.multipathQuality)};
  // The merged values are checked as a whole, so the combined exchange, including the weaker
  // quality figures, must also pass the exchange's own rules.
  exchange.validate();
  return exchange;
}

}  // namespace quorvex
