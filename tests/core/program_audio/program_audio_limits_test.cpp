// label: program-audio
#include "core/program_audio/program_audio_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Durations here are nanoseconds: ms and seconds convert whole milliseconds and seconds, so 50 *
// ms is 50,000,000.
constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t seconds = 1'000'000'000;

// The expected targets show that the low-latency flag decides alone whenever it is set, giving 35
// ms either way. The moderate flag matters only when the first is clear, giving 270 ms, and with
// neither flag set the target is 430 ms.
TEST(ProgramAudioBufferPolicies, JitterTargetGivesTheFirstInputPrecedence) {
  struct Case {
    bool lowLatency, moderateLatency;
    std::uint16_t target;
  };
  for (const Case& c : {Case{true, true, 35}, Case{true, false, 35}, Case{false, true, 270}, Case{false, false, 430}}) {
    EXPECT_EQ(ProgramAudioJitterBufferPolicy::targetMilliseconds(c.lowLatency, c.moderateLatency), c.target)
        << c.lowLatency << c.moderateLatency;
  }
}

// Read across the rows: below 430 ms the hold is 10 ms and the start-up buffer equals the jitter
// buffer. At exactly 430 the hold becomes 60 ms and start-up drops to 370. Above 430 the hold
// stays 60, but start-up equals the jitter buffer again, up to the 16-bit maximum.
TEST(ProgramAudioBufferPolicies, ReorderHoldAndStartupBufferSwitchAtTheLargestBuffer) {
  struct Case {
    std::uint16_t jitter, hold, startup;
  };
  for (const Case& c : {Case{10, 10, 10}, Case{35, 10, 35}, Case{429, 10, 429}, Case{430, 60, 370},
                        Case{431, 60, 431}, Case{65535, 60, 65535}}) {
    EXPECT_EQ(ProgramAudioReorderHoldPolicy::holdMilliseconds(c.jitter), c.hold) << c.jitter;
    EXPECT_EQ(ProgramAudioStartupBufferPolicy::startupBufferMilliseconds(c.jitter), c.startup) << c.jitter;
  }
}

// The cases put the idle threshold at the jitter buffer plus 20 ms, reached inclusively. A 30 ms
// buffer is idle at exactly 50 ms but not 1 ns earlier; 31 ms gives 51 and 430 gives 450.
TEST(ProgramAudioBufferPolicies, SourceIdleThresholdEdges) {
  struct Case {
    std::uint64_t last, now;
    std::uint16_t jitter;
    bool idle;
    const char* why;
  };
  // A base of 1000 s keeps every real timestamp nonzero, since a last-packet time of 0 marks no
  // packet yet and must not read as idle.
  const std::uint64_t t = 1000 * seconds;
  const Case cases[] = {
      {0, std::numeric_limits<std::uint64_t>::max(), 10, false, "no packet yet"},
      {t, t, 10, false, "packet just now"},
      {t + 1, t, 10, false, "packet stamped in the future"},
      {t, t + 50 * ms, 30, true, "short buffer: exactly 50 ms"},
      {t, t + 50 * ms - 1, 30, false, "short buffer: 1 ns short of 50 ms"},
      {t, t + 50 * ms, 31, false, "31 ms buffer: threshold 51 ms"},
      {t, t + 51 * ms, 31, true, "31 ms buffer: exactly 51 ms"},
      {t, t + 290 * ms, 270, true, "270 ms buffer: 290 ms"},
      {t, t + 450 * ms - 1, 430, false, "430 ms buffer: just under 450 ms"},
      {t, t + 450 * ms, 430, true, "430 ms buffer: 450 ms"},
      {1, std::numeric_limits<std::uint64_t>::max(), 65535, true, "largest gap and buffer"},
  };
  // A packet stamped after now is expected not to be idle. The last case, a gap of nearly 2^64 ns
  // with a 65535 ms buffer, is still expected to read as idle.
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramAudioSourceIdlePolicy::isIdle(c.last, c.now, c.jitter), c.idle) << c.why;
  }
}

