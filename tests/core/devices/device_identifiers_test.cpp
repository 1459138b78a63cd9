// label: foundation
#include "core/devices/device_identifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/codec/json_codec.h"
#include "core/devices/receiver_compatibility_profile.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// A complete set of receiver capabilities with every optional left empty, which the JSON and rule
// tests then change one field at a time.
ReceiverCapabilities macCapabilities() {
  ReceiverCapabilities c;
  c.platform = DevicePlatform::macOS;
  c.nativeWidth = 3024;
  c.nativeHeight = 1964;
  c.maximumRefreshRate = 120;
  c.supportsHEVC = true;
  c.remoteInputCapabilities = RemoteInputCapabilities::keyboardAndTrackpad;
  return c;
}

// The identifier is a JSON object with a rawValue key; a lowercase UUID is accepted and written
// back in uppercase, while a bare string or a key with different capitalization is refused.
TEST(DeviceIdentifierJson, IsAnObjectWithAnUppercaseRawValue) {
  auto id = json::decode<DeviceID>(R"({"rawValue":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})");
  EXPECT_EQ(json::encode(id), R"({"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
  EXPECT_EQ(id.description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(id, json::decode<DeviceID>(R"({"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"));
  EXPECT_THROW(json::decode<DeviceID>(R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"), Failure<json::JsonError>);
  EXPECT_THROW(json::decode<DeviceID>(R"({"RawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"),
               Failure<json::JsonError>);
}

// The high nibble of byte 6 is the UUID version (4) and the top two bits of byte 8 are the variant
// (binary 10), as for random RFC 4122 UUIDs.
TEST(DeviceIdentifierJson, NewIdentifiersAreRandomVersion4) {
  DeviceID a = DeviceID::random(), b = DeviceID::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rawValue.bytes[6] >> 4, 4);
  EXPECT_EQ(a.rawValue.bytes[8] & 0xC0, 0x80);
}

// Empty optionals are left out of the JSON. A null value reads back as absent, the tier name is
// matched case-sensitively, and the protocol version must fit in 16 bits, so 65536 and -1 are
// refused.
TEST(ReceiverCapabilitiesJson, WritesOnlyPresentOptionalsAndReadsThemBack) {
  ReceiverCapabilities c = macCapabilities();
  Json json = json::toJson(c);
  EXPECT_EQ(json.size(), 8u);
  EXPECT_EQ(json::fromJson<ReceiverCapabilities>(json), c);

  json["compatibilityTier"] = nullptr;
  EXPECT_FALSE(json::fromJson<ReceiverCapabilities>(json).compatibilityTier.has_value());
  json["compatibilityTier"] = "Current";
  EXPECT_THROW(json::fromJson<ReceiverCapabilities>(json), Failure<json::JsonError>);
  json["compatibilityTier"] = "current";
  EXPECT_EQ(json::fromJson<ReceiverCapabilities>(json).compatibilityTier, ReceiverCompatibilityTier::current);

  for (Json bad : {Json(65536), Json(-1)}) {
    Json copy = json::toJson(c);
    copy["roomAcousticMeasurementProtocolVersion"] = bad;
    EXPECT_THROW(json::fromJson<ReceiverCapabilities>(copy), Failure<json::JsonError>);
  }
}

// Room measurement needs both iOS and protocol version exactly 1; H.264 is required exactly when
// HEVC is not supported.
TEST(ReceiverCapabilitiesRules, RoomMeasurementNeedsIOSAndVersionOne) {
  struct Case {
    DevicePlatform platform;
    std::optional<std::uint16_t> version;
    bool supported;
  };
  for (const Case& c : {Case{DevicePlatform::iOS, 1, true}, Case{DevicePlatform::iOS, 2, false},
                        Case{DevicePlatform::iOS, std::nullopt, false}, Case{DevicePlatform::iPadOS, 1, false},
                        Case{DevicePlatform::macOS, 1, false}}) {
    ReceiverCapabilities capabilities = macCapabilities();
    capabilities.platform = c.platform;
    capabilities.roomAcousticMeasurementProtocolVersion = c.version;
    EXPECT_EQ(capabilities.supportsRoomAcousticMeasurement(), c.supported);
    EXPECT_EQ(capabilities.requiresH264(), !capabilities.supportsHEVC);
  }
}

// Names compare as normalized Unicode: two UTF-8 spellings of one text, one precomposed and one
// with a combining mark, are equal, and decoding the decomposed form gives a descriptor equal to
// the composed one.
TEST(ReceiverDescriptorEquality, NamesCompareAsUnicodeText) {
  ReceiverDescriptor composed{DeviceID::random(), "Caf\xC3\xA9", macCapabilities()};
  ReceiverDescriptor decomposed = composed;
  decomposed.name = "Cafe\xCC\x81";
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(json::decode<ReceiverDescriptor>(json::encode(decomposed)), composed);
  decomposed.name = "Cafe";
  EXPECT_NE(composed, decomposed);
}

// Pixels divided by scale, rounded half away from zero (5 / 2 = 2.5 gives 3, 3 / 2 = 1.5 gives 2).
// Non-positive pixels, zero, negative, NaN or infinite scales, and quotients that overflow int64
// all give 0.
TEST(DisplayModeLogicalDimension, RoundsHalvesAwayAndRefusesUnusableInput) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::int64_t pixels;
    double scale;
    std::int64_t expected;
  };
  const Case cases[] = {
      {5, 2.0, 3}, {3, 2.0, 2}, {1, 4.0, 0}, {0, 1.0, 0}, {-10, 1.0, 0}, {100, 0.0, 0}, {100, -2.0, 0},
      {100, std::nan(""), 0}, {100, inf, 0}, {100, -0.0, 0},
      {std::numeric_limits<std::int64_t>::max(), 1.0, 0},  // 2^63 after rounding
      {std::numeric_limits<std::int64_t>::max(), 0.5, 0},
      {1, 5e-324, 0},  // subnormal scale passes, quotient is infinite
      {2880, 2.0, 1440},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayMode::logicalDimension(c.pixels, c.scale), c.expected) << c.pixels << " / " << c.scale;
  }
}

// A scale of 0.0 and one of -0.0 are equal and hash alike, so the set holds two modes, not three;
// a NaN scale makes a mode unequal even to itself.
TEST(DisplayModeEquality, SignedZeroScalesAreEqualAndHashAlike) {
  DisplayMode plus{1920, 1080, 0.0, 60}, minus{1920, 1080, -0.0, 60};
  EXPECT_EQ(plus, minus);
  EXPECT_EQ(std::hash<DisplayMode>{}(plus), std::hash<DisplayMode>{}(minus));
  DisplayMode nan{1920, 1080, std::nan(""), 60};
  EXPECT_NE(nan, nan);
  std::unordered_set<DisplayMode> modes{plus, minus, DisplayMode{1920, 1080, 2.0, 60}};
  EXPECT_EQ(modes.size(), 2u);
}

// With HEVC, at least 4 GiB gives current, 3 GiB up to just under 4 GiB gives compatible, and
// anything lower, or no HEVC, gives legacy. Pixel caps are 8192, 2048 and 1600 and refresh caps
// 240, 60 and 30, with floors of 320 pixels and 24 Hz.
TEST(ReceiverHardwareClassification, SortsIntoTiersWithTheirCaps) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  struct Case {
    std::int64_t width, height, refresh;
    bool hevc;
    std::uint64_t memory;
    ReceiverCompatibilityTier tier;
    std::int64_t pixels, hz;
  };
  using enum ReceiverCompatibilityTier;
  const Case cases[] = {
      {2732, 2048, 120, true, 8 * GiB, current, 2732, 120},
      {2732, 2048, 120, true, 4 * GiB, current, 2732, 120},
      {2732, 2048, 120, true, 4 * GiB - 1, compatible, 2048, 60},
      {2732, 2048, 120, true, 3 * GiB - 1, legacy, 1600, 30},
      {2732, 2048, 120, false, 16 * GiB, legacy, 1600, 30},
      {100, 50, 10, true, 8 * GiB, current, 320, 24},
      {100, 50, 10, false, 0, legacy, 320, 24},
      {-5, -5, -5, true, 3 * GiB, compatible, 320, 24},
      {9000, 10, 500, true, 8 * GiB, current, 8192, 240},
  };
  for (const Case& c : cases) {
    auto profile = ReceiverHardwareProfile::classify(c.width, c.height, c.refresh, c.hevc, c.memory);
    EXPECT_EQ(profile, (ReceiverHardwareProfile{c.tier, c.pixels, c.hz, c.hevc})) << c.width << "x" << c.height;
  }
}

// Versions of 18 and above get the full interface, advanced calibration and remote input; 17, 0
// and negative versions get the reduced interface with neither.
TEST(ReceiverCompatibilityClassification, VersionEighteenUnlocksTheFullInterface) {
  for (std::int64_t version : {std::int64_t{17}, std::int64_t{0}, std::int64_t{-3}, std::int64_t{18}, std::int64_t{26}}) {
    auto profile = ReceiverCompatibilityProfile::classify(version, 1920, 1080, 60, true, 8ull << 30);
    const bool modern = version >= 18;
    EXPECT_EQ(profile.usesReducedInterface, !modern) << version;
    EXPECT_EQ(profile.permitsAdvancedCalibration, modern) << version;
    EXPECT_EQ(profile.permitsRemoteInput, modern) << version;
  }
}

// For a 3000 × 2000 display the summary uses 3000 unless a stated maximum is lower: 1920 and 100
// apply, while 4000 leaves 3000.
TEST(ReceiverNegotiationSummary, StatedMaximumOnlyLowersTheLongerSide) {
  struct Case {
    std::optional<std::int64_t> stated;
    std::int64_t expected;
  };
  for (const Case& c : {Case{std::nullopt, 3000}, Case{1920, 1920}, Case{4000, 3000}, Case{100, 100}}) {
    ReceiverCapabilities capabilities = macCapabilities();
    capabilities.nativeWidth = 3000;
    capabilities.nativeHeight = 2000;
    capabilities.maximumStreamPixelDimension = c.stated;
    EXPECT_EQ(capabilities.hardwareNegotiationSummary().maximumStreamPixelDimension, c.expected);
  }
  ReceiverCapabilities capabilities = macCapabilities();
  // The summary carries a tier only when the capabilities state one.
  EXPECT_FALSE(capabilities.hardwareNegotiationSummary().tier.has_value());
  capabilities.compatibilityTier = ReceiverCompatibilityTier::compatible;
  EXPECT_EQ(capabilities.hardwareNegotiationSummary().tier, ReceiverCompatibilityTier::compatible);
}

// insert returns false when the member is already there. remove returns only the members that were
// actually present, or nullopt when none were, and update returns the members already present
// while adding the rest.
TEST(RemoteInputCapabilitySet, NamedSetsAndSetOperations) {
  using C = RemoteInputCapabilities;
  EXPECT_EQ(C::touchOnly, C::touch);
  EXPECT_FALSE(C::keyboardAndTrackpad.contains(C::touch));
  EXPECT_EQ(C::keyboardAndTrackpad.unionWith(C::touch), C::all);
  EXPECT_TRUE(C::of({}).isEmpty());
  // Pins the raw bit pattern of a two-member set.
  EXPECT_EQ(C::of({C::pointer, C::keyboard}).rawValue, 34u);

  C set = C::all;
  EXPECT_FALSE(set.insert(C::pointer));
  C small = C::pointer;
  EXPECT_FALSE(small.remove(C::keyboard).has_value());
  EXPECT_EQ(small, C::pointer);
  EXPECT_EQ(set.remove(C::of({C::pointer, C(64)})), C::pointer);
  EXPECT_EQ(small.update(C::of({C::pointer, C::scroll})), C::pointer);
  EXPECT_EQ(small, C::of({C::pointer, C::scroll}));
}

// An undefined bit survives JSON as its raw number but is flagged by
// containsOnlyDefinedCapabilities; the empty set counts as defined, and negative, fractional or
// quoted values are refused.
TEST(RemoteInputCapabilitySet, UndefinedBitsSurviveJsonAndAreFlagged) {
  using C = RemoteInputCapabilities;
  C undefined{64};
  EXPECT_EQ(json::encode(undefined), "64");
  EXPECT_EQ(json::decode<C>("64"), undefined);
  EXPECT_FALSE(undefined.containsOnlyDefinedCapabilities());
  EXPECT_TRUE(C::all.containsOnlyDefinedCapabilities());
  EXPECT_TRUE(C{}.containsOnlyDefinedCapabilities());
  EXPECT_TRUE(json::decode<C>("0").isEmpty());
  for (const char* bad : {"-1", "1.5", "\"62\""}) {
    EXPECT_THROW(json::decode<C>(bad), Failure<json::JsonError>) << bad;
  }
}

}  // namespace
}  // namespace quorvex
