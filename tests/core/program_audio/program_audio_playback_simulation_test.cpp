// label: program-audio
// A speaker's playback run in virtual time: sealed datagrams cross a network
// with jitter, reordering, loss, a duplicate and a stall; a small player
// built only from the buffering policies, the rebuffer gate, the late-packet
// tracker and the quality-recovery monitor must reach each playback state at
// the millisecond worked out by hand in the comments below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/program_audio/program_audio_datagram.h"
#include "core/program_audio/program_audio_limits.h"
#include "core/program_audio/program_audio_quality_recovery.h"
#include "core/program_audio/program_audio_status.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

constexpr std::uint64_t packetMilliseconds = 5;  // 240 frames at 48 kHz
constexpr std::uint64_t nanosecondsPerMillisecond = 1'000'000;
// Monotonic clocks do not start at zero; neither does the virtual one.
constexpr std::uint64_t clockOriginMilliseconds = 10'000;

std::uint64_t monotonicNanoseconds(std::uint64_t ms) { return (clockOriginMilliseconds + ms) * nanosecondsPerMillisecond; }

enum class PlayerState { startup, steady, rebuffer, recovery, idle, stopped };

std::string name(PlayerState state) {
  switch (state) {
    case PlayerState::startup: return "startup";
    case PlayerState::steady: return "steady";
    case PlayerState::rebuffer: return "rebuffer";
    case PlayerState::recovery: return "recovery";
    case PlayerState::idle: return "idle";
    case PlayerState::stopped: return "stopped";
  }
  return "?";
}

struct Arrival {
  std::uint64_t atMilliseconds;
  Bytes datagram;
};

struct Network {
  std::uint64_t packetCount = 300;
  std::uint64_t baseDelayMilliseconds = 2;
  // Packets sent inside the stall are all delivered when it ends.
  std::uint64_t stallFromMilliseconds = 0, stallUntilMilliseconds = 0;
  std::map<std::uint64_t, std::uint64_t> deliveredAt;  // sequence → arrival, overriding the model
  std::set<std::uint64_t> duplicated;                  // delivered a second time 1 ms later

  // 0…3 ms of deterministic jitter that never reorders on its own.
  static std::uint64_t jitter(std::uint64_t sequence) { return sequence * 7 % 4; }
  std::uint64_t arrival(std::uint64_t sequence) const {
    if (auto found = deliveredAt.find(sequence); found != deliveredAt.end()) return found->second;
    std::uint64_t sent = sequence * packetMilliseconds;
    if (sent >= stallFromMilliseconds && sent < stallUntilMilliseconds) return stallUntilMilliseconds + baseDelayMilliseconds;
    return sent + baseDelayMilliseconds + jitter(sequence);
  }
};

struct Event {
  std::uint64_t atMilliseconds;
  std::string what;
  friend bool operator==(const Event&, const Event&) = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) { return out << e.atMilliseconds << " ms " << e.what; }

std::string text(const ProgramAudioQualityRecoveryDecision& decision) {
  if (auto* m = std::get_if<ProgramAudioQualityDecisionMonitor>(&decision)) {
    return "monitor " + std::string(caseName(m->issue));
  }
  if (auto* r = std::get_if<ProgramAudioQualityDecisionResynchronize>(&decision)) {
    return "resynchronize " + std::string(caseName(r->issue)) + " " + std::to_string(r->attempt);
  }
  if (auto* i = std::get_if<ProgramAudioQualityDecisionIsolateUntilStable>(&decision)) {
    return "isolate " + std::string(caseName(i->issue));
  }
  return "healthy";
}

// The speaker side. Each millisecond: take the datagrams that arrived, then
// start, schedule or rebuffer, then look for an idle source, and every
// 100 ms hand a health snapshot to the recovery monitor.
class SimulatedSpeaker {
 public:
  SimulatedSpeaker(const platform::SymmetricKey& key, ByteView token, std::uint64_t clockReadyAtMilliseconds)
      : protector_(key, token), clockReadyAt_(clockReadyAtMilliseconds) {}

