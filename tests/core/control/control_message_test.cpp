// label: protocol
#include "core/control/control_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;
using json::JsonError;

// ---------------------------------------------------------------------------
// Sample values: every field of every payload set to something other than its
// default, from a running seed so that neighbouring fields differ and a round
// trip that drops, swaps or truncates a field shows.

template <class T>
struct IsStdOptional : std::false_type {};
// These type traits let fillSample choose a branch for optional, vector and variant fields at
// compile time.
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsStdVector : std::false_type {};
template <class T>
struct IsStdVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStdVariant : std::false_type {};
template <class... T>
struct IsStdVariant<std::variant<T...>> : std::true_type {};

// Declared ahead so that fillFields and fillAlternative can recurse into it for nested types.
template <class T>
void fillSample(T& value, int& seed);

// Taken in a constant expression, so the tuple of fields is never built at run time.
template <class T, std::size_t I>
inline constexpr auto sampleField = std::get<I>(T::jsonFields());

// The comma fold visits the fields in jsonFields order, so the seed always advances in the same
// sequence and equal calls build equal samples.
template <class T, std::size_t... I>
void fillFields(T& value, int& seed, std::index_sequence<I...>) {
  (fillSample(value.*(sampleField<T, I>.member), seed), ...);
}

// Runs one lambda for each alternative index, but only the lambda whose index matches builds,
// fills and stores a value; every other one returns at once.
template <class Variant, std::size_t... I>
void fillAlternative(Variant& value, std::size_t index, int& seed, std::index_sequence<I...>) {
  (
      [&] {
        if (index != I) return;
        std::variant_alternative_t<I, Variant> alternative{};
        fillSample(alternative, seed);
        value = std::move(alternative);
      }(),
      ...);
}

// The seed is incremented before every value, containers included, so no two neighbouring fields
// are filled from the same seed.
template <class T>
void fillSample(T& value, int& seed) {
  ++seed;
  if constexpr (std::is_same_v<T, bool>) {
    // true differs from the default false, so a dropped bool shows up in the comparison.
    value = true;
  } else if constexpr (std::is_same_v<T, RemoteInputEvent>) {
    // RemoteInputEvent is always filled as the Touch alternative.
    RemoteInputEvent::Touch touch;
    fillSample(touch, seed);
    value = touch;
  } else if constexpr (json::DeclaredEnum<T>) {
    const auto cases = qvEnumCases(T{});
    // Picks the enum case at position seed modulo the number of cases.
    value = cases[static_cast<std::size_t>(seed) % cases.size()].first;
  } else if constexpr (json::BitSetType<T>) {
    // Gives a raw value from 1 to 7, so it never equals the default.
    value.rawValue = static_cast<decltype(value.rawValue)>(seed % 7 + 1);
  } else if constexpr (std::is_integral_v<T>) {
    // Gives a value from 1 to 100, which fits even the narrowest integer type and is never 0.
    value = static_cast<T>(seed % 100 + 1);
  } else if constexpr (std::is_floating_point_v<T>) {
    // The fraction .25 is exact in binary, so the value round-trips without rounding and the
    // comparison can be exact.
    value = static_cast<T>(seed) + 0.25f;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // The non-ASCII prefix makes every string test UTF-8 handling.
    value = "표본 " + std::to_string(seed);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    // Between 1 and 16 bytes, all holding the same value, so any truncation changes the length.
    value = Bytes(static_cast<std::size_t>(seed % 16 + 1), static_cast<std::uint8_t>(seed * 37));
  } else if constexpr (std::is_same_v<T, Uuid>) {
    // Consecutive bytes starting at seed*16, wrapped to eight bits.
    for (std::size_t i = 0; i < value.bytes.size(); ++i) value.bytes[i] = static_cast<std::uint8_t>(seed * 16 + i);
  } else if constexpr (IsStdOptional<T>::value) {
    // The optional is engaged, so the present form of the value is the one that round-trips.
    value.emplace();
    fillSample(*value, seed);
  } else if constexpr (IsStdVector<T>::value) {
    // Two elements, so lost or reordered elements show up.
    value.resize(2);
    for (auto& element : value) fillSample(element, seed);
  } else if constexpr (IsStdVariant<T>::value) {
    // The seed picks the alternative, so neighbouring variant fields tend to land on different
    // alternatives.
    fillAlternative(value, static_cast<std::size_t>(seed) % std::variant_size_v<T>, seed,
                    std::make_index_sequence<std::variant_size_v<T>>());
  } else if constexpr (json::RecordType<T>) {
    fillFields(value, seed, std::make_index_sequence<std::tuple_size_v<decltype(T::jsonFields())>>());
  } else {
    // The condition depends on T, so this fires only when a type with no branch is actually used.
    static_assert(sizeof(T) == 0, "no sample for this field type");
  }
}

