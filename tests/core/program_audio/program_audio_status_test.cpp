// label: program-audio
#include "core/program_audio/program_audio_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/program_audio/program_audio_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// Non-finite inputs for the range checks: each bounded double below is expected to refuse NaN and
// infinity, not only values past its limits.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using program_audio_test::isValid;
using program_audio_test::uuid;

// Baseline health record that every Bounds case expects to pass: scheduled 990, reordered 4 and
// overflow 0 all stay within the 1000 received, depth 4800 is at most peak 9600, and the three
// millisecond values sit inside their ranges.
ProgramAudioPlaybackHealth health() {
  ProgramAudioPlaybackHealth h;
  h.receivedPackets = 1000;
  h.scheduledPackets = 990;
  h.reorderedPackets = 4;
  h.duplicatePackets = 1;
  h.latePacketDrops = 2;
  h.concealedPackets = 3;
  h.overflowPacketDrops = 0;
  h.underrunCount = 0;
  h.pendingPacketCount = 12;
  h.scheduledFrameDepth = 4800;
  h.peakScheduledFrameDepth = 9600;
  h.currentScheduleLeadMilliseconds = 40;
  h.maximumScheduleLatenessMilliseconds = 3.5;
  h.outputLatencyMilliseconds = 12;
  return h;
}

// Baseline status for a given phase, with a session, a receiver and volume 0.7. It has no failure,
// clocks, latency or health, so each case adds only the optional fields it tests.
ProgramAudioStatus status(ProgramAudioStatusPhase phase) {
  ProgramAudioStatus s;
  s.sessionID = uuid("6F1B3C2A-1111-4222-8333-944455556666");
  s.receiverID = DeviceID{uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};
  s.phase = phase;
  s.outputVolume = 0.7;
  return s;
}