// The cases expect start-up only when the required set is nonempty and each required clock is
// available. Extra available clocks and set order do not matter, and an empty requirement never
// starts, even with clocks present.
TEST(ProgramAudioBufferPolicies, StartupNeedsEveryRequiredClock) {
  DeviceID a = DeviceID::random(), b = DeviceID::random();
  struct Case {
    std::unordered_set<DeviceID> required, available;
    bool canStart;
  };
  const Case cases[] = {
      {{}, {a, b}, false}, {{}, {}, false},       {{a}, {a, b}, true},
      {{a, b}, {a}, false}, {{a, b}, {b, a}, true}, {{a}, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramAudioStartupClockPolicy::canStart(c.required, c.available), c.canStart);
  }
  // Compared by value, not by object identity.
  EXPECT_TRUE(ProgramAudioStartupClockPolicy::canStart({DeviceID{a.rawValue}}, {a}));
}

struct GateStep {
  std::uint64_t now;
  ProgramAudioTimelineRecoveryAction action;
  std::int64_t countAfter;
  std::uint64_t windowStartAfter;
};

// The gate is taken by value, so each scenario works on its own copy. Steps alternate late packets
// (even) and confirmed underruns (odd), so every expectation below holds whichever kind arrives.
void runGate(ProgramAudioTimelineRecoveryGate gate, const std::vector<GateStep>& steps, const char* scenario) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const GateStep& step = steps[i];
    auto kind = i % 2 ? ProgramAudioTimelineDiscontinuity::confirmedUnderrun
                      : ProgramAudioTimelineDiscontinuity::latePacket;
    EXPECT_EQ(gate.action(kind, step.now), step.action) << scenario << " step " << i;
    EXPECT_EQ(gate.recoveryCount, step.countAfter) << scenario << " step " << i;
    EXPECT_EQ(gate.windowStartedAtNanoseconds, step.windowStartAfter) << scenario << " step " << i;
  }
}

// Two per five seconds, traced: the call at 0 opens the window at 0 with count 1, and 1 s makes 2.
// Calls at 2 s and at 5 s - 1 ns fail closed with nothing changed. At exactly 5 s the window has
// ended, so a new one opens there with count 1.
TEST(ProgramAudioTimelineRecoveryGate, RateLimitsRebuffersPerWindow) {
  using enum ProgramAudioTimelineRecoveryAction;
  runGate(ProgramAudioTimelineRecoveryGate(2, 5 * seconds),
          {{0, rebuffer, 1, 0}, {1 * seconds, rebuffer, 2, 0}, {2 * seconds, failClosed, 2, 0},
           {5 * seconds - 1, failClosed, 2, 0}, {5 * seconds, rebuffer, 1, 5 * seconds}},
          "two per five seconds");
  runGate(ProgramAudioTimelineRecoveryGate(1, 5 * seconds),
          {{10 * seconds, rebuffer, 1, 10 * seconds}, {3 * seconds, failClosed, 1, 10 * seconds}},
          "a time before the window start counts inside the window");
  runGate(ProgramAudioTimelineRecoveryGate(1, 0), {{7, rebuffer, 1, 7}, {7, failClosed, 1, 7}, {8, rebuffer, 1, 8}},
          "a zero window behaves as 1 ns");
  // With a maximum of 0 every call fails closed, yet the window start is still recorded at 0 and
  // moves to 100 s once that window has passed.
  runGate(ProgramAudioTimelineRecoveryGate(0, 5 * seconds), {{0, failClosed, 0, 0}, {100 * seconds, failClosed, 0, 100 * seconds}},
          "a maximum of 0 always fails closed");
  runGate(ProgramAudioTimelineRecoveryGate(-3, 5 * seconds), {{0, failClosed, 0, 0}}, "a negative maximum is 0");
  // late - 5 plus a 10 ns window passes the 64-bit maximum. The expected failClosed at late shows
  // that the window end does not wrap to a small value that would reopen the window.
  const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 1;
  runGate(ProgramAudioTimelineRecoveryGate(1, 10), {{late - 5, rebuffer, 1, late - 5}, {late, failClosed, 1, late - 5}},
          "a window ending past the 64-bit range does not wrap");
}

