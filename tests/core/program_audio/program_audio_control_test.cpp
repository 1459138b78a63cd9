// label: program-audio
#include "core/program_audio/program_audio_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "core/codec/json_codec.h"
#include "tests/core/program_audio/program_audio_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

using program_audio_test::isValid;
using program_audio_test::uuid;
// Fixed non-zero identifiers shared by every test; the token is 16 bytes because the rule tests
// below reject 0, 15 and 17 bytes.
const Uuid sessionID = uuid("6F1B3C2A-1111-4222-8333-944455556666");
const Uuid requestID = uuid("9A8B7C6D-5E4F-4321-8765-0FEDCBA98765");
const DeviceID receiverID{uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};
const Bytes audioToken(16, 0x3C);

// Builds a configuration that validates, so each negative case can change one field; jitter 270
// passes while 431 is rejected further down.
ProgramAudioConfiguration configuration() {
  ProgramAudioConfiguration c;
  c.sessionID = sessionID;
  c.receiverID = receiverID;
  c.audioSessionToken = audioToken;
  c.streamID = 2;
  c.channelMix = {1.0, 1.0};
  c.volume = 0.5;
  c.jitterBufferMilliseconds = 270;
  c.videoPresentationDelayMilliseconds = 0;
  return c;
}

// A probe that validates; its sequence 3 is non-zero, and sequence 0 is the case rejected below.
ProgramAudioClockProbe probe() {
  return {sessionID, receiverID, audioToken, uuid("0A0B0C0D-0E0F-4011-8213-141516171819"), 3, 42};
}

// A calibration that validates; the later test sets only mapping.confidence to 2 to make it
// invalid.
ProgramAudioClockCalibration calibration() {
  return {sessionID,
          receiverID,
          audioToken,
          uuid("0A0B0C0D-0E0F-4011-8213-141516171819"),
          uuid("11111111-2222-4333-8444-555555555555"),
          {1, 1, 0, 1.0, 0, 1}};
}

// A remote command must carry exactly one request, either a playback state or a group volume. The
// volume must be finite and within 0 to 1: -0.0 passes because it compares equal to 0, and
// 1.0000001, -0.5, infinity and NaN fail.
TEST(ProgramAudioRemoteCommandRules, ExactlyOneRequest) {
  struct Case {
    const char* why;
    std::optional<ProgramAudioPlaybackState> state;
    std::optional<double> volume;
    bool valid;
  };
  // Infinity is named once so its row matches the others in width.
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"state only", ProgramAudioPlaybackState::paused, std::nullopt, true},
      {"volume 0 only", std::nullopt, 0.0, true},
      {"volume -0 only", std::nullopt, -0.0, true},
      {"volume 1 only", std::nullopt, 1.0, true},
      {"volume 1.0000001", std::nullopt, 1.0000001, false},
      {"volume -0.5", std::nullopt, -0.5, false},
      {"volume infinite", std::nullopt, inf, false},
      {"volume NaN", std::nullopt, std::numeric_limits<double>::quiet_NaN(), false},
      {"both", ProgramAudioPlaybackState::playing, 0.5, false},
      {"neither", std::nullopt, std::nullopt, false},
  };
  // Each case is built by aggregate initialisation, not the named constructors, so the "both" and
  // "neither" shapes those constructors cannot produce are still reachable.
  for (const Case& c : cases) {
    ProgramAudioRemoteCommand command{requestID, sessionID, receiverID, audioToken, c.state, c.volume};
    // isValid turns the throwing validate() into a bool, so a case expecting failure passes only
    // when validate() throws.
    EXPECT_EQ(isValid([&] { command.validate(); }), c.valid) << c.why;
  }
}

// Identifier and token rules: any all-zero identifier or a token that is not exactly 16 bytes
// makes the command invalid.
TEST(ProgramAudioRemoteCommandRules, IdentifiersAndToken) {
  struct Case {
    const char* why;
    std::function<void(ProgramAudioRemoteCommand&)> edit;
  };
  const Case cases[] = {
      {"all-zero request", [](auto& c) { c.requestID = allZeroUUID; }},
      {"all-zero session", [](auto& c) { c.sessionID = allZeroUUID; }},
      {"all-zero receiver", [](auto& c) { c.receiverID = DeviceID{allZeroUUID}; }},
      {"empty token", [](auto& c) { c.audioSessionToken.clear(); }},
      {"15-byte token", [](auto& c) { c.audioSessionToken.resize(15); }},
      {"17-byte token", [](auto& c) { c.audioSessionToken.resize(17); }},
  };
  // The base must pass first, so each failing case below is caused by its single edit and not by
  // the starting data.
  auto base = ProgramAudioRemoteCommand::requestingState(requestID, sessionID, receiverID, audioToken,
                                                         ProgramAudioPlaybackState::playing);
  ASSERT_TRUE(isValid([&] { base.validate(); }));
  for (const Case& c : cases) {
    // Each case starts from its own copy, so the edits never add up across rows.
    ProgramAudioRemoteCommand command = base;
    c.edit(command);
    EXPECT_FALSE(isValid([&] { command.validate(); })) << c.why;
  }
}

