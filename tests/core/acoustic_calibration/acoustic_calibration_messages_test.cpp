// label: protocol
#include "core/acoustic_calibration/acoustic_calibration_messages.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

const DeviceID initiator = device("11111111-2222-4333-8444-555555555555");
const DeviceID responder = device("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// A request in the responder role whose receiver is the responder. It has a 2500 ms capture, its
// own chirp at 1400 ms after the other's at 300 ms, and chirps sweeping in opposite directions.
AcousticCalibrationRequest responderRequest() {
  return {uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          responder,
          initiator,
          responder,
          token(0x20),
          AcousticCalibrationRole::responder,
          2500,
          1400,
          300,
          {6000.0, 1000.0, 50, -24.0},
          {1000.0, 6000.0, 50, -24.0},
          true,
          true};
}

// An observation from the initiator with an interval of 57600 samples (1.2 s at 48 kHz). The clock
// window is 144000 samples over 3 × 10^9 ns, three seconds on both clocks.
AcousticCalibrationObservation initiatorObservation() {
  return {uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          initiator,
          initiator,
          responder,
          AcousticCalibrationRole::initiator,
          57600,
          {48000.0, 9'000'000'000'000LL, 9'000'000'144'000LL, 5'000'000'000ull, 8'000'000'000ull},
          {AcousticAudioRouteKind::builtIn, 0.012, 0.018},
          31.5,
          0.82};
}

// The same request and start values feed all three control cases below.
TEST(AcousticCalibrationControlJson, PrepareAndStartWrapTheirRecordButCancelCarriesLabelledFields) {
  const AcousticCalibrationRequest request = responderRequest();
  const AcousticCalibrationStart start{request.sessionID,
                                       request.challengeID,
                                       request.receiverID,
                                       uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"),
                                       uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
                                       uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"),
                                       12'345'678'901'234ull};
  const AcousticCalibrationControlCancel cancel{request.sessionID, request.challengeID, request.receiverID};

  Json json = json::toJson(AcousticCalibrationControl{AcousticCalibrationControlPrepare{request}});
  // The prepare case puts the whole request under the unlabelled key "_0", and the role is written
  // as its case name.
  EXPECT_EQ(json["prepare"]["_0"]["role"], "responder");
  // A chirp is a nested object with its four named fields.
  EXPECT_EQ(keysOf(json["prepare"]["_0"]["emittedChirp"]),
            (std::set<std::string>{"startFrequencyHz", "endFrequencyHz", "durationMilliseconds", "targetPeakDBFS"}));
  // The request has 14 keys, one for each of the 14 values in responderRequest.
  EXPECT_EQ(json["prepare"]["_0"].size(), 14u);
  json = json::toJson(AcousticCalibrationControl{AcousticCalibrationControlStartAt{start}});
  // The start record sits under "_0" with its seven fields.
  EXPECT_EQ(keysOf(json["startAt"]["_0"]),
            (std::set<std::string>{"sessionID", "challengeID", "receiverID", "clockSessionID", "clockGeneration",
                                   "clockCalibrationID", "targetHostEmissionTimeNanoseconds"}));
  json = json::toJson(AcousticCalibrationControl{cancel});
  // Cancel has no "_0" wrapper: its three fields sit directly under the case key.
  EXPECT_EQ(keysOf(json["cancel"]), (std::set<std::string>{"sessionID", "challengeID", "receiverID"}));

  for (const AcousticCalibrationControl& control :
       {AcousticCalibrationControl{AcousticCalibrationControlPrepare{request}},
        AcousticCalibrationControl{AcousticCalibrationControlStartAt{start}}, AcousticCalibrationControl{cancel}}) {
    // Each of the three cases must round-trip through expectRoundTrip.
    expectRoundTrip(control);
  }
}

TEST(AcousticCalibrationControlJson, ReadsOnlyTheOneCaseKeyAndNeedsTheUnlabelledPayload) {
  const std::string cancel = json::encode(AcousticCalibrationControlCancel{
      responderRequest().sessionID, responderRequest().challengeID, responderRequest().receiverID});
  EXPECT_TRUE(std::holds_alternative<AcousticCalibrationControlCancel>(
      json::decode<AcousticCalibrationControl>(R"({"cancel":)" + cancel + R"(,"note":1})")));
  // An object with no case key fails with invalidUnionKeyCount.
  EXPECT_EQ(decodeFailure<AcousticCalibrationControl>("{}"), json::invalidUnionKeyCount);
  // A prepare case without "_0" fails on the missing key and reports that key in its message.
  EXPECT_EQ(decodeFailure<AcousticCalibrationControl>(R"({"prepare":{}})"), "No value associated with key \"_0\".");
}

TEST(AcousticCalibrationStatusJson, FailureIsWrittenOnlyWhenPresent) {
  AcousticCalibrationStatus status{uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
                                   uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"), responder,
                                   AcousticCalibrationPhase::awaitingLocalApproval, std::nullopt};
  // With no failure, the "failure" key is left out of the JSON rather than written as null.
  EXPECT_FALSE(json::toJson(status).contains("failure"));
  expectRoundTrip(status);

  status.phase = AcousticCalibrationPhase::rejected;
  status.failure = AcousticCalibrationFailure::microphonePermissionDenied;
  const Json json = json::toJson(status);
  EXPECT_EQ(json["phase"], "rejected");
  // Phase and failure are both written as their case names.
  EXPECT_EQ(json["failure"], "microphonePermissionDenied");
  expectRoundTrip(status);
}

TEST(AcousticCalibrationObservationJson, NestsTheSampleClockAndLatencyObjects) {
  const AcousticCalibrationObservation observation = initiatorObservation();
  const Json json = json::toJson(observation);
  // The sample clock is nested as its own object with five keys.
  EXPECT_EQ(keysOf(json["sampleClock"]),
            (std::set<std::string>{"nominalSampleRateHz", "startSampleTime", "endSampleTime",
                                   "startHostTimeNanoseconds", "endHostTimeNanoseconds"}));
  EXPECT_EQ(json["endpointLatency"]["route"], "builtIn");
  // 11 top-level keys, one for each value in initiatorObservation.
  EXPECT_EQ(json.size(), 11u);
  expectRoundTrip(observation);

  // Any route reads; refusing all but the built-in one is validation's work.
  Json external = json;
  external["endpointLatency"]["route"] = "external";
  // Decoding accepts any route case; refusing routes other than the built-in one is left to
  // validation.
  EXPECT_EQ(json::fromJson<AcousticCalibrationObservation>(external).endpointLatency.route,
            AcousticAudioRouteKind::external);
  external["endpointLatency"]["route"] = "BuiltIn";
  // Route names are case-sensitive, so "BuiltIn" throws.
  EXPECT_THROW(json::fromJson<AcousticCalibrationObservation>(external), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
