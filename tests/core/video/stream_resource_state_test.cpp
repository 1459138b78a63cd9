// label: media-packets
// The resource state the receiver reports: its pressure levels and texts,
// merging, the mapping from the platform, and its strict JSON form.
#include "core/video/stream_resource_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using enum QuorvexThermalState;

// Thermal state decides the pressure. Low power only lifts nominal to constrained, and has no
// effect from fair upward. Each pressure has one fixed text, so both routes to constrained show
// the same text.
TEST(StreamResourceStatePressure, ThermalStateDominatesLowPower) {
  const struct {
    QuorvexThermalState thermal;
    bool lowPower;
    StreamResourcePressure expected;
    std::string_view text;
  } cases[] = {
      {nominal, false, StreamResourcePressure::normal, "정상 품질"},
      {nominal, true, StreamResourcePressure::constrained, "전력 절감"},
      {fair, false, StreamResourcePressure::constrained, "전력 절감"},
      {fair, true, StreamResourcePressure::constrained, "전력 절감"},
      {serious, false, StreamResourcePressure::serious, "발열 보호"},
      {serious, true, StreamResourcePressure::serious, "발열 보호"},
      {critical, false, StreamResourcePressure::critical, "발열 긴급 보호"},
      {critical, true, StreamResourcePressure::critical, "발열 긴급 보호"},
  };
  for (const auto& c : cases) {
    const StreamResourceState state{c.thermal, c.lowPower};
    EXPECT_EQ(state.pressure(), c.expected) << caseName(c.thermal) << c.lowPower;
    EXPECT_EQ(statusText(state.pressure()), c.text) << caseName(c.thermal) << c.lowPower;
  }
}

TEST(StreamResourceStateMerge, TakesTheWorseOfBoth) {
  // Merging keeps the worse thermal state and sets low power if either side has it. Fair with no
  // low power merged with nominal with low power gives fair with low power.
  const StreamResourceState merged = StreamResourceState{fair, false}.merged({nominal, true});
  EXPECT_EQ(merged, (StreamResourceState{fair, true}));
  EXPECT_EQ(merged.pressure(), StreamResourcePressure::constrained);
  // A merge with critical stays critical. Merging is symmetric, and merging a state with itself
  // returns it unchanged.
  for (const QuorvexThermalState other : {nominal, fair, serious, critical}) {
    for (const bool lowPower : {false, true}) {
      const StreamResourceState a{critical, false}, b{other, lowPower};
      EXPECT_EQ(a.merged(b).thermalState, critical);
      EXPECT_EQ(a.merged(b), b.merged(a));
      EXPECT_EQ(b.merged(b), b);
    }
  }
}

TEST(StreamResourceStatePlatform, UnknownLevelsReadAsSerious) {
  const struct {
    int raw;
    QuorvexThermalState expected;
  } cases[] = {{0, nominal}, {1, fair}, {2, serious}, {3, critical}, {4, serious}, {-1, serious}, {99, serious}};
  for (const auto& c : cases) {
    const QuorvexThermalState state = thermalStateFromPlatform(static_cast<platform::ThermalState>(c.raw));
    EXPECT_EQ(state, c.expected) << c.raw;
    // For unknown levels the pressure is serious whether or not low power is on.
    if (c.raw > 3 || c.raw < 0) {
      EXPECT_EQ((StreamResourceState{state, false}.pressure()), StreamResourcePressure::serious);
      EXPECT_EQ((StreamResourceState{state, true}.pressure()), StreamResourcePressure::serious);
    }
  }
}

TEST(StreamResourceStateJson, WritesRawIntegersAndReadsStrictly) {
  // The exact text is compared, so the written key order matters here: isLowPowerModeEnabled comes
  // before thermalState, and the thermal state is a bare integer.
  EXPECT_EQ(json::encode(StreamResourceState{serious, true}), R"({"isLowPowerModeEnabled":true,"thermalState":2})");
  // Reading ignores unknown keys such as "extra".
  EXPECT_EQ(json::decode<StreamResourceState>(R"({"thermalState":3,"isLowPowerModeEnabled":false,"extra":1})"),
            (StreamResourceState{critical, false}));
  const struct {
    const char* text;
    json::JsonError::Kind expected;
  } refused[] = {
      {R"({"thermalState":4,"isLowPowerModeEnabled":false})", json::JsonError::Kind::dataCorrupted},
      {R"({"thermalState":"critical","isLowPowerModeEnabled":false})", json::JsonError::Kind::typeMismatch},
      {R"({"thermalState":1})", json::JsonError::Kind::keyNotFound},
      {R"({"isLowPowerModeEnabled":true})", json::JsonError::Kind::keyNotFound},
      {R"({"thermalState":1,"isLowPowerModeEnabled":1})", json::JsonError::Kind::typeMismatch},
  };
  for (const auto& c : refused) {
    try {
      json::decode<StreamResourceState>(c.text);
      // Reached only when decoding did not throw, which fails the case.
      ADD_FAILURE() << c.text;
    } catch (const Failure<json::JsonError>& failure) {
      EXPECT_EQ(failure.error().kind, c.expected) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvex
