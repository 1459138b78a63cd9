// What the room-measurement tests share: a valid request and a report that
// answers it, the speaker node the request was made for, and the error a
// call throws; all built by value so a test edits a copy.
#pragma once

#include <vector>

#include "core/room_measurement/room_acoustic_measurement_messages.h"
#include "tests/core/acoustic/acoustic_test_support.h"
#include "tests/core/correction/correction_test_support.h"
#include "tests/core/payload_test_support.h"

namespace quorvex::room_test {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using payload_test::device;
using payload_test::token;
using payload_test::uuid;

inline const DeviceID kMicrophone = device("11111111-2222-4333-8444-555555555555");
inline const DeviceID kSpeaker = device("5BEA4E00-0000-4000-8000-000000000001");

// The speaker of the request: placement revision 4, fingerprint AB CD.
inline SpeakerNode speakerNode(const DeviceID& id = kSpeaker) {
  SpeakerNode node = correction_test::speakerNode();
  node.deviceID = id;
  return node;
}

inline RoomAcousticMeasurementRequest request() {
  return {1,
          uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          kMicrophone,
          kSpeaker,
          token(0x30),
          4,
          Bytes{0xAB, 0xCD},
          ListenerOptimizationMode::sofa,
          1500,
          {300.0, 12000.0, 100, -24.0},
          true,
          true,
          false};
}

inline std::vector<AcousticBandResponseMeasurement> sixBands() {
  std::vector<AcousticBandResponseMeasurement> bands;
  for (MaterialFrequencyBand band : json::allCases<MaterialFrequencyBand>()) {
    bands.push_back({band, -2.5, 0.7, 0.8, 0.3, true});
  }
  return bands;
}

inline RoomAcousticMeasurementReport report(const RoomAcousticMeasurementRequest& r = request()) {
  return {1,     r.sessionID, r.challengeID, r.measurementDeviceID, r.speakerDeviceID, r.placementRevision,
          r.speakerRouteFingerprint, r.optimizationMode, 7.5, -31.0, 42.0, 0.87, sixBands(), true, true, false};
}

}  // namespace quorvex::room_test
