// label: distributed-stereo
#include "core/stereo/distributed_stereo_calibrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/stereo/stereo_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace stereo_test;
using Error = DistributedStereoAudioError;
using Mode = DistributedSpeakerTopologyMode;
using Role = DistributedSpeakerRole;
using Disposition = DistributedStereoCalibrationDisposition;
using Measurement = RoomAcousticMeasurement;
using Calibrator = DistributedStereoCalibrator;

// The inputs of one calibration run, clean unless a case changes them.
struct CalibrationRun {
  // Default inputs for a clean two-speaker run in experimental distributed mode: a context, one
  // timing and one measurement per speaker.
  DistributedStereoCalibrationContext context = stereo_test::context(2);
  std::vector<DistributedAudioEndpointTiming> endpointTimings = timings(speakers(2));
  std::vector<Measurement> roomMeasurements = measurements(speakers(2));
  Mode mode = Mode::experimentalDistributedStereo;

  // Builds a run for count speakers with timings for all of them, but with measurements only for
  // the speakers that distributedStereoActiveSpeakers says will play in this mode. Measuring a
  // speaker that does not play is rejected.
  static CalibrationRun over(std::size_t count, Mode mode) {
    CalibrationRun run;
    run.context = stereo_test::context(count);
    run.endpointTimings = timings(speakers(count));
    run.roomMeasurements = measurements(distributedStereoActiveSpeakers(speakers(count), mode));
    run.mode = mode;
    return run;
  }
  DistributedStereoCalibrationPlan plan() const {
    // Throws a Failure of the context error type or of DistributedStereoAudioError when the inputs
    // are refused.
    return Calibrator::makePlan(context, endpointTimings, roomMeasurements, mode);
  }
};

// Takes the measurement by value and returns the edited copy, so cases can build variants inline.
Measurement withBands(Measurement m, std::vector<RoomFrequencyBandMeasurement> bands) {
  m.frequencyBands = std::move(bands);
  return m;
}

// The case name of the error makePlan throws, the context's prefixed
// "context.", or "" for a plan.
std::string outcome(const CalibrationRun& run) {
  // The context failure is caught and prefixed with "context.", which keeps its case names apart
  // from those of the stereo error in the expected strings. Any other exception leaves this
  // function and fails the test.
  try {
    run.plan();
  } catch (const Failure<DistributedAudioCalibrationContextError>& failure) {
    return "context." + std::string(caseName(failure.error()));
  } catch (const Failure<Error>& failure) {
    return std::string(caseName(failure.error()));
  }
  return "";
}

// The expected outcome for one speaker: whether it plays, its role, its pan and its two gains.
struct Placement {
  bool audioEnabled;
  Role role;
  double pan;
  double leftGain;
  double rightGain;
};

struct PlacementCase {
  const char* name;
  std::size_t speakerCount;
  Mode mode;
  std::vector<DeviceID> active;
  std::vector<Placement> placements;
};