// Each case edits one copy of the baseline and states whether validate() should accept it. Most
// limits are probed exactly at the edge and just past it: pending count 128, frame depth and peak
// 240000, lead -120 to 500 ms, lateness 0 to 120 ms, output latency 1000 ms, peak amplitudes up to
// 1, thermal state 0 to 3.
TEST(ProgramAudioPlaybackHealthRules, Bounds) {
  struct Case {
    const char* why;
    std::function<void(ProgramAudioPlaybackHealth&)> edit;
    bool valid;
  };
  // Only scheduled, reordered and overflow counts are expected to be capped by receivedPackets.
  // Late drops, duplicates and concealed packets may exceed it, as the 5000 cases show. A depth of
  // 240001 is refused even when the peak matches it.
  const Case cases[] = {
      {"as given", [](auto&) {}, true},
      {"128 pending", [](auto& h) { h.pendingPacketCount = 128; }, true},
      {"129 pending", [](auto& h) { h.pendingPacketCount = 129; }, false},
      {"depth and peak 240000", [](auto& h) { h.scheduledFrameDepth = h.peakScheduledFrameDepth = 240000; }, true},
      {"peak 240001", [](auto& h) { h.peakScheduledFrameDepth = 240001; }, false},
      {"depth 240001 with peak equal",
       [](auto& h) { h.scheduledFrameDepth = h.peakScheduledFrameDepth = 240001; }, false},
      {"peak below depth", [](auto& h) { h.peakScheduledFrameDepth = 4799; }, false},
      {"more scheduled than received", [](auto& h) { h.scheduledPackets = 1001; }, false},
      {"more reordered than received", [](auto& h) { h.reorderedPackets = 1001; }, false},
      {"more overflow drops than received", [](auto& h) { h.overflowPacketDrops = 1001; }, false},
      {"more late drops than received", [](auto& h) { h.latePacketDrops = 5000; }, true},
      {"more duplicates than received", [](auto& h) { h.duplicatePackets = 5000; }, true},
      {"more concealed than received", [](auto& h) { h.concealedPackets = 5000; }, true},
      {"lead -120", [](auto& h) { h.currentScheduleLeadMilliseconds = -120; }, true},
      {"lead -121", [](auto& h) { h.currentScheduleLeadMilliseconds = -121; }, false},
      {"lead 500", [](auto& h) { h.currentScheduleLeadMilliseconds = 500; }, true},
      {"lead 500.1", [](auto& h) { h.currentScheduleLeadMilliseconds = 500.1; }, false},
      {"lead NaN", [](auto& h) { h.currentScheduleLeadMilliseconds = nan; }, false},
      {"lateness -0", [](auto& h) { h.maximumScheduleLatenessMilliseconds = -0.0; }, true},
      {"lateness -1", [](auto& h) { h.maximumScheduleLatenessMilliseconds = -1; }, false},
      {"lateness 120", [](auto& h) { h.maximumScheduleLatenessMilliseconds = 120; }, true},
      {"lateness 120.5", [](auto& h) { h.maximumScheduleLatenessMilliseconds = 120.5; }, false},
      {"output latency 1000", [](auto& h) { h.outputLatencyMilliseconds = 1000; }, true},
      {"output latency 1000.001", [](auto& h) { h.outputLatencyMilliseconds = 1000.001; }, false},
      {"output latency infinite", [](auto& h) { h.outputLatencyMilliseconds = inf; }, false},
      {"source peak 1", [](auto& h) { h.sourcePeakAmplitude = 1.0; }, true},
      {"source peak 1.01", [](auto& h) { h.sourcePeakAmplitude = 1.01; }, false},
      {"rendered peak NaN", [](auto& h) { h.renderedPeakAmplitude = nan; }, false},
      {"rendered peak -0", [](auto& h) { h.renderedPeakAmplitude = -0.0; }, true},
      {"thermal 3", [](auto& h) { h.thermalStateRawValue = 3; }, true},
      {"thermal 4", [](auto& h) { h.thermalStateRawValue = 4; }, false},
      {"thermal -1", [](auto& h) { h.thermalStateRawValue = -1; }, false},
      {"unchecked extras",
       [](auto& h) {
         // These fields carry no bound: even the largest uint64 sample count is expected to pass.
         h.isLowPowerModeEnabled = true;
         h.sourceFullScaleSampleCount = std::numeric_limits<std::uint64_t>::max();
         h.preLimiterOverrangeSampleCount = 7;
       },
       true},
  };
  // A fresh copy per case keeps one case's edit from leaking into the next.
  for (const Case& c : cases) {
    ProgramAudioPlaybackHealth h = health();
    c.edit(h);
    // isValid is false only when validate throws invalidConfiguration, and it also checks that
    // error code, so a refusal for another reason fails the test.
    EXPECT_EQ(isValid([&] { h.validate(); }), c.valid) << c.why;
  }
}

