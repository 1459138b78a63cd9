// label: program-audio
#include "core/program_audio/program_audio_quality_recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Health = ProgramAudioPlaybackHealth;
using Issue = ProgramAudioQualityIssue;
using Decision = ProgramAudioQualityRecoveryDecision;
using Change = std::function<void(Health&)>;

// Step times are nanoseconds, and s is one second, so 31 * s - 1 is 1 ns before 31 s.
constexpr std::uint64_t s = 1'000'000'000;

// The starting snapshot of every scenario holds counters mid-run, a 10 ms output latency, 2 ms
// lateness and a 30 ms lead; later changes are measured against these values.
Health baseHealth() {
  Health h;
  h.receivedPackets = 500;
  h.scheduledPackets = 480;
  h.pendingPacketCount = 8;
  h.scheduledFrameDepth = 4800;
  h.peakScheduledFrameDepth = 9600;
  h.currentScheduleLeadMilliseconds = 30;
  h.maximumScheduleLatenessMilliseconds = 2;
  h.outputLatencyMilliseconds = 10;
  return h;
}

// Returns a change that adds to whichever uint64 counter the member pointer names, so one helper
// serves every counter. Changes are applied to the running snapshot and so accumulate from sample
// to sample.
Change grow(std::uint64_t Health::*counter, std::uint64_t by) {
  return [=](Health& h) { h.*counter += by; };
}
// Lowers a counter; the scenarios use it to make a counter fall between samples, the way a
// restarted pipeline does.
Change shrink(std::uint64_t Health::*counter, std::uint64_t by) {
  return [=](Health& h) { h.*counter -= by; };
}
Change setDouble(double Health::*field, double value) {
  return [=](Health& h) { h.*field = value; };
}
// Sets the frame depth, which is a 32-bit field and so needs its own helper.
Change setDepth(std::uint32_t depth) {
  return [=](Health& h) { h.scheduledFrameDepth = depth; };
}
// Passing nullopt clears the thermal reading.
Change setThermal(std::optional<std::int64_t> value) {
  return [=](Health& h) { h.thermalStateRawValue = value; };
}
// Every sample also receives a few packets, as a live pipeline does.
Change traffic() { return grow(&Health::receivedPackets, 200); }

// These builders make each decision alternative, so expectations can be written inline in the
// scenario tables.
Decision healthy() { return ProgramAudioQualityDecisionHealthy{}; }
Decision monitor(Issue issue) { return ProgramAudioQualityDecisionMonitor{issue}; }
Decision resync(Issue issue, std::int64_t attempt) { return ProgramAudioQualityDecisionResynchronize{issue, attempt}; }
Decision isolate(Issue issue) { return ProgramAudioQualityDecisionIsolateUntilStable{issue}; }

// Renders a decision with its issue and, for a resynchronization, the attempt number. run compares
// these strings, so a mismatch prints both decisions readably.
std::string text(const Decision& decision) {
  return std::visit(
      [](const auto& d) -> std::string {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, ProgramAudioQualityDecisionHealthy>) {
          return "healthy";
        } else if constexpr (std::is_same_v<D, ProgramAudioQualityDecisionMonitor>) {
          return "monitor(" + std::string(caseName(d.issue)) + ")";
        } else if constexpr (std::is_same_v<D, ProgramAudioQualityDecisionResynchronize>) {
          return "resynchronize(" + std::string(caseName(d.issue)) + ", " + std::to_string(d.attempt) + ")";
        } else {
          return "isolateUntilStable(" + std::string(caseName(d.issue)) + ")";
        }
      },
      decision);
}

// One call on the monitor: a sample applies its changes and evaluates, an issue step records an
// issue, and a clearBaseline step drops the baseline and is expected to be healthy.
struct Step {
  enum Kind { sample, issue, clearBaseline } kind;
  std::uint64_t at;
  std::vector<Change> changes;  // applied to the running snapshot before a sample
  Decision expected;
  // Only issueAt sets this field, and run dereferences it only for issue steps, so other steps may
  // leave it empty.
  std::optional<Issue> recorded = std::nullopt;
};

