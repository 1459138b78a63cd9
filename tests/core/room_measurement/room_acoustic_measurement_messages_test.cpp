// label: protocol
#include "core/room_measurement/room_acoustic_measurement_messages.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

// A request with protocol version 1, placement revision 7, a four-byte route fingerprint, sofa
// mode, a 4000 ms capture and a 200 ms signal.
RoomAcousticMeasurementRequest request() {
  return {1,
          uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          device("11111111-2222-4333-8444-555555555555"),
          device("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
          token(0x30),
          7,
          Bytes{0xDE, 0xAD, 0xBE, 0xEF},
          ListenerOptimizationMode::sofa,
          4000,
          {300.0, 12000.0, 200, -24.0},
          true,
          true,
          false};
}

RoomAcousticMeasurementReport report() {
  const RoomAcousticMeasurementRequest r = request();
  std::vector<AcousticBandResponseMeasurement> bands;
  for (MaterialFrequencyBand band : {MaterialFrequencyBand::high, MaterialFrequencyBand::subBass,
                                     MaterialFrequencyBand::bass, MaterialFrequencyBand::lowMid,
                                     MaterialFrequencyBand::mid, MaterialFrequencyBand::highMid}) {
    // The bands are listed out of enum order, starting with high, so the JSON must keep the given
    // order. Only subBass is left unresolved.
    bands.push_back({band, -2.5, 0.7, 0.8, 0.3, band != MaterialFrequencyBand::subBass});
  }
  return {1,      r.sessionID, r.challengeID, r.measurementDeviceID, r.speakerDeviceID, r.placementRevision,
          r.speakerRouteFingerprint, r.optimizationMode, 8.75, -31.0, 42.0, 0.87, bands, true, true, false};
}

TEST(RoomAcousticMeasurementControlJson, PrepareAndStartWrapTheirRecordButCancelCarriesLabelledFields) {
  const RoomAcousticMeasurementRequest r = request();
  const RoomAcousticMeasurementStart start{1,
                                           r.sessionID,
                                           r.challengeID,
                                           r.measurementDeviceID,
                                           r.speakerDeviceID,
                                           uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"),
                                           uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
                                           uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"),
                                           9'000'000'000ull};
  const RoomAcousticMeasurementControlCancel cancel{1, r.sessionID, r.challengeID, r.measurementDeviceID};

  Json json = json::toJson(RoomAcousticMeasurementControl{RoomAcousticMeasurementControlPrepare{r}});
  // A prepare wraps the whole request under "_0", with all 14 fields.
  EXPECT_EQ(json["prepare"]["_0"].size(), 14u);
  EXPECT_EQ(json["prepare"]["_0"]["optimizationMode"], "sofa");
  // The fingerprint bytes are written as a string, not as a number array.
  EXPECT_EQ(json["prepare"]["_0"]["speakerRouteFingerprint"], "3q2+7w==");
  EXPECT_EQ(json["prepare"]["_0"]["signal"]["durationMilliseconds"], 200);
  json = json::toJson(RoomAcousticMeasurementControl{RoomAcousticMeasurementControlStartAt{start}});
  // A start likewise wraps its 9-field record under "_0".
  EXPECT_EQ(json["startAt"]["_0"].size(), 9u);
  json = json::toJson(RoomAcousticMeasurementControl{cancel});
  // A cancel has no "_0" wrapper; its four fields sit directly under "cancel".
  EXPECT_EQ(keysOf(json["cancel"]),
            (std::set<std::string>{"protocolVersion", "sessionID", "challengeID", "measurementDeviceID"}));

  for (const RoomAcousticMeasurementControl& control :
       {RoomAcousticMeasurementControl{RoomAcousticMeasurementControlPrepare{r}},
        RoomAcousticMeasurementControl{RoomAcousticMeasurementControlStartAt{start}},
        RoomAcousticMeasurementControl{cancel}}) {
    expectRoundTrip(control);
  }
  // An unknown key beside the case key is ignored on decode.
  EXPECT_TRUE(std::holds_alternative<RoomAcousticMeasurementControlPrepare>(json::decode<RoomAcousticMeasurementControl>(
      R"({"prepare":)" + json::encode(RoomAcousticMeasurementControlPrepare{r}) + R"(,"extra":true})")));
}

TEST(RoomAcousticMeasurementReportJson, CarriesSixBandObjectsAndRoundTrips) {
  const Json json = json::toJson(report());
  // All 16 report fields are written.
  EXPECT_EQ(json.size(), 16u);
  EXPECT_EQ(json["bandMeasurements"][0]["band"], "high");
  EXPECT_EQ(keysOf(json["bandMeasurements"][0]),
            (std::set<std::string>{"band", "measuredDeviationDB", "bandwidthOctaves", "confidence",
                                   "earlyReflectionRatio", "directPathResolved"}));
  expectRoundTrip(report());

  Json wrongBand = json;
  wrongBand["bandMeasurements"][2]["band"] = "treble";
  // An unknown band name makes decoding fail.
  EXPECT_THROW(json::fromJson<RoomAcousticMeasurementReport>(wrongBand), Failure<json::JsonError>);
  Json wrongVersion = json;
  // 65536 is rejected by the decoder as out of range for the field, while 2 decodes.
  wrongVersion["protocolVersion"] = 65536;
  EXPECT_THROW(json::fromJson<RoomAcousticMeasurementReport>(wrongVersion), Failure<json::JsonError>);
  wrongVersion["protocolVersion"] = 2;  // unsupported, but that is the check's to say
  EXPECT_EQ(json::fromJson<RoomAcousticMeasurementReport>(wrongVersion).protocolVersion, 2);
}

TEST(RoomAcousticMeasurementStatusJson, FailureIsWrittenOnlyWhenPresent) {
  RoomAcousticMeasurementStatus status{1,
                                       request().sessionID,
                                       request().challengeID,
                                       request().measurementDeviceID,
                                       RoomAcousticMeasurementPhase::analyzing,
                                       std::nullopt};
  // A missing failure is left out of the JSON rather than written as null.
  EXPECT_FALSE(json::toJson(status).contains("failure"));
  expectRoundTrip(status);
  status.phase = RoomAcousticMeasurementPhase::failed;
  status.failure = RoomAcousticMeasurementFailure::startDeadlineMissed;
  // A present failure is written by its case name.
  EXPECT_EQ(json::toJson(status)["failure"], "startDeadlineMissed");
  expectRoundTrip(status);
}

}  // namespace
}  // namespace quorvex
