// label: protocol
#include "core/localization/speaker_placement_motion.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

TEST(SpeakerPlacementMotionReportJson, NestsTheEvidenceAndKeepsLargeRevisionsExact) {
  const SpeakerPlacementMotionReport report{
      uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
      {device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"), (1ull << 53) + 1, 12.5, 0.3, 1.1, 800, true}};
  const Json json = json::toJson(report);
  // The evidence appears as one nested object, not as fields beside the session ID.
  EXPECT_EQ(keysOf(json), (std::set<std::string>{"deviceSessionID", "evidence"}));
  EXPECT_EQ(keysOf(json["evidence"]),
            (std::set<std::string>{"deviceID", "placementRevision", "attitudeDeltaDegrees", "peakUserAccelerationG",
                                   "peakRotationRateRadiansPerSecond", "stableDurationMilliseconds",
                                   "sensorAvailable"}));
  EXPECT_EQ(json["evidence"]["placementRevision"], (1ull << 53) + 1);
  expectRoundTrip(report);

  Json negative = json;
  negative["evidence"]["placementRevision"] = -1;
  // A negative revision is refused on decoding rather than wrapped into the unsigned field.
  EXPECT_THROW(json::fromJson<SpeakerPlacementMotionReport>(negative), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
