// label: ranging-geometry
// Two devices range each other end to end: each records one capture in which
// both chirps sound, finds them with the real detector inside the window the
// policy gives, reports its observation, and the two observations become an
// exchange whose estimate must be the true distance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "core/acoustic/acoustic_chirp.h"
#include "core/acoustic_calibration/acoustic_calibration_messages.h"
#include "core/ranging/acoustic_calibration_exchange_builder.h"
#include "core/ranging/bidirectional_acoustic_exchange.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using Role = AcousticCalibrationRole;

constexpr double kNominalRateHz = 48000;
constexpr double kSpeedOfSound = SpatialPositioningLimits::speedOfSoundMetersPerSecond;
constexpr std::uint64_t kCaptureMilliseconds = 2500;

// The chirp as the emitting device plays its template: the generator's
// formula at a fractional template position (in samples at the nominal
// rate), zero outside the template.
double chirpAt(const AcousticChirpSpecification& chirp, double position) {
  double samples = std::round(kNominalRateHz * static_cast<double>(chirp.durationMilliseconds) / 1000.0);
  if (position < 0 || position > samples - 1) return 0;
  double amplitude = std::pow(10.0, chirp.targetPeakDBFS / 20.0);
  double sweepRate = (chirp.endFrequencyHz - chirp.startFrequencyHz) / (samples / kNominalRateHz);
  double t = position / kNominalRateHz;
  double phase = 2 * std::numbers::pi * (chirp.startFrequencyHz * t + t * ((sweepRate * 0.5) * t));
  double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * position / (samples - 1));
  return window * (amplitude * std::sin(phase));
}

struct SimulatedDevice {
  AcousticCalibrationRequest request;
  double trueRateHz;           // its sample clock against true time
  double captureStartSeconds;  // the true time of its capture's first sample
  AcousticEndpointLatency latency;

  std::int64_t scheduledEmissionSample() const {
    return std::llround(kNominalRateHz * static_cast<double>(request.emissionOffsetMilliseconds) / 1000.0);
  }
  // When the scheduled chirp leaves the loudspeaker.
  double emissionSeconds() const {
    return captureStartSeconds + static_cast<double>(scheduledEmissionSample()) / trueRateHz + latency.outputSeconds;
  }
  std::size_t captureLength() const {
    return static_cast<std::size_t>(kNominalRateHz * static_cast<double>(kCaptureMilliseconds) / 1000.0);
  }
  // The window over which the device measured its own clock: the capture.
  AcousticSampleClock sampleClock() const {
    const std::int64_t firstSample = 7'000'000;
    const double startNanoseconds = (captureStartSeconds + 50.0) * 1e9;
    const double endNanoseconds = startNanoseconds + static_cast<double>(captureLength()) / trueRateHz * 1e9;
    return {kNominalRateHz, firstSample, firstSample + static_cast<std::int64_t>(captureLength()),
            static_cast<std::uint64_t>(std::llround(startNanoseconds)),
            static_cast<std::uint64_t>(std::llround(endNanoseconds))};
  }

  // Adds a chirp played by `emitter` that reaches this microphone `pathSeconds`
  // after leaving the emitter's loudspeaker. Capture sample n holds what
  // reached the microphone one input latency before its own time.
  void hear(AcousticCapture& capture, const SimulatedDevice& emitter, double pathSeconds, double gain) const {
    double arrival = emitter.emissionSeconds() + pathSeconds;
    const AcousticChirpSpecification& chirp = emitter.request.emittedChirp;
    double lastPosition = std::round(kNominalRateHz * static_cast<double>(chirp.durationMilliseconds) / 1000.0) - 1;
    auto first = static_cast<std::int64_t>(
        std::ceil((arrival + latency.inputSeconds - captureStartSeconds) * trueRateHz));
    for (std::int64_t n = std::max<std::int64_t>(first, 0); n < static_cast<std::int64_t>(capture.size()); ++n) {
      double atMicrophone = captureStartSeconds + static_cast<double>(n) / trueRateHz - latency.inputSeconds;
      double position = (atMicrophone - arrival) * emitter.trueRateHz;
      if (position > lastPosition) break;
      capture[static_cast<std::size_t>(n)] += static_cast<float>(gain * chirpAt(chirp, position));
    }
  }