// The phase decides which optional fields may appear. Failed must carry a failure and playing must
// not. Synchronized needs both clock IDs and other phases must have none. Health is allowed while
// playing but refused while paused. Volume stays in 0 to 1 and latency in 0 to 1000 ms in every
// phase.
TEST(ProgramAudioStatusRules, PhaseDecidesTheOptionalFields) {
  using enum ProgramAudioStatusPhase;
  const Uuid generation = uuid("0A0B0C0D-0E0F-4011-8213-141516171819");
  const Uuid calibration = uuid("11111111-2222-4333-8444-555555555555");
  struct Case {
    const char* why;
    ProgramAudioStatusPhase phase;
    std::function<void(ProgramAudioStatus&)> edit;
    bool valid;
  };
  // Sets both clock IDs together, because synchronized is expected to refuse either one alone.
  auto clocks = [&](ProgramAudioStatus& s) {
    s.clockGeneration = generation;
    s.clockCalibrationID = calibration;
  };
  // Each all-zero case first sets both clocks and then zeroes one, so the refusal comes from the
  // zero value and not from a missing clock.
  const Case cases[] = {
      {"ready", ready, [](auto&) {}, true},
      {"failed without failure", failed, [](auto&) {}, false},
      {"failed with failure", failed, [](auto& s) { s.failure = ProgramAudioFailure::playbackFailed; }, true},
      {"playing with failure", playing, [](auto& s) { s.failure = ProgramAudioFailure::busy; }, false},
      {"rejected, unsupported platform, nothing else",
       rejected,
       [](auto& s) {
         // A rejected status may drop its session; the failure alone is expected to be enough.
         s.sessionID.reset();
         s.failure = ProgramAudioFailure::unsupportedPlatform;
       },
       true},
      {"synchronized with both clocks", synchronized, clocks, true},
      {"synchronized with the generation only", synchronized, [&](auto& s) { s.clockGeneration = generation; }, false},
      {"synchronized with the calibration only", synchronized, [&](auto& s) { s.clockCalibrationID = calibration; },
       false},
      {"synchronized without clocks", synchronized, [](auto&) {}, false},
      {"playing with both clocks", playing, clocks, false},
      {"ready with both clocks", ready, clocks, false},
      {"synchronized with an all-zero generation", synchronized,
       [&](auto& s) { clocks(s), s.clockGeneration = allZeroUUID; }, false},
      {"synchronized with an all-zero calibration", synchronized,
       [&](auto& s) { clocks(s), s.clockCalibrationID = allZeroUUID; }, false},
      {"paused with health", paused, [](auto& s) { s.playbackHealth = health(); }, false},
      {"playing with health", playing, [](auto& s) { s.playbackHealth = health(); }, true},
      {"playing without health", playing, [](auto&) {}, true},
      {"playing with invalid health",
       playing,
       [](auto& s) {
         // Health is validated as part of the status: one bad nested count (129 pending) makes the
         // whole status invalid.
         s.playbackHealth = health();
         s.playbackHealth->pendingPacketCount = 129;
       },
       false},
      {"volume 1", stopped, [](auto& s) { s.outputVolume = 1.0; }, true},
      {"volume -0", stopped, [](auto& s) { s.outputVolume = -0.0; }, true},
      {"volume 1.01", stopped, [](auto& s) { s.outputVolume = 1.01; }, false},
      {"volume NaN", stopped, [](auto& s) { s.outputVolume = nan; }, false},
      {"latency 1000", paused, [](auto& s) { s.outputLatencyMilliseconds = 1000.0; }, true},
      {"latency 1000.0001", paused, [](auto& s) { s.outputLatencyMilliseconds = 1000.0001; }, false},
      {"latency -1", paused, [](auto& s) { s.outputLatencyMilliseconds = -1.0; }, false},
      {"session absent", ready, [](auto& s) { s.sessionID.reset(); }, true},
      {"session all-zero", ready, [](auto& s) { s.sessionID = allZeroUUID; }, false},
      {"receiver all-zero", ready, [](auto& s) { s.receiverID = DeviceID{allZeroUUID}; }, false},
  };
  // Each case builds its baseline from its own phase before the edit is applied.
  for (const Case& c : cases) {
    ProgramAudioStatus s = status(c.phase);
    c.edit(s);
    EXPECT_EQ(isValid([&] { s.validate(); }), c.valid) << c.why;
  }
}