// Construction clamps a negative maximum to 0 and a zero window to 1 ns, and starts with no
// window. reset must restore a state equal to a fresh gate with the same limits.
TEST(ProgramAudioTimelineRecoveryGate, ConstructionClampsAndResetEmpties) {
  ProgramAudioTimelineRecoveryGate gate(-1, 0);
  EXPECT_EQ(gate.maximumRebuffersPerWindow, 0);
  EXPECT_EQ(gate.recoveryWindowNanoseconds, 1u);
  EXPECT_EQ(gate.recoveryCount, 0);
  EXPECT_FALSE(gate.windowStartedAtNanoseconds.has_value());

  ProgramAudioTimelineRecoveryGate used(2, 5 * seconds);
  used.action(ProgramAudioTimelineDiscontinuity::latePacket, 3 * seconds);
  EXPECT_NE(used, ProgramAudioTimelineRecoveryGate(2, 5 * seconds));
  used.reset();
  EXPECT_EQ(used, ProgramAudioTimelineRecoveryGate(2, 5 * seconds));
}

// The scenarios show the scoring: a late packet adds 2, an on-time packet takes away 1 down to a
// floor of 0, and the score is capped at the maximum. A late packet reports unstable once the
// score reaches the maximum. A maximum of 0 acts as 1, so a single late packet is unstable.
TEST(ProgramAudioLatePacketStabilityTracker, LatePacketsWeighTwiceOnTimePackets) {
  enum Event { late, onTime, reset };
  struct Step {
    Event event;
    bool unstable;
    std::int64_t scoreAfter;
  };
  struct Scenario {
    const char* name;
    std::int64_t maximum;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      {"two late in a row reach 4", 4, {{late, false, 2}, {late, true, 4}, {late, true, 4}}},
      {"late after on-time from 2", 4, {{late, false, 2}, {onTime, false, 1}, {late, false, 3}, {late, true, 4}}},
      {"on-time at 0 stays 0", 4, {{onTime, false, 0}, {onTime, false, 0}, {late, false, 2}}},
      {"maximum 0 behaves as 1", 0, {{late, true, 1}, {onTime, false, 0}, {late, true, 1}}},
      {"odd maximum is reached by the capped raise", 3, {{late, false, 2}, {late, true, 3}}},
      {"reset returns to 0", 4, {{late, false, 2}, {reset, false, 0}, {late, false, 2}}},
  };
  for (const Scenario& s : scenarios) {
    ProgramAudioLatePacketStabilityTracker tracker(s.maximum);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const Step& step = s.steps[i];
      bool unstable = false;
      switch (step.event) {
        case late: unstable = tracker.recordLatePacket(); break;
        case onTime: tracker.recordOnTimePacket(); break;
        case reset: tracker.reset(); break;
      }
      EXPECT_EQ(unstable, step.unstable) << s.name << " step " << i;
      EXPECT_EQ(tracker.score, step.scoreAfter) << s.name << " step " << i;
    }
  }
}

// max - 1 plus the late weight of 2 would pass the int64 limit; the score is expected to stop at
// the maximum and report unstable.
TEST(ProgramAudioLatePacketStabilityTracker, AMaximumAtTheTopOfTheRangeDoesNotOverflow) {
  ProgramAudioLatePacketStabilityTracker tracker(std::numeric_limits<std::int64_t>::max());
  tracker.score = std::numeric_limits<std::int64_t>::max() - 1;
  EXPECT_TRUE(tracker.recordLatePacket());
  EXPECT_EQ(tracker.score, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace quorvex