  void tick(std::uint64_t t, const std::vector<Bytes>& datagrams) {
    for (const Bytes& datagram : datagrams) receive(t, datagram);
    const std::uint64_t now = monotonicNanoseconds(t);

    if (isBuffering()) {
      std::unordered_set<DeviceID> available;
      if (t >= clockReadyAt_) available.insert(hostClock_);
      std::uint64_t contiguous = 0;
      while (pending_.contains(nextSequence_ + contiguous)) ++contiguous;
      if (ProgramAudioStartupClockPolicy::canStart({hostClock_}, available) &&
          contiguous * packetMilliseconds >= ProgramAudioStartupBufferPolicy::startupBufferMilliseconds(jitterBuffer_)) {
        scheduledUntil_ = t;
        enter(t, PlayerState::steady);
      }
    }
    if (state_ == PlayerState::steady) {
      schedule(t);
      if (scheduledUntil_ <= t) {
        ++health.underrunCount;
        auto action = gate_.action(ProgramAudioTimelineDiscontinuity::confirmedUnderrun, now);
        enter(t, action == ProgramAudioTimelineRecoveryAction::rebuffer ? PlayerState::rebuffer : PlayerState::stopped);
      }
    }
    if (hasStarted() && ProgramAudioSourceIdlePolicy::isIdle(lastPacketAt_, now, jitterBuffer_)) {
      enter(t, PlayerState::idle);
    }
    if (t % 100 == 0 && hasStarted()) report(t, now);
  }

  std::vector<Event> states, decisions;
  ProgramAudioPlaybackHealth health;
  int unstableReports = 0;

 private:
  // Started and neither idle nor stopped: the states that report health.
  bool hasStarted() const {
    return state_ != PlayerState::startup && state_ != PlayerState::idle && state_ != PlayerState::stopped;
  }
  bool isBuffering() const {
    return state_ == PlayerState::startup || state_ == PlayerState::rebuffer || state_ == PlayerState::recovery;
  }

  void enter(std::uint64_t t, PlayerState state) {
    state_ = state;
    states.push_back({t, name(state)});
  }

  void receive(std::uint64_t t, const Bytes& datagram) {
    ProgramAudioPacket packet = ProgramAudioPacket::fromSerialized(datagram);
    ASSERT_EQ(protector_.open(packet).size(), packet.header.payloadLength);
    const std::uint64_t sequence = packet.header.sequence;
    ++health.receivedPackets;
    lastPacketAt_ = monotonicNanoseconds(t);
    if (!seen_.insert(sequence).second) {
      ++health.duplicatePackets;  // replays are dropped here
      return;
    }
    if (sequence < nextSequence_) {
      ++health.latePacketDrops;
      if (lateTracker_.recordLatePacket()) ++unstableReports;
      return;
    }
    lateTracker_.recordOnTimePacket();
    if (!pending_.empty() && sequence < pending_.rbegin()->first) ++health.reorderedPackets;
    pending_.emplace(sequence, t);
  }

  // Hands contiguous packets to the output; a gap waits the reorder hold,
  // then is concealed so the later packets can go.
  void schedule(std::uint64_t t) {
    const std::uint64_t hold = ProgramAudioReorderHoldPolicy::holdMilliseconds(jitterBuffer_);
    for (;;) {
      if (pending_.erase(nextSequence_)) {
        ++health.scheduledPackets;
      } else if (!pending_.empty()) {
        if (!gapSince_) gapSince_ = t;
        if (t - *gapSince_ < hold) return;
        ++health.concealedPackets;
      } else {
        return;
      }
      gapSince_.reset();
      ++nextSequence_;
      scheduledUntil_ += packetMilliseconds;
    }
  }