// The named constructors fill only their own request and leave the other optional empty, which is
// what keeps them within the exactly-one rule.
TEST(ProgramAudioRemoteCommandRules, ConstructorsFillOneRequest) {
  auto state = ProgramAudioRemoteCommand::requestingState(requestID, sessionID, receiverID, audioToken,
                                                          ProgramAudioPlaybackState::paused);
  EXPECT_EQ(state.requestedState, ProgramAudioPlaybackState::paused);
  EXPECT_FALSE(state.requestedGroupVolume.has_value());
  auto volume = ProgramAudioRemoteCommand::requestingGroupVolume(requestID, sessionID, receiverID, audioToken, 0.25);
  EXPECT_FALSE(volume.requestedState.has_value());
  EXPECT_EQ(volume.requestedGroupVolume, 0.25);
  EXPECT_TRUE(isValid([&] { volume.validate(); }));
}

// Both playback states are valid, and the state-control payload still applies the 16-byte token
// and non-zero session rules.
TEST(ProgramAudioPlaybackStateControlRules, BothStatesAlwaysValid) {
  for (auto state : {ProgramAudioPlaybackState::playing, ProgramAudioPlaybackState::paused}) {
    ProgramAudioPlaybackStateControl control{sessionID, receiverID, audioToken, state};
    EXPECT_TRUE(isValid([&] { control.validate(); }));
    // Shortening the token to 15 bytes on a control that just passed shows the token length alone
    // decides the failure.
    control.audioSessionToken.resize(15);
    EXPECT_FALSE(isValid([&] { control.validate(); }));
  }
  ProgramAudioPlaybackStateControl zero{allZeroUUID, receiverID, audioToken, ProgramAudioPlaybackState::paused};
  EXPECT_FALSE(isValid([&] { zero.validate(); }));
}

// validate(c.control) checks whichever payload the control holds, with no memory of earlier
// controls. That is why an update with no preceding start is valid, and why a bad field inside any
// payload rejects the whole control.
TEST(ProgramAudioControlRules, EachCaseValidatesItsPayload) {
  ProgramAudioConfiguration badConfiguration = configuration();
  badConfiguration.jitterBufferMilliseconds = 431;
  ProgramAudioClockProbe badProbe = probe();
  badProbe.sequence = 0;
  ProgramAudioClockCalibration badCalibration = calibration();
  badCalibration.mapping.confidence = 2;
  struct Case {
    const char* why;
    ProgramAudioControl control;
    bool valid;
  };
  const Case cases[] = {
      {"start", ProgramAudioControlStart{configuration()}, true},
      {"start with 431 ms jitter", ProgramAudioControlStart{badConfiguration}, false},
      {"update without a start", ProgramAudioControlUpdate{configuration()}, true},
      {"update with 431 ms jitter", ProgramAudioControlUpdate{badConfiguration}, false},
      {"clock probe", ProgramAudioControlClockProbe{probe()}, true},
      {"clock probe with sequence 0", ProgramAudioControlClockProbe{badProbe}, false},
      {"clock calibration", ProgramAudioControlClockCalibration{calibration()}, true},
      {"clock calibration with confidence 2", ProgramAudioControlClockCalibration{badCalibration}, false},
      {"pause", ProgramAudioControlSetPlaybackState{{sessionID, receiverID, audioToken, ProgramAudioPlaybackState::paused}},
       true},
      {"stop", ProgramAudioControlStop{sessionID, receiverID, audioToken}, true},
      {"stop with 0-byte token", ProgramAudioControlStop{sessionID, receiverID, Bytes{}}, false},
      {"stop with 17-byte token", ProgramAudioControlStop{sessionID, receiverID, Bytes(17)}, false},
      {"stop with all-zero session", ProgramAudioControlStop{allZeroUUID, receiverID, audioToken}, false},
      {"stop with all-zero receiver", ProgramAudioControlStop{sessionID, DeviceID{allZeroUUID}, audioToken}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValid([&] { validate(c.control); }), c.valid) << c.why;
  }
}

