// label: ranging-geometry
#include "core/ranging/bidirectional_acoustic_exchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/codec/json_codec.h"
#include "core/ranging/acoustic_calibration_exchange_builder.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using E = SpatialPositioningError;
using Route = AcousticAudioRouteKind;

// Quiet NaN for the latency row of the validation table.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// One second of host time, so the host times below are in nanoseconds.
constexpr std::uint64_t kSecond = 1'000'000'000;

const Uuid kSession = uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF");
const Uuid kChallenge = uuid("C0FFEE00-1234-4567-89AB-CDEF01234567");
const DeviceID kInitiator = device("11111111-2222-4333-8444-555555555555");
const DeviceID kResponder = device("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// `samples` counted over one second of host time from 7 s on.
AcousticSampleClock clockOf(std::int64_t samples, double nominal = 48000) {
  // The sample counter starts at 1,000,000 and runs for the one host second from 7 s to 8 s, so
  // the measured rate equals samples. For example, clockOf(48012) runs 12 / 48000 = 250 ppm fast.
  return {nominal, 1'000'000, 1'000'000 + samples, 7 * kSecond, 8 * kSecond};
}

// The worked example: both clocks exact at 48 kHz, every latency 10 ms.
BidirectionalAcousticExchange example() {
  // Round trip of 7300 and turnaround of 4800 samples at 48 kHz give 0.152083 − 0.1 = 0.052083 s.
  // Less four 10 ms latencies, 0.012083 s of flight remains, and 0.012083 × 343.2 / 2 ≈ 2.0735 m.
  // The trailing 30 dB ratio and quality of 1 give full confidence.
  return {kSession,
          kChallenge,
          kInitiator,
          kResponder,
          7300,
          4800,
          clockOf(48000),
          clockOf(48000),
          {Route::builtIn, 0.01, 0.01},
          {Route::builtIn, 0.01, 0.01},
          30,
          1};
}

// Zero latencies, so the flight is the sample difference alone.
BidirectionalAcousticExchange withoutLatency(std::int64_t roundTrip, std::int64_t turnaround) {
  // With zero latencies, 10394 − 4800 = 5594 samples become 5594 / 48000 × 343.2 / 2 ≈ 19.998 m.
  BidirectionalAcousticExchange exchange = example();
  exchange.initiatorRoundTripSamples = roundTrip;
  exchange.responderTurnaroundSamples = turnaround;
  exchange.initiatorLatency = exchange.responderLatency = {Route::builtIn, 0, 0};
  return exchange;
}

// Returns the spatial error that estimate throws, or nullopt when it succeeds; other exception
// types pass through.
std::optional<E> estimateFailure(const BidirectionalAcousticExchange& exchange) {
  try {
    AcousticRangingEstimator::estimate(exchange);
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

TEST(AcousticRangingEstimator, WorkedExampleGivesTwoMetresWithFullConfidence) {
  const AcousticRangeEstimate estimate = AcousticRangingEstimator::estimate(example());
  EXPECT_NEAR(estimate.distanceMeters, 2.0735, 1e-9);
  EXPECT_EQ(estimate.confidence, 1.0);
  EXPECT_EQ(estimate.maximumClockDriftPPM, 0.0);
  EXPECT_EQ(estimate.sessionID, kSession);
  EXPECT_EQ(estimate.challengeID, kChallenge);
  EXPECT_EQ(estimate.initiatorID, kInitiator);
  EXPECT_EQ(estimate.responderID, kResponder);
}

TEST(AcousticRangingEstimator, EachCountIsConvertedWithItsOwnMeasuredRate) {
  // The responder's clock runs 200 ppm fast: its 4800.96 samples of
  // turnaround are the same 100 ms as the initiator's 4800; read at the
  // nominal rate they would shorten the distance by 3.4 mm.
  BidirectionalAcousticExchange exchange = example();
  // Counts 4,800,960 samples over 100 s of host time (3 s to 103 s), a measured rate of 48009.6
  // Hz, 200 ppm fast.
  exchange.responderClock = {48000, 0, 4800960, 3 * kSecond, 103 * kSecond};
  exchange.responderTurnaroundSamples = 4801;
  const double turnaround = 4801.0 / 48009.6;
  // The initiator's count is read at its 48 kHz and the responder's at its 48009.6 Hz. The 0.04 s
  // of latency is subtracted, and the result is multiplied by half of 343.2 m/s.
  const double expected = ((7300.0 / 48000 - turnaround) - 0.04) * 343.2 * 0.5;
  const AcousticRangeEstimate estimate = AcousticRangingEstimator::estimate(exchange);
  EXPECT_NEAR(estimate.distanceMeters, expected, 1e-12);
  EXPECT_NEAR(estimate.maximumClockDriftPPM, 200, 1e-6);
  // Drift 200 ppm leaves 1 − 200 / 500 of the confidence.
  EXPECT_NEAR(estimate.confidence, 0.6, 1e-9);
}

TEST(AcousticRangingEstimator, ConfidenceFromSignalMultipathAndDrift) {
  BidirectionalAcousticExchange exchange = example();
  exchange.signalToNoiseRatioDB = 19;
  exchange.multipathQuality = 0.5;
  exchange.initiatorClock = clockOf(48012);  // 250 ppm
  // 7302 samples at the faster 48012 Hz clock keep the round trip near the example's 152 ms.
  exchange.initiatorRoundTripSamples = 7302;
  EXPECT_NEAR(AcousticRangingEstimator::estimate(exchange).confidence, 0.25, 1e-12);

  exchange = example();
  exchange.signalToNoiseRatioDB = 8;
  // A ratio of 8 dB leaves no confidence, while 120 dB gives full confidence.
  EXPECT_EQ(AcousticRangingEstimator::estimate(exchange).confidence, 0.0);
  exchange.signalToNoiseRatioDB = 120;
  EXPECT_EQ(AcousticRangingEstimator::estimate(exchange).confidence, 1.0);
  // At 500 ppm the drift factor 1 − drift / 500 reaches zero.
  exchange.initiatorClock = clockOf(48024);  // 500 ppm
  EXPECT_EQ(AcousticRangingEstimator::estimate(exchange).confidence, 0.0);
}

TEST(AcousticRangingEstimator, FlightAndDistanceBounds) {
  // 5600 samples is 5600 / 48000 × 171.6 ≈ 20.02 m, over the 20 m limit. Two samples give about 7
  // mm, which is refused as an invalid distance. A 0.5 s responder output latency plus three 10 ms
  // latencies exceeds the 52 ms between round trip and turnaround.
  const struct {
    const char* why;
    BidirectionalAcousticExchange exchange;
    std::optional<E> expected;
  } rows[] = {
      {"no flight at all", withoutLatency(4800, 4800), E::invalidTiming},
      {"a round trip shorter than the turnaround", withoutLatency(4800, 4801), E::invalidTiming},
      {"5594 samples of flight: 19.998 m", withoutLatency(10394, 4800), std::nullopt},
      {"5600 samples exceed 20 m and back", withoutLatency(10400, 4800), E::invalidTiming},
      {"two samples: 7 mm", withoutLatency(4802, 4800), E::invalidDistance},
      {"latencies eat the whole flight", [] {
         auto e = example();
         e.responderLatency.outputSeconds = 0.5;
         return e;
       }(), E::invalidTiming},
  };
  // row.why labels any row whose result differs from the one expected.
  for (const auto& row : rows) EXPECT_EQ(estimateFailure(row.exchange), row.expected) << row.why;
  EXPECT_NEAR(AcousticRangingEstimator::estimate(withoutLatency(10394, 4800)).distanceMeters, 19.998, 1e-3);
}

TEST(BidirectionalAcousticExchangeValidation, IdentifiersClocksLatenciesThenCounts) {
  // validate stops at the first broken rule. The Bluetooth row also zeroes the round trip yet
  // fails on the route, so routes are checked before counts. Counts may reach 120 s at 48 kHz
  // (5,760,000 samples). Turnaround may be 0, but the round trip must be positive. Ratios above
  // 120 dB and qualities above 1 fall under invalidTiming, while −20 dB and −0.0 pass.
  const struct {
    const char* why;
    std::function<void(BidirectionalAcousticExchange&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"the example", [](auto&) {}, std::nullopt},
      {"nil session", [](auto& e) { e.sessionID = {}; }, E::invalidSessionID},
      {"nil challenge", [](auto& e) { e.challengeID = {}; }, E::invalidChallengeID},
      {"identical participants", [](auto& e) { e.responderID = kInitiator; }, E::identicalParticipants},
      {"nil devices are left to the matrix",
       [](auto& e) {
         e.initiatorID = DeviceID{};
       },
       std::nullopt},
      {"an initiator clock 1001 ppm off", [](auto& e) { e.initiatorClock = clockOf(48049); }, E::excessiveClockDrift},
      {"a responder clock without a window", [](auto& e) { e.responderClock = clockOf(0); }, E::invalidSampleClock},
      {"a responder on Bluetooth before any count",
       [](auto& e) {
         e.responderLatency.route = Route::bluetooth;
         e.initiatorRoundTripSamples = 0;
       },
       E::unsupportedAudioRoute},
      {"initiator latency NaN", [](auto& e) { e.initiatorLatency.inputSeconds = nan; }, E::invalidLatency},
      {"120 s of round trip", [](auto& e) { e.initiatorRoundTripSamples = 5'760'000; }, std::nullopt},
      {"one sample more", [](auto& e) { e.initiatorRoundTripSamples = 5'760'001; }, E::invalidTiming},
      {"120 s of turnaround", [](auto& e) { e.responderTurnaroundSamples = 5'760'000; }, std::nullopt},
      {"turnaround beyond 120 s", [](auto& e) { e.responderTurnaroundSamples = 5'760'001; }, E::invalidTiming},
      {"no turnaround", [](auto& e) { e.responderTurnaroundSamples = 0; }, std::nullopt},
      {"negative turnaround", [](auto& e) { e.responderTurnaroundSamples = -1; }, E::invalidTiming},
      {"no round trip", [](auto& e) { e.initiatorRoundTripSamples = 0; }, E::invalidTiming},
      {"ratio 120.5 dB", [](auto& e) { e.signalToNoiseRatioDB = 120.5; }, E::invalidTiming},
      {"ratio -20 dB", [](auto& e) { e.signalToNoiseRatioDB = -20; }, std::nullopt},
      {"quality 1.01", [](auto& e) { e.multipathQuality = 1.01; }, E::invalidTiming},
      {"quality -0", [](auto& e) { e.multipathQuality = -0.0; }, std::nullopt},
  };
  for (const auto& row : rows) {
    // Each row edits a fresh copy of the example, so edits never carry over.
    BidirectionalAcousticExchange exchange = example();
    row.edit(exchange);
    // Stays nullopt when validate returns normally.
    std::optional<E> failure;
    try {
      exchange.validate();
    } catch (const Failure<E>& error) {
      failure = error.error();
    }
    EXPECT_EQ(failure, row.expected) << row.why;
  }
}

TEST(BidirectionalAcousticExchangeJson, RoundTripsWithNestedClocksAndLatencies) {
  const BidirectionalAcousticExchange exchange = example();
  const json::Json json = json::toJson(exchange);
  // Twelve top-level keys, one per value of the exchange; clocks and latencies nest as objects,
  // and the route is written by name.
  EXPECT_EQ(json.size(), 12u);
  EXPECT_EQ(json["initiatorRoundTripSamples"], 7300);
  EXPECT_EQ(json["responderLatency"]["route"], "builtIn");
  expectRoundTrip(exchange);
  // The estimate made from the exchange must round-trip as well.
  expectRoundTrip(AcousticRangingEstimator::estimate(exchange));
}

// Matching observations of one exchange, each valid on its own.
AcousticCalibrationObservation observationOf(AcousticCalibrationRole role) {
  // Each side gets its own count, clock, latencies, ratio and quality, so the builder test can
  // tell which side each field came from. The responder clock counts 48005 samples over one host
  // second.
  bool initiator = role == AcousticCalibrationRole::initiator;
  return {kSession,
          kChallenge,
          initiator ? kInitiator : kResponder,
          kInitiator,
          kResponder,
          role,
          initiator ? 7300 : 4800,
          initiator ? clockOf(48000) : AcousticSampleClock{48000, 0, 48005, 2 * kSecond, 3 * kSecond},
          {Route::builtIn, initiator ? 0.005 : 0.011, initiator ? 0.012 : 0.007},
          initiator ? 30.0 : 12.0,
          initiator ? 0.6 : 0.9};
}

// Prefixes the thrown error's text with its family, calibration or spatial, so rows compare one
// string; returns "built" when nothing is thrown.
std::string buildFailure(const AcousticCalibrationObservation& first, const AcousticCalibrationObservation& second) {
  try {
    AcousticCalibrationExchangeBuilder::makeExchange(first, second);
  } catch (const Failure<AcousticCalibrationError>& failure) {
    return std::string("calibration.") + failure.what();
  } catch (const Failure<E>& failure) {
    return std::string("spatial.") + failure.what();
  }
  return "built";
}

TEST(AcousticCalibrationExchangeBuilder, TakesEachSidesCountsClockAndLatencyAndTheWeakerQuality) {
  const auto initiator = observationOf(AcousticCalibrationRole::initiator);
  const auto responder = observationOf(AcousticCalibrationRole::responder);
  const BidirectionalAcousticExchange exchange = AcousticCalibrationExchangeBuilder::makeExchange(initiator, responder);
  // Counts, clock and latency come from each side's own observation. The ratio 12 and quality 0.6
  // are the lower of the two sides' values.
  EXPECT_EQ(exchange, (BidirectionalAcousticExchange{kSession, kChallenge, kInitiator, kResponder, 7300, 4800,
                                                     initiator.sampleClock, responder.sampleClock,
                                                     initiator.endpointLatency, responder.endpointLatency, 12.0,
                                                     0.6}));
}

TEST(AcousticCalibrationExchangeBuilder, RefusesObservationsThatDoNotBelongTogether) {
  using Role = AcousticCalibrationRole;
  const std::string mismatched = "calibration.mismatchedObservation";
  const DeviceID stranger = device("99999999-8888-4777-8666-555555555555");
  // swap passes the responder's observation first, which the builder refuses as mismatched. When
  // both observations are broken, the initiator's route error wins. A nil initiator throughout is
  // reported as an invalid observation, not as a mismatch.
  const struct {
    const char* why;
    std::function<void(AcousticCalibrationObservation&, AcousticCalibrationObservation&)> edit;
    bool swap;
    std::string expected;
  } rows[] = {
      {"in order", [](auto&, auto&) {}, false, "built"},
      {"the responder's observation first", [](auto&, auto&) {}, true, mismatched},
      {"two initiators",
       [](auto&, auto& r) {
         r.role = Role::initiator;
         r.receiverID = kInitiator;
       },
       false, mismatched},
      {"another session", [](auto&, auto& r) { r.sessionID = uuid("5E6F7081-92A3-44B5-86C7-E8F901122334"); },
       false, mismatched},
      {"another challenge", [](auto&, auto& r) { r.challengeID = uuid("5E6F7081-92A3-44B5-86C7-E8F901122334"); },
       false, mismatched},
      {"another initiator", [=](auto&, auto& r) { r.initiatorID = stranger; }, false, mismatched},
      {"another responder",
       [=](auto& i, auto&) { i.responderID = stranger; }, false, mismatched},
      {"the initiator's observation is checked first",
       [](auto& i, auto& r) {
         i.endpointLatency.route = Route::wired;
         r.intervalSamples = 0;
       },
       false, "spatial.unsupportedAudioRoute"},
      {"then the responder's", [](auto&, auto& r) { r.intervalSamples = 0; }, false,
       "calibration.invalidObservation"},
      {"a nil initiator is an invalid observation",
       [](auto& i, auto& r) {
         i.initiatorID = i.receiverID = r.initiatorID = DeviceID{};
       },
       false, "calibration.invalidObservation"},
  };
  for (const auto& row : rows) {
    // Both observations are rebuilt for every row, so one row's edits never reach the next.
    auto initiator = observationOf(Role::initiator);
    auto responder = observationOf(Role::responder);
    row.edit(initiator, responder);
    EXPECT_EQ(row.swap ? buildFailure(responder, initiator) : buildFailure(initiator, responder), row.expected)
        << row.why;
  }
}

}  // namespace
}  // namespace quorvex
