// What a distributed stereo calibration was measured on: its identifiers, its
// lifetime, the ordered speakers and each speaker's audio output; and the
// check that tells whether a saved calibration still fits the current group.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct DistributedAudioCalibrationContextLimits {
  static constexpr std::int64_t maximumRouteFingerprintBytes = 64;
  static constexpr std::uint64_t maximumLifetimeMilliseconds = 2'592'000'000;  // 30 days
  static constexpr double outputVolumeTolerance = 0.01;                        // linear volume, 0…1
  static constexpr double sampleRateToleranceHz = 1.0;
  static constexpr double ioBufferDurationToleranceMilliseconds = 0.25;
};

enum class DistributedAudioCalibrationInvalidationReason {
  invalidCalibrationData,
  expired,
  layoutChanged,
  speakerSetChanged,
  outputRouteChanged,
  outputVolumeChanged,
  audioFormatChanged,
};
QV_STRING_ENUM(DistributedAudioCalibrationInvalidationReason, invalidCalibrationData, expired, layoutChanged,
               speakerSetChanged, outputRouteChanged, outputVolumeChanged, audioFormatChanged)

enum class DistributedAudioCalibrationContextError {
  invalidIdentifier,
  invalidLifetime,
  invalidSpeakerOrder,
  invalidOutputSnapshot,
  duplicateOutputSnapshot,
  missingOutputSnapshot,
};
QV_STRING_ENUM(DistributedAudioCalibrationContextError, invalidIdentifier, invalidLifetime, invalidSpeakerOrder,
               invalidOutputSnapshot, duplicateOutputSnapshot, missingOutputSnapshot)

// One speaker's audio output as observed. The fingerprint is opaque: it is
// only ever compared byte for byte, and another concrete route gives other bytes.
struct DistributedAudioOutputSnapshot {
  DeviceID deviceID;
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  Bytes routeFingerprint;
  double sampleRateHz = 0;
  std::int64_t channelCount = 0;
  double ioBufferDurationMilliseconds = 0;
  double outputVolume = 0;

  // Throws Failure<DistributedAudioCalibrationContextError> invalidOutputSnapshot
  // unless the route is built-in, the fingerprint holds 1…64 bytes, the rate
  // is within 8000…192000 Hz, 1…8 channels, the buffer within 0…200 ms and
  // the volume within 0…1.
  void validate() const;

  QV_RECORD(DistributedAudioOutputSnapshot, deviceID, route, routeFingerprint, sampleRateHz, channelCount,
            ioBufferDurationMilliseconds, outputVolume)
};

struct DistributedStereoCalibrationContext {
  Uuid calibrationID;
  Uuid sourceSessionID;
  Uuid challengeID;  // also stamped on every step of the test sound
  Uuid layoutRevision;
  std::uint64_t createdAtUnixMilliseconds = 0;
  std::uint64_t expiresAtUnixMilliseconds = 0;
  // The order matters: the two-speaker topology plays the first and the last.
  std::vector<DeviceID> orderedSpeakerIDs;
  std::vector<DistributedAudioOutputSnapshot> outputSnapshots;  // one per speaker, any order

  // Throws Failure<DistributedAudioCalibrationContextError>, in this order:
  // invalidIdentifier (a nil calibration, session, challenge or layout
  // identifier), invalidLifetime (expiry not after creation, or more than 30
  // days after it), invalidSpeakerOrder (not 2…4 speakers, or one twice),
  // missingOutputSnapshot (not one snapshot per speaker), the snapshots' own
  // invalidOutputSnapshot and duplicateOutputSnapshot in list order, and
  // missingOutputSnapshot when they name another device than the speakers.
  void validate() const;

  // Why the saved calibration may no longer be used with the group as it is
  // now, or nothing when it still applies. A malformed saved context is
  // invalidCalibrationData; a malformed current output is outputRouteChanged
  // when its route is not built-in and audioFormatChanged otherwise. Both
  // ends of the lifetime are inside it, and a difference equal to a
  // tolerance is no change. Never throws.
  std::optional<DistributedAudioCalibrationInvalidationReason> invalidationReason(
      const Uuid& currentLayoutRevision, const std::vector<DeviceID>& currentSpeakerIDs,
      const std::vector<DistributedAudioOutputSnapshot>& currentOutputs, std::uint64_t nowUnixMilliseconds) const;

  QV_RECORD(DistributedStereoCalibrationContext, calibrationID, sourceSessionID, challengeID, layoutRevision,
            createdAtUnixMilliseconds, expiresAtUnixMilliseconds, orderedSpeakerIDs, outputSnapshots)
};

}  // namespace quorvex
