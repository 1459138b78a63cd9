// A group of up to five speakers with their calibration context, endpoint
// timings and room measurements, shared by the distributed stereo tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/stereo/distributed_audio_calibration_context.h"
#include "core/stereo/distributed_stereo_calibration_records.h"
#include "core/stereo/distributed_stereo_calibrator.h"
#include "platform/failure.h"

namespace quorvex::stereo_test {

// A distinct, non-nil identifier per number.
inline Uuid numbered(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0x5E;
  id.bytes[15] = n;
  return id;
}
// Speakers A, B, C, D and E are speaker(0) … speaker(4).
inline DeviceID speaker(std::uint8_t n) { return DeviceID{numbered(static_cast<std::uint8_t>(0x80 + n))}; }
// A measuring device at the listening position that is none of the speakers.
inline DeviceID listeningMicrophone(std::uint8_t n = 0) {
  return DeviceID{numbered(static_cast<std::uint8_t>(0x70 + n))};
}

inline const Uuid calibrationID = numbered(1);
inline const Uuid sessionID = numbered(2);
inline const Uuid challengeID = numbered(3);
inline const Uuid layoutRevision = numbered(4);
constexpr std::uint64_t createdAt = 1'700'000'000'000;
constexpr std::uint64_t expiresAt = createdAt + 86'400'000;  // a day later
constexpr std::uint64_t now = createdAt + 60'000;

inline std::vector<DeviceID> speakers(std::size_t count) {
  std::vector<DeviceID> ids;
  for (std::size_t i = 0; i < count; ++i) ids.push_back(speaker(static_cast<std::uint8_t>(i)));
  return ids;
}

inline DistributedAudioOutputSnapshot output(const DeviceID& device) {
  return {device, AcousticAudioRouteKind::builtIn, Bytes{0x51, 0x52, 0x53, device.rawValue.bytes[15]}, 48000.0, 2, 10.0,
          0.5};
}

inline std::vector<DistributedAudioOutputSnapshot> outputs(const std::vector<DeviceID>& devices) {
  std::vector<DistributedAudioOutputSnapshot> snapshots;
  for (const auto& device : devices) snapshots.push_back(output(device));
  return snapshots;
}

// A valid context over the first `speakerCount` speakers, one output each.
inline DistributedStereoCalibrationContext context(std::size_t speakerCount = 2) {
  const auto ids = speakers(speakerCount);
  return {calibrationID, sessionID, challengeID, layoutRevision, createdAt, expiresAt, ids, outputs(ids)};
}

// A built-in route with decode and output latencies that sum to the
// processing latency; full confidence.
inline DistributedAudioEndpointTiming timing(const DeviceID& device, double decodeMilliseconds = 10,
                                             double outputMilliseconds = 20, double jitterMilliseconds = 1) {
  return {device, AcousticAudioRouteKind::builtIn, jitterMilliseconds, decodeMilliseconds, outputMilliseconds, 1.0};
}

inline std::vector<DistributedAudioEndpointTiming> timings(const std::vector<DeviceID>& devices) {
  std::vector<DistributedAudioEndpointTiming> list;
  for (const auto& device : devices) list.push_back(timing(device));
  return list;
}

// A clean listening-position measurement of `speakerID` (every quality score
// 1, confidence 0.95) with a flat response at 1 kHz. `n` tells measurements
// apart.
inline RoomAcousticMeasurement measurement(const DeviceID& speakerID, std::uint8_t n, double levelDBFS = -30,
                                           double arrivalMilliseconds = 5) {
  RoomAcousticMeasurement m;
  m.sessionID = sessionID;
  m.challengeID = challengeID;
  m.measurementID = numbered(static_cast<std::uint8_t>(0x20 + n));
  m.speakerID = speakerID;
  m.microphoneID = listeningMicrophone();
  m.referenceKind = RoomAcousticReferenceKind::listeningPosition;
  m.capturedAtNanoseconds = 1'000'000 + n;
  m.directArrivalMilliseconds = arrivalMilliseconds;
  m.measuredLevelDBFS = levelDBFS;
  m.noiseFloorDBFS = -90;
  m.directToReflectedEnergyDB = 15;
  m.reverberationTimeSeconds = 0.2;
  m.frequencyBands = {{1000, 0}};
  m.confidence = 0.95;
  return m;
}

// One clean measurement per device, in order.
inline std::vector<RoomAcousticMeasurement> measurements(const std::vector<DeviceID>& devices) {
  std::vector<RoomAcousticMeasurement> list;
  for (std::size_t i = 0; i < devices.size(); ++i)
    list.push_back(measurement(devices[i], static_cast<std::uint8_t>(i)));
  return list;
}

// The plan the calibrator makes for a clean run over `speakerCount` speakers.
inline DistributedStereoCalibrationPlan readyPlan(
    std::size_t speakerCount = 2,
    DistributedSpeakerTopologyMode mode = DistributedSpeakerTopologyMode::experimentalDistributedStereo) {
  const auto c = context(speakerCount);
  return DistributedStereoCalibrator::makePlan(
      c, timings(c.orderedSpeakerIDs), measurements(distributedStereoActiveSpeakers(c.orderedSpeakerIDs, mode)), mode);
}

// The error `call` throws as Failure<E>; nothing when it returns.
template <class E>
std::optional<E> errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// The case name of whatever family error `call` throws, "" when it returns.
inline std::string failureName(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace quorvex::stereo_test
