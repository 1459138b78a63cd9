// label: protocol
#include "core/speaker_commands/surround_group_pulse.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

// Checks the JSON form of the group pulse messages: the prepare, start-at and cancel control
// cases, and the receipt a speaker sends back. prepare() returns one fixed prepare record.
// readyReceipt() copies its identity fields into a ready receipt on the built-in route, so each
// test can change single fields and see how encoding and decoding treat them. The tests cover key
// names, the shape of the union, optional fields, the range and precision of numbers, and
// case-sensitive enum text.
SurroundGroupPulsePrepare prepare() {
  return {uuid("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"),
          uuid("1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"),
          token(0x10),
          uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"),
          uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
          SurroundChannelRole::surroundLeft,
          4,
          ReceiverSpeakerTestAuthorization::developerAutomation,
          440.0,
          120,
          -30.0,
          true,
          true};
}

// Copies the identity fields and channel role from prepare() and leaves the optional times and
// failure unset, so they start out absent.
SurroundGroupPulseReceipt readyReceipt() {
  const SurroundGroupPulsePrepare p = prepare();
  SurroundGroupPulseReceipt receipt;
  receipt.groupID = p.groupID;
  receipt.pulseID = p.pulseID;
  receipt.challengeID = p.challengeID;
  receipt.sessionID = p.sessionID;
  receipt.receiverID = p.receiverID;
  receipt.channelRole = p.channelRole;
  receipt.phase = SurroundGroupPulsePhase::ready;
  receipt.route = AcousticAudioRouteKind::builtIn;
  receipt.sampleRateHz = 48000;
  receipt.outputVolume = 0.6;
  return receipt;
}

TEST(SurroundGroupPulseControlJson, EachCaseHoldsItsRecordUnderTheUnlabelledKey) {
  const SurroundGroupPulsePrepare p = prepare();
  const SurroundGroupPulseStart start{p.groupID,         p.pulseID,         p.challengeID,
                                      p.sessionID,       p.receiverID,      p.audioSessionToken,
                                      p.clockGeneration, p.clockCalibrationID, (1ull << 62) + 1};
  const SurroundGroupPulseCancel cancel{p.groupID, p.pulseID, p.challengeID, p.sessionID, p.receiverID,
                                        p.audioSessionToken};

  // Each control case is written as an object with one key that names the case, holding the record
  // under the key _0.
  Json json = json::toJson(SurroundGroupPulseControl{SurroundGroupPulseControlPrepare{p}});
  EXPECT_EQ(keysOf(json["prepare"]), (std::set<std::string>{"_0"}));
  EXPECT_EQ(keysOf(json["prepare"]["_0"]),
            (std::set<std::string>{"groupID", "pulseID", "challengeID", "sessionID", "receiverID",
                                   "audioSessionToken", "clockGeneration", "clockCalibrationID", "channelRole",
                                   "participantCount", "authorization", "frequencyHz", "durationMilliseconds",
                                   "targetPeakDBFS", "programAudioMustRemainMuted",
                                   "microphoneInputMustNeverBeMonitored"}));
  EXPECT_EQ(json["prepare"]["_0"]["channelRole"], "surroundLeft");
  EXPECT_EQ(json["prepare"]["_0"]["authorization"], "developerAutomation");
  // The session token bytes are written as a text string, not as an array of numbers.
  EXPECT_EQ(json["prepare"]["_0"]["audioSessionToken"], "EBESExQVFhcYGRobHB0eHw==");
  EXPECT_EQ(json["prepare"]["_0"]["receiverID"]["rawValue"], "9E8D7C6B-5A49-4837-8261-504F3E2D1C0B");

  json = json::toJson(SurroundGroupPulseControl{SurroundGroupPulseControlStartAt{start}});
  // 2^62 + 1 is above 2^53, so this check fails if the target passes through a double and loses
  // its last bit.
  EXPECT_EQ(json["startAt"]["_0"]["targetHostPresentationTimeNanoseconds"], (1ull << 62) + 1);
  json = json::toJson(SurroundGroupPulseControl{SurroundGroupPulseControlCancel{cancel}});
  EXPECT_EQ(keysOf(json["cancel"]["_0"]), (std::set<std::string>{"groupID", "pulseID", "challengeID", "sessionID",
                                                                  "receiverID", "audioSessionToken"}));

  for (const SurroundGroupPulseControl& control :
       {SurroundGroupPulseControl{SurroundGroupPulseControlPrepare{p}},
        SurroundGroupPulseControl{SurroundGroupPulseControlStartAt{start}},
        SurroundGroupPulseControl{SurroundGroupPulseControlCancel{cancel}}}) {
    expectRoundTrip(control);
  }
}