template <std::size_t I>
ControlMessage sampleOfKind(int& seed) {
  std::variant_alternative_t<I, ControlMessage::Kind> kind{};
  fillSample(kind, seed);
  return ControlMessage{std::move(kind)};
}

// Elements of a braced list are evaluated left to right, so the seed runs through the kinds in
// order and the samples are the same on every run.
template <std::size_t... I>
std::vector<ControlMessage> samplesOfEveryKind(std::index_sequence<I...>) {
  int seed = 0;
  return {sampleOfKind<I>(seed)...};
}

// Yields one sample for each alternative of ControlMessage::Kind, in declaration order.
std::vector<ControlMessage> samplesOfEveryKind() {
  return samplesOfEveryKind(std::make_index_sequence<std::variant_size_v<ControlMessage::Kind>>());
}

// ---------------------------------------------------------------------------

const DeviceID receiver{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};

// Decoding failures are thrown as Failure<JsonError>.
ControlMessage read(std::string_view text) { return json::decode<ControlMessage>(text); }

// Returns the error thrown while reading; text that reads without failure records a test failure
// and gives back a default JsonError.
JsonError readFailure(std::string_view text) {
  try {
    read(text);
  } catch (const Failure<JsonError>& failure) {
    return failure.error();
  }
  ADD_FAILURE() << "read without failure: " << text;
  return {};
}

// The table must hold each name exactly once and in the order of the kinds themselves, because the
// round-trip test pairs samples[i] with controlMessageKindNames[i].
TEST(ControlMessageKinds, TableHoldsTheSixtySixKindsInDeclarationOrder) {
  constexpr std::array<std::string_view, 66> expected{
      "pairingCommitment", "pairingHello", "trustedResumptionRequest", "trustedResumptionResponse",
      "pairingPINProof", "pairingPINResponse", "pairingConfirmation", "identityClaim", "receiverDescriptor",
      "receiverReady", "cursorChannelReady", "programAudioReady", "beginDeviceSession",
      "deviceSessionRoleUpgradeResult", "referenceCalibrationSensorReady", "inputControllerReady", "beginStream",
      "streamConfiguration", "streamConfigurationReady", "cursorOverlayConfiguration", "displayAppearance",
      "speakerSkinGroupContext", "speakerSkinGroupSelectionRequest", "speakerSkinGroupSelection", "speakerTest",
      "speakerTestReceipt", "surroundGroupPulse", "surroundGroupPulseReceipt", "acousticCalibration",
      "acousticCalibrationStatus", "acousticCalibrationObservation", "listenerLocalization",
      "listenerLocalizationStatus", "listenerArrivalObservation", "speakerPlacementMotion",
      "roomAcousticMeasurement", "roomAcousticMeasurementStatus", "roomAcousticMeasurementReport",
      "roomAcousticSpeakerEmission", "roomAcousticSpeakerEmissionReceipt", "programAudio", "programAudioClockReply",
      "programAudioStatus", "programAudioRemoteCommand", "deviceClock", "deviceClockReply",
      "deviceClockAcknowledgement", "displayLayout", "windowTransferRequest", "windowTransferResponse",
      "inputCapabilityRequest", "inputGrant", "inputGrantAcknowledgement", "inputGrantRevoked", "input",
      "releaseAllInputs", "statistics", "requestKeyFrame", "calibrationCommand", "calibrationObservation",
      "calibrationDeclined", "calibrationSurfaceValidationRequest", "calibrationSurfaceValidationResponse", "ping",
      "pong", "disconnect"};
  ASSERT_EQ(controlMessageKindNames.size(), 66u);
  // Turning the names into a set catches duplicates that a size check alone would miss.
  EXPECT_EQ(std::set<std::string_view>(controlMessageKindNames.begin(), controlMessageKindNames.end()).size(), 66u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(controlMessageKindNames[i], expected[i]) << i;
}

// The labelled kinds and the one mixed kind; every other kind holds one record.
const std::map<std::string_view, std::set<std::string>> labelledKeys{
    {"receiverReady", {"receiver", "videoPort", "videoSessionToken"}},
    {"cursorChannelReady", {"receiver", "cursorPort", "videoSessionToken"}},
    {"programAudioReady", {"receiver", "audioPort", "audioSessionToken"}},
    {"inputControllerReady", {"receiver"}},
    {"beginStream", {"receiver"}},
    {"streamConfigurationReady", {"receiver", "configurationID"}},
    {"inputGrantAcknowledgement", {"grantID"}},
    {"inputGrantRevoked", {"grantID"}},
    {"releaseAllInputs", {"grantID"}},
    {"requestKeyFrame", {"receiver"}},
    {"calibrationDeclined", {"sessionID", "roundID", "cameraID"}},
    {"calibrationSurfaceValidationResponse", {"_0", "accepted"}},
    {"ping", {"sequence", "sentNanoseconds"}},
    {"pong", {"sequence", "sentNanoseconds"}},
    {"disconnect", {"reason"}},
};

// Each kind is written as a single member named after the kind. Inside it sit either the labelled
// keys from the table above or the single key "_0". Reading the text back must give an equal
// message, and writing it again must give the very same text.
TEST(ControlMessageRoundTrip, EveryKindWritesAndReadsBackEqual) {
  const std::vector<ControlMessage> samples = samplesOfEveryKind();
  ASSERT_EQ(samples.size(), 66u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const ControlMessage& message = samples[i];
    const std::string_view name = controlMessageKindNames[i];
    EXPECT_EQ(message.kindName(), name);
    const Json written = json::toJson(message);
    ASSERT_EQ(written.size(), 1u) << name;
    ASSERT_TRUE(written.contains(name)) << name;
    std::set<std::string> keys;
    for (const auto& [key, value] : written[std::string(name)].items()) keys.insert(key);
    auto labelled = labelledKeys.find(name);
    EXPECT_EQ(keys, labelled == labelledKeys.end() ? std::set<std::string>{"_0"} : labelled->second) << name;

    const std::string text = json::encode(message);
    const ControlMessage reread = read(text);
    EXPECT_EQ(reread, message) << text;
    // Equal text proves the writer is deterministic for a given message, not merely that reading
    // back gives an equal value.
    EXPECT_EQ(json::encode(reread), text);
  }
  // Distinct kinds never compare equal, whatever their payloads.
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) EXPECT_NE(samples[i], samples[i + 1]);
}

