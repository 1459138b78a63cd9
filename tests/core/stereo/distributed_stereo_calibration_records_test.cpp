// label: distributed-stereo
#include "core/stereo/distributed_stereo_calibration_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/stereo/stereo_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace stereo_test;
using Error = DistributedStereoAudioError;
using Timing = DistributedAudioEndpointTiming;
using Measurement = RoomAcousticMeasurement;
using Plan = DistributedStereoCalibrationPlan;
using Role = DistributedSpeakerRole;

// NaN and infinity are fed to the range checks, and the cases expect both to be rejected. A NaN
// compares false against every bound, so a check written only as "below the minimum or above the
// maximum" would let it through.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One named edit of a valid base record, paired with the error its validate() must throw;
// std::nullopt means validate() must return without throwing.
template <class T>
struct Case {
  const char* name;
  std::function<void(T&)> change;
  std::optional<Error> error;
};

// Runs every case against its own copy of base. The result of errorOf around validate() is
// compared with the expected optional error, and the case name labels any mismatch.
template <class T>
void expectValidation(const T& base, const std::vector<Case<T>>& cases) {
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so one case's edit can never leak into the next one's
    // expectation.
    T value = base;
    c.change(value);
    EXPECT_EQ(errorOf<Error>([&] { value.validate(); }), c.error) << c.name;
  }
}

// The route is checked before any range: the wired route with a NaN jitter must report
// unsupportedOutputRoute rather than invalidEndpointTiming. The ranges are inclusive at both ends,
// so values exactly at a bound pass and values 0.001 past it fail.
TEST(DistributedAudioEndpointTimingTest, ChecksTheRouteFirstThenInclusiveRanges) {
  expectValidation<Timing>(
      timing(speaker(0)),
      {
          {"valid", [](Timing&) {}, std::nullopt},
          {"every bound exactly",
           [](Timing& t) {
             // Every value sits exactly on its upper bound at once, which proves the upper bounds
             // are inclusive.
             t.networkJitterMilliseconds = 200;
             t.decodeMilliseconds = 200;
             t.outputPresentationLatencyMilliseconds = 500;
             t.confidence = 1;
           },
           std::nullopt},
          {"negative zeros",
           [](Timing& t) {
             // -0.0 compares equal to 0, so a lower bound of 0 accepts it; only a test of the sign
             // bit would reject these values.
             t.networkJitterMilliseconds = -0.0;
             t.decodeMilliseconds = -0.0;
             t.outputPresentationLatencyMilliseconds = -0.0;
             t.confidence = -0.0;
           },
           std::nullopt},
          {"wired route with a NaN jitter",
           [](Timing& t) {
             // Two problems at once; the expected unsupportedOutputRoute shows which check runs
             // first.
             t.route = AcousticAudioRouteKind::wired;
             t.networkJitterMilliseconds = nan;
           },
           Error::unsupportedOutputRoute},
          {"usb route", [](Timing& t) { t.route = AcousticAudioRouteKind::usb; }, Error::unsupportedOutputRoute},
          {"jitter just above 200", [](Timing& t) { t.networkJitterMilliseconds = 200.001; },
           Error::invalidEndpointTiming},
          {"decode just above 200", [](Timing& t) { t.decodeMilliseconds = 200.001; }, Error::invalidEndpointTiming},
          {"output latency just above 500", [](Timing& t) { t.outputPresentationLatencyMilliseconds = 500.001; },
           Error::invalidEndpointTiming},
          {"negative decode", [](Timing& t) { t.decodeMilliseconds = -0.001; }, Error::invalidEndpointTiming},
          {"infinite output latency", [](Timing& t) { t.outputPresentationLatencyMilliseconds = inf; },
           Error::invalidEndpointTiming},
          {"confidence above 1", [](Timing& t) { t.confidence = 1.001; }, Error::invalidEndpointTiming},
          {"negative confidence", [](Timing& t) { t.confidence = -0.001; }, Error::invalidEndpointTiming},
          {"NaN confidence", [](Timing& t) { t.confidence = nan; }, Error::invalidEndpointTiming},
      });
  // The processing latency is the sum of the two durations given to timing: 12 + 30 = 42.
  EXPECT_EQ(timing(speaker(0), 12, 30).processingLatencyMilliseconds(), 42);
}

