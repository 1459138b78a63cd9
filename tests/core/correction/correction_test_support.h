// What the correction family's tests share: a valid speaker of the acoustic
// space and band measurements, built by value so a test edits a copy.
#pragma once

#include <vector>

#include "core/acoustic/acoustic_band_response.h"
#include "core/correction/acoustic_space_configuration.h"
#include "tests/core/acoustic/acoustic_test_support.h"
#include "tests/core/payload_test_support.h"

namespace quorvex::correction_test {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using payload_test::device;
using payload_test::uuid;

// Reliable over the whole audible range, 3 dB of boost and safe gain.
inline SpeakerAcousticCapabilities fullRangeCapabilities() {
  return {20, 20000, 3, 3, -6.0, false, SpeakerCapabilityEvidence::measured};
}

inline SpeakerTimingState decomposedTiming() {
  return {AcousticAudioRouteKind::builtIn, 20, 5, 10, 12, 8, std::nullopt,
          ArrivalMeasurementBasis::decomposedOutputAndPropagation, -3, 0.9};
}

inline SpeakerNode speakerNode(const char* deviceText = "5BEA4E00-0000-4000-8000-000000000001",
                               AcousticSpeakerDeviceKind kind = AcousticSpeakerDeviceKind::iPadRemote) {
  DeviceID deviceID = device(deviceText);
  Uuid nodeID = deviceID.rawValue;
  nodeID.bytes[0] ^= 0xFF;
  return {nodeID,
          deviceID,
          kind,
          "iPad14,1",
          {1.0, 2.0, 0.8},
          {30, -5, 0},
          4,
          Bytes{0xAB, 0xCD},
          decomposedTiming(),
          fullRangeCapabilities()};
}

// A boostable measurement unless edited: wide, direct path resolved, little
// early reflection.
inline AcousticBandResponseMeasurement bandMeasurement(MaterialFrequencyBand band, double deviationDB,
                                                       double confidence = 1.0) {
  return {band, deviationDB, 0.5, confidence, 0.3, true};
}

// One measurement per band, flat unless the band is `changed`.
inline std::vector<AcousticBandResponseMeasurement> sixBands(MaterialFrequencyBand changed = MaterialFrequencyBand::mid,
                                                             double deviationDB = 0, double confidence = 1.0) {
  std::vector<AcousticBandResponseMeasurement> measurements;
  for (auto band : json::allCases<MaterialFrequencyBand>()) {
    measurements.push_back(bandMeasurement(band, band == changed ? deviationDB : 0, confidence));
  }
  return measurements;
}

}  // namespace quorvex::correction_test