  void report(std::uint64_t t, std::uint64_t now) {
    const double lead = static_cast<double>(scheduledUntil_) - static_cast<double>(t);
    health.pendingPacketCount = static_cast<std::uint16_t>(pending_.size());
    health.scheduledFrameDepth = lead > 0 ? static_cast<std::uint32_t>(lead * 48) : 0;
    health.peakScheduledFrameDepth = std::max(health.peakScheduledFrameDepth, health.scheduledFrameDepth);
    health.currentScheduleLeadMilliseconds = lead;
    health.outputLatencyMilliseconds = 10;
    health.validate();
    auto decision = monitor_.evaluate(health, now);
    if (!std::holds_alternative<ProgramAudioQualityDecisionHealthy>(decision)) decisions.push_back({t, text(decision)});
    if (std::holds_alternative<ProgramAudioQualityDecisionResynchronize>(decision)) {
      // Drop what was queued for output and start again from the next packet.
      scheduledUntil_ = t;
      enter(t, PlayerState::recovery);
    }
  }

  ProgramAudioPacketProtector protector_;
  std::uint64_t clockReadyAt_;
  DeviceID hostClock_ = DeviceID::random();
  std::uint16_t jitterBuffer_ = ProgramAudioJitterBufferPolicy::targetMilliseconds(true, false);
  PlayerState state_ = PlayerState::startup;
  std::map<std::uint64_t, std::uint64_t> pending_;  // sequence → arrival
  std::set<std::uint64_t> seen_;
  std::uint64_t nextSequence_ = 0;
  std::uint64_t scheduledUntil_ = 0;
  std::optional<std::uint64_t> gapSince_;
  std::uint64_t lastPacketAt_ = 0;
  ProgramAudioTimelineRecoveryGate gate_{2, 5'000 * nanosecondsPerMillisecond};
  ProgramAudioLatePacketStabilityTracker lateTracker_{4};
  ProgramAudioQualityRecoveryMonitor monitor_;
};

struct PlaybackRun {
  std::vector<Event> states, decisions;
  ProgramAudioPlaybackHealth health;
  int unstableReports = 0;
};

PlaybackRun play(const Network& network, std::uint64_t clockReadyAt, std::uint64_t until) {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x5A);
  platform::SymmetricKey key(raw);
  Bytes token = ProgramAudioSessionToken::generate();
  ProgramAudioPacketProtector host(key, token);

  std::multimap<std::uint64_t, Bytes> inFlight;
  for (std::uint64_t sequence = 0; sequence < network.packetCount; ++sequence) {
    Bytes pcm(240 * 4);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(sequence + i);
    Bytes datagram = host.seal(pcm, 1, sequence, sequence * packetMilliseconds * nanosecondsPerMillisecond, {})
                         .serialized();
    const std::uint64_t at = network.arrival(sequence);
    if (network.duplicated.contains(sequence)) inFlight.emplace(at + 1, datagram);
    inFlight.emplace(at, std::move(datagram));
  }
  SimulatedSpeaker speaker(key, token, clockReadyAt);
  speaker.states.push_back({0, "startup"});
  for (std::uint64_t t = 0; t <= until; ++t) {
    std::vector<Bytes> arriving;
    for (auto [first, last] = inFlight.equal_range(t); first != last; ++first) arriving.push_back(first->second);
    speaker.tick(t, arriving);
  }
  return {speaker.states, speaker.decisions, speaker.health, speaker.unstableReports};
}

