// Watches a speaker's playback-health snapshots over time, names what went
// wrong between two of them, and decides whether to keep watching,
// resynchronize playback or give up and isolate the device. A plain value:
// its owner serializes the calls and passes the monotonic time.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/codec/json_record.h"
#include "core/program_audio/program_audio_status.h"

namespace quorvex {

enum class ProgramAudioQualityIssue {
  bufferUnderrun,
  bufferOverflow,
  deadlineInstability,
  packetLossBurst,
  outputLatencyJump,
  playbackEngineFailure,
  audioInterruption,
  thermalPressure,
};
QV_STRING_ENUM(ProgramAudioQualityIssue, bufferUnderrun, bufferOverflow, deadlineInstability, packetLossBurst,
               outputLatencyJump, playbackEngineFailure, audioInterruption, thermalPressure)

// An issue is present but no action is due yet.
struct ProgramAudioQualityDecisionMonitor {
  ProgramAudioQualityIssue issue;
  friend bool operator==(const ProgramAudioQualityDecisionMonitor&, const ProgramAudioQualityDecisionMonitor&) = default;
};
// Resynchronize now: the attempt-th automatic recovery (1 or 2) of the window.
struct ProgramAudioQualityDecisionResynchronize {
  ProgramAudioQualityIssue issue;
  std::int64_t attempt = 0;
  friend bool operator==(const ProgramAudioQualityDecisionResynchronize&, const ProgramAudioQualityDecisionResynchronize&) = default;
};
// The window's automatic recoveries are used up.
struct ProgramAudioQualityDecisionIsolateUntilStable {
  ProgramAudioQualityIssue issue;
  friend bool operator==(const ProgramAudioQualityDecisionIsolateUntilStable&,
                         const ProgramAudioQualityDecisionIsolateUntilStable&) = default;
};
struct ProgramAudioQualityDecisionHealthy {
  friend bool operator==(const ProgramAudioQualityDecisionHealthy&, const ProgramAudioQualityDecisionHealthy&) = default;
};
using ProgramAudioQualityRecoveryDecision =
    std::variant<ProgramAudioQualityDecisionMonitor, ProgramAudioQualityDecisionResynchronize, ProgramAudioQualityDecisionIsolateUntilStable,
                 ProgramAudioQualityDecisionHealthy>;

struct ProgramAudioQualityRecoveryPolicy {
  static constexpr std::int64_t moderateSamplesBeforeAction = 2;
  static constexpr std::uint64_t recoveryWindowNanoseconds = 30'000'000'000;
  static constexpr std::int64_t automaticRecoveriesPerWindow = 2;
  static constexpr std::uint64_t packetBurstThreshold = 4;
  static constexpr double behindScheduleLeadMilliseconds = -5.0;
  static constexpr double latenessIncreaseMilliseconds = 8.0;
  static constexpr double outputLatencyJumpMilliseconds = 20.0;
};

// Unlike the rebuffer gate of the player, a time before the window start
// ends the window here: the monitor's time source is then not to be trusted
// to measure the window, so a new one opens.
struct ProgramAudioQualityRecoveryMonitor {
  std::optional<ProgramAudioPlaybackHealth> previousHealth;
  std::int64_t consecutiveModerateSamples = 0;
  std::int64_t automaticRecoveryAttempts = 0;
  std::optional<std::uint64_t> recoveryWindowStartedAtNanoseconds;

  // The snapshot is not validated; a counter that went down starts a new baseline.
  ProgramAudioQualityRecoveryDecision evaluate(const ProgramAudioPlaybackHealth& health, std::uint64_t nowNanoseconds);
  // For issues that no snapshot shows, such as an engine failure or an interruption.
  ProgramAudioQualityRecoveryDecision recordIssue(ProgramAudioQualityIssue issue, std::uint64_t nowNanoseconds);
  // Forgets the comparison but keeps the recovery count and window.
  void clearBaseline();
  void reset();
  // Resynchronize or isolate: the step that evaluation and recorded issues share.
  ProgramAudioQualityRecoveryDecision recoveryDecision(ProgramAudioQualityIssue issue, std::uint64_t nowNanoseconds);

  friend bool operator==(const ProgramAudioQualityRecoveryMonitor&, const ProgramAudioQualityRecoveryMonitor&) = default;

 private:
  bool windowHasEnded(std::uint64_t nowNanoseconds) const;
};

}  // namespace quorvex
