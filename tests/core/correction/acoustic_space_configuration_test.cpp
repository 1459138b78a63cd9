// label: correction
#include "core/correction/acoustic_space_configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Error = AdaptiveAcousticSpaceValidationError;
using Kind = AcousticSpeakerDeviceKind;
using Mode = ListenerOptimizationMode;

// Each appended character is 3 bytes of UTF-8, so the byte length is 3 × count: 42 gives 126 bytes
// and passes, and 43 gives 129 and fails. This shows that the 128 limit on the model identifier
// counts bytes and not characters.
std::string threeByteCharacters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xEA\xB0\x80";  // 가
  return text;
}

// The number is written into the last byte of a fixed UUID, so listener(1) through listener(n) get
// distinct ids. The built node has no orientation and no reference device, which the JSON test
// relies on.
ListenerNode listener(int number) {
  Uuid id = uuid("11570000-0000-4000-8000-000000000000");
  id.bytes[15] = static_cast<std::uint8_t>(number);
  return {id, {2, 3, 1.2}, std::nullopt, std::nullopt, 0.8, 1.0, 3};
}

// Speaker 0 is macLocal and the rest are iPhoneRemote, so the default has exactly one Mac. Ids
// append i to a fixed prefix, which gives a well-formed UUID only while i is a single digit, as in
// the counts used here (at most 7). Listeners are numbered from 1.
AdaptiveAcousticSpaceConfiguration configuration(int speakers, Mode mode, int listeners) {
  AdaptiveAcousticSpaceConfiguration space{uuid("C0F16000-0000-4000-8000-000000000001"),
                                           uuid("1A400000-0000-4000-8000-000000000001"),
                                           {},
                                           {},
                                           mode};
  for (int i = 0; i < speakers; ++i) {
    std::string text = "5BEA4E00-0000-4000-8000-00000000000" + std::to_string(i);
    space.speakerNodes.push_back(speakerNode(text.c_str(), i == 0 ? Kind::macLocal : Kind::iPhoneRemote));
  }
  for (int i = 0; i < listeners; ++i) space.listenerNodes.push_back(listener(i + 1));
  return space;
}

TEST(SpeakerNodeValidation, IdentifiersTextFingerprintThenTheNestedRecords) {
  const struct {
    const char* why;
    std::function<void(SpeakerNode&)> edit;
    std::optional<Error> error;
  } rows[] = {
      {"base", [](auto&) {}, std::nullopt},
      {"nil id", [](auto& n) { n.id = {}; }, Error::invalidIdentifier},
      {"nil device", [](auto& n) { n.deviceID = {}; }, Error::invalidIdentifier},
      {"revision 0 before an empty model", [](auto& n) { n.placementRevision = 0; n.deviceModelIdentifier.clear(); }, Error::invalidIdentifier},
      {"128 ASCII characters", [](auto& n) { n.deviceModelIdentifier = std::string(128, 'm'); }, std::nullopt},
      {"129 ASCII characters", [](auto& n) { n.deviceModelIdentifier = std::string(129, 'm'); }, Error::invalidDeviceModelIdentifier},
      {"42 three-byte characters (126 bytes)", [](auto& n) { n.deviceModelIdentifier = threeByteCharacters(42); }, std::nullopt},
      {"43 three-byte characters (129 bytes)", [](auto& n) { n.deviceModelIdentifier = threeByteCharacters(43); }, Error::invalidDeviceModelIdentifier},
      {"empty model", [](auto& n) { n.deviceModelIdentifier.clear(); }, Error::invalidDeviceModelIdentifier},
      {"fingerprint 1 byte", [](auto& n) { n.routeFingerprint = {1}; }, std::nullopt},
      {"fingerprint 128 bytes", [](auto& n) { n.routeFingerprint = Bytes(128, 1); }, std::nullopt},
      {"fingerprint 129 bytes", [](auto& n) { n.routeFingerprint = Bytes(129, 1); }, Error::invalidRouteFingerprint},
      {"no fingerprint", [](auto& n) { n.routeFingerprint.clear(); }, Error::invalidRouteFingerprint},
      {"position before orientation", [](auto& n) { n.position.xMeters = 101; n.orientation.pitchDegrees = 91; }, Error::invalidCoordinate},
      {"orientation before timing", [](auto& n) { n.orientation.pitchDegrees = 91; n.timing.confidence = 2; }, Error::invalidOrientation},
      {"timing before capabilities", [](auto& n) { n.timing.confidence = 2; n.capabilities.maximumCorrectionBoostDB = 9; }, Error::invalidTiming},
      {"capabilities", [](auto& n) { n.capabilities.maximumCorrectionBoostDB = 9; }, Error::invalidCapabilities},
  };
  // Each row edits a fresh speakerNode(). Rows that change two fields show the check order:
  // position 101 m with pitch 91 gives invalidCoordinate, so position is judged before
  // orientation, then timing, then capabilities.
  for (const auto& row : rows) {
    SpeakerNode node = speakerNode();
    row.edit(node);
    EXPECT_EQ(failureOf<Error>([&] { node.validate(); }), row.error) << row.why;
  }
}

TEST(ListenerNodeValidation, OwnFieldsAreInvalidListenerNestedOnesPassThrough) {
  const struct {
    const char* why;
    std::function<void(ListenerNode&)> edit;
    std::optional<Error> error;
  } rows[] = {
      {"no orientation or reference", [](auto&) {}, std::nullopt},
      {"with both", [](auto& l) { l.orientation = AcousticOrientation{0, 0, 0}; l.referenceDeviceID = device("AEFE0000-0000-4000-8000-000000000001"); }, std::nullopt},
      {"nil id", [](auto& l) { l.id = {}; }, Error::invalidListener},
      {"revision 0", [](auto& l) { l.placementRevision = 0; }, Error::invalidListener},
      {"confidence 0 and 1", [](auto& l) { l.positionConfidence = -0.0; }, std::nullopt},
      {"confidence 1.01", [](auto& l) { l.positionConfidence = 1.01; }, Error::invalidListener},
      {"weight 0", [](auto& l) { l.optimizationWeight = 0; }, Error::invalidListener},
      {"weight 0.0001", [](auto& l) { l.optimizationWeight = 0.0001; }, std::nullopt},
      {"weight NaN", [](auto& l) { l.optimizationWeight = nan; }, Error::invalidListener},
      {"nil reference device", [](auto& l) { l.referenceDeviceID = DeviceID{}; }, Error::invalidListener},
      {"position", [](auto& l) { l.position.yMeters = inf; }, Error::invalidCoordinate},
      {"orientation", [](auto& l) { l.orientation = AcousticOrientation{0, 95, 0}; }, Error::invalidOrientation},
  };
  // Its own faults (nil id, revision 0, confidence above 1, a weight of 0 or NaN, nil reference)
  // are all invalidListener. Position and orientation keep their own errors. Confidence -0.0 is
  // accepted, and weight must be strictly positive, since 0.0001 passes.
  for (const auto& row : rows) {
    ListenerNode node = listener(1);
    row.edit(node);
    EXPECT_EQ(failureOf<Error>([&] { node.validate(); }), row.error) << row.why;
  }
}

TEST(AdaptiveAcousticSpaceConfigurationValidation, CountsKindsAndDuplicates) {
  const struct {
    const char* why;
    std::function<AdaptiveAcousticSpaceConfiguration()> make;
    std::optional<Error> error;
  } rows[] = {
      {"valid", [] { return configuration(3, Mode::personal, 1); }, std::nullopt},
      {"nil configuration", [] { auto s = configuration(3, Mode::personal, 1); s.configurationID = {}; return s; }, Error::invalidIdentifier},
      {"nil layout revision", [] { auto s = configuration(3, Mode::personal, 1); s.layoutRevision = {}; return s; }, Error::invalidIdentifier},
      {"one speaker, even an invalid one", [] { auto s = configuration(1, Mode::personal, 1); s.speakerNodes[0].id = {}; return s; }, Error::invalidSpeakerCount},
      {"six speakers", [] { return configuration(6, Mode::personal, 1); }, Error::invalidSpeakerCount},
      {"same node id", [] { auto s = configuration(3, Mode::personal, 1); s.speakerNodes[2].id = s.speakerNodes[1].id; return s; }, Error::duplicateSpeakerNode},
      {"same device", [] { auto s = configuration(3, Mode::personal, 1); s.speakerNodes[2].deviceID = s.speakerNodes[1].deviceID; return s; }, Error::duplicateSpeakerDevice},
      {"invalid duplicate reports its own fault", [] { auto s = configuration(3, Mode::personal, 1); s.speakerNodes[2].id = s.speakerNodes[1].id; s.speakerNodes[2].routeFingerprint.clear(); return s; }, Error::invalidRouteFingerprint},
      {"five remote", [] { auto s = configuration(5, Mode::personal, 1); s.speakerNodes[0].kind = Kind::iPadRemote; return s; }, Error::tooManyRemoteSpeakers},
      {"one Mac and four remote", [] { return configuration(5, Mode::personal, 1); }, std::nullopt},
      {"two Macs", [] { auto s = configuration(5, Mode::personal, 1); s.speakerNodes[1].kind = Kind::macLocal; return s; }, Error::multipleMacLocalSpeakers},
      {"no Mac, two remote", [] { auto s = configuration(2, Mode::personal, 1); s.speakerNodes[0].kind = Kind::iPadRemote; return s; }, std::nullopt},
      {"listener sharing a speaker node's id", [] { auto s = configuration(2, Mode::personal, 1); s.listenerNodes[0].id = s.speakerNodes[0].id; return s; }, std::nullopt},
      {"two listeners sharing an id", [] { auto s = configuration(2, Mode::sofa, 2); s.listenerNodes[1].id = s.listenerNodes[0].id; return s; }, Error::duplicateListenerNode},
      {"invalid listener", [] { auto s = configuration(2, Mode::sofa, 2); s.listenerNodes[1].optimizationWeight = 0; return s; }, Error::invalidListener},
  };
  // The speaker count is checked before each node, since one invalid speaker still gives
  // invalidSpeakerCount. Two to five speakers pass. A node's own fault outranks a duplicate id,
  // remote speakers are capped at four, and only one macLocal is allowed. A listener may reuse a
  // speaker node's id, but not another listener's.
  for (const auto& row : rows) {
    auto space = row.make();
    EXPECT_EQ(failureOf<Error>([&] { space.validate(); }), row.error) << row.why;
  }
}

TEST(AdaptiveAcousticSpaceConfigurationValidation, ListenerCountsPerMode) {
  const struct {
    Mode mode;
    int listeners;
    bool valid;
  } rows[] = {
      {Mode::personal, 0, false}, {Mode::personal, 1, true}, {Mode::personal, 2, false},
      {Mode::sofa, 1, false},     {Mode::sofa, 2, true},     {Mode::sofa, 5, true},     {Mode::sofa, 6, false},
      {Mode::room, 2, false},     {Mode::room, 3, true},     {Mode::room, 8, true},     {Mode::room, 9, false},
  };
  for (const auto& row : rows) {
    // Two speakers keep the speaker rules satisfied, so only the listener count varies: personal
    // needs exactly 1, sofa 2–5, and room 3–8. Anything else gives invalidListenerCount.
    auto space = configuration(2, row.mode, row.listeners);
    EXPECT_EQ(failureOf<Error>([&] { space.validate(); }),
              row.valid ? std::nullopt : std::optional(Error::invalidListenerCount))
        << caseName(row.mode) << " with " << row.listeners;
  }
}

TEST(AdaptiveAcousticSpaceConfigurationJson, DecodesWhatValidationRefusesAndOmitsAbsentFields) {
  auto space = configuration(7, Mode::room, 3);
  // Seven speakers round-trip unchanged even though validate refuses them, so decoding does not
  // validate.
  auto decoded = json::decode<AdaptiveAcousticSpaceConfiguration>(json::encode(space));
  EXPECT_EQ(decoded, space);
  EXPECT_EQ(failureOf<Error>([&] { decoded.validate(); }), Error::invalidSpeakerCount);

  auto listenerJson = json::toJson(listener(1));
  // Absent optional fields are left out of the JSON rather than written as null.
  EXPECT_FALSE(listenerJson.contains("orientation"));
  EXPECT_FALSE(listenerJson.contains("referenceDeviceID"));
  auto node = json::toJson(speakerNode());
  EXPECT_EQ(node["kind"], "iPadRemote");
  // The route fingerprint is encoded as a base64 text string, and the device id is nested under
  // rawValue.
  EXPECT_EQ(node["routeFingerprint"], "q80=");
  EXPECT_EQ(node["deviceID"]["rawValue"], "5BEA4E00-0000-4000-8000-000000000001");
  node["kind"] = "watchRemote";
  // A kind name outside the enum makes decoding throw a JsonError failure instead of producing a
  // node.
  EXPECT_THROW(json::fromJson<SpeakerNode>(node), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
