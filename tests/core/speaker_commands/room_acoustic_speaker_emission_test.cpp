// label: protocol
#include "core/speaker_commands/room_acoustic_speaker_emission.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

// Builds a prepare with all fourteen fields filled, matching the fourteen keys expected under
// "prepare" below. The values are positional, so adding or reordering a member of the record
// shifts every later value here.
RoomAcousticSpeakerEmissionPrepare prepare() {
  return {1,
          uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          device("11111111-2222-4333-8444-555555555555"),
          device("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
          uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
          token(0x50),
          7,
          Bytes{0xDE, 0xAD, 0xBE, 0xEF},
          uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
          uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"),
          {12000.0, 300.0, 200, -24.0},
          true,
          true};
}

// A ready receipt that copies the session, challenge and speaker identifiers from prepare(). It
// leaves route, the three times and failure at their defaults.
RoomAcousticSpeakerEmissionReceipt readyReceipt() {
  const RoomAcousticSpeakerEmissionPrepare p = prepare();
  RoomAcousticSpeakerEmissionReceipt receipt;
  receipt.protocolVersion = 1;
  receipt.measurementSessionID = p.measurementSessionID;
  receipt.challengeID = p.challengeID;
  receipt.speakerDeviceID = p.speakerDeviceID;
  receipt.speakerSessionID = p.speakerSessionID;
  receipt.phase = RoomAcousticSpeakerEmissionPhase::ready;
  receipt.sampleRateHz = 48000;
  receipt.outputVolume = 0.75;
  return receipt;
}

// Each control case is written as an object keyed by its case name, with the record under "_0".
// The key counts here therefore track each record's member count.
TEST(RoomAcousticSpeakerEmissionControlJson, EveryCaseWrapsItsRecord) {
  const RoomAcousticSpeakerEmissionPrepare p = prepare();
  // The start time is 2^63 − 1, the largest value a signed 64-bit integer holds, so the round trip
  // below covers the top of the range.
  const RoomAcousticSpeakerEmissionStart start{p.protocolVersion,   p.measurementSessionID,   p.challengeID,
                                               p.measurementDeviceID, p.speakerDeviceID,       p.speakerSessionID,
                                               p.speakerAudioSessionToken, p.clockGeneration, p.clockCalibrationID,
                                               (1ull << 63) - 1};
  const RoomAcousticSpeakerEmissionCancel cancel{p.protocolVersion, p.measurementSessionID, p.challengeID,
                                                 p.speakerDeviceID, p.speakerSessionID, p.speakerAudioSessionToken};

  Json json = json::toJson(RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlPrepare{p}});
  EXPECT_EQ(json["prepare"]["_0"].size(), 14u);
  json = json::toJson(RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlStartAt{start}});
  EXPECT_EQ(json["startAt"]["_0"].size(), 10u);
  json = json::toJson(RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlCancel{cancel}});
  // Cancel is checked by key names rather than by count. This pins that it carries the token but
  // no measurement device, clock or payload fields.
  EXPECT_EQ(keysOf(json["cancel"]["_0"]),
            (std::set<std::string>{"protocolVersion", "measurementSessionID", "challengeID", "speakerDeviceID",
                                   "speakerSessionID", "speakerAudioSessionToken"}));

  for (const RoomAcousticSpeakerEmissionControl& control :
       {RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlPrepare{p}},
        RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlStartAt{start}},
        RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlCancel{cancel}}}) {
    expectRoundTrip(control);
  }
  // An object whose only key names no case fails with invalidUnionKeyCount rather than decoding to
  // some case.
  EXPECT_EQ(decodeFailure<RoomAcousticSpeakerEmissionControl>(R"({"note":{}})"), json::invalidUnionKeyCount);
}

TEST(RoomAcousticSpeakerEmissionReceiptJson, WritesOnlyPresentTimesAndFailure) {
  RoomAcousticSpeakerEmissionReceipt receipt = readyReceipt();
  Json json = json::toJson(receipt);
  // Nine keys are the eight fields set in readyReceipt plus route. The count at the end shows
  // route is written before it is set, while the unset times and failure are omitted.
  EXPECT_EQ(json.size(), 9u);
  expectRoundTrip(receipt);

  receipt.phase = RoomAcousticSpeakerEmissionPhase::rejected;
  receipt.route = AcousticAudioRouteKind::airPlay;
  // The largest unsigned 64-bit value is used, so the round trip checks that receipt times keep
  // their full unsigned range.
  receipt.targetHostEmissionTimeNanoseconds = std::numeric_limits<std::uint64_t>::max();
  receipt.targetReceiverEmissionTimeNanoseconds = 12;
  receipt.observedReceiverTimeNanoseconds = 13;
  receipt.failure = RoomAcousticSpeakerEmissionFailure::invalidRequest;
  json = json::toJson(receipt);
  // 9 + three times + failure = 13. Setting route adds no key, which is how the ready receipt's
  // ninth key is known to be route.
  EXPECT_EQ(json.size(), 13u);
  EXPECT_EQ(json["route"], "airPlay");
  EXPECT_EQ(json["failure"], "invalidRequest");
  expectRoundTrip(receipt);
}

}  // namespace
}  // namespace quorvex
