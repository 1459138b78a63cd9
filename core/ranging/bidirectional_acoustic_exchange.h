// Ranging two devices without a shared clock: the initiator plays and keeps
// recording, the responder hears it, waits a turnaround it counts in its own
// samples and replies. The initiator's round trip minus the turnaround (each
// in seconds of the device that counted it) minus the four endpoint
// latencies is twice the flight time of sound between them.
#pragma once

#include <cstdint>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

struct BidirectionalAcousticExchange {
  Uuid sessionID;
  Uuid challengeID;
  DeviceID initiatorID;
  DeviceID responderID;
  // From the scheduled start of the initiator's own chirp to the captured
  // arrival of the reply, on the initiator's sample clock.
  std::int64_t initiatorRoundTripSamples = 0;
  // From the captured arrival of the initiator's chirp to the scheduled start
  // of the reply, on the responder's sample clock.
  std::int64_t responderTurnaroundSamples = 0;
  AcousticSampleClock initiatorClock;
  AcousticSampleClock responderClock;
  AcousticEndpointLatency initiatorLatency;
  AcousticEndpointLatency responderLatency;
  double signalToNoiseRatioDB = 0;
  double multipathQuality = 0;  // 0…1, 1 for a clean direct path

  // Throws Failure<SpatialPositioningError>, the first failure wins:
  // invalidSessionID, invalidChallengeID for all-zero identifiers;
  // identicalParticipants; the clocks' and then the latencies' own errors;
  // invalidTiming for a round trip below 1 sample, a negative turnaround,
  // either above 120 s of its own side's measured rate, or a ratio outside
  // −20…120 dB or a quality outside 0…1. An all-zero device is left to the
  // distance matrix, which knows the participants.
  void validate() const;

  QV_RECORD(BidirectionalAcousticExchange, sessionID, challengeID, initiatorID, responderID,
            initiatorRoundTripSamples, responderTurnaroundSamples, initiatorClock, responderClock, initiatorLatency,
            responderLatency, signalToNoiseRatioDB, multipathQuality)
};

struct AcousticRangeEstimate {
  Uuid sessionID;
  Uuid challengeID;
  DeviceID initiatorID;
  DeviceID responderID;
  double distanceMeters = 0;  // 0.03…20
  double confidence = 0;      // 0…1
  double maximumClockDriftPPM = 0;

  QV_RECORD(AcousticRangeEstimate, sessionID, challengeID, initiatorID, responderID, distanceMeters, confidence,
            maximumClockDriftPPM)
};

struct AcousticRangingEstimator {
  // The exchange's distance, converting each count with the rate its own
  // device measured. Throws Failure<SpatialPositioningError>: the exchange's
  // validation errors; invalidTiming unless the two-way flight is positive,
  // finite and at most the flight over 20 m and back; invalidDistance for a
  // distance outside 0.03…20 m. Confidence falls with a signal-to-noise ratio
  // below 30 dB (0 at 8 dB), with multipath, and with clock drift (0 from
  // 500 ppm).
  static AcousticRangeEstimate estimate(const BidirectionalAcousticExchange& exchange);
};

}  // namespace quorvex