// Appends traffic, so each sample raises receivedPackets by 200 on top of the listed changes.
Step sampleAt(std::uint64_t at, std::vector<Change> changes, Decision expected) {
  changes.push_back(traffic());
  return {Step::sample, at, std::move(changes), expected};
}
Step issueAt(std::uint64_t at, Issue issue, Decision expected) { return {Step::issue, at, {}, expected, issue}; }
Step clearAt(std::uint64_t at) { return {Step::clearBaseline, at, {}, healthy()}; }

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Each scenario gets a fresh monitor and one snapshot that all its samples mutate in turn. A
// setDepth(0) or thermal value therefore stays in force for later samples, and each grow adds to
// the running total. got starts as healthy, so a clearBaseline step compares as healthy.
void run(const Scenario& scenario) {
  ProgramAudioQualityRecoveryMonitor monitorUnderTest;
  Health current = baseHealth();
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    Decision got = healthy();
    switch (step.kind) {
      case Step::sample:
        for (const Change& change : step.changes) change(current);
        got = monitorUnderTest.evaluate(current, step.at);
        break;
      case Step::issue: got = monitorUnderTest.recordIssue(*step.recorded, step.at); break;
      case Step::clearBaseline: monitorUnderTest.clearBaseline(); break;
    }
    EXPECT_EQ(text(got), text(step.expected)) << scenario.name << ", step " << i;
    // After every call the attempt count must stay within 0 to 2, the two resynchronizations a
    // window allows.
    EXPECT_GE(monitorUnderTest.automaticRecoveryAttempts, 0);
    EXPECT_LE(monitorUnderTest.automaticRecoveryAttempts, 2);
  }
}

// The first snapshot only sets a baseline and never acts; it reports only thermal values of 2 or
// more, as monitor. Traced restart: received is 700 at 0 s, then 700 - 400 + 200 = 500 at 1 s. The
// drop starts a new baseline, so the underrun beside it is ignored. The next underrun at 2 s
// resynchronizes with attempt 1.
TEST(ProgramAudioQualityRecoveryMonitor, BaselineSamples) {
  const Scenario scenarios[] = {
      {"first snapshot", {sampleAt(0, {}, healthy())}},
      {"first snapshot, thermal 1", {sampleAt(0, {setThermal(1)}, healthy())}},
      {"first snapshot, thermal 2", {sampleAt(0, {setThermal(2)}, monitor(Issue::thermalPressure))}},
      {"first snapshot, thermal 3", {sampleAt(0, {setThermal(3)}, monitor(Issue::thermalPressure))}},
      {"the first snapshot never acts, whatever it shows",
       {sampleAt(0, {grow(&Health::underrunCount, 9), setDepth(0), setDouble(&Health::outputLatencyMilliseconds, 900)},
                 healthy())}},
      {"a counter that went down is a restarted pipeline",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {shrink(&Health::receivedPackets, 400), grow(&Health::underrunCount, 1)}, healthy()),
        sampleAt(2 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 1))}},
      {"any of the eight counters going down starts a baseline",
       {sampleAt(0, {grow(&Health::duplicatePackets, 5)}, healthy()),
        sampleAt(1 * s, {shrink(&Health::duplicatePackets, 1), grow(&Health::overflowPacketDrops, 3)}, healthy())}},
      {"a restart with heat reports the heat",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {shrink(&Health::scheduledPackets, 1), setThermal(2)},
                                             monitor(Issue::thermalPressure))}},
  };
  for (const Scenario& scenario : scenarios) run(scenario);
}

// The expectations rank underrun above overflow, overflow above a loss burst of 4 or more
// concealed packets, and that above deadline instability. Deadline instability is severe with 5
// late drops, depth 0 and a lead of at most -5. It is also severe when lateness rises at least 8
// ms (2 to 10) with depth 0 and lead -50. A rise from 2 to 9.9 stays quiet, and depth 1 or lead
// -4.9 only monitors. An output-latency change of 20 ms either way resynchronizes, while 19.9 does
// not. Thermal 3 stays in the snapshot, yet the later underrun still resynchronizes.
TEST(ProgramAudioQualityRecoveryMonitor, SevereIssuesInPriorityOrder) {
  const Scenario scenarios[] = {
      {"underrun and overflow together: underrun only",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {grow(&Health::underrunCount, 1), grow(&Health::overflowPacketDrops, 2)},
                 resync(Issue::bufferUnderrun, 1))}},
      {"overflow before a loss burst",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {grow(&Health::overflowPacketDrops, 1), grow(&Health::concealedPackets, 9)},
                 resync(Issue::bufferOverflow, 1))}},
      {"4 concealed packets act at once",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::concealedPackets, 4)}, resync(Issue::packetLossBurst, 1))}},
      {"5 late drops, lead -5, empty schedule: deadline at once",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {grow(&Health::latePacketDrops, 5), setDepth(0),
                         setDouble(&Health::currentScheduleLeadMilliseconds, -5.0)},
                 resync(Issue::deadlineInstability, 1))}},
      {"lateness up 8 ms with an empty schedule behind: deadline",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {setDouble(&Health::maximumScheduleLatenessMilliseconds, 10.0), setDepth(0),
                         setDouble(&Health::currentScheduleLeadMilliseconds, -50.0)},
                 resync(Issue::deadlineInstability, 1))}},
      {"lateness up 7.9 ms alone is quiet",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {setDouble(&Health::maximumScheduleLatenessMilliseconds, 9.9), setDepth(0),
                         setDouble(&Health::currentScheduleLeadMilliseconds, -50.0)},
                 healthy())}},
      {"5 late drops with depth 1 are only moderate",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {grow(&Health::latePacketDrops, 5), setDepth(1),
                         setDouble(&Health::currentScheduleLeadMilliseconds, -5.0)},
                 monitor(Issue::deadlineInstability))}},
      {"5 late drops with lead -4.9 are only moderate",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {grow(&Health::latePacketDrops, 5), setDepth(0),
                         setDouble(&Health::currentScheduleLeadMilliseconds, -4.9)},
                 monitor(Issue::deadlineInstability))}},
      {"latency 10 to 30 ms jumps",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {setDouble(&Health::outputLatencyMilliseconds, 30)}, resync(Issue::outputLatencyJump, 1))}},
      {"latency 30 to 10 ms jumps",
       {sampleAt(0, {setDouble(&Health::outputLatencyMilliseconds, 30)}, healthy()),
        sampleAt(1 * s, {setDouble(&Health::outputLatencyMilliseconds, 10)}, resync(Issue::outputLatencyJump, 1))}},
      {"latency 10 to 29.9 ms does not",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {setDouble(&Health::outputLatencyMilliseconds, 29.9)}, healthy())}},
      {"the other counters grow freely",
       {sampleAt(0, {}, healthy()),
        sampleAt(1 * s, {grow(&Health::scheduledPackets, 100), grow(&Health::reorderedPackets, 30),
                         grow(&Health::duplicatePackets, 30)},
                 healthy())}},
      {"heat is reported on a quiet sample but never answered",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {setThermal(3)}, monitor(Issue::thermalPressure)),
        sampleAt(2 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 1))}},
  };
  for (const Scenario& scenario : scenarios) run(scenario);
}

// A moderate sample (1 to 3 concealed packets, or late drops alone) is monitored. A second
// moderate sample in a row resynchronizes, naming packet loss when concealment also grew. The
// count restarts after acting, after a clean sample, after a severe sample and after a recorded
// issue, so the sample that follows each of these only monitors.
TEST(ProgramAudioQualityRecoveryMonitor, ModerateSamplesActOnTheSecondInARow) {
  const Scenario scenarios[] = {
      {"3 concealed, then 1",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::concealedPackets, 3)}, monitor(Issue::packetLossBurst)),
        sampleAt(2 * s, {grow(&Health::concealedPackets, 1)}, resync(Issue::packetLossBurst, 1)),
        sampleAt(3 * s, {grow(&Health::concealedPackets, 1)}, monitor(Issue::packetLossBurst))}},
      {"a clean sample in between starts the count again",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::concealedPackets, 3)}, monitor(Issue::packetLossBurst)),
        sampleAt(2 * s, {}, healthy()),
        sampleAt(3 * s, {grow(&Health::concealedPackets, 1)}, monitor(Issue::packetLossBurst))}},
      {"late drops alone are deadline instability",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::latePacketDrops, 1)}, monitor(Issue::deadlineInstability)),
        sampleAt(2 * s, {grow(&Health::latePacketDrops, 3)}, resync(Issue::deadlineInstability, 1))}},
      {"concealment names the issue when both grew",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::latePacketDrops, 1)}, monitor(Issue::deadlineInstability)),
        sampleAt(2 * s, {grow(&Health::latePacketDrops, 1), grow(&Health::concealedPackets, 2)},
                 resync(Issue::packetLossBurst, 1))}},
      {"a severe sample restarts the count",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::concealedPackets, 2)}, monitor(Issue::packetLossBurst)),
        sampleAt(2 * s, {grow(&Health::overflowPacketDrops, 1)}, resync(Issue::bufferOverflow, 1)),
        sampleAt(3 * s, {grow(&Health::concealedPackets, 2)}, monitor(Issue::packetLossBurst))}},
      {"a recorded issue restarts the count",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::concealedPackets, 2)}, monitor(Issue::packetLossBurst)),
        issueAt(2 * s, Issue::playbackEngineFailure, resync(Issue::playbackEngineFailure, 1)),
        sampleAt(3 * s, {grow(&Health::concealedPackets, 2)}, monitor(Issue::packetLossBurst))}},
  };
  for (const Scenario& scenario : scenarios) run(scenario);
}

