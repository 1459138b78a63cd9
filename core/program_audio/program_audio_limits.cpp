/*
 * Implements the player's pure policies and its two stateful trackers. The policies map a latency
 * mode or a jitter-buffer size to a target, a reorder hold or a start-up buffer. canStart needs
 * every required device to be available, and isIdle compares the time since the last packet with a
 * size-dependent threshold. The recovery gate counts rebuffers inside a window that restarts on
 * the first discontinuity after it expires, and fails closed once the count is used up. The
 * late-packet tracker adds 2 for each late packet, takes 1 for each on-time one, and reports
 * instability at its cap.
 */
#include "core/program_audio/program_audio_limits.h"

#include <algorithm>
#include <limits>

#include "platform/monotonic_clock.h"

namespace quorvex {

namespace {
// The largest buffer starts before it is full so that its first packets are
// not already late when playback begins.
constexpr std::uint16_t largestBufferStartupMilliseconds = 370;
// Buffers below this size use a fixed idle threshold: their own size plus
// the margin would mistake ordinary network jitter for a silent source.
constexpr std::uint16_t shortBufferLimitMilliseconds = 31;
constexpr std::uint64_t shortBufferIdleThresholdMilliseconds = 50;
constexpr std::int64_t latePacketWeight = 2;
}  // namespace

// Precedence example: (true, true) gives 35, (false, true) gives 270, and (false, false) gives
// 430.
std::uint16_t ProgramAudioJitterBufferPolicy::targetMilliseconds(bool lowLatency, bool moderateLatency) {
  if (lowLatency) return ProgramAudioLimits::lowLatencyJitterTargetMilliseconds;
  if (moderateLatency) return ProgramAudioLimits::moderateLatencyJitterTargetMilliseconds;
  return ProgramAudioLimits::defaultJitterTargetMilliseconds;
}

std::uint16_t ProgramAudioReorderHoldPolicy::holdMilliseconds(std::uint16_t jitterBufferMilliseconds) {
  // Every size below 430 gets the 10 ms hold, and 430 or above gets 60 ms.
  return jitterBufferMilliseconds < ProgramAudioLimits::maximumJitterBufferMilliseconds
             ? ProgramAudioLimits::minimumJitterBufferMilliseconds
             : ProgramAudioLimits::largeBufferReorderHoldMilliseconds;
}

bool ProgramAudioStartupClockPolicy::canStart(const std::unordered_set<DeviceID>& requiredDeviceIDs,
                                              const std::unordered_set<DeviceID>& availableDeviceIDs) {
  // Without this check, all_of over an empty set would return true.
  if (requiredDeviceIDs.empty()) return false;
  return std::all_of(requiredDeviceIDs.begin(), requiredDeviceIDs.end(),
                     [&](const DeviceID& id) { return availableDeviceIDs.contains(id); });
}

std::uint16_t ProgramAudioStartupBufferPolicy::startupBufferMilliseconds(std::uint16_t jitterBufferMilliseconds) {
  // Only exactly 430 starts early, at 370 ms. Every other size, including any above 430, waits for
  // its full size.
  return jitterBufferMilliseconds == ProgramAudioLimits::maximumJitterBufferMilliseconds
             ? largestBufferStartupMilliseconds
             : jitterBufferMilliseconds;
}

bool ProgramAudioSourceIdlePolicy::isIdle(std::uint64_t lastPacketNanoseconds, std::uint64_t nowNanoseconds,
                                          std::uint16_t jitterBufferMilliseconds) {
  // A last-packet time later than now, as after a clock step back, is never treated as idle.
  if (lastPacketNanoseconds == 0 || lastPacketNanoseconds > nowNanoseconds) return false;
  // Examples: a 30 ms buffer gives 50 ms, a 31 ms buffer gives 51 ms, and a 430 ms buffer gives
  // 450 ms.
  std::uint64_t thresholdMilliseconds =
      jitterBufferMilliseconds < shortBufferLimitMilliseconds
          ? shortBufferIdleThresholdMilliseconds
          : std::uint64_t{jitterBufferMilliseconds} + ProgramAudioLimits::sourceIdleMarginMilliseconds;
  return nowNanoseconds - lastPacketNanoseconds >= thresholdMilliseconds * platform::nanosecondsPerMillisecond;
}

ProgramAudioTimelineRecoveryGate::ProgramAudioTimelineRecoveryGate(std::int64_t maximumRebuffersPerWindow,
                                                                   std::uint64_t recoveryWindowNanoseconds)
    : maximumRebuffersPerWindow(std::max<std::int64_t>(maximumRebuffersPerWindow, 0)),
      recoveryWindowNanoseconds(std::max<std::uint64_t>(recoveryWindowNanoseconds, 1)) {}

// The discontinuity kind does not affect the result. For example, with a maximum of 2 and a 10 s
// window, calls at 0 s, 1 s and 2 s give rebuffer, rebuffer, failClosed, and a call at 10 s
// restarts the window and rebuffers. With a maximum of 0, every call fails closed.
ProgramAudioTimelineRecoveryAction ProgramAudioTimelineRecoveryGate::action(ProgramAudioTimelineDiscontinuity,
                                                                            std::uint64_t nowNanoseconds) {
  if (!windowStartedAtNanoseconds) {
    windowStartedAtNanoseconds = nowNanoseconds;
  } else if (nowNanoseconds >= *windowStartedAtNanoseconds &&
             nowNanoseconds - *windowStartedAtNanoseconds >= recoveryWindowNanoseconds) {
    // Compared as a difference: start + window may not fit 64 bits.
    recoveryCount = 0;
    windowStartedAtNanoseconds = nowNanoseconds;
  }
  // Fail-closed answers are not counted, so repeated refusals do not lengthen the wait.
  if (recoveryCount >= maximumRebuffersPerWindow) return ProgramAudioTimelineRecoveryAction::failClosed;
  ++recoveryCount;
  return ProgramAudioTimelineRecoveryAction::rebuffer;
}

void ProgramAudioTimelineRecoveryGate::reset() {
  recoveryCount = 0;
  windowStartedAtNanoseconds.reset();
}

ProgramAudioLatePacketStabilityTracker::ProgramAudioLatePacketStabilityTracker(std::int64_t maximumScore)
    : maximumScore(std::max<std::int64_t>(maximumScore, 1)) {}

// Example with a maximum of 5: the first late packet gives 2, the second 4, and the third raises
// to 6. The score is stored as 5 and the call returns true. Any later late packet also returns
// true while the score stays at the cap.
bool ProgramAudioLatePacketStabilityTracker::recordLatePacket() {
  // Saturating, so that a maximum near the top of the range cannot overflow.
  std::int64_t raised = score > std::numeric_limits<std::int64_t>::max() - latePacketWeight
                            ? std::numeric_limits<std::int64_t>::max()
                            : score + latePacketWeight;
  score = std::min(raised, maximumScore);
  return raised >= maximumScore;
}

// The score never goes below 0, so a long run of on-time packets builds no credit.
void ProgramAudioLatePacketStabilityTracker::recordOnTimePacket() { score = std::max<std::int64_t>(score - 1, 0); }

void ProgramAudioLatePacketStabilityTracker::reset() { score = 0; }

}  // namespace quorvex
