// Helpers shared by the listener localization tests: the error a call throws,
// one run's identifiers, and arrival observations of a known quality.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/localization/listener_localization_messages.h"
#include "core/localization/listener_localization_plane.h"
#include "platform/failure.h"
#include "tests/core/payload_test_support.h"

namespace quorvex::localization_test {

using payload_test::device;
using payload_test::uuid;
using E = ListenerAcousticLocalizationError;

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::uint64_t largestTime = std::numeric_limits<std::uint64_t>::max();
// Speed of sound in m/s behind the expected path differences, e.g. 2 ms × 343.2 = 0.6864 m.
inline constexpr double speedOfSound = 343.2;

// Returns the error carried by a thrown Failure<Error>, or nullopt if the action returns normally.
// Exceptions of any other type propagate.
template <class Error = E>
std::optional<Error> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<Error>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

inline const Uuid kSession = uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF");
inline const Uuid kChallenge = uuid("C0FFEE00-1234-4567-89AB-CDEF01234567");
inline constexpr std::uint64_t kRevision = 8;

// Microphone n (1…9); their UUIDs sort in the order of n.
inline DeviceID microphone(int n) {
  // n is appended as the last character, so only single digits keep the UUID's length.
  return device(("A0000000-0000-4000-8000-00000000000" + std::to_string(n)).c_str());
}

// The default region spans 6 m in x by 5 m in y, and geometry compensation is allowed.
inline ListenerLocalizationRequest request(ListenerSearchRegion2D region = {-1, 5, -1, 4},
                                           bool allowsAutomaticGeometryCompensation = true) {
  return {kSession, kChallenge, ListenerAcousticCue::handClap, region, allowsAutomaticGeometryCompensation};
}

// Quality 0.9: SNR score 1, clock confidence 0.9, onset 0.95, uncertainty score 0.96.
inline ListenerArrivalObservation observation(DeviceID microphoneID, std::uint64_t arrivalNanoseconds,
                                              double inputLatencyMilliseconds = 5) {
  // Fields in order: session, challenge, device session, clock calibration, microphone, arrival,
  // built-in route, revision kRevision, latency, SNR 40 dB, onset 0.95, peak −12 dBFS, clock
  // confidence 0.9, uncertainty 0.1 ms.
  return {kSession,
          kChallenge,
          uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
          uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
          microphoneID,
          arrivalNanoseconds,
          AcousticAudioRouteKind::builtIn,
          kRevision,
          inputLatencyMilliseconds,
          40,
          0.95,
          -12,
          0.9,
          0.1};
}

// Every placement uses a 3 ms input latency and revision kRevision.
inline ListenerMicrophonePlacement placement(DeviceID deviceID, AcousticPoint2D position) {
  return {deviceID, position, 3, kRevision};
}

}  // namespace quorvex::localization_test