// Band centres are accepted from 60 to 18000 Hz and responses from -40 to +40 dB, both inclusive;
// NaN and infinities fail. All of these failures report invalidFrequencyBand.
TEST(RoomFrequencyBandMeasurementTest, AcceptsCentresWithin60To18000HzAndResponsesWithin40dB) {
  expectValidation<RoomFrequencyBandMeasurement>(
      {1000, 0},
      {
          {"60 Hz", [](auto& b) { b.centerFrequencyHz = 60; }, std::nullopt},
          {"18000 Hz", [](auto& b) { b.centerFrequencyHz = 18000; }, std::nullopt},
          {"just below 60 Hz", [](auto& b) { b.centerFrequencyHz = 59.999; }, Error::invalidFrequencyBand},
          {"just above 18000 Hz", [](auto& b) { b.centerFrequencyHz = 18000.01; }, Error::invalidFrequencyBand},
          {"NaN centre", [](auto& b) { b.centerFrequencyHz = nan; }, Error::invalidFrequencyBand},
          {"+40 dB", [](auto& b) { b.relativeResponseDB = 40; }, std::nullopt},
          {"-40 dB", [](auto& b) { b.relativeResponseDB = -40; }, std::nullopt},
          {"+40.01 dB", [](auto& b) { b.relativeResponseDB = 40.01; }, Error::invalidFrequencyBand},
          {"-inf dB", [](auto& b) { b.relativeResponseDB = -inf; }, Error::invalidFrequencyBand},
      });
}

// Builds count flat bands at 100, 200, … Hz; for 17 bands the top one is 1700 Hz. Every centre is
// distinct and in range, so only the number of bands can make such a list invalid.
std::vector<RoomFrequencyBandMeasurement> bands(std::size_t count) {
  std::vector<RoomFrequencyBandMeasurement> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back({100.0 + 100.0 * static_cast<double>(i), 0});
  return list;
}

// Bounds on the record itself: level from -120 to 0 dBFS, noise floor from -140 dBFS and strictly
// below the level, arrival up to 500 ms, direct-to-reflected from -30 to 60 dB, reverberation up
// to 5 s, and 1 to 16 bands. The last two cases show that record-level problems win over band
// problems.
TEST(RoomAcousticMeasurementTest, ValidationReportsMeasurementFaultsBeforeBandFaults) {
  expectValidation<Measurement>(
      measurement(speaker(0), 0),
      {
          {"valid", [](Measurement&) {}, std::nullopt},
          {"nil session", [](Measurement& m) { m.sessionID = {}; }, Error::invalidMeasurement},
          {"nil challenge", [](Measurement& m) { m.challengeID = {}; }, Error::invalidMeasurement},
          {"nil measurement", [](Measurement& m) { m.measurementID = {}; }, Error::invalidMeasurement},
          {"the speaker's own microphone", [](Measurement& m) { m.microphoneID = m.speakerID; },
           Error::invalidMeasurement},
          {"captured at 0", [](Measurement& m) { m.capturedAtNanoseconds = 0; }, Error::invalidMeasurement},
          {"noise floor equal to the level", [](Measurement& m) { m.noiseFloorDBFS = m.measuredLevelDBFS; },
           Error::invalidMeasurement},
          {"noise floor just below the level", [](Measurement& m) { m.noiseFloorDBFS = m.measuredLevelDBFS - 0.01; },
           std::nullopt},
          {"noise floor below -140", [](Measurement& m) { m.noiseFloorDBFS = -140.01; }, Error::invalidMeasurement},
          {"level at 0 dBFS", [](Measurement& m) { m.measuredLevelDBFS = 0; }, std::nullopt},
          {"level above 0 dBFS", [](Measurement& m) { m.measuredLevelDBFS = 0.01; }, Error::invalidMeasurement},
          {"level below -120 dBFS",
           [](Measurement& m) {
             // The noise floor is lowered with the level so that it stays below the level;
             // otherwise the noise-floor rule would fail too, and the level bound would not be
             // tested on its own.
             m.measuredLevelDBFS = -120.01;
             m.noiseFloorDBFS = -130;
           },
           Error::invalidMeasurement},
          {"arrival of 500 ms", [](Measurement& m) { m.directArrivalMilliseconds = 500; }, std::nullopt},
          {"arrival above 500 ms", [](Measurement& m) { m.directArrivalMilliseconds = 500.01; },
           Error::invalidMeasurement},
          {"direct-to-reflected of -30", [](Measurement& m) { m.directToReflectedEnergyDB = -30; }, std::nullopt},
          {"direct-to-reflected of 60", [](Measurement& m) { m.directToReflectedEnergyDB = 60; }, std::nullopt},
          {"direct-to-reflected above 60", [](Measurement& m) { m.directToReflectedEnergyDB = 60.01; },
           Error::invalidMeasurement},
          {"reverberation above 5 s", [](Measurement& m) { m.reverberationTimeSeconds = 5.01; },
           Error::invalidMeasurement},
          {"NaN confidence", [](Measurement& m) { m.confidence = nan; }, Error::invalidMeasurement},
          {"16 bands", [](Measurement& m) { m.frequencyBands = bands(16); }, std::nullopt},
          {"17 bands", [](Measurement& m) { m.frequencyBands = bands(17); }, Error::invalidMeasurement},
          {"no bands", [](Measurement& m) { m.frequencyBands.clear(); }, Error::invalidMeasurement},
          {"1000 Hz twice",
           [](Measurement& m) {
             // The repeated centre is not adjacent to the first one, so duplicates are found
             // across the whole list. Duplicates report the band error, not the measurement error.
             m.frequencyBands = {{1000, 1}, {2000, 0}, {1000, -1}};
           },
           Error::invalidFrequencyBand},
          {"a band just below 60 Hz",
           [](Measurement& m) {
             // A bad band after a valid one still fails, so every band is checked, not only the
             // first.
             m.frequencyBands = {{1000, 0}, {59.99, 0}};
           },
           Error::invalidFrequencyBand},
          {"17 bands, one of them invalid",
           [](Measurement& m) {
             // Too many bands plus one bad response: the count check wins and reports
             // invalidMeasurement, not invalidFrequencyBand.
             m.frequencyBands = bands(17);
             m.frequencyBands[0].relativeResponseDB = 99;
           },
           Error::invalidMeasurement},
          {"a bad value and a bad band",
           [](Measurement& m) {
             // A confidence of 2 and a 10 Hz band together: the record's own value is checked
             // before the bands are.
             m.confidence = 2;
             m.frequencyBands = {{10, 0}};
           },
           Error::invalidMeasurement},
      });
}

// Each gain must be finite and within 0 to 1, inclusive; failures report invalidCalibrationPlan,
// because a mix is only checked as part of a plan.
TEST(DistributedSpeakerChannelMixTest, AcceptsFiniteGainsWithin0To1) {
  expectValidation<DistributedSpeakerChannelMix>(
      {0.5, 0.5}, {
                      {"silent",
                       [](auto& m) {
                         // The mix check alone accepts two zero gains; the plan check refuses them
                         // for a speaker that plays.
                         m = {0, 0};
                       },
                       std::nullopt},
                      {"full left",
                       [](auto& m) {
                         m = {1, 0};
                       },
                       std::nullopt},
                      {"negative zero",
                       [](auto& m) {
                         // -0.0 equals 0, so it passes the lower bound of 0.
                         m = {-0.0, 1};
                       },
                       std::nullopt},
                      {"left above 1", [](auto& m) { m.leftGain = 1.0001; }, Error::invalidCalibrationPlan},
                      {"negative right", [](auto& m) { m.rightGain = -0.0001; }, Error::invalidCalibrationPlan},
                      {"NaN right", [](auto& m) { m.rightGain = nan; }, Error::invalidCalibrationPlan},
                  });
}

// A hand-made high-quality plan over A, B, C: A and C play, B does not.
Plan threeSpeakerPlan() {
  // The adjustment fields, in order, are device, audio enabled, role, channel mix, pan, extra
  // delay, digital gain and equalizer bands. A gets pan -1, a 10 ms delay and -2 dB of gain.
  Plan plan;
  plan.context = context(3);
  plan.topologyMode = DistributedSpeakerTopologyMode::highQualityStereo;
  // The playing speakers are listed in the context's order; the case that reverses them is
  // rejected.
  plan.activeSpeakerIDs = {speaker(0), speaker(2)};
  plan.disposition = DistributedStereoCalibrationDisposition::readyForReview;
  // One adjustment per context speaker, in context order. The silent B is disabled and
  // displayOnly, with zero gains and no bands, which is the only shape the plan check accepts for
  // a speaker that does not play.
  plan.adjustments = {
      {speaker(0), true, Role::left, {1, 0}, -1, 10, -2, {{1000, 1.5}}},
      {speaker(1), false, Role::displayOnly, {0, 0}, 0, 0, 0, {}},
      {speaker(2), true, Role::right, {std::cos(std::numbers::pi / 2), 1}, 1, 0, 0, {{1000, -1.5}}},
  };
  plan.targetPlayoutLatencyMilliseconds = 60;
  plan.confidence = 0.9;
  // Setting this flag to false makes the plan invalid.
  plan.microphoneMustBeInactiveDuringPlayback = true;
  return plan;
}

// Besides the ranges, the checks expect the playing speakers in context order, exactly one
// adjustment per speaker in that order, and all-zero adjustments for silent speakers. The
// disposition and the agreement between pan, role and gains are not checked.
TEST(DistributedStereoCalibrationPlanTest, ValidationFollowsTheTopologyAndTheRanges) {
  expectValidation<Plan>(
      threeSpeakerPlan(),
      {
          {"valid", [](Plan&) {}, std::nullopt},
          {"active list C, A",
           [](Plan& p) {
             // Both speakers may play, but they must appear in the context's order.
             p.activeSpeakerIDs = {speaker(2), speaker(0)};
           },
           Error::invalidCalibrationPlan},
          {"active list A, B, C under the two-speaker topology", [](Plan& p) { p.activeSpeakerIDs = speakers(3); },
           Error::invalidCalibrationPlan},
          {"adjustments in another order", [](Plan& p) { std::swap(p.adjustments[0], p.adjustments[1]); },
           Error::invalidCalibrationPlan},
          {"an adjustment missing", [](Plan& p) { p.adjustments.pop_back(); }, Error::invalidCalibrationPlan},
          {"target latency of exactly 1000", [](Plan& p) { p.targetPlayoutLatencyMilliseconds = 1000; }, std::nullopt},
          {"target latency of -0", [](Plan& p) { p.targetPlayoutLatencyMilliseconds = -0.0; }, std::nullopt},
          {"target latency above 1000", [](Plan& p) { p.targetPlayoutLatencyMilliseconds = 1000.001; },
           Error::invalidCalibrationPlan},
          {"confidence above 1", [](Plan& p) { p.confidence = 1.01; }, Error::invalidCalibrationPlan},
          {"microphone flag false", [](Plan& p) { p.microphoneMustBeInactiveDuringPlayback = false; },
           Error::invalidCalibrationPlan},
          {"any disposition",
           [](Plan& p) { p.disposition = DistributedStereoCalibrationDisposition::insufficientConfidence; },
           std::nullopt},
          {"a gain above 1", [](Plan& p) { p.adjustments[0].channelMix.leftGain = 1.1; },
           Error::invalidCalibrationPlan},
          {"a pan beyond +1", [](Plan& p) { p.adjustments[2].stereoPan = 1.01; }, Error::invalidCalibrationPlan},
          {"pan and role that disagree with the gains", [](Plan& p) { p.adjustments[0].stereoPan = 1; }, std::nullopt},
          {"a delay of 500", [](Plan& p) { p.adjustments[0].additionalDelayMilliseconds = 500; }, std::nullopt},
          {"a delay above 500", [](Plan& p) { p.adjustments[0].additionalDelayMilliseconds = 500.01; },
           Error::invalidCalibrationPlan},
          {"a digital gain of -15", [](Plan& p) { p.adjustments[0].digitalGainDB = -15; }, std::nullopt},
          {"a digital gain below -15", [](Plan& p) { p.adjustments[0].digitalGainDB = -15.01; },
           Error::invalidCalibrationPlan},
          {"a digital gain above 0", [](Plan& p) { p.adjustments[0].digitalGainDB = 0.01; },
           Error::invalidCalibrationPlan},
          {"a playing speaker with both gains 0",
           [](Plan& p) {
             // Each gain alone is in range, but a playing speaker with both gains at zero is
             // rejected.
             p.adjustments[0].channelMix = {0, 0};
           },
           Error::invalidCalibrationPlan},
          {"a playing speaker disabled", [](Plan& p) { p.adjustments[2].audioEnabled = false; },
           Error::invalidCalibrationPlan},
          {"a playing speaker as display only", [](Plan& p) { p.adjustments[2].role = Role::displayOnly; },
           Error::invalidCalibrationPlan},
          {"a silent speaker with a gain", [](Plan& p) { p.adjustments[1].channelMix.rightGain = 0.1; },
           Error::invalidCalibrationPlan},
          {"a silent speaker with an equalizer band",
           [](Plan& p) {
             // A silent speaker must carry no equalizer band, just as it must carry no gain, no
             // role other than displayOnly, and no audio.
             p.adjustments[1].equalizerBands = {{1000, 0}};
           },
           Error::invalidCalibrationPlan},
          {"a silent speaker with a role", [](Plan& p) { p.adjustments[1].role = Role::blended; },
           Error::invalidCalibrationPlan},
          {"a silent speaker enabled", [](Plan& p) { p.adjustments[1].audioEnabled = true; },
           Error::invalidCalibrationPlan},
          {"a band of +3 dB", [](Plan& p) { p.adjustments[0].equalizerBands[0].gainDB = 3; }, std::nullopt},
          {"a band just above +3 dB", [](Plan& p) { p.adjustments[0].equalizerBands[0].gainDB = 3.001; },
           Error::invalidCalibrationPlan},
          {"a band of -6 dB", [](Plan& p) { p.adjustments[0].equalizerBands[0].gainDB = -6; }, std::nullopt},
          {"a band just below -6 dB", [](Plan& p) { p.adjustments[0].equalizerBands[0].gainDB = -6.001; },
           Error::invalidCalibrationPlan},
          {"a band at 59 Hz", [](Plan& p) { p.adjustments[0].equalizerBands[0].centerFrequencyHz = 59; },
           Error::invalidCalibrationPlan},
          {"bands repeated and out of order",
           [](Plan& p) {
             // Unlike measurement bands, equalizer bands may repeat and come in any order; only
             // each band's centre and its -6 to +3 dB gain are checked.
             p.adjustments[0].equalizerBands = {{2000, 0}, {1000, 0}, {1000, 1}};
           },
           std::nullopt},
      });

  // Both the context and the plan's confidence are invalid here. The context error, which has its
  // own error type, is the one thrown, so the context is validated first.
  Plan plan = threeSpeakerPlan();
  plan.context.expiresAtUnixMilliseconds = plan.context.createdAtUnixMilliseconds;
  plan.confidence = 5;
  EXPECT_EQ(errorOf<DistributedAudioCalibrationContextError>([&] { plan.validate(); }),
            DistributedAudioCalibrationContextError::invalidLifetime);
}

TEST(DistributedStereoCalibrationPlanTest, JsonRequiresEveryKeyAndKnownCaseNames) {
  const Plan plan = threeSpeakerPlan();
  // The plan is encoded, then parsed into a generic JSON object so that single keys can be
  // inspected and edited before decoding again.
  const json::Json object = json::Json::parse(json::encode(plan));
  EXPECT_EQ(json::decode<Plan>(object.dump()), plan);
  // Enumerations are written as their case names, as strings.
  EXPECT_EQ(object.at("topologyMode"), "highQualityStereo");
  EXPECT_EQ(object.at("adjustments").at(1).at("role"), "displayOnly");
  EXPECT_EQ(object.at("adjustments").at(0).at("equalizerBands").at(0).at("gainDB"), 1.5);

  json::Json badRole = object;
  // An unknown case name makes decoding throw a JsonError failure instead of falling back to some
  // default role.
  badRole["adjustments"][0]["role"] = "centre";
  EXPECT_THROW(json::decode<Plan>(badRole.dump()), Failure<json::JsonError>);
  json::Json noConfidence = object;
  // A missing key also makes decoding throw; no field has a default when decoding.
  noConfidence.erase("confidence");
  EXPECT_THROW(json::decode<Plan>(noConfidence.dump()), Failure<json::JsonError>);

  const Measurement m = measurement(speaker(0), 0);
  const json::Json measured = json::Json::parse(json::encode(m));
  // A measurement encodes to exactly 14 top-level keys.
  EXPECT_EQ(measured.size(), 14u);
  EXPECT_EQ(measured.at("referenceKind"), "listeningPosition");
  EXPECT_EQ(measured.at("capturedAtNanoseconds"), m.capturedAtNanoseconds);
  EXPECT_EQ(json::decode<Measurement>(measured.dump()), m);
  const Timing t = timing(speaker(1));
  EXPECT_EQ(json::decode<Timing>(json::encode(t)), t);
  // The route of the default timing from the test helpers is encoded as the string builtIn.
  EXPECT_EQ(json::Json::parse(json::encode(t)).at("route"), "builtIn");

  EXPECT_EQ(json::enumFromRawText<Role>("blended"), Role::blended);
  // Case names are matched exactly, including letter case; a near miss yields no value rather than
  // an error.
  EXPECT_EQ(json::enumFromRawText<Role>("Blended"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