// A window opens at the first resynchronization and lasts 30 s; two attempts fit, and a third
// gives isolateUntilStable. Traced: attempts at 1 s and 2 s, isolation at 3 s and at 31 s - 1 ns,
// and at 31 s a new window with attempt 1. Recorded issues and snapshots share one count. Clearing
// the baseline keeps the count while the next sample only rebaselines. Later issues do not slide
// the window, and a time before its start opens a new one.
TEST(ProgramAudioQualityRecoveryMonitor, TwoResynchronizationsPerThirtySecondWindow) {
  const Scenario scenarios[] = {
      {"three underruns, then a fourth 30 s after the first",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 1)),
        sampleAt(2 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 2)),
        sampleAt(3 * s, {grow(&Health::underrunCount, 1)}, isolate(Issue::bufferUnderrun)),
        sampleAt(31 * s - 1, {grow(&Health::underrunCount, 1)}, isolate(Issue::bufferUnderrun)),
        sampleAt(31 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 1))}},
      {"recorded interruptions share the window with snapshots",
       {issueAt(0, Issue::audioInterruption, resync(Issue::audioInterruption, 1)),
        issueAt(1 * s, Issue::audioInterruption, resync(Issue::audioInterruption, 2)),
        issueAt(2 * s, Issue::audioInterruption, isolate(Issue::audioInterruption)),
        sampleAt(3 * s, {}, healthy()),
        sampleAt(4 * s, {grow(&Health::underrunCount, 1)}, isolate(Issue::bufferUnderrun))}},
      {"clearing the baseline keeps the count",
       {sampleAt(0, {}, healthy()), sampleAt(1 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 1)),
        sampleAt(2 * s, {grow(&Health::underrunCount, 1)}, resync(Issue::bufferUnderrun, 2)), clearAt(3 * s),
        sampleAt(4 * s, {grow(&Health::underrunCount, 1)}, healthy()),
        sampleAt(5 * s, {grow(&Health::underrunCount, 1)}, isolate(Issue::bufferUnderrun))}},
      {"later issues do not extend the window",
       {issueAt(10 * s, Issue::audioInterruption, resync(Issue::audioInterruption, 1)),
        issueAt(39 * s, Issue::audioInterruption, resync(Issue::audioInterruption, 2)),
        issueAt(40 * s, Issue::audioInterruption, resync(Issue::audioInterruption, 1))}},
      {"a time before the window start opens a new window",
       {issueAt(100 * s, Issue::bufferOverflow, resync(Issue::bufferOverflow, 1)),
        issueAt(101 * s, Issue::bufferOverflow, resync(Issue::bufferOverflow, 2)),
        issueAt(50 * s, Issue::bufferOverflow, resync(Issue::bufferOverflow, 1))}},
  };
  for (const Scenario& scenario : scenarios) run(scenario);
}

// Evaluation alone closes an expired window: the attempt at 5 s opens it, a quiet sample at 20 s
// changes nothing, and the sample at 35 s (5 + 30) empties both the count and the start. An
// underrun at 40 s opens a window, which a sample stamped 1 s then clears because time ran back.
// clearBaseline drops the previous snapshot and the moderate count. reset returns the monitor to a
// state equal to a default-constructed one.
TEST(ProgramAudioQualityRecoveryMonitor, EvaluationClosesAnExpiredWindowAndResetEmpties) {
  ProgramAudioQualityRecoveryMonitor monitorUnderTest;
  Health h = baseHealth();
  monitorUnderTest.evaluate(h, 0);
  h.underrunCount++;
  monitorUnderTest.evaluate(h, 5 * s);
  EXPECT_EQ(monitorUnderTest.automaticRecoveryAttempts, 1);
  EXPECT_EQ(monitorUnderTest.recoveryWindowStartedAtNanoseconds, 5 * s);

  monitorUnderTest.evaluate(h, 20 * s);
  EXPECT_EQ(monitorUnderTest.recoveryWindowStartedAtNanoseconds, 5 * s) << "inside the window nothing changes";
  monitorUnderTest.evaluate(h, 35 * s);
  EXPECT_EQ(monitorUnderTest.automaticRecoveryAttempts, 0);
  EXPECT_FALSE(monitorUnderTest.recoveryWindowStartedAtNanoseconds.has_value());

  h.underrunCount++;
  monitorUnderTest.evaluate(h, 40 * s);
  monitorUnderTest.evaluate(h, 1 * s);
  EXPECT_FALSE(monitorUnderTest.recoveryWindowStartedAtNanoseconds.has_value()) << "time ran back behind the window";

  h.concealedPackets += 2;
  monitorUnderTest.evaluate(h, 2 * s);
  EXPECT_EQ(monitorUnderTest.consecutiveModerateSamples, 1);
  monitorUnderTest.clearBaseline();
  EXPECT_FALSE(monitorUnderTest.previousHealth.has_value());
  EXPECT_EQ(monitorUnderTest.consecutiveModerateSamples, 0);

  monitorUnderTest.recordIssue(Issue::audioInterruption, 3 * s);
  monitorUnderTest.evaluate(h, 4 * s);
  EXPECT_NE(monitorUnderTest, ProgramAudioQualityRecoveryMonitor{});
  monitorUnderTest.reset();
  EXPECT_EQ(monitorUnderTest, ProgramAudioQualityRecoveryMonitor{});
}

}  // namespace
}  // namespace quorvex
