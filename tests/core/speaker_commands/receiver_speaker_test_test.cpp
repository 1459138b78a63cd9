// label: protocol
#include "core/speaker_commands/receiver_speaker_test.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

// Pins the JSON form of the receiver speaker test messages, built from fixed identifiers. A start
// control nests the whole command under "start" and then the positional key "_0". The command has
// nine fields, each step has five named fields, and channels are written by case name. A cancel
// control sits under "cancel" with its three identifiers labelled. A receipt writes rendered
// channels as an array of names, leaves out the "failure" key when there is no failure and writes
// the failure's case name when there is one. Every form must decode back to an equal value, and an
// unknown channel name such as "surround" makes decoding throw a JSON error.
ReceiverSpeakerTestCommand command() {
  return {uuid("5E6F7081-92A3-44B5-86C7-D8E9FA0B1C2D"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"),
          token(0x80),
          ReceiverSpeakerTestAuthorization::userInitiated,
          3000,
          {{ReceiverSpeakerTestChannel::left, 440.0, 0, 500, -30.0},
           {ReceiverSpeakerTestChannel::right, 660.0, 500, 500, -30.0}},
          true,
          true};
}

TEST(ReceiverSpeakerTestControlJson, StartWrapsTheCommandAndCancelCarriesLabelledFields) {
  const ReceiverSpeakerTestCommand start = command();
  const ReceiverSpeakerTestControlCancel cancel{start.testID, start.challengeID, start.receiverID};

  Json json = json::toJson(ReceiverSpeakerTestControl{ReceiverSpeakerTestControlStart{start}});
  EXPECT_EQ(json["start"]["_0"].size(), 9u);
  EXPECT_EQ(json["start"]["_0"]["steps"][1]["channel"], "right");
  EXPECT_EQ(keysOf(json["start"]["_0"]["steps"][0]),
            (std::set<std::string>{"channel", "frequencyHz", "startOffsetMilliseconds", "durationMilliseconds",
                                   "targetPeakDBFS"}));
  json = json::toJson(ReceiverSpeakerTestControl{cancel});
  EXPECT_EQ(keysOf(json["cancel"]), (std::set<std::string>{"testID", "challengeID", "receiverID"}));

  expectRoundTrip(ReceiverSpeakerTestControl{ReceiverSpeakerTestControlStart{start}});
  expectRoundTrip(ReceiverSpeakerTestControl{cancel});
}

TEST(ReceiverSpeakerTestReceiptJson, ChannelsAreNamesAndAnAbsentFailureIsLeftOut) {
  ReceiverSpeakerTestReceipt receipt{uuid("5E6F7081-92A3-44B5-86C7-D8E9FA0B1C2D"),
                                     uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
                                     device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"),
                                     ReceiverSpeakerTestPhase::completed,
                                     {ReceiverSpeakerTestChannel::left, ReceiverSpeakerTestChannel::center},
                                     AcousticAudioRouteKind::builtIn,
                                     48000.0,
                                     0.5,
                                     std::nullopt};
  Json json = json::toJson(receipt);
  EXPECT_EQ(json["renderedChannels"], Json::array({"left", "center"}));
  EXPECT_FALSE(json.contains("failure"));
  expectRoundTrip(receipt);

  receipt.phase = ReceiverSpeakerTestPhase::rejected;
  receipt.failure = ReceiverSpeakerTestFailure::outputMuted;
  EXPECT_EQ(json::toJson(receipt)["failure"], "outputMuted");
  expectRoundTrip(receipt);

  json["renderedChannels"] = Json::array({"left", "surround"});
  EXPECT_THROW(json::fromJson<ReceiverSpeakerTestReceipt>(json), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
