// label: acoustic-foundation
#include "core/localization/listener_localization_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using E = ListenerAcousticLocalizationError;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Runs the action and returns the error carried by a thrown Failure<E>, or nullopt when nothing is
// thrown. Any other exception escapes to the test.
std::optional<E> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// This base placement has a 12 ms latency and revision 7.
ListenerMicrophonePlacement placement() {
  return {DeviceID{*Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301")}, {1.5, -2.0}, 12.0, 7};
}

// The device identifier is checked before everything else, so a nil device masks a NaN position.
// Each coordinate must be finite and within ±20 m inclusive. Latency must be finite, from 0 to 500
// ms inclusive, and −0 passes. The revision must be at least 1, and the largest uint64 passes.
TEST(ListenerMicrophonePlacementValidation, ChecksIdentifierThenPositionRevisionAndLatency) {
  const struct {
    const char* why;
    std::function<void(ListenerMicrophonePlacement&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"base", [](auto&) {}, std::nullopt},
      {"corner (20, -20)", [](auto& p) { p.position = {20, -20}; }, std::nullopt},
      {"x 20.000001", [](auto& p) { p.position = {20.000001, 0}; }, E::invalidPlacement},
      {"y -20.000001", [](auto& p) { p.position = {0, -20.000001}; }, E::invalidPlacement},
      {"x NaN", [](auto& p) { p.position = {nan, 0}; }, E::invalidPlacement},
      {"y infinite", [](auto& p) { p.position = {0, inf}; }, E::invalidPlacement},
      {"nil device before a bad position",
       [](auto& p) {
         p.deviceID = DeviceID{allZeroUUID};
         p.position = {nan, 0};
       },
       E::invalidIdentifier},
      {"latency 0", [](auto& p) { p.inputLatencyMilliseconds = 0; }, std::nullopt},
      {"latency -0", [](auto& p) { p.inputLatencyMilliseconds = -0.0; }, std::nullopt},
      {"latency 500", [](auto& p) { p.inputLatencyMilliseconds = 500; }, std::nullopt},
      {"latency 500.0000001", [](auto& p) { p.inputLatencyMilliseconds = 500.0000001; }, E::invalidPlacement},
      {"latency -0.0001", [](auto& p) { p.inputLatencyMilliseconds = -0.0001; }, E::invalidPlacement},
      {"latency infinite", [](auto& p) { p.inputLatencyMilliseconds = inf; }, E::invalidPlacement},
      {"latency NaN", [](auto& p) { p.inputLatencyMilliseconds = nan; }, E::invalidPlacement},
      {"revision 0", [](auto& p) { p.placementRevision = 0; }, E::invalidPlacement},
      {"largest revision", [](auto& p) { p.placementRevision = std::numeric_limits<std::uint64_t>::max(); },
       std::nullopt},
  };
  for (const auto& row : rows) {
    ListenerMicrophonePlacement p = placement();
    row.edit(p);
    EXPECT_EQ(failureOf([&] { p.validate(); }), row.expected) << row.why;
  }
}

// Width and height must each be finite and from 0.25 to 20 m inclusive, and an inverted axis
// fails. Unlike a placement's ±20 m limit, where the region lies is not bounded, as the region
// 1000 m out shows.
TEST(ListenerSearchRegion2DValidation, SpansFromAQuarterMetreToTwentyMetres) {
  const struct {
    const char* why;
    ListenerSearchRegion2D region;
    bool valid;
  } rows[] = {
      {"0.25 wide, 20 high", {1, 1.25, -10, 10}, true},
      {"0.2499 wide", {0, 0.2499, 0, 1}, false},
      {"20.0001 high", {0, 1, 0, 20.0001}, false},
      {"inverted x", {3, 1, 0, 1}, false},
      {"(-10, -10) to (10, 10)", {-10, 10, -10, 10}, true},
      {"far from the origin", {1000, 1001, -500, -499}, true},
      {"NaN bound", {0, 1, nan, 1}, false},
      {"infinite bounds", {-inf, inf, 0, 1}, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf([&] { row.region.validate(); }),
              row.valid ? std::nullopt : std::optional(E::invalidSearchRegion))
        << row.why;
  }
}

// For the region {−1, 2, 0.5, 3}, width is 3 and height is 2.5. contains counts all four edges and
// corners as inside, and 1e-9 beyond any edge as outside.
TEST(ListenerSearchRegion2DGeometry, EdgesBelongToTheRegion) {
  ListenerSearchRegion2D region{-1, 2, 0.5, 3};
  EXPECT_EQ(region.width(), 3);
  EXPECT_EQ(region.height(), 2.5);
  for (AcousticPoint2D inside : {AcousticPoint2D{-1, 0.5}, {2, 0.5}, {-1, 3}, {2, 3}, {0, 0.5}, {2, 1}, {0.5, 2}}) {
    EXPECT_TRUE(region.contains(inside)) << inside.xMeters << ", " << inside.yMeters;
  }
  for (AcousticPoint2D outside : {AcousticPoint2D{-1 - 1e-9, 1}, {2 + 1e-9, 1}, {0, 0.5 - 1e-9}, {0, 3 + 1e-9}}) {
    EXPECT_FALSE(region.contains(outside)) << outside.xMeters << ", " << outside.yMeters;
  }
}

// Squaring 1e200 would overflow a double, yet the expected distance is the finite √2 × 1e200.
TEST(AcousticPoint2DDistance, IsEuclideanWithoutOverflow) {
  EXPECT_EQ((AcousticPoint2D{0, 0}.distance({3, 4})), 5);
  EXPECT_DOUBLE_EQ((AcousticPoint2D{1e200, 0}.distance({0, 1e200})), std::sqrt(2.0) * 1e200);
}

// Decoding checks only shape and keys. A missing yMeters throws, and the largest revision decodes
// exactly.
TEST(ListenerLocalizationPlaneJson, DecodesShapesOnlyAndNeedsEveryKey) {
  EXPECT_THROW(json::decode<AcousticPoint2D>(R"({"xMeters": 1})"), Failure<json::JsonError>);
  auto far = json::decode<ListenerMicrophonePlacement>(
      R"({"deviceID":{"rawValue":"3F2504E0-4F89-41D3-9A0C-0305E82C3301"},"position":{"xMeters":40,"yMeters":0},)"
      R"("inputLatencyMilliseconds":1,"placementRevision":18446744073709551615})");
  EXPECT_EQ(far.placementRevision, std::numeric_limits<std::uint64_t>::max());
  // The 40 m position decodes without error and is rejected only by validate.
  EXPECT_EQ(failureOf([&] { far.validate(); }), E::invalidPlacement);
  EXPECT_EQ(json::decode<ListenerMicrophonePlacement>(json::encode(placement())), placement());
  EXPECT_EQ(json::decode<ListenerAcousticCue>("\"handClap\""), ListenerAcousticCue::handClap);
  EXPECT_THROW(json::decode<ListenerAcousticCue>("\"HandClap\""), Failure<json::JsonError>);
  ListenerSearchRegion2D region{-1, 2, 0.5, 3};
  EXPECT_EQ(json::decode<ListenerSearchRegion2D>(json::encode(region)), region);
}

}  // namespace
}  // namespace quorvex
