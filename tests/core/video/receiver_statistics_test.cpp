// label: protocol
#include "core/video/receiver_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// The complete document that every test starts from, with all seven keys present. Each test edits
// a single key. A thermalState of 2 reads as serious.
constexpr std::string_view kFull =
    R"({"roundTripMilliseconds":12.5,"packetsLost":3,"framesDropped":1,"framesEnqueued":59,)"
    R"("decodeMilliseconds":4.25,"renderQueueDepth":2,"resourceState":{"thermalState":2,"isLowPowerModeEnabled":true}})";

TEST(ReceiverStatisticsJson, ReadsAndWritesAllSevenKeys) {
  auto statistics = json::decode<ReceiverStatistics>(kFull);
  // The braced values follow the field order of ReceiverStatistics: round trip, packets lost,
  // frames dropped, frames enqueued, decode time, queue depth, then the resource state.
  EXPECT_EQ(statistics, (ReceiverStatistics{12.5, 3, 1, 59, 4.25, 2, {QuorvexThermalState::serious, true}}));
  // This compares parsed JSON values, not text, so the order in which keys are written does not
  // matter. Only the keys and their values must match.
  EXPECT_EQ(json::toJson(statistics), json::parse(kFull));
}

TEST(ReceiverStatisticsJson, FramesEnqueuedAndResourceStateDefaultWhenAbsentOrNull) {
  // Runs the same checks for a missing key and for an explicit null. Both must read as the
  // default.
  for (const char* replacement : {"absent", "null"}) {
    Json json = json::parse(kFull);
    if (std::string_view(replacement) == "absent") {
      json.erase("framesEnqueued");
      json.erase("resourceState");
    } else {
      json["framesEnqueued"] = nullptr;
      json["resourceState"] = nullptr;
    }
    auto statistics = json::fromJson<ReceiverStatistics>(json);
    EXPECT_EQ(statistics.framesEnqueued, 0u);
    EXPECT_EQ(statistics.resourceState, (StreamResourceState{QuorvexThermalState::nominal, false}));
    Json written = json::toJson(statistics);
    // Writing emits all seven keys even when reading fell back to the defaults. The defaults
    // therefore come back as explicit values.
    EXPECT_EQ(written.size(), 7u);
    EXPECT_EQ(written["framesEnqueued"], 0);
    EXPECT_EQ(written["resourceState"], json::parse(R"({"thermalState":0,"isLowPowerModeEnabled":false})"));
  }
}

TEST(ReceiverStatisticsJson, OtherKeysAreRequired) {
  // Unlike framesEnqueued and resourceState, each of these five keys must be present. Erasing any
  // one of them makes reading throw.
  for (const char* key :
       {"roundTripMilliseconds", "packetsLost", "framesDropped", "decodeMilliseconds", "renderQueueDepth"}) {
    Json json = json::parse(kFull);
    json.erase(key);
    EXPECT_THROW(json::fromJson<ReceiverStatistics>(json), Failure<json::JsonError>) << key;
  }
}

TEST(ReceiverStatisticsJson, RefusesOutOfWidthValuesButNotOutOfRangeStatistics) {
  struct Case {
    const char* key;
    Json value;
    bool reads;
  };
  // Reading checks only that a value fits its field's type. An unsigned count refuses -1 but takes
  // 2^64-1. A fraction is not an integer. renderQueueDepth takes -1 yet refuses 2^63, so it is a
  // signed 64-bit read. A negative time reads. For thermalState, 3 is accepted while 4, a text, or
  // a missing low-power key are refused.
  const Case cases[] = {
      {"packetsLost", -1, false},
      {"packetsLost", 18446744073709551615ull, true},
      {"framesEnqueued", 2.5, false},
      {"renderQueueDepth", -1, true},  // refused by validation, not by reading
      {"roundTripMilliseconds", -5.0, true},
      {"renderQueueDepth", 9223372036854775808ull, false},
      {"resourceState", json::parse(R"({"thermalState":3,"isLowPowerModeEnabled":false})"), true},
      {"resourceState", json::parse(R"({"thermalState":4,"isLowPowerModeEnabled":false})"), false},
      {"resourceState", json::parse(R"({"thermalState":"nominal","isLowPowerModeEnabled":false})"), false},
      {"resourceState", json::parse(R"({"thermalState":0})"), false},
  };
  for (const Case& c : cases) {
    Json json = json::parse(kFull);
    // Overwrites one key in a fresh copy of the document, so each case tests that key alone.
    json[c.key] = c.value;
    if (c.reads) {
      EXPECT_NO_THROW(json::fromJson<ReceiverStatistics>(json)) << json.dump();
    } else {
      EXPECT_THROW(json::fromJson<ReceiverStatistics>(json), Failure<json::JsonError>) << json.dump();
    }
  }
}

TEST(ReceiverStatisticsJson, WritingANonFiniteTimeFails) {
  // NaN and infinity have no JSON number form, so encoding must fail. The second field gets the
  // negated value, which also covers negative infinity and negated NaN.
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    ReceiverStatistics statistics = json::decode<ReceiverStatistics>(kFull);
    statistics.roundTripMilliseconds = value;
    EXPECT_THROW(json::encode(statistics), Failure<json::JsonError>);
    // Reloading from the document leaves exactly one non-finite field when each encode runs.
    statistics = json::decode<ReceiverStatistics>(kFull);
    statistics.decodeMilliseconds = -value;
    EXPECT_THROW(json::encode(statistics), Failure<json::JsonError>);
  }
}

}  // namespace
}  // namespace quorvex
