// The schedule of the test sound a distributed stereo group plays while a
// microphone measures it: silence, then per speaker an identification, a
// pause, a chirp and a settling pause; with the safety conditions it runs
// under and the bounds every schedule, built here or received, must keep.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/stereo/distributed_audio_calibration_context.h"
#include "core/stereo/distributed_stereo_calibration_records.h"
#include "platform/uuid.h"

namespace quorvex {

struct DistributedAudioTestSoundLimits {
  static constexpr std::uint64_t countdownMilliseconds = 3000;  // exactly this, always
  static constexpr std::uint64_t maximumStepDurationMilliseconds = 1000;
  static constexpr std::uint64_t maximumEndOffsetMilliseconds = 15000;  // from offset 0 of the steps
  static constexpr std::int64_t maximumStepCount = 20;
  static constexpr double maximumTargetPeakDBFS = -18.0;
  static constexpr double minimumTargetPeakDBFS = -60.0;
};

enum class DistributedAudioTestSignalKind { speakerIdentification, broadbandChirp, measurementSilence };
QV_STRING_ENUM(DistributedAudioTestSignalKind, speakerIdentification, broadbandChirp, measurementSilence)

enum class DistributedAudioTestSoundError { invalidSequence };
QV_STRING_ENUM(DistributedAudioTestSoundError, invalidSequence)

struct DistributedAudioTestSoundStep {
  Uuid stepID;
  Uuid challengeID;
  std::optional<DeviceID> speakerID;  // absent for silence
  DistributedAudioTestSignalKind signal = DistributedAudioTestSignalKind::measurementSilence;
  std::uint64_t startOffsetMilliseconds = 0;
  std::uint64_t durationMilliseconds = 0;
  double targetPeakDBFS = 0;

  // Saturates at the largest value instead of wrapping.
  std::uint64_t endOffsetMilliseconds() const;

  QV_RECORD(DistributedAudioTestSoundStep, stepID, challengeID, speakerID, signal, startOffsetMilliseconds,
            durationMilliseconds, targetPeakDBFS)
};

struct DistributedAudioTestSoundSequence {
  Uuid calibrationID;
  Uuid challengeID;
  DistributedSpeakerTopologyMode topologyMode = DistributedSpeakerTopologyMode::highQualityStereo;
  std::vector<DeviceID> activeSpeakerIDs;  // in playing order
  RoomAcousticReferenceKind referenceKind = RoomAcousticReferenceKind::listeningPosition;
  std::uint64_t countdownMilliseconds = DistributedAudioTestSoundLimits::countdownMilliseconds;
  std::vector<DistributedAudioTestSoundStep> steps;  // in time order
  bool explicitUserActionRequired = true;
  bool programAudioMustRemainMuted = true;
  bool microphoneInputMustNeverBeMonitored = true;

  // Throws Failure<DistributedAudioTestSoundError> invalidSequence for the
  // first rule broken: nil identifiers, not 2…4 distinct speakers, a
  // countdown other than 3000 ms, not 1…20 steps, a safety flag not set;
  // then per step a nil or repeated step identifier, another challenge, an
  // overlap with the step before, a duration outside 1…1000 ms, a peak
  // outside −60…−18 dBFS, an end that wraps or lies past 15000 ms, or a
  // speaker where none belongs (silence) or a missing or inactive one.
  void validate() const;

  QV_RECORD(DistributedAudioTestSoundSequence, calibrationID, challengeID, topologyMode, activeSpeakerIDs,
            referenceKind, countdownMilliseconds, steps, explicitUserActionRequired, programAudioMustRemainMuted,
            microphoneInputMustNeverBeMonitored)
};

// Where step identifiers come from; random in production.
using DistributedAudioTestSoundIdentifierSource = std::function<Uuid()>;

struct DistributedAudioTestSoundSequenceBuilder {
  // The schedule for the speakers the topology plays, validated. Throws the
  // context's Failure<DistributedAudioCalibrationContextError> for an invalid
  // context, and invalidSequence for a schedule that breaks a rule.
  static DistributedAudioTestSoundSequence makeSequence(
      const DistributedStereoCalibrationContext& context, DistributedSpeakerTopologyMode topologyMode,
      RoomAcousticReferenceKind referenceKind,
      const DistributedAudioTestSoundIdentifierSource& newIdentifier = Uuid::random);
};

}  // namespace quorvex