// Checks the encoding in both directions: absent optionals are left out as keys, required keys
// must be present, null reads as absent, and bad values are refused while decoding.
TEST(ProgramAudioStatusJson, RequiredAndOptionalKeys) {
  ProgramAudioStatus s = status(ProgramAudioStatusPhase::playing);
  s.outputLatencyMilliseconds = 11.5;
  s.playbackHealth = health();
  s.playbackHealth->thermalStateRawValue = 1;
  // Optional fields that were never set are expected to be missing from the output, not written as
  // null.
  Json json = json::toJson(s);
  EXPECT_EQ(json["phase"], "playing");
  EXPECT_FALSE(json.contains("failure"));
  EXPECT_FALSE(json.contains("clockGeneration"));
  EXPECT_FALSE(json["playbackHealth"].contains("sourcePeakAmplitude"));
  EXPECT_EQ(json["playbackHealth"]["thermalStateRawValue"], 1);
  // Decoding the encoded status gives back an equal status, health included.
  EXPECT_EQ(json::fromJson<ProgramAudioStatus>(json), s);

  // Deleting any one of these top-level keys must make decoding throw JsonError.
  for (const char* required : {"receiverID", "phase", "outputVolume"}) {
    Json missing = json;
    missing.erase(required);
    EXPECT_THROW(json::fromJson<ProgramAudioStatus>(missing), Failure<json::JsonError>) << required;
  }
  // The nested health record has its own required keys, each checked the same way.
  for (const char* required : {"receivedPackets", "underrunCount", "pendingPacketCount", "outputLatencyMilliseconds"}) {
    Json missing = json;
    missing["playbackHealth"].erase(required);
    EXPECT_THROW(json::fromJson<ProgramAudioStatus>(missing), Failure<json::JsonError>) << required;
  }
  // An explicit null for an optional key is expected to decode as absent, at the top level and
  // inside health.
  Json nulls = json;
  nulls["sessionID"] = nullptr;
  nulls["playbackHealth"]["thermalStateRawValue"] = nullptr;
  ProgramAudioStatus read = json::fromJson<ProgramAudioStatus>(nulls);
  EXPECT_FALSE(read.sessionID.has_value());
  EXPECT_FALSE(read.playbackHealth->thermalStateRawValue.has_value());

  struct Bad {
    const char* why;
    std::function<void(Json&)> edit;
  };
  // These are refused while decoding rather than by validate. Phase names must match exactly,
  // including case. Integer fields must fit their widths: 70000 exceeds 16 bits and 4294967296 is
  // one past 32 bits. Counters must not be negative.
  const Bad bad[] = {
      {"unknown phase", [](Json& j) { j["phase"] = "buffering"; }},
      {"phase in another case", [](Json& j) { j["phase"] = "Playing"; }},
      {"unknown failure", [](Json& j) { j["failure"] = "timeout"; }},
      {"pending count beyond 16 bits", [](Json& j) { j["playbackHealth"]["pendingPacketCount"] = 70000; }},
      {"negative counter", [](Json& j) { j["playbackHealth"]["receivedPackets"] = -1; }},
      {"frame depth beyond 32 bits", [](Json& j) { j["playbackHealth"]["scheduledFrameDepth"] = 4294967296LL; }},
  };
  for (const Bad& b : bad) {
    Json edited = json;
    b.edit(edited);
    EXPECT_THROW(json::fromJson<ProgramAudioStatus>(edited), Failure<json::JsonError>) << b.why;
  }

  // Every failure case is encoded as its caseName text and survives a round trip. Each rejected
  // status here keeps the session ID from the baseline.
  for (auto failure : {ProgramAudioFailure::unsupportedPlatform, ProgramAudioFailure::unsupportedRoute,
                       ProgramAudioFailure::outputMuted, ProgramAudioFailure::busy,
                       ProgramAudioFailure::invalidConfiguration, ProgramAudioFailure::playbackFailed,
                       ProgramAudioFailure::interrupted, ProgramAudioFailure::clockSynchronizationFailed}) {
    ProgramAudioStatus rejected = status(ProgramAudioStatusPhase::rejected);
    rejected.failure = failure;
    EXPECT_EQ(json::toJson(rejected)["failure"], std::string(caseName(failure)));
    EXPECT_EQ(json::fromJson<ProgramAudioStatus>(json::toJson(rejected)), rejected);
  }
}

// Equality compares doubles by value, so 0.0 and -0.0 volumes are equal. An optional latency that
// is set is still unequal to one that is absent, even when it is 0.
TEST(ProgramAudioStatusJson, EqualityComparesFloatsNumerically) {
  ProgramAudioStatus a = status(ProgramAudioStatusPhase::paused), b = a;
  a.outputVolume = 0.0;
  b.outputVolume = -0.0;
  EXPECT_EQ(a, b);
  b.outputLatencyMilliseconds = 0.0;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorvex
