// label: clock
#include "core/clock/av_synchronization.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::device;
using clock_test::failureOf;
using Error = DistributedAVSynchronizationError;

const DeviceID kA = device("A0000000-0000-4000-8000-00000000000A");
const DeviceID kB = device("B0000000-0000-4000-8000-00000000000B");

using Endpoints = std::vector<DistributedVideoEndpointLatency>;

// Each output is delayed up to the largest latency among the audio and all video endpoints. With
// endpoints 100 and 60 and audio 40, the common latency is 100, audio waits 60, kA waits 0 and kB
// waits 40. An extra wait of exactly 120 ms and an audio latency of exactly 250 are still
// accepted, and -0.0 yields plain zeros.
TEST(DistributedAVSynchronizationPlanner, DelaysEveryOutputToTheCommonLatency) {
  struct Case {
    const char* name;
    Endpoints endpoints;
    double audio;
    DistributedAVSynchronizationPlan plan;
  };
  const Case cases[] = {
      {"no endpoints", {}, 40, {40, 0, {}, 0}},
      {"video slower than audio", {{kA, 100}, {kB, 60}}, 40, {100, 60, {{kA, 0}, {kB, 40}}, 0}},
      {"audio slowest", {{kA, 30}}, 80, {80, 0, {{kA, 50}}, 0}},
      {"exactly 120 ms extra", {{kA, 130}, {kB, 10}}, 130, {130, 0, {{kA, 0}, {kB, 120}}, 0}},
      {"audio latency 250", {}, 250, {250, 0, {}, 0}},
      {"audio latency -0", {{kA, 0}}, -0.0, {0, 0, {{kA, 0}}, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DistributedAVSynchronizationPlanner::plan(c.endpoints, c.audio), c.plan) << c.name;
  }
}

// Audio latency is checked first, then each endpoint in order, for both its latency range and
// whether it repeats an earlier receiver, and the extra-delay limit last. With {kA 300, kA 50} the
// bad first latency wins, while with {kA 50, kA 300} the repeated kA is seen before 300 is
// checked. 200 against audio 10 makes audio wait 190 ms, and 130 against 5 makes kB wait 125 ms;
// both are beyond the 120 ms accepted above.
TEST(DistributedAVSynchronizationPlanner, RefusalsInCheckOrder) {
  struct Case {
    const char* name;
    Endpoints endpoints;
    double audio;
    Error error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"audio 250.0000001", {}, 250.0000001, Error::invalidAudioLatency},
      {"audio -1", {}, -1, Error::invalidAudioLatency},
      {"audio NaN", {{kA, 300}}, nan, Error::invalidAudioLatency},
      {"video NaN", {{kA, nan}}, 40, Error::invalidVideoLatency},
      {"video -1", {{kA, -1}}, 40, Error::invalidVideoLatency},
      {"video 250.0000001", {{kA, 250.0000001}}, 40, Error::invalidVideoLatency},
      {"first latency checked before the second is seen", {{kA, 300}, {kA, 50}}, 40, Error::invalidVideoLatency},
      {"duplicate before its latency", {{kA, 50}, {kA, 300}}, 40, Error::duplicateReceiver},
      {"audio would wait 190 ms", {{kA, 200}, {kB, 50}}, 10, Error::excessiveAdditionalDelay},
      {"an endpoint would wait 125 ms", {{kA, 130}, {kB, 5}}, 130, Error::excessiveAdditionalDelay},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { DistributedAVSynchronizationPlanner::plan(c.endpoints, c.audio); }), c.error)
        << c.name;
  }
}

// Decoding does not re-run the planner's checks: a plan with an audio wait of 500 and a negative
// adjustment, which plan() would never produce, comes back equal. Receiver IDs encode as an object
// holding the UUID string under rawValue.
TEST(DistributedAVSynchronizationPlanner, PlanJsonRoundTripsWithoutValidation) {
  DistributedAVSynchronizationPlan plan{130, 500, {{kA, 0}, {kB, -3.5}}, 0};
  json::Json encoded = json::toJson(plan);
  EXPECT_EQ(encoded["videoAdjustments"][1]["receiverID"]["rawValue"], "B0000000-0000-4000-8000-00000000000B");
  EXPECT_EQ(json::fromJson<DistributedAVSynchronizationPlan>(encoded), plan);
  DistributedVideoEndpointLatency latency{kA, 999};
  EXPECT_EQ(json::decode<DistributedVideoEndpointLatency>(json::encode(latency)), latency);
  // An adjustment holding only its receiverID lacks a required field, so decoding throws the JSON
  // failure.
  EXPECT_THROW(json::decode<DistributedVideoDelayAdjustment>(R"({"receiverID":{"rawValue":"A0000000-0000-4000-8000-00000000000A"}})"),
               Failure<json::JsonError>);
}

// A valid mapping shared by the timeline tests; each call builds a fresh copy, so a test can alter
// its own.
DistributedAudioClockMapping mapping() { return {1'000'000'000, 7'000'000'000, 250.5, 1.0001, 1.0, 0.9}; }

// A lead of 500 ms is accepted and 501 refused, but the mapping is checked before the lead, so the
// uncertain mapping with lead 501 fails on the mapping.
TEST(DistributedVideoPresentationTimeline, ConstructionChecksMappingThenLead) {
  EXPECT_EQ(failureOf<Error>([] { DistributedVideoPresentationTimeline(mapping(), 500); }), std::nullopt);
  EXPECT_EQ(failureOf<Error>([] { DistributedVideoPresentationTimeline(mapping(), 501); }),
            Error::excessiveAdditionalDelay);
  DistributedAudioClockMapping uncertain = mapping();
  uncertain.uncertaintyMilliseconds = 9;
  EXPECT_EQ(failureOf<Error>([&] { DistributedVideoPresentationTimeline(uncertain, 501); }),
            Error::invalidClockMapping);
}

// presentationTime turns the lead from milliseconds into nanoseconds, adds it to the host time and
// maps the sum through receiverTime; a 20 ms lead adds 20'000'000 ns.
TEST(DistributedVideoPresentationTimeline, PresentsTheLeadAfterTheHostTime) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  DistributedVideoPresentationTimeline noLead(mapping(), 0);
  DistributedVideoPresentationTimeline lead(mapping(), 20);
  for (std::uint64_t host : {std::uint64_t{1}, std::uint64_t{999'999'999}, std::uint64_t{5'000'000'000}}) {
    EXPECT_EQ(noLead.presentationTime(host), *mapping().receiverTime(host)) << host;
    EXPECT_EQ(lead.presentationTime(host), *mapping().receiverTime(host + 20'000'000)) << host;
  }

  // A lead changed after construction is used unchecked.
  lead.audioPresentationLeadMilliseconds = 65535;
  EXPECT_EQ(lead.presentationTime(1), *mapping().receiverTime(1 + 65'535'000'000));

  // With both references at kMax - 10 the mapping sits at the top of the range. The 1 ms lead is
  // 1'000'000 ns, so kMax - 1'000'000 lands exactly on kMax and one nanosecond more overflows.
  DistributedVideoPresentationTimeline one(DistributedAudioClockMapping{kMax - 10, kMax - 10, 0, 1, 1, 1}, 1);
  EXPECT_EQ(one.presentationTime(kMax - 1'000'000), kMax);
  EXPECT_EQ(failureOf<Error>([&] { one.presentationTime(kMax - 999'999); }), Error::presentationTimeOverflow);
  EXPECT_EQ(failureOf<Error>([&] { one.presentationTime(kMax); }), Error::presentationTimeOverflow);
  // The receiver reference 1000 lies below the host reference 2'000'000'000, so a host time of 1 s
  // maps below zero, which is reported as overflow too.
  DistributedVideoPresentationTimeline behind(DistributedAudioClockMapping{2'000'000'000, 1000, 0, 1, 1, 1}, 0);
  EXPECT_EQ(failureOf<Error>([&] { behind.presentationTime(1'000'000'000); }), Error::presentationTimeOverflow);
}

}  // namespace
}  // namespace quorvex
