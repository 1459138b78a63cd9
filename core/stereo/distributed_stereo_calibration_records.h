// The records of a distributed stereo calibration: what the calibrator reads
// (endpoint timings, room measurements), the plan it makes for every speaker,
// the family's limits and error, and the checks a plan must pass before
// anyone stores or plays it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/stereo/distributed_audio_calibration_context.h"
#include "platform/uuid.h"

namespace quorvex {

struct DistributedStereoAudioLimits {
  static constexpr std::int64_t minimumSpeakerCount = 2;
  static constexpr std::int64_t maximumSpeakerCount = 4;
  // A speaker's added delay, an endpoint's output presentation latency and a
  // measured direct arrival are each at most this.
  static constexpr double maximumDelayMilliseconds = 500.0;
  // Above this spread of the playing speakers' levels the plan asks for a
  // hardware volume adjustment; also the deepest trim of one speaker.
  static constexpr double maximumLevelSpreadDB = 12.0;
  static constexpr double maximumEqualizerBoostDB = 3.0;
  static constexpr double maximumEqualizerCutDB = 6.0;
  static constexpr double minimumBandFrequencyHz = 60.0;
  static constexpr double maximumBandFrequencyHz = 18000.0;
  static constexpr std::int64_t maximumFrequencyBandCount = 16;
  static constexpr double minimumPlanConfidence = 0.62;
  // The oldest audio packet the playback safety gate still plays.
  static constexpr double maximumAudioPacketAgeMilliseconds = 50.0;
};

enum class DistributedStereoAudioError {
  invalidSessionID,
  unexpectedChallenge,
  invalidSpeakerCount,
  duplicateSpeaker,
  invalidSpeakerOrder,
  missingEndpointTiming,
  invalidEndpointTiming,
  unsupportedOutputRoute,
  invalidMeasurement,
  missingMeasurement,
  duplicateMeasurement,
  invalidFrequencyBand,
  invalidCalibrationPlan,
};
QV_STRING_ENUM(DistributedStereoAudioError, invalidSessionID, unexpectedChallenge, invalidSpeakerCount,
               duplicateSpeaker, invalidSpeakerOrder, missingEndpointTiming, invalidEndpointTiming,
               unsupportedOutputRoute, invalidMeasurement, missingMeasurement, duplicateMeasurement,
               invalidFrequencyBand, invalidCalibrationPlan)

// One speaker's audio path as the device reports it.
struct DistributedAudioEndpointTiming {
  DeviceID deviceID;
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  double networkJitterMilliseconds = 0;
  double decodeMilliseconds = 0;
  double outputPresentationLatencyMilliseconds = 0;
  double confidence = 0;

  double processingLatencyMilliseconds() const { return decodeMilliseconds + outputPresentationLatencyMilliseconds; }

  // Throws Failure<DistributedStereoAudioError>: unsupportedOutputRoute for
  // any route but the built-in one, whatever the numbers; then
  // invalidEndpointTiming unless jitter and decode are within 0…200 ms, the
  // output presentation latency within 0…500 ms and the confidence within 0…1.
  void validate() const;

  QV_RECORD(DistributedAudioEndpointTiming, deviceID, route, networkJitterMilliseconds, decodeMilliseconds,
            outputPresentationLatencyMilliseconds, confidence)
};

struct RoomFrequencyBandMeasurement {
  double centerFrequencyHz = 0;
  double relativeResponseDB = 0;

  // Throws Failure<DistributedStereoAudioError> invalidFrequencyBand unless the
  // centre is within 60…18000 Hz and the response within ±40 dB.
  void validate() const;

  QV_RECORD(RoomFrequencyBandMeasurement, centerFrequencyHz, relativeResponseDB)
};

// Where the microphone stood: at the listening position (one microphone for
// the whole calibration) or in one of the calibrated speakers.
enum class RoomAcousticReferenceKind { listeningPosition, peerDevice };
QV_STRING_ENUM(RoomAcousticReferenceKind, listeningPosition, peerDevice)

// One speaker's test sound as one microphone heard it. Not to be confused
// with the control message of the same name, which asks for a measurement.
struct RoomAcousticMeasurement {
  Uuid sessionID;
  Uuid challengeID;
  Uuid measurementID;
  DeviceID speakerID;
  DeviceID microphoneID;
  RoomAcousticReferenceKind referenceKind = RoomAcousticReferenceKind::listeningPosition;
  std::uint64_t capturedAtNanoseconds = 0;
  double directArrivalMilliseconds = 0;
  double measuredLevelDBFS = 0;
  double noiseFloorDBFS = 0;
  double directToReflectedEnergyDB = 0;
  double reverberationTimeSeconds = 0;
  std::vector<RoomFrequencyBandMeasurement> frequencyBands;
  double confidence = 0;

  // Throws Failure<DistributedStereoAudioError>: invalidMeasurement for a nil
  // identifier, a microphone that is the speaker, a zero capture time, a
  // number out of range (the noise floor strictly below the level) or not
  // 1…16 bands; then invalidFrequencyBand for the first band that fails or
  // repeats an earlier centre frequency. The reference kind is the
  // calibrator's to check against the other measurements.
  void validate() const;

  QV_RECORD(RoomAcousticMeasurement, sessionID, challengeID, measurementID, speakerID, microphoneID, referenceKind,
            capturedAtNanoseconds, directArrivalMilliseconds, measuredLevelDBFS, noiseFloorDBFS,
            directToReflectedEnergyDB, reverberationTimeSeconds, frequencyBands, confidence)
};

struct DistributedAudioEQBand {
  double centerFrequencyHz = 0;
  double gainDB = 0;  // −6…+3

  QV_RECORD(DistributedAudioEQBand, centerFrequencyHz, gainDB)
};

enum class DistributedSpeakerTopologyMode {
  highQualityStereo,              // only the first and the last speaker play, as left and right
  experimentalDistributedStereo,  // every speaker plays, spread evenly from left to right
};
QV_STRING_ENUM(DistributedSpeakerTopologyMode, highQualityStereo, experimentalDistributedStereo)

enum class DistributedSpeakerRole { left, right, blended, displayOnly };
QV_STRING_ENUM(DistributedSpeakerRole, left, right, blended, displayOnly)

// How much of each source channel a speaker plays, as linear gains.
struct DistributedSpeakerChannelMix {
  double leftGain = 0;
  double rightGain = 0;

  // Throws invalidCalibrationPlan unless both gains are finite and within 0…1.
  void validate() const;

  QV_RECORD(DistributedSpeakerChannelMix, leftGain, rightGain)
};

// What one speaker does during calibrated playback.
struct DistributedSpeakerAdjustment {
  DeviceID deviceID;
  bool audioEnabled = false;
  DistributedSpeakerRole role = DistributedSpeakerRole::displayOnly;
  DistributedSpeakerChannelMix channelMix;
  double stereoPan = 0;  // −1 left … +1 right
  double additionalDelayMilliseconds = 0;
  double digitalGainDB = 0;
  std::vector<DistributedAudioEQBand> equalizerBands;  // empty when the speaker does not play

  QV_RECORD(DistributedSpeakerAdjustment, deviceID, audioEnabled, role, channelMix, stereoPan,
            additionalDelayMilliseconds, digitalGainDB, equalizerBands)
};

enum class DistributedStereoCalibrationDisposition {
  readyForReview,
  insufficientConfidence,
  requiresHardwareVolumeAdjustment,
  requiresListeningReference,
};
QV_STRING_ENUM(DistributedStereoCalibrationDisposition, readyForReview, insufficientConfidence,
               requiresHardwareVolumeAdjustment, requiresListeningReference)

// The speakers that play under a topology, in left-to-right order: all of the
// ordered speakers, or the first and the last of them (none for an empty list).
std::vector<DeviceID> distributedStereoActiveSpeakers(const std::vector<DeviceID>& orderedSpeakerIDs,
                                                      DistributedSpeakerTopologyMode topologyMode);

struct DistributedStereoCalibrationPlan {
  DistributedStereoCalibrationContext context;
  DistributedSpeakerTopologyMode topologyMode = DistributedSpeakerTopologyMode::highQualityStereo;
  std::vector<DeviceID> activeSpeakerIDs;  // left to right
  DistributedStereoCalibrationDisposition disposition = DistributedStereoCalibrationDisposition::readyForReview;
  // One per speaker of the context, in the context's order, playing or not.
  std::vector<DistributedSpeakerAdjustment> adjustments;
  double targetPlayoutLatencyMilliseconds = 0;
  double confidence = 0;
  bool microphoneMustBeInactiveDuringPlayback = true;

  // Throws the context's Failure<DistributedAudioCalibrationContextError>
  // unchanged, otherwise Failure<DistributedStereoAudioError>
  // invalidCalibrationPlan. The disposition, the order and repetition of
  // equalizer bands and the agreement of pan and role with the gains are not
  // checked.
  void validate() const;

  QV_RECORD(DistributedStereoCalibrationPlan, context, topologyMode, activeSpeakerIDs, disposition, adjustments,
            targetPlayoutLatencyMilliseconds, confidence, microphoneMustBeInactiveDuringPlayback)
};

}  // namespace quorvex