TEST(SurroundGroupPulseControlJson, RefusesSeveralCasesAndOutOfRangeParticipantCounts) {
  // An object that carries both a prepare key and a cancel key is refused with
  // invalidUnionKeyCount instead of decoding as either case.
  const std::string prepareJson = json::encode(SurroundGroupPulseControlPrepare{prepare()});
  EXPECT_EQ(decodeFailure<SurroundGroupPulseControl>(R"({"prepare":)" + prepareJson + R"(,"cancel":{}})"),
            json::invalidUnionKeyCount);

  // Decoding refuses 256 and −1, while 255 reads below, so the decoder itself enforces this
  // field's range.
  for (Json count : {Json(256), Json(-1)}) {
    Json json = json::toJson(prepare());
    json["participantCount"] = count;
    EXPECT_THROW(json::fromJson<SurroundGroupPulsePrepare>(json), Failure<json::JsonError>) << count;
  }
  // Decoding never validates: a count the check would refuse still reads.
  Json json = json::toJson(prepare());
  json["participantCount"] = 255;
  EXPECT_EQ(json::fromJson<SurroundGroupPulsePrepare>(json).participantCount, 255);
}

TEST(SurroundGroupPulseReceiptJson, WritesOnlyPresentTimesAndFailure) {
  SurroundGroupPulseReceipt receipt = readyReceipt();
  Json json = json::toJson(receipt);
  // An unset optional is left out of the output entirely, and setting that key to null afterwards
  // reads back as the same unset value.
  for (const char* key : {"targetHostPresentationTimeNanoseconds", "targetReceiverPresentationTimeNanoseconds",
                          "observedReceiverTimeNanoseconds", "failure"}) {
    EXPECT_FALSE(json.contains(key)) << key;
    json[key] = nullptr;
  }
  EXPECT_EQ(json::fromJson<SurroundGroupPulseReceipt>(json), receipt);

  receipt.phase = SurroundGroupPulsePhase::failed;
  receipt.route = AcousticAudioRouteKind::bluetooth;
  // The largest uint64 and 2^53 + 1 must both round-trip exactly, with no loss through floating
  // point.
  receipt.targetHostPresentationTimeNanoseconds = std::numeric_limits<std::uint64_t>::max();
  receipt.targetReceiverPresentationTimeNanoseconds = (1ull << 53) + 1;
  receipt.observedReceiverTimeNanoseconds = 7;
  receipt.failure = SurroundGroupPulseFailure::clockSynchronizationFailed;
  json = json::toJson(receipt);
  EXPECT_EQ(json["failure"], "clockSynchronizationFailed");
  EXPECT_EQ(json["route"], "bluetooth");
  EXPECT_EQ(json["phase"], "failed");
  expectRoundTrip(receipt);
}

TEST(SurroundGroupPulseReceiptJson, RefusesUnknownNamesAndNonFiniteNumbers) {
  Json json = json::toJson(readyReceipt());
  // Enum text must match the case name exactly, so the capitalised Ready is refused.
  json["phase"] = "Ready";
  EXPECT_THROW(json::fromJson<SurroundGroupPulseReceipt>(json), Failure<json::JsonError>);

  SurroundGroupPulseReceipt receipt = readyReceipt();
  // A NaN volume is refused at encoding, not only at decoding.
  receipt.outputVolume = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(json::encode(receipt), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
