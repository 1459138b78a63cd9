// The building blocks of an acoustic space: where a speaker or listener is and
// which way it faces, what a speaker can safely reproduce, and how late its
// sound arrives; with the space's limits and its one error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/acoustic/acoustic_endpoint_timing.h"
#include "core/codec/json_record.h"

namespace quorvex {

struct AdaptiveAcousticSpaceLimits {
  static constexpr std::int64_t minimumSpeakerCount = 2;
  static constexpr std::int64_t maximumSpeakerCount = 5;
  // Speakers of any kind but the local Mac.
  static constexpr std::int64_t maximumRemoteSpeakerCount = 4;
  static constexpr std::int64_t maximumListenerCount = 8;
  static constexpr double maximumCoordinateMagnitudeMeters = 100.0;
  static constexpr std::size_t maximumDeviceModelIdentifierBytes = 128;
  static constexpr std::size_t maximumRouteFingerprintBytes = 128;
  static constexpr double minimumReliableFrequencyHz = 20.0;
  static constexpr double maximumReliableFrequencyHz = 24000.0;
  // Bounds both the correction boost and the safe digital gain.
  static constexpr double maximumCorrectionBoostDB = 3.0;
  static constexpr double minimumDistortionThresholdDBFS = -60.0;
  static constexpr double maximumLatencyComponentMilliseconds = 1000.0;
  static constexpr double minimumManualTrimMilliseconds = -100.0;
  static constexpr double maximumManualTrimMilliseconds = 100.0;
};

enum class AdaptiveAcousticSpaceValidationError {
  invalidIdentifier,
  invalidCoordinate,
  invalidOrientation,
  invalidCapabilities,
  invalidTiming,
  invalidDeviceModelIdentifier,
  invalidRouteFingerprint,
  invalidSpeakerCount,
  duplicateSpeakerNode,
  duplicateSpeakerDevice,
  tooManyRemoteSpeakers,
  multipleMacLocalSpeakers,
  invalidListenerCount,
  duplicateListenerNode,
  invalidListener,
};
QV_STRING_ENUM(AdaptiveAcousticSpaceValidationError, invalidIdentifier, invalidCoordinate, invalidOrientation,
               invalidCapabilities, invalidTiming, invalidDeviceModelIdentifier, invalidRouteFingerprint,
               invalidSpeakerCount, duplicateSpeakerNode, duplicateSpeakerDevice, tooManyRemoteSpeakers,
               multipleMacLocalSpeakers, invalidListenerCount, duplicateListenerNode, invalidListener)

// A position in metres.
struct AcousticVector3 {
  double xMeters = 0;
  double yMeters = 0;
  double zMeters = 0;

  // Throws Failure<AdaptiveAcousticSpaceValidationError> invalidCoordinate
  // unless every coordinate is finite within ±100 m.
  void validate() const;
  // Through nested hypot, which neither overflows nor underflows where a sum
  // of squares would.
  double distance(const AcousticVector3& other) const;

  QV_RECORD(AcousticVector3, xMeters, yMeters, zMeters)
};

// A facing direction in degrees.
struct AcousticOrientation {
  double yawDegrees = 0;    // −180…180
  double pitchDegrees = 0;  // −90…90
  double rollDegrees = 0;   // −180…180

  // Throws Failure<AdaptiveAcousticSpaceValidationError> invalidOrientation
  // unless every angle is finite within its range.
  void validate() const;

  QV_RECORD(AcousticOrientation, yawDegrees, pitchDegrees, rollDegrees)
};

enum class SpeakerCapabilityEvidence { measured, verifiedProfile, conservativeFallback };
QV_STRING_ENUM(SpeakerCapabilityEvidence, measured, verifiedProfile, conservativeFallback)

// What one speaker reproduces reliably and how much gain it tolerates.
struct SpeakerAcousticCapabilities {
  double lowerReliableFrequencyHz = 0;
  double upperReliableFrequencyHz = 0;
  double maximumCorrectionBoostDB = 0;
  double maximumSafeDigitalGainDB = 0;
  std::optional<double> distortionThresholdDBFS;  // absent when none is known
  bool supportsShortFIR = false;
  SpeakerCapabilityEvidence evidence = SpeakerCapabilityEvidence::conservativeFallback;

  // Throws Failure<AdaptiveAcousticSpaceValidationError> invalidCapabilities
  // unless both frequencies are finite within 20…24000 Hz with the lower one
  // below the upper, both gains finite within 0…3 dB and a distortion
  // threshold, when given, finite within −60…0 dBFS. The FIR flag and the
  // evidence are not examined.
  void validate() const;

  QV_RECORD(SpeakerAcousticCapabilities, lowerReliableFrequencyHz, upperReliableFrequencyHz, maximumCorrectionBoostDB,
            maximumSafeDigitalGainDB, distortionThresholdDBFS, supportsShortFIR, evidence)
};

enum class ArrivalMeasurementBasis { decomposedOutputAndPropagation, measuredEndToEnd };
QV_STRING_ENUM(ArrivalMeasurementBasis, decomposedOutputAndPropagation, measuredEndToEnd)

// One speaker's delay budget, in milliseconds.
struct SpeakerTimingState {
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;  // carried, not interpreted
  double networkOneWayMilliseconds = 0;
  double networkJitterMarginMilliseconds = 0;
  double decodeAndSchedulingMilliseconds = 0;
  double outputPresentationLatencyMilliseconds = 0;
  double acousticPropagationMilliseconds = 0;
  // Present exactly when the basis is measuredEndToEnd.
  std::optional<double> measuredEndToEndArrivalMilliseconds;
  ArrivalMeasurementBasis arrivalMeasurementBasis = ArrivalMeasurementBasis::decomposedOutputAndPropagation;
  double manualTrimMilliseconds = 0;  // −100…100
  double confidence = 0;              // 0…1

  // Throws Failure<AdaptiveAcousticSpaceValidationError> invalidTiming unless
  // the five components are finite within 0…1000 ms, the trim and the
  // confidence finite within range, and the measured arrival is present
  // (finite within 0…1000 ms) exactly for the measured basis. The route is
  // not examined.
  void validate() const;
  double deliveryMilliseconds() const;
  // With the measured basis the decomposed components are ignored.
  double outputToArrivalMilliseconds() const;

  QV_RECORD(SpeakerTimingState, route, networkOneWayMilliseconds, networkJitterMarginMilliseconds,
            decodeAndSchedulingMilliseconds, outputPresentationLatencyMilliseconds, acousticPropagationMilliseconds,
            measuredEndToEndArrivalMilliseconds, arrivalMeasurementBasis, manualTrimMilliseconds, confidence)
};

enum class AcousticSpeakerDeviceKind { macLocal, iPadRemote, iPhoneRemote };
QV_STRING_ENUM(AcousticSpeakerDeviceKind, macLocal, iPadRemote, iPhoneRemote)

}  // namespace quorvex
