// Helpers shared by the ranging family's tests: devices whose UUID texts sort
// A < B < C < D, exchanges that estimate to a chosen distance and
// confidence, and the error a call throws.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/ranging/bidirectional_acoustic_exchange.h"
#include "platform/failure.h"
#include "tests/core/payload_test_support.h"

namespace quorvex::ranging_test {

inline const DeviceID A = payload_test::device("AAAAAAAA-0000-4000-8000-000000000001");
inline const DeviceID B = payload_test::device("BBBBBBBB-0000-4000-8000-000000000002");
inline const DeviceID C = payload_test::device("CCCCCCCC-0000-4000-8000-000000000003");
inline const DeviceID D = payload_test::device("DDDDDDDD-0000-4000-8000-000000000004");
inline const Uuid kSession = payload_test::uuid("5E55104E-0000-4000-8000-00000000CAFE");

template <class E>
std::optional<E> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// A fresh challenge identifier for every exchange of a test.
inline Uuid nextChallenge() {
  static std::uint32_t counter = 0;
  Uuid challenge = payload_test::uuid("C4A11E00-0000-4000-8000-000000000000");
  ++counter;
  for (int i = 0; i < 4; ++i) challenge.bytes[15 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return challenge;
}

// An exchange from `initiator` to `responder` that estimates to `meters` with
// `confidence`: exact 48 kHz clocks, a 30 dB ratio (full signal factor) and a
// multipath quality of confidence², with the four equal latencies taking up
// what the whole samples leave over.
inline BidirectionalAcousticExchange exchangeOf(const DeviceID& initiator, const DeviceID& responder, double meters,
                                                double confidence = 1.0) {
  constexpr double rate = 48000;
  constexpr std::int64_t turnaround = 4800;
  double flight = 2 * meters / SpatialPositioningLimits::speedOfSoundMetersPerSecond;
  std::int64_t roundTrip = turnaround + static_cast<std::int64_t>(std::ceil(flight * rate)) + 480;
  double latency = ((static_cast<double>(roundTrip) - static_cast<double>(turnaround)) / rate - flight) / 4;
  const AcousticSampleClock clock{rate, 0, 48000, 1'000'000'000, 2'000'000'000};
  const AcousticEndpointLatency latencies{AcousticAudioRouteKind::builtIn, latency, latency};
  return {kSession, nextChallenge(), initiator, responder, roundTrip, turnaround, clock, clock, latencies, latencies,
          30.0, confidence * confidence};
}

}  // namespace quorvex::ranging_test