  // What the device itself does with its capture: find its own chirp near
  // where it scheduled it, look for the other one in the policy's window,
  // and report the interval between its scheduled emission and that arrival.
  AcousticCalibrationObservation measure(const AcousticCapture& capture) const {
    const double rate = kNominalRateHz;
    std::int64_t scheduled = scheduledEmissionSample();
    std::int64_t margin = std::llround(rate * AcousticDetectionWindowPolicy::searchMarginMilliseconds / 1000.0);
    AcousticChirpDetection own = AcousticChirpDetector::detectAccepted(capture, request.emittedChirp, rate,
                                                                        AcousticSearchRange{scheduled, scheduled + margin});
    AcousticSearchRange window = AcousticDetectionWindowPolicy::searchRange(
        request.role, static_cast<std::int64_t>(capture.size()), own.arrivalSampleIndex,
        request.emissionOffsetMilliseconds, request.detectedEmissionOffsetMilliseconds,
        request.detectedChirp.durationMilliseconds, rate);
    AcousticChirpDetection other = AcousticChirpDetector::detectAccepted(capture, request.detectedChirp, rate, window);
    std::int64_t interval = request.role == Role::initiator ? other.arrivalSampleIndex - scheduled
                                                            : scheduled - other.arrivalSampleIndex;
    return {request.sessionID,      request.challengeID,      request.receiverID,
            request.initiatorID,    request.responderID,      request.role,
            interval,               sampleClock(),            latency,
            other.signalToNoiseRatioDB, other.multipathQuality};
  }
};

AcousticCalibrationRequest requestFor(Role role) {
  const DeviceID initiator = device("11111111-2222-4333-8444-555555555555");
  const DeviceID responder = device("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
  const AcousticChirpSpecification rising{1000, 6000, 50, -24};
  const AcousticChirpSpecification falling{7000, 1500, 50, -24};
  bool initiates = role == Role::initiator;
  return {uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          initiates ? initiator : responder,
          initiator,
          responder,
          token(1),
          role,
          kCaptureMilliseconds,
          initiates ? 300u : 1000u,
          initiates ? 1000u : 300u,
          initiates ? rising : falling,
          initiates ? falling : rising,
          true,
          true};
}

// The Hann-windowed sweep's RMS over its length is its peak × √(3/16).
double chirpRMS(const AcousticChirpSpecification& chirp, double gain) {
  return gain * std::pow(10.0, chirp.targetPeakDBFS / 20.0) * std::sqrt(3.0 / 16.0);
}

// Both devices' captures: each hears itself right at its loudspeaker and the
// other across the room, weaker with distance, over white noise 25 dB below
// the weaker chirp.
AcousticRangeEstimate rangeAcross(double distanceMeters, std::uint32_t seed) {
  const SimulatedDevice initiator{requestFor(Role::initiator), 48000.0, 0.25, {AcousticAudioRouteKind::builtIn, 0.005, 0.012}};
  const SimulatedDevice responder{requestFor(Role::responder), 48009.6, 0.2637,
                                  {AcousticAudioRouteKind::builtIn, 0.009, 0.0065}};
  initiator.request.validate();
  responder.request.validate();

  const double flight = distanceMeters / kSpeedOfSound;
  const double acrossGain = 1.0 / std::max(distanceMeters, 0.5);
  std::mt19937 random(seed);
  auto captureOf = [&](const SimulatedDevice& self, const SimulatedDevice& other) {
    AcousticCapture capture(self.captureLength());
    std::normal_distribution<double> noise(0.0, chirpRMS(other.request.emittedChirp, acrossGain) *
                                                    std::pow(10.0, -25.0 / 20.0));
    for (float& sample : capture.samples()) sample = static_cast<float>(noise(random));
    self.hear(capture, self, 0.0, 1.0);
    self.hear(capture, other, flight, acrossGain);
    return capture;
  };
  const AcousticCapture initiatorCapture = captureOf(initiator, responder);
  const AcousticCapture responderCapture = captureOf(responder, initiator);

  const BidirectionalAcousticExchange exchange = AcousticCalibrationExchangeBuilder::makeExchange(
      initiator.measure(initiatorCapture), responder.measure(responderCapture));
  return AcousticRangingEstimator::estimate(exchange);
}

TEST(AcousticRangingSimulation, TwoDevicesWithDriftingClocksAndLatenciesFindTheirDistanceWithinOneCentimetre) {
  std::uint32_t seed = 27;
  for (double distance : {0.3, 2.0735, 8.0}) {
    const AcousticRangeEstimate estimate = rangeAcross(distance, seed++);
    EXPECT_NEAR(estimate.distanceMeters, distance, 0.01) << distance << " m";
    // 200 ppm between the clocks costs confidence, never the distance.
    EXPECT_NEAR(estimate.maximumClockDriftPPM, 200, 0.01) << distance << " m";
    EXPECT_GT(estimate.confidence, 0.5) << distance << " m";
  }
}

}  // namespace
}  // namespace quorvex
