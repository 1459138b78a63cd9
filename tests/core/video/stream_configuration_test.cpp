// label: protocol
#include "core/video/stream_configuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// A valid configuration with codec hevc, color mode hdr10 and a 16-byte session token of 0xA5.
// Tests change one field of it at a time.
StreamConfiguration sampleConfiguration() {
  return StreamConfiguration{*Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
                             DeviceID{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
                             DisplayMode{2560, 1600, 2.0, 60},
                             VideoCodec::hevc,
                             20'000'000,
                             51'000,
                             Bytes(16, 0xA5),
                             VideoColorMode::hdr10};
}

// Five fields, matching the five keys the overlay writes (checked in EveryFieldIsRequired).
CursorOverlayConfiguration sampleOverlay() {
  return CursorOverlayConfiguration{DeviceID{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}, Bytes(16, 7),
                                    1512.0, 982.0, true};
}

// 65535, the largest 16-bit value, must read and write back unchanged. Beyond the 16-bit range,
// negative, fractional and string values are all refused.
TEST(StreamConfigurationJson, PortsReadWithinTheirWidthOnly) {
  Json json = json::toJson(sampleConfiguration());
  json["videoPort"] = 65535;
  StreamConfiguration read = json::fromJson<StreamConfiguration>(json);
  EXPECT_EQ(read.videoPort, 65535);
  EXPECT_EQ(json::toJson(read)["videoPort"], 65535);
  // Each bad value replaces the port in the same otherwise valid document, so the port alone
  // causes the refusal.
  for (Json bad : {Json(65536), Json(-1), Json(80.5), Json("80")}) {
    json["videoPort"] = bad;
    EXPECT_THROW(json::fromJson<StreamConfiguration>(json), Failure<json::JsonError>) << bad.dump();
  }
}

TEST(StreamConfigurationJson, CodecAndColorModeTextsMatchExactly) {
  struct Case {
    const char* key;
    const char* text;
    bool reads;
  };
  // Texts match case-sensitively and in full. Only the exact lowercase names read, so "HEVC",
  // "HDR10" and the shortened "hdr" are refused.
  const Case cases[] = {
      {"codec", "hevc", true},     {"codec", "h264", true},     {"codec", "HEVC", false},
      {"codec", "H264", false},    {"colorMode", "sdr", true},  {"colorMode", "hdr10", true},
      {"colorMode", "HDR10", false}, {"colorMode", "hdr", false},
  };
  for (const Case& c : cases) {
    Json json = json::toJson(sampleConfiguration());
    json[c.key] = c.text;
    if (c.reads) {
      // A text that reads must also be written back exactly as given.
      EXPECT_EQ(json::toJson(json::fromJson<StreamConfiguration>(json))[c.key], c.text);
    } else {
      EXPECT_THROW(json::fromJson<StreamConfiguration>(json), Failure<json::JsonError>) << c.text;
    }
  }
}

// Reading accepts an 8-byte token and a negative bitrate. Both survive a full encode-decode round
// trip, since width checks belong to validation rather than to reading.
TEST(StreamConfigurationJson, ReadingLeavesTokenWidthToValidation) {
  StreamConfiguration configuration = sampleConfiguration();
  configuration.videoSessionToken = Bytes(8, 1);
  configuration.targetBitrate = -1;
  EXPECT_EQ(json::decode<StreamConfiguration>(json::encode(configuration)), configuration);
}

TEST(StreamConfigurationJson, EveryFieldIsRequired) {
  const Json valid = json::toJson(sampleConfiguration());
  // Erases each written key in turn from a copy. Reading must fail for every one, so no field has
  // a default.
  for (const auto& [key, value] : valid.items()) {
    Json missing = valid;
    missing.erase(key);
    EXPECT_THROW(json::fromJson<StreamConfiguration>(missing), Failure<json::JsonError>) << key;
  }
  const Json overlay = json::toJson(sampleOverlay());
  // Exactly five keys are written, so the loop below reaches every overlay field.
  EXPECT_EQ(overlay.size(), 5u);
  for (const auto& [key, value] : overlay.items()) {
    Json missing = overlay;
    missing.erase(key);
    EXPECT_THROW(json::fromJson<CursorOverlayConfiguration>(missing), Failure<json::JsonError>) << key;
  }
}

TEST(StreamConfigurationJson, WritingANonFiniteFloatFails) {
  // NaN and both infinities. Each struct is rebuilt from its sample before the change, so only one
  // float is non-finite per encode.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double value : bad) {
    CursorOverlayConfiguration overlay = sampleOverlay();
    overlay.sourceWidth = value;
    EXPECT_THROW(json::encode(overlay), Failure<json::JsonError>);
    overlay = sampleOverlay();
    overlay.sourceHeight = value;
    EXPECT_THROW(json::encode(overlay), Failure<json::JsonError>);
    StreamConfiguration configuration = sampleConfiguration();
    configuration.displayMode.logicalScale = value;
    EXPECT_THROW(json::encode(configuration), Failure<json::JsonError>);
  }
}

TEST(StreamConfigurationEquality, FloatsCompareAsNumbers) {
  CursorOverlayConfiguration a = sampleOverlay(), b = sampleOverlay();
  // Floats compare numerically rather than bitwise. Two NaN widths are therefore unequal, while
  // 0.0 and -0.0 below compare equal.
  a.sourceWidth = b.sourceWidth = std::nan("");
  EXPECT_NE(a, b);
  a = sampleOverlay();
  b = sampleOverlay();
  a.sourceHeight = 0.0;
  b.sourceHeight = -0.0;
  EXPECT_EQ(a, b);

  StreamConfiguration c = sampleConfiguration(), d = sampleConfiguration();
  d.displayMode.logicalScale = 1.5;
  EXPECT_NE(c, d);
  d = sampleConfiguration();
  // Flipping the low bit of the last byte alone makes the configurations differ. This shows the
  // whole token takes part in equality.
  d.videoSessionToken[15] ^= 1;
  EXPECT_NE(c, d);
}

TEST(StreamColorModePolicyDecision, IsHDR10OnlyWhenAllThreeConditionsHold) {
  // Walks all eight combinations of the three conditions, with a as bit 2 and c as bit 0. Only
  // bits == 7, where all are true, yields hdr10.
  for (int bits = 0; bits < 8; ++bits) {
    const bool a = bits & 4, b = bits & 2, c = bits & 1;
    EXPECT_EQ(StreamColorModePolicy::colorMode(a, b, c), bits == 7 ? VideoColorMode::hdr10 : VideoColorMode::sdr)
        << a << b << c;
  }
}

}  // namespace
}  // namespace quorvex
