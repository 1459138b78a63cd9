/*
 * Turns successive playback-health snapshots into a decision: healthy, monitor, resynchronize, or
 * isolate until stable. evaluate compares each snapshot with the one before it. Counter increases
 * and jumps mark severe issues that act at once, and small losses or late drops act only after
 * several consecutive samples. Every action passes through recoveryDecision, which allows a
 * limited number of automatic resynchronizations per window and isolates beyond that. recordIssue
 * spends from the same budget for issues found elsewhere. clearBaseline drops only the comparison
 * point, and reset drops everything.
 */
#include "core/program_audio/program_audio_quality_recovery.h"

#include <cmath>

namespace quorvex {

namespace {

using Policy = ProgramAudioQualityRecoveryPolicy;

// Raw thermal values at or above this are reported as thermalPressure, never acted on.
constexpr std::int64_t seriousThermalState = 2;

// Only the eight counters are compared. Lateness and output latency may move either way without
// resetting the baseline.
bool anyCounterDecreased(const ProgramAudioPlaybackHealth& now, const ProgramAudioPlaybackHealth& before) {
  return now.receivedPackets < before.receivedPackets || now.scheduledPackets < before.scheduledPackets ||
         now.reorderedPackets < before.reorderedPackets || now.duplicatePackets < before.duplicatePackets ||
         now.latePacketDrops < before.latePacketDrops || now.concealedPackets < before.concealedPackets ||
         now.overflowPacketDrops < before.overflowPacketDrops || now.underrunCount < before.underrunCount;
}

}  // namespace

// Requires a started window, because it dereferences the start. A time earlier than the start also
// ends the window.
bool ProgramAudioQualityRecoveryMonitor::windowHasEnded(std::uint64_t nowNanoseconds) const {
  const std::uint64_t start = *recoveryWindowStartedAtNanoseconds;
  return nowNanoseconds < start || nowNanoseconds - start >= Policy::recoveryWindowNanoseconds;
}

ProgramAudioQualityRecoveryDecision ProgramAudioQualityRecoveryMonitor::recoveryDecision(
    ProgramAudioQualityIssue issue, std::uint64_t nowNanoseconds) {
  // The first call opens the window. A call after the window has ended restores the full budget
  // and starts a new window at the present time.
  if (!recoveryWindowStartedAtNanoseconds) {
    recoveryWindowStartedAtNanoseconds = nowNanoseconds;
  } else if (windowHasEnded(nowNanoseconds)) {
    automaticRecoveryAttempts = 0;
    recoveryWindowStartedAtNanoseconds = nowNanoseconds;
  }
  if (automaticRecoveryAttempts >= Policy::automaticRecoveriesPerWindow) {
    return ProgramAudioQualityDecisionIsolateUntilStable{issue};
  }
  ++automaticRecoveryAttempts;
  // Carries the attempt number within the window, from 1 up to automaticRecoveriesPerWindow.
  return ProgramAudioQualityDecisionResynchronize{issue, automaticRecoveryAttempts};
}

ProgramAudioQualityRecoveryDecision ProgramAudioQualityRecoveryMonitor::evaluate(const ProgramAudioPlaybackHealth& health,
                                                                                 std::uint64_t nowNanoseconds) {
  // An expired window is dropped entirely here rather than restarted, so the next action opens a
  // new one at its own time.
  if (recoveryWindowStartedAtNanoseconds && windowHasEnded(nowNanoseconds)) {
    automaticRecoveryAttempts = 0;
    recoveryWindowStartedAtNanoseconds.reset();
  }

  // A baseline or quiet sample never acts; heat is only ever reported.
  auto quietAnswer = [&]() -> ProgramAudioQualityRecoveryDecision {
    consecutiveModerateSamples = 0;
    if (health.thermalStateRawValue && *health.thermalStateRawValue >= seriousThermalState) {
      return ProgramAudioQualityDecisionMonitor{ProgramAudioQualityIssue::thermalPressure};
    }
    return ProgramAudioQualityDecisionHealthy{};
  };
  auto severe = [&](ProgramAudioQualityIssue issue) {
    consecutiveModerateSamples = 0;
    return recoveryDecision(issue, nowNanoseconds);
  };

  // The first snapshot, or one with any counter lower than before, only becomes the new baseline,
  // whatever else it shows.
  if (!previousHealth || anyCounterDecreased(health, *previousHealth)) {
    previousHealth = health;
    return quietAnswer();
  }
  // Copied before previousHealth is overwritten, because the comparisons below need the old
  // values.
  const ProgramAudioPlaybackHealth before = *previousHealth;
  previousHealth = health;

  // No counter went down (checked above), so these differences cannot wrap.
  const std::uint64_t newLateDrops = health.latePacketDrops - before.latePacketDrops;
  const std::uint64_t newConcealed = health.concealedPackets - before.concealedPackets;

  // The checks run in severity order, and the first match decides the issue that is reported.
  if (health.underrunCount > before.underrunCount) return severe(ProgramAudioQualityIssue::bufferUnderrun);
  if (health.overflowPacketDrops > before.overflowPacketDrops) return severe(ProgramAudioQualityIssue::bufferOverflow);
  if (newConcealed >= Policy::packetBurstThreshold) return severe(ProgramAudioQualityIssue::packetLossBurst);
  // Slipping deadlines count as severe only when nothing is scheduled and the lead has fallen to
  // the behind-schedule limit.
  const bool scheduleRanDry = health.scheduledFrameDepth == 0 &&
                              health.currentScheduleLeadMilliseconds <= Policy::behindScheduleLeadMilliseconds;
  const bool deadlinesSlipping =
      newLateDrops >= Policy::packetBurstThreshold ||
      health.maximumScheduleLatenessMilliseconds - before.maximumScheduleLatenessMilliseconds >=
          Policy::latenessIncreaseMilliseconds;
  if (scheduleRanDry && deadlinesSlipping) return severe(ProgramAudioQualityIssue::deadlineInstability);
  // Measured in either direction, so a drop in latency is treated like a rise.
  if (std::fabs(health.outputLatencyMilliseconds - before.outputLatencyMilliseconds) >=
      Policy::outputLatencyJumpMilliseconds) {
    return severe(ProgramAudioQualityIssue::outputLatencyJump);
  }

  if (newLateDrops > 0 || newConcealed > 0) {
    const auto issue =
        newConcealed > 0 ? ProgramAudioQualityIssue::packetLossBurst : ProgramAudioQualityIssue::deadlineInstability;
    // With a threshold of N, the first N − 1 consecutive samples with new loss or late drops
    // return monitor, and the Nth acts. Any clean or severe sample restarts the count.
    if (++consecutiveModerateSamples < Policy::moderateSamplesBeforeAction) {
      return ProgramAudioQualityDecisionMonitor{issue};
    }
    return severe(issue);
  }
  return quietAnswer();
}

ProgramAudioQualityRecoveryDecision ProgramAudioQualityRecoveryMonitor::recordIssue(ProgramAudioQualityIssue issue,
                                                                                    std::uint64_t nowNanoseconds) {
  // Breaks any run of moderate samples, so the count does not carry past a directly reported
  // issue.
  consecutiveModerateSamples = 0;
  return recoveryDecision(issue, nowNanoseconds);
}

void ProgramAudioQualityRecoveryMonitor::clearBaseline() {
  // The recovery window and its attempt count are kept, so a new baseline does not restore the
  // resynchronization budget.
  previousHealth.reset();
  consecutiveModerateSamples = 0;
}

// Replaces every field with its default, including the window and the baseline.
void ProgramAudioQualityRecoveryMonitor::reset() { *this = ProgramAudioQualityRecoveryMonitor{}; }

}  // namespace quorvex