// The expected texts show that keys are written in sorted order, that UINT64_MAX is written
// without loss, and that byte tokens are written as base64 strings.
TEST(ControlMessageJson, LabelledFieldsAreWrittenUnderTheirLabels) {
  struct Row {
    ControlMessage message;
    std::string_view text;
  };
  const Row rows[] = {
      {ControlMessage::Ping{18446744073709551615ull, 42}, R"({"ping":{"sentNanoseconds":42,"sequence":18446744073709551615}})"},
      {ControlMessage::ReceiverReady{receiver, 51000, Bytes{0xFB, 0xFF}},
       R"({"receiverReady":{"receiver":{"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"videoPort":51000,)"
       R"("videoSessionToken":"+/8="}})"},
      {ControlMessage::InputGrantRevoked{receiver.rawValue},
       R"({"inputGrantRevoked":{"grantID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})"},
      {ControlMessage::Disconnect{"연결을 안전하게 종료합니다."}, R"({"disconnect":{"reason":"연결을 안전하게 종료합니다."}})"},
      {ControlMessage::Statistics{{1.5, 0, 0, 0, 0.25, 0, {}}},
       R"({"statistics":{"_0":{"decodeMilliseconds":0.25,"framesDropped":0,"framesEnqueued":0,"packetsLost":0,)"
       R"("renderQueueDepth":0,"resourceState":{"isLowPowerModeEnabled":false,"thermalState":0},)"
       R"("roundTripMilliseconds":1.5}}})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(json::encode(row.message), row.text);
    EXPECT_EQ(read(row.text), row.message) << row.text;
  }
}