// Pans are spaced evenly from -1 to 1 across the playing speakers. Assuming each speaker's gains
// are cos and sin of (pan+1)·π/4, scaled so that each channel's squared gains sum to 1 (this is
// consistent with every case): with three speakers the left channel holds 1 + 0.5 = 1.5 before
// scaling, so A gets 1/sqrt(1.5) = 0.8165 and B gets 0.7071·0.8165 = 0.5774.
TEST(DistributedStereoCalibratorTest, PlacesSpeakersByConstantPowerPanning) {
  const Placement silent{false, Role::displayOnly, 0, 0, 0};
  const std::vector<PlacementCase> cases = {
      {"two speakers, high quality",
       2,
       Mode::highQualityStereo,
       speakers(2),
       {{true, Role::left, -1, 1, 0}, {true, Role::right, 1, 0, 1}}},
      {"three speakers, high quality: the middle one stays silent",
       3,
       Mode::highQualityStereo,
       {speaker(0), speaker(2)},
       {{true, Role::left, -1, 1, 0}, silent, {true, Role::right, 1, 0, 1}}},
      {"three speakers, distributed",
       3,
       Mode::experimentalDistributedStereo,
       speakers(3),
       {{true, Role::left, -1, 0.8165, 0},
        {true, Role::blended, 0, 0.5774, 0.5774},
        {true, Role::right, 1, 0, 0.8165}}},
      {"four speakers, distributed",
       4,
       Mode::experimentalDistributedStereo,
       speakers(4),
       {{true, Role::left, -1, 0.7071, 0},
        {true, Role::blended, -1.0 / 3, 0.6124, 0.3536},
        {true, Role::blended, 1.0 / 3, 0.3536, 0.6124},
        {true, Role::right, 1, 0, 0.7071}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = CalibrationRun::over(c.speakerCount, c.mode).plan();
    EXPECT_EQ(plan.activeSpeakerIDs, c.active);
    EXPECT_EQ(plan.topologyMode, c.mode);
    ASSERT_EQ(plan.adjustments.size(), c.placements.size());
    for (std::size_t i = 0; i < c.placements.size(); ++i) {
      const auto& adjustment = plan.adjustments[i];
      const auto& expected = c.placements[i];
      // Adjustments come out in context order, one per speaker, whether or not the speaker plays.
      EXPECT_EQ(adjustment.deviceID, speaker(static_cast<std::uint8_t>(i)));
      EXPECT_EQ(adjustment.audioEnabled, expected.audioEnabled) << i;
      EXPECT_EQ(adjustment.role, expected.role) << i;
      EXPECT_NEAR(adjustment.stereoPan, expected.pan, 1e-12) << i;
      EXPECT_NEAR(adjustment.channelMix.leftGain, expected.leftGain, 1e-4) << i;
      EXPECT_NEAR(adjustment.channelMix.rightGain, expected.rightGain, 1e-4) << i;
      if (!expected.audioEnabled) {
        // A silent speaker's adjustment must equal one built from its device ID alone, so no other
        // field may carry a value.
        EXPECT_EQ(adjustment, DistributedSpeakerAdjustment{adjustment.deviceID});
      }
    }
  }

  // The right speaker keeps the cosine's rounding residue: a gain just above
  // zero, which the plan check accepts.
  const auto plan = CalibrationRun::over(2, Mode::highQualityStereo).plan();
  // Exact equality with the cosine shows that the gain is not rounded to 0.
  EXPECT_EQ(plan.adjustments[1].channelMix.leftGain, std::cos(std::numbers::pi / 2));
  EXPECT_GT(plan.adjustments[1].channelMix.leftGain, 0);
}

// Each speaker's path is its processing latency plus the median of its arrivals. The target is the
// slowest path plus the larger of the largest jitter and 5 ms, and each delay is the target minus
// that speaker's path.
TEST(DistributedStereoCalibratorTest, AlignsEverySpeakerToTheSlowestPathPlusTheJitterAllowance) {
  // A: processing 30 ms, arrivals 4 and 6 (median 5); B: processing 42 ms, arrival 8.
  auto listeningRun = [](double jitterA, double jitterB) {
    CalibrationRun run;
    // A's path is 10 + 20 + 5 = 35 ms and B's is 12 + 30 + 8 = 50 ms. With a 7 ms jitter the
    // target is 57, so A waits 22 ms and B waits 7 ms.
    run.endpointTimings = {timing(speaker(0), 10, 20, jitterA), timing(speaker(1), 12, 30, jitterB)};
    run.roomMeasurements = {measurement(speaker(0), 0, -30, 4), measurement(speaker(0), 1, -30, 6),
                            measurement(speaker(1), 2, -30, 8)};
    return run;
  };
  const struct {
    const char* name;
    CalibrationRun run;
    double target, delayA, delayB;
  } cases[] = {
      {"largest jitter 7 ms", listeningRun(7, 3), 57, 22, 7},
      {"largest jitter 2 ms: the 5 ms floor", listeningRun(2, 1), 55, 20, 5},
  };
  for (const auto& c : cases) {
    const auto plan = c.run.plan();
    EXPECT_DOUBLE_EQ(plan.targetPlayoutLatencyMilliseconds, c.target) << c.name;
    EXPECT_DOUBLE_EQ(plan.adjustments[0].additionalDelayMilliseconds, c.delayA) << c.name;
    EXPECT_DOUBLE_EQ(plan.adjustments[1].additionalDelayMilliseconds, c.delayB) << c.name;
  }

  // A speaker that does not play still needs a timing, and its jitter counts.
  CalibrationRun highQuality = CalibrationRun::over(3, Mode::highQualityStereo);
  // The silent middle speaker's 40 ms jitter becomes the allowance, while its own path is ignored:
  // 35 + 40 = 75.
  highQuality.endpointTimings[1].networkJitterMilliseconds = 40;
  // Slowest playing path: 30 ms processing + 5 ms arrival.
  EXPECT_DOUBLE_EQ(highQuality.plan().targetPlayoutLatencyMilliseconds, 75);
}

struct LevelCase {
  const char* name;
  double levelA, levelB;
  Disposition disposition;
  double trimA, trimB;
};

// The quietest speaker is the reference and louder ones get a negative trim equal to the level
// difference, floored at -12 dB. A spread beyond 12 dB switches the disposition to
// requiresHardwareVolumeAdjustment; exactly 12 dB is still readyForReview.
TEST(DistributedStereoCalibratorTest, TrimsToTheQuietestSpeakerAndAsksForHardwareVolumeBeyond12dB) {
  const std::vector<LevelCase> cases = {
      {"6 dB spread", -30, -24, Disposition::readyForReview, 0, -6},
      {"exactly 12 dB spread", -36, -24, Disposition::readyForReview, 0, -12},
      {"13 dB spread: the trim is clamped", -40, -27, Disposition::requiresHardwareVolumeAdjustment, 0, -12},
      {"the louder speaker first", -19, -32, Disposition::requiresHardwareVolumeAdjustment, -12, 0},
  };
  for (const auto& c : cases) {
    CalibrationRun run;
    run.roomMeasurements = {measurement(speaker(0), 0, c.levelA), measurement(speaker(1), 1, c.levelB)};
    const auto plan = run.plan();
    EXPECT_EQ(plan.disposition, c.disposition) << c.name;
    // With a flat response no band boosts, so the digital gain is the trim.
    EXPECT_DOUBLE_EQ(plan.adjustments[0].digitalGainDB, c.trimA) << c.name;
    EXPECT_DOUBLE_EQ(plan.adjustments[1].digitalGainDB, c.trimB) << c.name;
  }
}

// The target at each band is the median of the speakers' responses, and each correction is the
// target minus the speaker's response, limited to the range -6 to +3 dB. Bands that were not
// measured on every speaker get no correction.
TEST(DistributedStereoCalibratorTest, EqualizesTowardsTheMedianResponseWhereEverySpeakerWasMeasured) {
  CalibrationRun run;
  run.roomMeasurements = {
      withBands(measurement(speaker(0), 0, -30), {{1000, 2}, {2000, 1}}),
      withBands(measurement(speaker(1), 1, -30), {{1000, -1}}),
  };
  auto plan = run.plan();
  // Target at 1 kHz +0.5 dB; 2 kHz was measured on A only and gets no band.
  EXPECT_EQ(plan.adjustments[0].equalizerBands, (std::vector<DistributedAudioEQBand>{{1000, -1.5}}));
  EXPECT_EQ(plan.adjustments[1].equalizerBands, (std::vector<DistributedAudioEQBand>{{1000, 1.5}}));
  // A's band is a cut, so its digital gain stays at the trim of 0. B's +1.5 dB boost lowers its
  // digital gain by 1.5 dB.
  EXPECT_DOUBLE_EQ(plan.adjustments[0].digitalGainDB, 0);  // a cut leaves the trim alone
  EXPECT_DOUBLE_EQ(plan.adjustments[1].digitalGainDB, -1.5);

  // B 6 dB louder: trim −6, and the boost lowers it further.
  run.roomMeasurements[1].measuredLevelDBFS = -24;
  plan = run.plan();
  // A trim of -6 dB and the 1.5 dB boost give -7.5 dB.
  EXPECT_DOUBLE_EQ(plan.adjustments[1].digitalGainDB, -7.5);

  // Corrections beyond the equalizer's range are clamped to −6 and +3 dB;
  // bands come out in ascending frequency.
  run.roomMeasurements = {
      withBands(measurement(speaker(0), 0, -30), {{4000, 12}, {1000, 2}}),
      withBands(measurement(speaker(1), 1, -24), {{1000, -1}, {4000, -12}}),
  };
  plan = run.plan();
  EXPECT_EQ(plan.adjustments[0].equalizerBands, (std::vector<DistributedAudioEQBand>{{1000, -1.5}, {4000, -6}}));
  EXPECT_EQ(plan.adjustments[1].equalizerBands, (std::vector<DistributedAudioEQBand>{{1000, 1.5}, {4000, 3}}));
  // A trim of -6 dB less the largest boost, 3 dB, gives -9. Summing both boosts (1.5 + 3) would
  // give -10.5, so only the largest one counts.
  EXPECT_DOUBLE_EQ(plan.adjustments[1].digitalGainDB, -9);
}

TEST(DistributedStereoCalibratorTest, PeerDeviceMeasurementsNeedAListeningReference) {
  // Each speaker is heard by the other one's microphone; arrivals, levels and
  // responses that would matter at the listening position are ignored.
  CalibrationRun run;
  Measurement a = withBands(measurement(speaker(0), 0, -10, 50), {{1000, 6}});
  Measurement b = withBands(measurement(speaker(1), 1, -40, 80), {{1000, -6}});
  // Each speaker is measured by the other speaker's microphone.
  a.referenceKind = b.referenceKind = RoomAcousticReferenceKind::peerDevice;
  a.microphoneID = speaker(1);
  b.microphoneID = speaker(0);
  run.roomMeasurements = {a, b};
  const auto plan = run.plan();
  // With only peer-device references the plan still comes out, with no equalizer bands, no trims,
  // and arrival times left out of the alignment.
  EXPECT_EQ(plan.disposition, Disposition::requiresListeningReference);
  EXPECT_DOUBLE_EQ(plan.targetPlayoutLatencyMilliseconds, 35);  // 30 ms processing + the 5 ms floor
  for (const auto& adjustment : plan.adjustments) {
    EXPECT_TRUE(adjustment.equalizerBands.empty());
    EXPECT_EQ(adjustment.digitalGainDB, 0);
    // Both paths are 30 ms, so the target of 35 ms leaves each speaker a delay of exactly the 5 ms
    // allowance.
    EXPECT_DOUBLE_EQ(adjustment.additionalDelayMilliseconds, 5);
  }

  run.roomMeasurements[0].confidence = 0.5;
  // Low confidence outranks requiresListeningReference.
  EXPECT_EQ(run.plan().disposition, Disposition::insufficientConfidence);
}

// Plan confidence is the lowest score of any measurement or timing. Below 0.62 it forces
// insufficientConfidence; 0.62 itself still passes.
TEST(DistributedStereoCalibratorTest, ConfidenceBelow062OutranksTheCandidateDisposition) {
  // 30 dB above the noise, +6 dB direct to reflected, 0.5 s, analyzer 0.9:
  // the direct-sound score 0.6 is the lowest.
  CalibrationRun weak;
  weak.roomMeasurements[1].measuredLevelDBFS = -30;
  weak.roomMeasurements[1].noiseFloorDBFS = -60;
  // The direct-to-reflected scores the tests expect (-3 dB → 0, 4.5 → 0.5, 6 → 0.6, 12 → 1) lie on
  // one line from -3 to 12 dB.
  weak.roomMeasurements[1].directToReflectedEnergyDB = 6;
  weak.roomMeasurements[1].reverberationTimeSeconds = 0.5;
  weak.roomMeasurements[1].confidence = 0.9;
  auto plan = weak.plan();
  EXPECT_DOUBLE_EQ(plan.confidence, 0.6);
  EXPECT_EQ(plan.disposition, Disposition::insufficientConfidence);

  CalibrationRun exact;
  for (auto& m : exact.roomMeasurements) m.confidence = 0.62;
  plan = exact.plan();
  // Exact equality: the minimum is passed through unchanged.
  EXPECT_EQ(plan.confidence, 0.62);
  EXPECT_EQ(plan.disposition, Disposition::readyForReview);

  // The timings of silent speakers count too.
  CalibrationRun highQuality = CalibrationRun::over(3, Mode::highQualityStereo);
  // Speaker 1 does not play in this mode, yet its timing confidence still sets the plan's
  // confidence.
  highQuality.endpointTimings[1].confidence = 0.61;
  plan = highQuality.plan();
  EXPECT_EQ(plan.confidence, 0.61);
  EXPECT_EQ(plan.disposition, Disposition::insufficientConfidence);
}

struct FailureCase {
  const char* name;
  std::function<void(CalibrationRun&)> change;
  std::string error;
};

// Checks run in order: the context, then timings (the set before the ranges), then each
// measurement, then session and challenge, then speaker membership, then duplicates, then missing
// speakers, then the reference rules, then the delays, and finally the plan check. Each case shows
// that one step throws before the next one runs.
TEST(DistributedStereoCalibratorTest, FailsWithTheFirstStepThatFindsAFault) {
  const std::vector<FailureCase> cases = {
      {"clean run", [](CalibrationRun&) {}, ""},
      {"context expires at creation",
       [](CalibrationRun& r) { r.context.expiresAtUnixMilliseconds = r.context.createdAtUnixMilliseconds; },
       "context.invalidLifetime"},
      {"context names a speaker twice",
       [](CalibrationRun& r) {
         // The timings are cleared too, yet the context error is reported, so the context is
         // checked before the timings.
         r.context.orderedSpeakerIDs = {speaker(0), speaker(0)};
         r.endpointTimings.clear();
       },
       "context.invalidSpeakerOrder"},
      {"a timing missing", [](CalibrationRun& r) { r.endpointTimings.pop_back(); }, "missingEndpointTiming"},
      {"a timing of a device that is not a speaker",
       [](CalibrationRun& r) { r.endpointTimings.push_back(timing(speaker(3))); }, "missingEndpointTiming"},
      {"two timings of one speaker, none of the other",
       [](CalibrationRun& r) { r.endpointTimings[1] = timing(speaker(0)); }, "missingEndpointTiming"},
      {"no timing for a speaker that will not play",
       [](CalibrationRun& r) {
         r = CalibrationRun::over(3, Mode::highQualityStereo);
         // Speaker 1 will not play in this mode, but it still needs a timing.
         r.endpointTimings.erase(r.endpointTimings.begin() + 1);
       },
       "missingEndpointTiming"},
      {"a wired timing", [](CalibrationRun& r) { r.endpointTimings[1].route = AcousticAudioRouteKind::wired; },
       "unsupportedOutputRoute"},
      {"a jitter of 300 ms", [](CalibrationRun& r) { r.endpointTimings[0].networkJitterMilliseconds = 300; },
       "invalidEndpointTiming"},
      {"a bad timing before a bad measurement",
       [](CalibrationRun& r) {
         // Both a timing and a measurement are invalid; the timing is checked first.
         r.endpointTimings[1].confidence = 2;
         r.roomMeasurements[0].confidence = 2;
       },
       "invalidEndpointTiming"},
      {"an invalid measurement", [](CalibrationRun& r) { r.roomMeasurements[1].confidence = 2; }, "invalidMeasurement"},
      {"a repeated band",
       [](CalibrationRun& r) {
         r.roomMeasurements[1].frequencyBands = {{500, 0}, {500, 1}};
       },
       "invalidFrequencyBand"},
      {"a measurement of another session", [](CalibrationRun& r) { r.roomMeasurements[1].sessionID = numbered(90); },
       "invalidSessionID"},
      {"another challenge", [](CalibrationRun& r) { r.roomMeasurements[1].challengeID = numbered(90); },
       "unexpectedChallenge"},
      {"another session and challenge",
       [](CalibrationRun& r) {
         // With both IDs wrong the session error wins, so the session is compared before the
         // challenge.
         r.roomMeasurements[1].sessionID = numbered(90);
         r.roomMeasurements[1].challengeID = numbered(91);
       },
       "invalidSessionID"},
      {"a measurement of a speaker that does not play",
       [](CalibrationRun& r) {
         r = CalibrationRun::over(3, Mode::highQualityStereo);
         // Measuring a speaker that exists but does not play in this mode is treated as a
         // speaker-order error.
         r.roomMeasurements.push_back(measurement(speaker(1), 7));
       },
       "invalidSpeakerOrder"},
      {"a measurement of a device that is no speaker",
       [](CalibrationRun& r) { r.roomMeasurements.push_back(measurement(speaker(3), 7)); }, "invalidSpeakerOrder"},
      {"a peer-device microphone that is no speaker",
       [](CalibrationRun& r) {
         // The measurements switch to peer-device references but keep their microphone, which is
         // not one of the speakers.
         for (auto& m : r.roomMeasurements) m.referenceKind = RoomAcousticReferenceKind::peerDevice;
       },
       "invalidSpeakerOrder"},
      {"a measurement identifier twice",
       [](CalibrationRun& r) { r.roomMeasurements[1].measurementID = r.roomMeasurements[0].measurementID; },
       "duplicateMeasurement"},
      {"a speaker without measurements", [](CalibrationRun& r) { r.roomMeasurements.pop_back(); },
       "missingMeasurement"},
      {"no measurements at all", [](CalibrationRun& r) { r.roomMeasurements.clear(); }, "missingMeasurement"},
      {"a missing speaker before mixed references",
       [](CalibrationRun& r) {
         // A speaker is missing and the references are mixed; the missing-speaker error is
         // reported first.
         r.roomMeasurements.pop_back();
         r.roomMeasurements.push_back(measurement(speaker(0), 5));
         r.roomMeasurements.back().referenceKind = RoomAcousticReferenceKind::peerDevice;
         r.roomMeasurements.back().microphoneID = speaker(1);
       },
       "missingMeasurement"},
      {"peer-device and listening-position measurements mixed",
       [](CalibrationRun& r) {
         // Every measurement must use the same reference kind.
         r.roomMeasurements[0].referenceKind = RoomAcousticReferenceKind::peerDevice;
         r.roomMeasurements[0].microphoneID = speaker(1);
       },
       "invalidMeasurement"},
      {"two microphones at the listening position",
       [](CalibrationRun& r) { r.roomMeasurements[1].microphoneID = listeningMicrophone(1); }, "invalidMeasurement"},
      {"the fastest speaker would wait more than 500 ms",
       [](CalibrationRun& r) {
         // B's path is 700 ms and A's is 0, so the target is 705 ms. A would need a 705 ms delay,
         // which exceeds 500 ms; the error is invalidEndpointTiming, not a plan error.
         r.endpointTimings = {timing(speaker(0), 0, 0), timing(speaker(1), 200, 500)};
         for (auto& m : r.roomMeasurements) m.directArrivalMilliseconds = 0;
       },
       "invalidEndpointTiming"},
      {"a target latency of 1205 ms",
       [](CalibrationRun& r) {
         // Both paths are 700 + 500 = 1200 ms, so each delay is just the 5 ms allowance, but the
         // target is 1205 ms.
         r.endpointTimings = {timing(speaker(0), 200, 500), timing(speaker(1), 200, 500)};
         for (auto& m : r.roomMeasurements) m.directArrivalMilliseconds = 500;
       },
       "invalidCalibrationPlan"},
  };
  for (const auto& c : cases) {
    CalibrationRun run;
    c.change(run);
    EXPECT_EQ(outcome(run), c.error) << c.name;
  }
}

TEST(DistributedStereoCalibratorTest, OnlyThePlanCheckBoundsTheTargetLatency) {
  // Each speaker's delay is fine at 1205 ms too; the finished plan's check
  // refuses the target above 1000 ms.
  CalibrationRun run;
  run.endpointTimings = {timing(speaker(0), 200, 500), timing(speaker(1), 200, 500)};
  for (auto& m : run.roomMeasurements) m.directArrivalMilliseconds = 500;
  // The run that refuses a 1205 ms target only fails at the final plan check.
  EXPECT_EQ(errorOf<Error>([&] { run.plan(); }), Error::invalidCalibrationPlan);
  // With decoding at 0, each speaker's processing drops to 500 ms.
  run.endpointTimings[1].decodeMilliseconds = 0;
  run.endpointTimings[0].decodeMilliseconds = 0;
  for (auto& m : run.roomMeasurements) m.directArrivalMilliseconds = 490;
  // 500 ms of processing plus a 490 ms arrival is 990, plus the 5 ms allowance, which gives 995,
  // below the 1000 ms limit.
  const auto plan = run.plan();  // 990 + 5
  EXPECT_DOUBLE_EQ(plan.targetPlayoutLatencyMilliseconds, 995);
  EXPECT_DOUBLE_EQ(plan.adjustments[0].additionalDelayMilliseconds, 5);
}

// A nil session is reported before the count, even with one speaker. Counts of 2 to 4 are
// accepted, and a repeated ID is refused. Nil speaker IDs pass this check.
TEST(DistributedStereoCalibratorSpeakerSetTest, ChecksSessionThenCountThenRepeats) {
  const DeviceID a = speaker(0), b = speaker(1), c = speaker(2);
  const struct {
    const char* name;
    Uuid session;
    std::vector<DeviceID> list;
    std::optional<Error> error;
  } cases[] = {
      {"empty", sessionID, {}, Error::invalidSpeakerCount},
      {"one", sessionID, {a}, Error::invalidSpeakerCount},
      {"five", sessionID, speakers(5), Error::invalidSpeakerCount},
      {"two", sessionID, speakers(2), std::nullopt},
      {"three", sessionID, speakers(3), std::nullopt},
      {"four", sessionID, speakers(4), std::nullopt},
      {"A, B, A", sessionID, {a, b, a}, Error::duplicateSpeaker},
      {"nil session with one speaker", Uuid{}, {a}, Error::invalidSessionID},
      {"nil speaker identifiers are not looked at", sessionID, {DeviceID{}, c}, std::nullopt},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(errorOf<Error>([&] { Calibrator::validateSpeakerSet(t.session, t.list); }), t.error) << t.name;
  }
}

// A measurement whose quality scores are all 1 unless a case changes them.
Measurement clean(std::uint8_t n, double levelDBFS = -30) {
  Measurement m = measurement(speaker(0), n, levelDBFS);
  m.confidence = 1;
  return m;
}

// Aggregation takes the median of each value and of each band's response per exact centre. With an
// even count the median is the mean of the middle two: the median of -30 and -20 is -25.
TEST(DistributedStereoCalibratorAggregationTest, TakesMediansPerValueAndPerExactBandCentre) {
  Measurement single = withBands(clean(0, -33), {{500, 3}, {1000, -2}});
  single.directArrivalMilliseconds = 7;
  single.confidence = 0.7;
  auto aggregate = Calibrator::aggregateRoomMeasurements({single});
  EXPECT_EQ(aggregate.measuredLevelDBFS, -33);
  EXPECT_EQ(aggregate.directArrivalMilliseconds, 7);
  // A single measurement passes through unchanged, confidence included.
  EXPECT_EQ(aggregate.frequencyResponse, (std::map<double, double>{{500, 3}, {1000, -2}}));
  EXPECT_EQ(aggregate.confidence, 0.7);

  EXPECT_EQ(Calibrator::aggregateRoomMeasurements({clean(0, -30), clean(1, -20)}).measuredLevelDBFS, -25);
  EXPECT_EQ(Calibrator::aggregateRoomMeasurements({clean(0, -30), clean(1, -10), clean(2, -20)}).measuredLevelDBFS,
            -20);

  aggregate = Calibrator::aggregateRoomMeasurements(
      {withBands(clean(0), {{1000, 2}, {2000, 1}}), withBands(clean(1), {{1000, -4}})});
  // 1000 Hz is in both measurements, so its median is (2 - 4)/2 = -1. 2000 Hz is in only one
  // measurement and keeps its value; the rule that every speaker must be measured belongs to the
  // equalizer, not to aggregation.
  EXPECT_EQ(aggregate.frequencyResponse, (std::map<double, double>{{1000, -1}, {2000, 1}}));

  // Centres that differ at all are separate bands.
  const double justAbove = std::nextafter(1000.0, 2000.0);
  aggregate =
      Calibrator::aggregateRoomMeasurements({withBands(clean(0), {{1000, 2}}), withBands(clean(1), {{justAbove, -4}})});
  EXPECT_EQ(aggregate.frequencyResponse, (std::map<double, double>{{1000, 2}, {justAbove, -4}}));
}

// Each measurement yields scores for the margin above the noise, direct-to-reflected energy,
// reverberation and the analyzer's own confidence. The aggregate is the lowest of all of them
// across all measurements.
TEST(DistributedStereoCalibratorAggregationTest, ConfidenceIsTheLowestScoreOfAnyMeasurement) {
  const struct {
    const char* name;
    std::function<void(Measurement&)> change;
    double confidence;
  } cases[] = {
      {"every score 1", [](Measurement&) {}, 1},
      {"12 dB above the noise",
       [](Measurement& m) {
         m.measuredLevelDBFS = -40;
         m.noiseFloorDBFS = -52;
       },
       1.0 / 3},
      {"40 dB above the noise",
       [](Measurement& m) {
         m.measuredLevelDBFS = -40;
         m.noiseFloorDBFS = -80;
       },
       1},
      {"3 dB above the noise",
       [](Measurement& m) {
         m.measuredLevelDBFS = -40;
         m.noiseFloorDBFS = -43;
       },
       0},
      {"direct to reflected -3 dB", [](Measurement& m) { m.directToReflectedEnergyDB = -3; }, 0},
      {"direct to reflected +4.5 dB", [](Measurement& m) { m.directToReflectedEnergyDB = 4.5; }, 0.5},
      {"direct to reflected +12 dB", [](Measurement& m) { m.directToReflectedEnergyDB = 12; }, 1},
      {"reverberation 0.9 s", [](Measurement& m) { m.reverberationTimeSeconds = 0.9; }, 0.5},
      {"reverberation 2 s", [](Measurement& m) { m.reverberationTimeSeconds = 2; }, 0},
      {"reverberation 0.1 s", [](Measurement& m) { m.reverberationTimeSeconds = 0.1; }, 1},
      {"analyzer 0.4, reverberation 0.9 s",
       [](Measurement& m) {
         m.confidence = 0.4;
         m.reverberationTimeSeconds = 0.9;
       },
       0.4},
  };
  for (const auto& c : cases) {
    Measurement m = clean(0);
    c.change(m);
    EXPECT_NEAR(Calibrator::aggregateRoomMeasurements({m}).confidence, c.confidence, 1e-12) << c.name;
  }

  Measurement first = clean(0), second = clean(1);
  first.confidence = 0.9;
  second.confidence = 0.8;
  // Across measurements the lowest analyzer confidence wins: min(0.9, 0.8) = 0.8.
  EXPECT_EQ(Calibrator::aggregateRoomMeasurements({first, second}).confidence, 0.8);
  second.reverberationTimeSeconds = 1.5;  // a score of 0 in one measurement
  // One zero score in any measurement drives the whole aggregate to 0.
  EXPECT_EQ(Calibrator::aggregateRoomMeasurements({first, second}).confidence, 0);
}

}  // namespace
}  // namespace quorvex
