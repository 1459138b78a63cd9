// label: protocol
#include "core/localization/listener_localization_messages.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

// This capture order uses the spokenPlosive cue, a 5 m by 3.5 m region, revision 42 and a 2400 ms
// capture.
ListenerMicrophoneCaptureRequest captureOrder() {
  return {{uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"), uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
           ListenerAcousticCue::spokenPlosive, {-2.5, 2.5, 0.5, 4.0}, true},
          uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
          device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"),
          uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
          42,
          2400,
          true,
          true};
}

// This arrival holds the largest arrival time and a usb route, which validate would reject. It is
// only encoded and decoded here.
ListenerArrivalObservation arrival() {
  return {uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
          uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
          uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
          uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
          device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"),
          std::numeric_limits<std::uint64_t>::max(),
          AcousticAudioRouteKind::usb,
          42,
          4.5,
          23.0,
          0.9,
          -18.5,
          0.95,
          0.4};
}

// A control encodes as an object with one key naming its case. Prepare nests the capture order
// under "_0", while begin and cancel place their fields directly under the case key.
TEST(ListenerLocalizationControlJson, PrepareWrapsTheOrderWhileBeginAndCancelCarryLabelledFields) {
  const ListenerMicrophoneCaptureRequest order = captureOrder();
  const ListenerLocalizationControlBegin begin{order.localization.sessionID, order.localization.challengeID,
                                               order.deviceSessionID, order.receiverID, order.clockCalibrationID};
  const ListenerLocalizationControlCancel cancel{order.localization.sessionID, order.localization.challengeID,
                                                 order.deviceSessionID, order.receiverID};

  Json json = json::toJson(ListenerLocalizationControl{ListenerLocalizationControlPrepare{order}});
  EXPECT_EQ(json["prepare"]["_0"]["localization"]["cue"], "spokenPlosive");
  EXPECT_EQ(keysOf(json["prepare"]["_0"]["localization"]["searchRegion"]),
            (std::set<std::string>{"minimumX", "maximumX", "minimumY", "maximumY"}));
  // The 8 keys are the capture order's fields, with the localization request as one nested object.
  EXPECT_EQ(json["prepare"]["_0"].size(), 8u);
  json = json::toJson(ListenerLocalizationControl{begin});
  EXPECT_EQ(keysOf(json["begin"]), (std::set<std::string>{"sessionID", "challengeID", "deviceSessionID",
                                                          "receiverID", "clockCalibrationID"}));
  json = json::toJson(ListenerLocalizationControl{cancel});
  EXPECT_EQ(keysOf(json["cancel"]),
            (std::set<std::string>{"sessionID", "challengeID", "deviceSessionID", "receiverID"}));

  for (const ListenerLocalizationControl& control :
       {ListenerLocalizationControl{ListenerLocalizationControlPrepare{order}}, ListenerLocalizationControl{begin},
        ListenerLocalizationControl{cancel}}) {
    expectRoundTrip(control);
  }
  const std::string cancelJson = json::encode(cancel);
  // An object carrying both a begin key and a cancel key is refused with invalidUnionKeyCount.
  EXPECT_EQ(decodeFailure<ListenerLocalizationControl>(R"({"begin":)" + cancelJson + R"(,"cancel":)" + cancelJson +
                                                       "}"),
            json::invalidUnionKeyCount);
}

// All 14 keys are required. The usb route decodes without error because decoding performs no
// validation.
TEST(ListenerArrivalObservationJson, EveryKeyIsRequiredAndNothingIsValidated) {
  const ListenerArrivalObservation observation = arrival();
  expectRoundTrip(observation);  // the largest arrival time survives exactly
  const Json json = json::toJson(observation);
  EXPECT_EQ(json.size(), 14u);
  EXPECT_EQ(json["inputRoute"], "usb");

  Json missing = json;
  missing.erase("clockUncertaintyMilliseconds");
  // Removing any single key fails with this exact message naming the missing key.
  EXPECT_EQ(decodeFailure<ListenerArrivalObservation>(missing.dump()),
            "No value associated with key \"clockUncertaintyMilliseconds\".");
  Json cue = json::toJson(captureOrder().localization);
  // Cue text is matched exactly, so "HandClap" throws.
  cue["cue"] = "HandClap";
  EXPECT_THROW(json::fromJson<ListenerLocalizationRequest>(cue), Failure<json::JsonError>);
}

// An absent failure is omitted on encode, and a null failure decodes as absent.
TEST(ListenerLocalizationStatusJson, AbsentAndNullFailuresReadAsAbsent) {
  ListenerLocalizationStatus status{uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF"),
                                    uuid("C0FFEE00-1234-4567-89AB-CDEF01234567"),
                                    uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
                                    device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"),
                                    ListenerLocalizationPhase::completed,
                                    std::nullopt};
  Json json = json::toJson(status);
  EXPECT_FALSE(json.contains("failure"));
  json["failure"] = nullptr;
  EXPECT_EQ(json::fromJson<ListenerLocalizationStatus>(json), status);

  // A failure cause encodes as its case name text.
  status.phase = ListenerLocalizationPhase::failed;
  status.failure = ListenerLocalizationFailure::clockSynchronizationUnavailable;
  EXPECT_EQ(json::toJson(status)["failure"], "clockSynchronizationUnavailable");
  expectRoundTrip(status);
}

}  // namespace
}  // namespace quorvex