// Any count of kind members other than exactly one fails with the same error kind, the same
// description and an empty path. Names are matched exactly, so "Ping" and "PONG" count as no kind
// at all.
TEST(ControlMessageUnionShape, AnyCountOfKindMembersButOneFailsWithTheFixedText) {
  const std::string_view texts[] = {
      R"({})",
      R"({"Ping":{"sequence":1,"sentNanoseconds":2}})",
      R"({"extra":1,"PONG":{}})",
      R"({"ping":{"sequence":1,"sentNanoseconds":2},"pong":{"sequence":1,"sentNanoseconds":2}})",
      // Counted before any value is looked at, so mistyped values do not matter.
      R"({"ping":5,"disconnect":"x","statistics":null})",
  };
  // The path is empty because the failure is reported at the top level, before any member is
  // entered.
  for (std::string_view text : texts) {
    const JsonError error = readFailure(text);
    EXPECT_EQ(error.kind, JsonError::Kind::typeMismatch) << text;
    EXPECT_EQ(error.description, "Invalid number of keys found, expected one.") << text;
    EXPECT_EQ(error.path, "") << text;
  }
  // Two identical kind members are refused too, already as a repeated member
  // name: no reader may pick one of them.
  EXPECT_NE(readFailure(R"({"ping":{"sequence":1,"sentNanoseconds":2},"ping":{"sequence":1,"sentNanoseconds":2}})")
                .description,
            "");
}

// Members that name no kind or no field are skipped. Uppercase UUID text is not required, since
// the lowercase grantID below reads back equal to the parsed identifier.
TEST(ControlMessageUnionShape, MembersNamingNoKindOrFieldAreIgnored) {
  const ControlMessage ping = ControlMessage::Ping{7, 9};
  EXPECT_EQ(read(R"({"Ping":1,"ping":{"sequence":7,"sentNanoseconds":9,"extra":[1,2]},"x":{"pong":{}}})"), ping);
  const ControlMessage grant = ControlMessage::InputGrantRevoked{receiver.rawValue};
  EXPECT_EQ(read(R"({"inputGrantRevoked":{"grantID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","_0":"ignored"}})"), grant);
  const ControlMessage statistics = ControlMessage::Statistics{{1.5, 0, 0, 0, 0.25, 0, {}}};
  EXPECT_EQ(read(R"({"statistics":{"_0":{"roundTripMilliseconds":1.5,"packetsLost":0,"framesDropped":0,)"
                 R"("decodeMilliseconds":0.25,"renderQueueDepth":0},"_1":{"bogus":true}}})"),
            statistics);
}

// Each failure has an expected error kind and a dotted path to where it was found. A missing field
// is reported at its enclosing object, while a bad value is reported at the field itself.
TEST(ControlMessageUnionShape, MissingOrMistypedFieldsFail) {
  struct Row {
    std::string_view text;
    JsonError::Kind kind;
    std::string_view path;
  };
  const Row rows[] = {
      {R"({"ping":{"sequence":1}})", JsonError::Kind::keyNotFound, "ping"},
      {R"({"pong":{"sequence":1,"sentNanoseconds":1.5}})", JsonError::Kind::dataCorrupted, "pong.sentNanoseconds"},
      {R"({"ping":{"sequence":-1,"sentNanoseconds":1}})", JsonError::Kind::dataCorrupted, "ping.sequence"},
      {R"({"receiverReady":{"receiver":{"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"videoPort":65536,)"
       R"("videoSessionToken":""}})",
       JsonError::Kind::dataCorrupted, "receiverReady.videoPort"},
      {R"({"receiverReady":{"receiver":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","videoPort":1,"videoSessionToken":""}})",
       JsonError::Kind::typeMismatch, "receiverReady.receiver"},
      {R"({"releaseAllInputs":{"grantID":"not a uuid"}})", JsonError::Kind::dataCorrupted, "releaseAllInputs.grantID"},
      {R"({"statistics":{"_1":{}}})", JsonError::Kind::keyNotFound, "statistics"},
      {R"({"statistics":{"_0":{"packetsLost":0}}})", JsonError::Kind::keyNotFound, "statistics._0"},
      {R"({"ping":"sequence"})", JsonError::Kind::typeMismatch, "ping"},
      {R"({"ping":1})", JsonError::Kind::typeMismatch, "ping"},
      {R"({"ping":[1,2]})", JsonError::Kind::typeMismatch, "ping"},
      {R"({"ping":null})", JsonError::Kind::typeMismatch, "ping"},
      {R"([{"ping":{"sequence":1,"sentNanoseconds":1}}])", JsonError::Kind::typeMismatch, ""},
      {R"("ping")", JsonError::Kind::typeMismatch, ""},
  };
  for (const Row& row : rows) {
    const JsonError error = readFailure(row.text);
    // The description is printed only to help diagnose a mismatched kind; it is not compared here.
    EXPECT_EQ(error.kind, row.kind) << row.text << ": " << error.description;
    EXPECT_EQ(error.path, row.path) << row.text;
  }
}

// The response kind holds both a record and an answer, and reading fails if either one is missing.
TEST(ControlMessageUnionShape, TheMixedKindNeedsBothItsRecordAndItsAnswer) {
  int seed = 0;
  ControlMessage::CalibrationSurfaceValidationResponse response{};
  fillSample(response, seed);
  const Json valid = json::toJson(ControlMessage{response});
  EXPECT_EQ(json::fromJson<ControlMessage>(valid), ControlMessage{response});
  for (const char* key : {"_0", "accepted"}) {
    Json missing = valid;
    // Removes one of the two members from a copy of a valid encoding, so the remaining fields stay
    // well formed.
    missing["calibrationSurfaceValidationResponse"].erase(key);
    EXPECT_THROW(json::fromJson<ControlMessage>(missing), Failure<JsonError>) << key;
  }
  ControlMessage::CalibrationSurfaceValidationResponse refused = response;
  refused.accepted = false;
  EXPECT_NE(ControlMessage{response}, ControlMessage{refused});
  // The same record under the request kind is a different message.
  EXPECT_NE(ControlMessage{response}, ControlMessage{ControlMessage::CalibrationSurfaceValidationRequest{response._0}});
}

TEST(ControlMessageJson, LabelledFieldsReadAnyValueOfTheirType) {
  // Nil identifiers, empty tokens, zero ports and empty reasons are the
  // validators' to refuse, not the reader's.
  const ControlMessage zeroes = ControlMessage::ReceiverReady{DeviceID{}, 0, {}};
  EXPECT_EQ(read(R"({"receiverReady":{"receiver":{"rawValue":"00000000-0000-0000-0000-000000000000"},)"
                 R"("videoPort":0,"videoSessionToken":""}})"),
            zeroes);
  const ControlMessage empty = ControlMessage::Disconnect{""};
  EXPECT_EQ(read(R"({"disconnect":{"reason":""}})"), empty);
}

// Messages are equal only when both the kind and the payload match.
TEST(ControlMessageEquality, SameKindAndEqualPayloads) {
  const ControlMessage ping = ControlMessage::Ping{1, 2}, pong = ControlMessage::Pong{1, 2},
                       laterPong = ControlMessage::Pong{1, 3};
  EXPECT_NE(ping, pong);
  EXPECT_EQ(pong, ControlMessage(ControlMessage::Pong{1, 2}));
  EXPECT_NE(pong, laterPong);
  // "é" precomposed and as "e" with a combining acute accent.
  const ControlMessage composed = ControlMessage::Disconnect{"caf\xC3\xA9"},
                       decomposed = ControlMessage::Disconnect{"cafe\xCC\x81"};
  // The expectation requires string equality to treat canonically equivalent Unicode forms as
  // equal.
  EXPECT_EQ(composed, decomposed);

  int seed = 0;
  ControlMessage::StreamConfiguration configuration{};
  fillSample(configuration, seed);
  ControlMessage::StreamConfiguration otherToken = configuration;
  // Flipping the lowest bit of the last token byte is enough to make the two configurations
  // unequal.
  otherToken._0.videoSessionToken.back() ^= 1;
  EXPECT_NE(ControlMessage{configuration}, ControlMessage{otherToken});
}

// Encoding throws on NaN or infinity and leaves its target untouched.
TEST(ControlMessageJson, WritingANonFiniteFloatFailsAndWritesNothing) {
  ControlMessage::Statistics statistics{{1.5, 0, 0, 0, 0.25, 0, {}}};
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    statistics._0.decodeMilliseconds = bad;
    // The sentinel shows that the assignment never runs when encoding throws.
    std::string written = "untouched";
    EXPECT_THROW(written = json::encode(ControlMessage{statistics}), Failure<JsonError>);
    EXPECT_EQ(written, "untouched");
  }
  // Negative infinity deep inside an input envelope is refused in the same way.
  RemoteInputEnvelope envelope{receiver.rawValue, 1, receiver, RemoteInputEvent::RelativePointerMove{-std::numeric_limits<double>::infinity(), 0}, 5};
  EXPECT_THROW(json::encode(ControlMessage{ControlMessage::Input{envelope}}), Failure<JsonError>);
}

}  // namespace
}  // namespace quorvex