// Packet k leaves at 5k ms and arrives at 5k + 2 + (7k mod 4) ms. The jitter
// buffer is the low-latency 35 ms: start-up needs 7 packets, the reorder hold
// is 10 ms, the source counts as idle 55 ms after its last packet.
TEST(ProgramAudioPlaybackSimulation, ReachesEachStateAtTheExpectedTime) {
  Network network;
  network.deliveredAt[20] = 111;          // after packet 21 (110): reordered, not lost
  network.deliveredAt[40] = 300;          // long after its slot: concealed, then dropped late
  network.stallFromMilliseconds = 500;    // packets 100…107 wait for the stall to end
  network.stallUntilMilliseconds = 540;
  network.duplicated.insert(150);
  PlaybackRun speaker = play(network, /*clockReadyAt=*/20, /*until=*/1700);

  const std::vector<Event> expectedStates = {
      {0, "startup"},
      // Packet 6 arrives at 34; the clock was ready at 20.
      {34, "steady"},
      // Packet 99 arrived at 498 and filled the output up to 5·99 + 39 = 534;
      // the first rebuffer of the gate's window.
      {534, "rebuffer"},
      // Packets 100…108 (45 ms) arrive together at 542.
      {542, "steady"},
      // The 600 ms snapshot shows the underrun: resynchronize, attempt 1.
      {600, "recovery"},
      // Packets 120…126 are needed again; 126 arrives at 634.
      {634, "steady"},
      // The last packet (299) arrived at 1498 and filled the output to 1534:
      // the second rebuffer of the window that opened at 534.
      {1534, "rebuffer"},
      // 1498 + 35 + 20.
      {1553, "idle"},
  };
  EXPECT_EQ(speaker.states, expectedStates);

  const std::vector<Event> expectedDecisions = {
      // Packet 40 was concealed at 220 (gap seen at 210 plus the hold) and
      // arrived late at 300: one moderate sample, watched but not acted on.
      {300, "monitor packetLossBurst"},
      {600, "resynchronize bufferUnderrun 1"},
  };
  EXPECT_EQ(speaker.decisions, expectedDecisions);

  const ProgramAudioPlaybackHealth& h = speaker.health;
  EXPECT_EQ(h.receivedPackets, 301u) << "300 packets and one duplicate";
  EXPECT_EQ(h.duplicatePackets, 1u);
  EXPECT_EQ(h.reorderedPackets, 1u);
  EXPECT_EQ(h.concealedPackets, 1u);
  EXPECT_EQ(h.latePacketDrops, 1u);
  EXPECT_EQ(h.scheduledPackets, 299u);
  EXPECT_EQ(h.underrunCount, 2u);
  EXPECT_EQ(speaker.unstableReports, 0) << "one late packet alone is not instability";
}

TEST(ProgramAudioPlaybackSimulation, StartupWaitsForTheClockEvenWithAFullBuffer) {
  Network network;
  network.packetCount = 40;
  PlaybackRun speaker = play(network, /*clockReadyAt=*/50, /*until=*/300);
  // The buffer held 35 ms at 34 but the clock came at 50, so playback starts
  // with packets 0…9 queued and runs out at 5·39 + 55 = 250, after the last
  // packet (39, at 198).
  const std::vector<Event> expected = {{0, "startup"}, {50, "steady"}, {250, "rebuffer"}};
  ASSERT_GE(speaker.states.size(), expected.size());
  EXPECT_EQ(std::vector<Event>(speaker.states.begin(), speaker.states.begin() + 3), expected);
}

TEST(ProgramAudioPlaybackSimulation, LateBurstsReportInstabilityAndARepeatedStallFailsClosed) {
  Network network;
  // Packets 60 and 61 arrive after their slots: two late packets in a row.
  network.deliveredAt[60] = 360;
  network.deliveredAt[61] = 361;
  PlaybackRun speaker = play(network, 20, 400);
  EXPECT_EQ(speaker.unstableReports, 1);
  EXPECT_EQ(speaker.health.latePacketDrops, 2u);

  Network stalls;
  stalls.packetCount = 400;
  // Three stalls inside one 5 s window: rebuffer, rebuffer, then stop.
  for (std::uint64_t k = 100; k < 110; ++k) stalls.deliveredAt[k] = 552;
  for (std::uint64_t k = 200; k < 210; ++k) stalls.deliveredAt[k] = 1052;
  for (std::uint64_t k = 300; k < 310; ++k) stalls.deliveredAt[k] = 1552;
  PlaybackRun stalled = play(stalls, 20, 1700);
  std::vector<std::string> sequence;
  for (const Event& e : stalled.states) sequence.push_back(e.what);
  EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "rebuffer"), 2);
  EXPECT_EQ(sequence.back(), "stopped");
}

}  // namespace
}  // namespace quorvex
