// Per-output delays that make the sound of every speaker of a group reach the
// listening position together (distance, output latency and the user's trim),
// the common presentation lead the group needs, and the start time of a
// render timeline. Pure functions over values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

struct SurroundPlaybackTimingInput {
  DeviceID deviceID;
  double manualTrimMilliseconds = 0;  // positive plays later
  std::optional<double> distanceFromListenerMeters;
  std::optional<double> measuredOutputLatencyMilliseconds;

  QV_RECORD(SurroundPlaybackTimingInput, deviceID, manualTrimMilliseconds, distanceFromListenerMeters,
            measuredOutputLatencyMilliseconds)
};

struct SurroundPlaybackTimingAdjustment {
  DeviceID deviceID;
  double manualTrimMilliseconds = 0;
  double distanceCompensationMilliseconds = 0;
  double outputLatencyCompensationMilliseconds = 0;
  double additionalPresentationDelayMilliseconds = 0;  // never negative in a plan the planner makes

  // The additional delay in whole nanoseconds, halves away from zero. None
  // when it has no such form (negative, not finite or beyond 2^64 − 1 ns),
  // which only an adjustment built or decoded by hand can hold.
  std::optional<std::uint64_t> additionalPresentationDelayNanoseconds() const;

  QV_RECORD(SurroundPlaybackTimingAdjustment, deviceID, manualTrimMilliseconds, distanceCompensationMilliseconds,
            outputLatencyCompensationMilliseconds, additionalPresentationDelayMilliseconds)
};

struct SurroundPlaybackTimingPlan {
  double basePresentationLeadMilliseconds = 0;                // the lead of an output without additional delay
  double maximumPresentationLeadMilliseconds = 0;             // the lead the latest output needs
  std::vector<SurroundPlaybackTimingAdjustment> adjustments;  // one per input, in input order

  // The first adjustment of the device.
  std::optional<SurroundPlaybackTimingAdjustment> adjustment(const DeviceID& deviceID) const;

  QV_RECORD(SurroundPlaybackTimingPlan, basePresentationLeadMilliseconds, maximumPresentationLeadMilliseconds,
            adjustments)
};

struct SurroundPlaybackTimingError {
  enum class Kind {
    scheduledPlaybackLeadExceeded,
    invalidBasePresentationLead,
    invalidOutputCount,
    duplicateOutput,
    invalidManualTrim,
    invalidDistance,
    invalidOutputLatency,
  };
  Kind kind = Kind::invalidBasePresentationLead;
  double requiredMilliseconds = 0;  // the lead the plan needs, for scheduledPlaybackLeadExceeded only

  static SurroundPlaybackTimingError scheduledPlaybackLeadExceeded(double requiredMilliseconds) {
    return {Kind::scheduledPlaybackLeadExceeded, requiredMilliseconds};
  }

  friend bool operator==(const SurroundPlaybackTimingError& a, const SurroundPlaybackTimingError& b) {
    return a.kind == b.kind &&
           (a.kind != Kind::scheduledPlaybackLeadExceeded || a.requiredMilliseconds == b.requiredMilliseconds);
  }
};
QV_STRING_ENUM(SurroundPlaybackTimingError::Kind, scheduledPlaybackLeadExceeded, invalidBasePresentationLead,
               invalidOutputCount, duplicateOutput, invalidManualTrim, invalidDistance, invalidOutputLatency)
constexpr std::string_view caseName(const SurroundPlaybackTimingError& error) { return caseName(error.kind); }

struct SurroundPlaybackTimingPlanner {
  // The planner's own figure; the localization and ranging families use 343.2 m/s.
  static constexpr double speedOfSoundMetersPerSecond = 343.0;
  static constexpr std::size_t maximumOutputCount = 5;
  static constexpr double maximumManualTrimMagnitudeMilliseconds = 100.0;
  static constexpr double maximumDistanceFromListenerMeters = 100.0;
  static constexpr double maximumOutputLatencyMilliseconds = 1000.0;

  // `maximumPresentationLeadMilliseconds` is the caller's limit; the plan's
  // own maximum is the lead it needs. Throws Failure<SurroundPlaybackTimingError>.
  static SurroundPlaybackTimingPlan plan(const std::vector<SurroundPlaybackTimingInput>& inputs,
                                         double basePresentationLeadMilliseconds,
                                         double maximumPresentationLeadMilliseconds);
};

struct SurroundRenderTimeline {
  // The time `frameOffset` frames before the presentation time: when frame 0
  // is presented if the frame at `frameOffset` is presented at
  // `presentationTimeNanoseconds`. None for a presentation time of 0, a
  // negative offset, a sample rate that is not finite and positive, or an
  // offset that reaches back before time 0.
  static std::optional<std::uint64_t> startTimeNanoseconds(std::uint64_t presentationTimeNanoseconds,
                                                           std::int64_t frameOffset, double sampleRate);
};

}  // namespace quorvex
