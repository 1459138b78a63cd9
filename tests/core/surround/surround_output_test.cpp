// label: surround
#include "core/surround/surround_output.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace surround_test;
using json::Json;

// The node is written as exactly these five keys, with its codec list as the integer raw values of
// the cases in list order. So pcmInt16 and opus become [0, 3], and reading the JSON back must give
// an equal node.
TEST(SurroundOutputNodeJson, WritesCodecsAsIntegersAndReadsBackEqual) {
  SurroundOutputNode output = node(7, SurroundOutputDeviceKind::iPadRemote, "서재 iPad");
  output.capabilities.supportedCodecs = {AudioCodec::pcmInt16, AudioCodec::opus};
  const Json json = json::toJson(output);
  EXPECT_EQ(payload_test::keysOf(json),
            (std::set<std::string>{"id", "deviceID", "kind", "displayName", "capabilities"}));
  EXPECT_EQ(json["capabilities"]["supportedCodecs"], Json::parse("[0, 3]"));
  // The device kind is written as its case name, not as a number like the codecs.
  EXPECT_EQ(json["kind"], "iPadRemote");
  // The device identifier is nested as an object whose rawValue holds the identifier's text form.
  EXPECT_EQ(json["deviceID"]["rawValue"], output.deviceID.rawValue.toString());
  payload_test::expectRoundTrip(output);
}

// Capabilities decode strictly: a codec number with no case, an absent key or a channel count past
// 255 each raise Failure<JsonError> instead of being dropped or clamped.
TEST(SurroundOutputCapabilitiesJson, RefusesUnknownCodecsAndMissingKeys) {
  const std::string valid =
      R"({"supportedSampleRates":[48000],"supportedCodecs":[0,1],"maximumOutputChannelCount":2,)"
      R"("supportsScheduledPlayback":true,"supportsOutputLatencyReporting":false,"supportsBackgroundPlayback":true})";
  // Codec numbers 0 and 1 decode to pcmInt16 and pcmFloat32, kept in the order given.
  EXPECT_EQ(json::decode<SurroundOutputCapabilities>(valid).supportedCodecs,
            (std::vector<AudioCodec>{AudioCodec::pcmInt16, AudioCodec::pcmFloat32}));

  const std::string unknownCodec = R"({"supportedSampleRates":[48000],"supportedCodecs":[0,7],)"
                                   R"("maximumOutputChannelCount":2,"supportsScheduledPlayback":true,)"
                                   R"("supportsOutputLatencyReporting":false,"supportsBackgroundPlayback":true})";
  EXPECT_THROW(json::decode<SurroundOutputCapabilities>(unknownCodec), Failure<json::JsonError>);

  Json withoutBackground = json::parse(valid);
  withoutBackground.erase("supportsBackgroundPlayback");
  // Removing any single required key, here the background flag, is enough to refuse the whole
  // object.
  EXPECT_THROW(json::fromJson<SurroundOutputCapabilities>(withoutBackground), Failure<json::JsonError>);

  Json tooManyChannels = json::parse(valid);
  tooManyChannels["maximumOutputChannelCount"] = 256;  // beyond the 8-bit field
  EXPECT_THROW(json::fromJson<SurroundOutputCapabilities>(tooManyChannels), Failure<json::JsonError>);
}

// Decoding applies no content rules beyond the JSON shape and field types, so a node with empty
// lists, an empty name and defaulted identifiers still writes and reads back equal.
TEST(SurroundOutputNodeJson, DecodingDoesNotValidate) {
  const SurroundOutputNode output{
      allZeroUUID, DeviceID{}, SurroundOutputDeviceKind::macLocal, "", {{}, {}, 0, false, false, false}};
  payload_test::expectRoundTrip(output);
}

// Capability equality keeps list order, so the same rates in another order differ. Display names
// compare by Unicode canonical equivalence, so a precomposed and a decomposed accented letter give
// the same name.
TEST(SurroundOutputNodeEquality, ListsCompareInOrderAndNamesByCanonicalEquivalence) {
  SurroundOutputCapabilities a = groupCapabilities(), b = groupCapabilities();
  a.supportedSampleRates = {44100, 48000};
  b.supportedSampleRates = {48000, 44100};
  EXPECT_NE(a, b);

  SurroundOutputNode composed = node(1, SurroundOutputDeviceKind::macLocal, "Caf\xC3\xA9");
  SurroundOutputNode decomposed = composed;
  decomposed.displayName = "Cafe\xCC\x81";  // e + combining acute accent
  EXPECT_EQ(composed, decomposed);
}

// isRemote is false for macLocal and true for both remote kinds.
TEST(SurroundOutputDeviceKind, OnlyTheMacsOwnOutputIsLocal) {
  EXPECT_FALSE(isRemote(SurroundOutputDeviceKind::macLocal));
  EXPECT_TRUE(isRemote(SurroundOutputDeviceKind::iPadRemote));
  EXPECT_TRUE(isRemote(SurroundOutputDeviceKind::iPhoneRemote));
}

// Raw-value lookups return nullopt for an unknown number or text instead of throwing. Text
// matching is case-sensitive, so a lowercase variant of a case name finds nothing; only decode
// turns an unknown name into a Failure.
TEST(SurroundOutputEnumerations, RawValuesNameTheCases) {
  EXPECT_EQ(json::enumFromRawValue<AudioCodec>(3), AudioCodec::opus);
  EXPECT_EQ(json::enumFromRawValue<AudioCodec>(4), std::nullopt);
  EXPECT_EQ(json::enumFromRawText<SpeakerPlaybackMode>("synchronizedSurround"),
            SpeakerPlaybackMode::synchronizedSurround);
  EXPECT_EQ(json::enumFromRawText<SurroundOutputDeviceKind>("ipadRemote"), std::nullopt);
  // allCases lists the playback modes in a fixed order, which the array comparison pins down.
  EXPECT_EQ(json::allCases<SpeakerPlaybackMode>(),
            (std::array{SpeakerPlaybackMode::singleDeviceStereo, SpeakerPlaybackMode::synchronizedSurround,
                        SpeakerPlaybackMode::mirroredAudio}));
  EXPECT_THROW(json::decode<SurroundOutputDeviceKind>(R"("watchRemote")"), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
