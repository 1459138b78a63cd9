// label: distributed-stereo
#include "core/stereo/distributed_audio_safety_gate.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Reason = DistributedAudioMuteReason;
using Decision = DistributedAudioPlaybackDecision;

// One shared play value serves every row, because decisions are compared whole: case plus mute
// reason.
const Decision play = DistributedAudioPlaybackPlay{};
Decision mute(Reason reason) { return DistributedAudioPlaybackMute{reason}; }

TEST(DistributedAudioSafetyGateTest, ApprovalThenMicrophoneThenRouteThenPacketAge) {
  // NaN appears in two rows. With an unstable route it must still report outputRouteChanged, which
  // shows the age is looked at last.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    bool microphone, routeStable, approved;
    double age;
    Decision decision;
  } cases[] = {
      {true, false, false, 500, mute(Reason::calibrationNotApproved)},
      {false, true, false, 0, mute(Reason::calibrationNotApproved)},
      {true, false, true, 500, mute(Reason::microphoneActive)},
      {true, true, true, 0, mute(Reason::microphoneActive)},
      {false, false, true, 10, mute(Reason::outputRouteChanged)},
      {false, false, true, nan, mute(Reason::outputRouteChanged)},
      {false, true, true, 0.0, play},
      {false, true, true, -0.0, play},
      {false, true, true, 25.0, play},
      {false, true, true, 50.0, play},
      {false, true, true, 50.000001, mute(Reason::staleAudioPacket)},
      {false, true, true, -0.001, mute(Reason::staleAudioPacket)},
      {false, true, true, nan, mute(Reason::staleAudioPacket)},
      {false, true, true, inf, mute(Reason::staleAudioPacket)},
      {false, true, true, -inf, mute(Reason::staleAudioPacket)},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the failure message prints all four inputs.
    EXPECT_EQ(DistributedAudioSafetyGate::decide(c.microphone, c.routeStable, c.approved, c.age), c.decision)
        << "microphone " << c.microphone << ", route stable " << c.routeStable << ", approved " << c.approved
        << ", age " << c.age;
  }
}

TEST(DistributedAudioSafetyGateTest, DecisionsAndReasonsCompareByCaseAndText) {
  EXPECT_EQ(mute(Reason::staleAudioPacket), mute(Reason::staleAudioPacket));
  EXPECT_NE(mute(Reason::staleAudioPacket), mute(Reason::outputRouteChanged));
  EXPECT_NE(mute(Reason::staleAudioPacket), play);

  // Reason text must match the case name exactly, including letter case, and an empty string gives
  // no reason.
  EXPECT_EQ(json::enumFromRawText<Reason>("microphoneActive"), Reason::microphoneActive);
  EXPECT_EQ(json::enumFromRawText<Reason>("MicrophoneActive"), std::nullopt);
  EXPECT_EQ(json::enumFromRawText<Reason>(""), std::nullopt);
  // Every reason must encode as its quoted case name and decode back to itself.
  for (Reason reason : json::allCases<Reason>()) {
    EXPECT_EQ(json::encode(reason), "\"" + std::string(caseName(reason)) + "\"");
    EXPECT_EQ(json::decode<Reason>(json::encode(reason)), reason);
  }
  // An unknown name must throw a JsonError of kind dataCorrupted; ADD_FAILURE catches the case
  // where decode returns instead.
  try {
    json::decode<Reason>("\"muted\"");
    ADD_FAILURE() << "decoded an unknown reason";
  } catch (const Failure<json::JsonError>& failure) {
    EXPECT_EQ(failure.error().kind, json::JsonError::Kind::dataCorrupted);
  }
}

}  // namespace
}  // namespace quorvex
