// label: device-model
#include "core/devices/remote_input_grant.h"

#include <gtest/gtest.h>

#include <string>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// kReceiverJson is the exact text the tests expect for kReceiver: an object whose only key is
// rawValue, holding the canonical UUID text.
const Uuid kGrantID = *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
const DeviceID kReceiver{*Uuid::parse("11111111-2222-4333-8444-555555555555")};
const std::string kReceiverJson = R"({"rawValue":"11111111-2222-4333-8444-555555555555"})";

// Encoding is compared as an exact string, so key order matters. The expected texts list keys
// alphabetically (capabilities, displayID, id, receiverID, validForMilliseconds), not in the order
// the constructor takes them.
TEST(RemoteInputGrantJson, RequestAndGrantCarryCapabilitiesAsBareIntegers) {
  // The same device serves as both receiver and display, so these checks would not notice the two
  // fields being swapped.
  const RemoteInputCapabilityRequest request{kReceiver, kReceiver, RemoteInputCapabilities::keyboardAndTrackpad};
  const std::string requestJson =
      R"({"capabilities":62,"displayID":)" + kReceiverJson + R"(,"receiverID":)" + kReceiverJson + "}";
  // Each record is checked both ways: encode must produce exactly this text, and decoding that
  // text must give back an equal value.
  EXPECT_EQ(json::encode(request), requestJson);
  EXPECT_EQ(json::decode<RemoteInputCapabilityRequest>(requestJson), request);

  // A validForMilliseconds of zero is still written as a key, as grantJson shows.
  const RemoteInputGrant grant{kGrantID, kReceiver, kReceiver, RemoteInputCapabilities::all, 0};
  const std::string grantJson = R"({"capabilities":63,"displayID":)" + kReceiverJson +
                                R"(,"id":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","receiverID":)" + kReceiverJson +
                                R"(,"validForMilliseconds":0})";
  EXPECT_EQ(json::encode(grant), grantJson);
  EXPECT_EQ(json::decode<RemoteInputGrant>(grantJson), grant);

  // Equality includes validForMilliseconds: changing only that field, from 0 to 30000, must make
  // the grants differ.
  RemoteInputGrant longer = grant;
  longer.validForMilliseconds = 30000;
  EXPECT_NE(longer, grant);
}

TEST(RemoteInputGrantJson, CapabilitiesMustBeAnUnsignedInteger) {
  const std::string prefix = R"({"displayID":)" + kReceiverJson + R"(,"receiverID":)" + kReceiverJson;
  // Zero is an accepted capability value and decodes to an empty set.
  EXPECT_TRUE(json::decode<RemoteInputCapabilityRequest>(prefix + R"(,"capabilities":0})").capabilities.isEmpty());
  // Each value must be rejected: a negative number, a fraction, a quoted number, null, and
  // 18446744073709551616, which is one past the largest unsigned 64-bit value. The streamed value
  // names the case that fails.
  for (const char* value : {"-1", "1.5", "\"62\"", "null", "18446744073709551616"}) {
    EXPECT_THROW(json::decode<RemoteInputCapabilityRequest>(prefix + R"(,"capabilities":)" + value + "}"),
                 Failure<json::JsonError>)
        << value;
  }
  // The keys here come in a different order from the one encode writes, so decoding must not
  // depend on key order.
  const std::string grantPrefix = R"({"id":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","displayID":)" + kReceiverJson +
                                  R"(,"receiverID":)" + kReceiverJson + R"(,"capabilities":1)";
  // The largest unsigned 64-bit value must decode exactly, with no rounding.
  EXPECT_EQ(json::decode<RemoteInputGrant>(grantPrefix + R"(,"validForMilliseconds":18446744073709551615})")
                .validForMilliseconds,
            18446744073709551615u);
  for (const char* value : {"-1", "0.5", "\"1000\""}) {
    EXPECT_THROW(json::decode<RemoteInputGrant>(grantPrefix + R"(,"validForMilliseconds":)" + value + "}"),
                 Failure<json::JsonError>)
        << value;
  }
  // validForMilliseconds has no default, so a grant that lacks it fails to decode.
  EXPECT_THROW(json::decode<RemoteInputGrant>(grantPrefix + "}"), Failure<json::JsonError>);
}

TEST(RemoteInputEnvelopeJson, SendTimeIsOptionalAndZeroIsNotAbsent) {
  const RemoteInputEnvelope untimed{kGrantID, 1, kReceiver, RemoteInputEvent::KeyStroke{12, ModifierKeys::shift}};
  const std::string untimedJson = R"({"displayID":)" + kReceiverJson +
                                  R"(,"event":{"keyStroke":{"keyCode":12,"modifiers":1}},)"
                                  R"("grantID":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","sequence":1})";
  // An absent send time is left out of the text entirely rather than written as null.
  EXPECT_EQ(json::encode(untimed), untimedJson);
  EXPECT_EQ(json::decode<RemoteInputEnvelope>(untimedJson), untimed);

  // Inserts an explicit null before the closing brace; decoding must treat null the same as an
  // absent key.
  const std::string nullTime = untimedJson.substr(0, untimedJson.size() - 1) + R"(,"sentAtNanoseconds":null})";
  EXPECT_EQ(json::decode<RemoteInputEnvelope>(nullTime).sentAtNanoseconds, std::nullopt);

  // A send time of zero counts as present. It differs from an absent one in equality, and it is
  // written as "sentAtNanoseconds":0.
  RemoteInputEnvelope zero = untimed;
  zero.sentAtNanoseconds = 0;
  EXPECT_NE(zero, untimed);
  EXPECT_EQ(json::encode(zero), R"({"displayID":)" + kReceiverJson +
                                    R"(,"event":{"keyStroke":{"keyCode":12,"modifiers":1}},)"
                                    R"("grantID":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","sentAtNanoseconds":0,"sequence":1})");
  EXPECT_EQ(json::decode<RemoteInputEnvelope>(json::encode(zero)), zero);

  // The new event is a Key with the same key code and modifiers. It must still compare unequal, so
  // equality also looks at which event alternative is held.
  RemoteInputEnvelope otherEvent = untimed;
  otherEvent.event = RemoteInputEvent::Key{12, true, ModifierKeys::shift};
  EXPECT_NE(otherEvent, untimed);
}

// Each tail completes the envelope with one fault: an event object with no case key, the
// pointerButton event as written, a negative sequence, a negative send time, or no sequence at
// all. Every one of them must fail the whole envelope rather than just drop the bad field.
TEST(RemoteInputEnvelopeJson, AnUnreadableEventOrSequenceFailsTheRecord) {
  const std::string head = R"({"displayID":)" + kReceiverJson + R"(,"grantID":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF")";
  for (const std::string& tail : {
           std::string(R"(,"sequence":1,"event":{}})"),
           std::string(R"(,"sequence":1,"event":{"pointerButton":{"button":5,"phase":0,"clickCount":1}}})"),
           std::string(R"(,"sequence":-1,"event":{"text":{"_0":""}}})"),
           std::string(R"(,"sequence":1,"event":{"text":{"_0":""}},"sentAtNanoseconds":-5})"),
           std::string(R"(,"event":{"text":{"_0":""}}})"),
       }) {
    EXPECT_THROW(json::decode<RemoteInputEnvelope>(head + tail), Failure<json::JsonError>) << tail;
  }
}

}  // namespace
}  // namespace quorvex