// A control encodes as a one-key object named after its case. Every case except stop nests its
// payload under "_0". Stop writes its fields directly under the case key.
TEST(ProgramAudioControlJson, CasesWrapTheirPayloadUnderUnderscoreZeroExceptStop) {
  ProgramAudioControl start = ProgramAudioControlStart{configuration()};
  Json json = json::toJson(start);
  // Exactly one top-level key, since only the active case is written.
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json["start"].size(), 1u);
  EXPECT_EQ(json["start"]["_0"], json::toJson(configuration()));
  EXPECT_EQ(json::fromJson<ProgramAudioControl>(json), start);

  ProgramAudioControl stop = ProgramAudioControlStop{sessionID, receiverID, audioToken};
  // Pins the exact text of the stop encoding. Fields appear as audioSessionToken, receiverID,
  // sessionID, and the receiver ID is wrapped in a rawValue object.
  EXPECT_EQ(json::encode(stop),
            R"({"stop":{"audioSessionToken":"PDw8PDw8PDw8PDw8PDw8PA==","receiverID":{"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"sessionID":"6F1B3C2A-1111-4222-8333-944455556666"}})");
  EXPECT_EQ(json::decode<ProgramAudioControl>(json::encode(stop)), stop);

  const ProgramAudioControl others[] = {
      ProgramAudioControlUpdate{configuration()}, ProgramAudioControlClockProbe{probe()},
      ProgramAudioControlClockCalibration{calibration()},
      ProgramAudioControlSetPlaybackState{{sessionID, receiverID, audioToken, ProgramAudioPlaybackState::paused}}};
  // Indexed in step with others, so keys[i] is the case key expected for others[i].
  const char* keys[] = {"update", "clockProbe", "clockCalibration", "setPlaybackState"};
  for (std::size_t i = 0; i < std::size(others); ++i) {
    Json encoded = json::toJson(others[i]);
    EXPECT_TRUE(encoded.contains(keys[i]) && encoded[keys[i]].contains("_0")) << keys[i];
    EXPECT_EQ(json::fromJson<ProgramAudioControl>(encoded), others[i]) << keys[i];
  }
  // The playback state is written as its lowercase case name.
  EXPECT_EQ(json::toJson(others[3])["setPlaybackState"]["_0"]["state"], "paused");
}

// Decoding needs exactly one known case key. No keys, two keys or a key with the wrong
// capitalisation give invalidUnionKeyCount, while unknown extra keys are skipped.
TEST(ProgramAudioControlJson, UnionKeyRules) {
  // Returns the JsonError description, or "decoded" when nothing is thrown, so success and each
  // failure can be compared as strings.
  auto failureText = [](const std::string& text) -> std::string {
    try {
      json::decode<ProgramAudioControl>(text);
    } catch (const Failure<json::JsonError>& failure) {
      return failure.error().description;
    }
    return "decoded";
  };
  // The payload texts come from real encodings, so the union cases below differ only in their
  // keys.
  const std::string stop = json::write(json::toJson(ProgramAudioControl{ProgramAudioControlStop{sessionID, receiverID, audioToken}})["stop"]);
  const std::string start = json::write(json::toJson(ProgramAudioControl{ProgramAudioControlStart{configuration()}})["start"]);
  EXPECT_EQ(failureText(R"({"stop":)" + stop + R"(,"start":)" + start + "}"), json::invalidUnionKeyCount);
  EXPECT_EQ(failureText("{}"), json::invalidUnionKeyCount);
  EXPECT_EQ(failureText(R"({"Stop":)" + stop + "}"), json::invalidUnionKeyCount) << "case keys match exactly";
  EXPECT_EQ(failureText(R"({"stop":)" + stop + R"(,"extra":1})"), "decoded") << "unknown keys are ignored";
  // A stop holding only sessionID fails, because each labelled stop field must be present.
  EXPECT_NE(failureText(R"({"stop":{"sessionID":"6F1B3C2A-1111-4222-8333-944455556666"}})"), "decoded")
      << "labelled stop fields are required";
  EXPECT_NE(failureText(R"({"start":{}})"), "decoded") << "the payload is required under _0";
}

// An absent optional request is left out of the JSON. An explicit null also decodes as absent. The
// state string must match its case name exactly, so "Playing" throws.
TEST(ProgramAudioRemoteCommandJson, OptionalRequests) {
  auto command = ProgramAudioRemoteCommand::requestingState(requestID, sessionID, receiverID, audioToken,
                                                            ProgramAudioPlaybackState::playing);
  Json json = json::toJson(command);
  EXPECT_FALSE(json.contains("requestedGroupVolume"));
  EXPECT_EQ(json["requestedState"], "playing");
  EXPECT_EQ(json::fromJson<ProgramAudioRemoteCommand>(json), command);

  // null under a known key is read as "not present", not as an error.
  json["requestedGroupVolume"] = nullptr;
  EXPECT_FALSE(json::fromJson<ProgramAudioRemoteCommand>(json).requestedGroupVolume.has_value());
  // After this removal and the volume insert, the object holds only a volume request, which
  // decodes with no state.
  json.erase("requestedState");
  json["requestedGroupVolume"] = 0.5;
  auto volume = json::fromJson<ProgramAudioRemoteCommand>(json);
  EXPECT_EQ(volume.requestedGroupVolume, 0.5);
  EXPECT_FALSE(volume.requestedState.has_value());
  json["requestedState"] = "Playing";
  EXPECT_THROW(json::fromJson<ProgramAudioRemoteCommand>(json), Failure<json::JsonError>);

  // Decoding accepts what validation refuses: both requests.
  json["requestedState"] = "paused";
  auto both = json::fromJson<ProgramAudioRemoteCommand>(json);
  EXPECT_FALSE(isValid([&] { both.validate(); }));

  // Equality compares the optionals as well, so a command whose volume was reset differs from the
  // original.
  auto a = ProgramAudioRemoteCommand::requestingGroupVolume(requestID, sessionID, receiverID, audioToken, 0.5);
  auto b = a;
  b.requestedGroupVolume.reset();
  EXPECT_NE(a, b) << "an absent optional equals only an absent one";
}

}  // namespace
}  // namespace quorvex
