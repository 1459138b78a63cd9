// label: distributed-stereo
#include "core/stereo/distributed_audio_test_sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/stereo/stereo_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace stereo_test;
using Builder = DistributedAudioTestSoundSequenceBuilder;
using Sequence = DistributedAudioTestSoundSequence;
using Step = DistributedAudioTestSoundStep;
using Signal = DistributedAudioTestSignalKind;
using Mode = DistributedSpeakerTopologyMode;
using Error = DistributedAudioTestSoundError;

// This is the largest step offset, used to probe how end offsets behave near overflow.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Step identifiers 0x30, 0x31, … in the order they are drawn.
DistributedAudioTestSoundIdentifierSource counting(std::uint8_t first = 0x30) {
  // The counter lives inside the mutable lambda, so each call yields the next id and each new
  // source restarts at first. Sequences here have at most 17 steps, so ids stay within one byte.
  return [next = first]() mutable { return numbered(next++); };
}

// A fixed reference kind and counting ids make a built sequence deterministic, so it can be
// compared field by field.
Sequence build(std::size_t speakerCount, Mode mode) {
  return Builder::makeSequence(context(speakerCount), mode, RoomAcousticReferenceKind::listeningPosition, counting());
}

// After a 400 ms leading silence, each speaker gets identification 300, silence 200, chirp 650 and
// silence 350, totalling 1500 ms. Speaker b therefore starts at 400 + 1500 = 1900, and the last
// step ends at 3050 + 350 = 3400. Each step starts exactly where the previous one ends.
TEST(DistributedAudioTestSoundSequenceBuilderTest, SchedulesTwoSpeakersAsNineSteps) {
  const Sequence sequence = build(2, Mode::highQualityStereo);
  const DeviceID a = speaker(0), b = speaker(1);
  const struct {
    Signal signal;
    std::optional<DeviceID> speaker;
    std::uint64_t start, duration;
    double peak;
  } expected[] = {
      {Signal::measurementSilence, std::nullopt, 0, 400, -60},    {Signal::speakerIdentification, a, 400, 300, -30},
      {Signal::measurementSilence, std::nullopt, 700, 200, -60},  {Signal::broadbandChirp, a, 900, 650, -24},
      {Signal::measurementSilence, std::nullopt, 1550, 350, -60}, {Signal::speakerIdentification, b, 1900, 300, -30},
      {Signal::measurementSilence, std::nullopt, 2200, 200, -60}, {Signal::broadbandChirp, b, 2400, 650, -24},
      {Signal::measurementSilence, std::nullopt, 3050, 350, -60},
  };
  ASSERT_EQ(sequence.steps.size(), std::size(expected));
  for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
    const Step& step = sequence.steps[i];
    // Ids are drawn in step order, so step i has id 0x30 + i.
    EXPECT_EQ(step.stepID, numbered(static_cast<std::uint8_t>(0x30 + i))) << i;
    EXPECT_EQ(step.challengeID, challengeID) << i;
    EXPECT_EQ(step.signal, expected[i].signal) << i;
    EXPECT_EQ(step.speakerID, expected[i].speaker) << i;
    EXPECT_EQ(step.startOffsetMilliseconds, expected[i].start) << i;
    EXPECT_EQ(step.durationMilliseconds, expected[i].duration) << i;
    EXPECT_EQ(step.targetPeakDBFS, expected[i].peak) << i;
  }
  EXPECT_EQ(sequence.calibrationID, calibrationID);
  EXPECT_EQ(sequence.challengeID, challengeID);
  // The countdown is a separate 3000 ms and is not part of the step offsets.
  EXPECT_EQ(sequence.countdownMilliseconds, 3000u);
  EXPECT_TRUE(sequence.explicitUserActionRequired && sequence.programAudioMustRemainMuted &&
              sequence.microphoneInputMustNeverBeMonitored);
}

// Steps number 1 + 4 × active speakers and end at 400 + 1500 × active speakers: 2 gives 3400, 3
// gives 4900, 4 gives 6400. highQualityStereo keeps only the first and last speaker of the
// context, so 3 or 4 speakers still give 9 steps.
TEST(DistributedAudioTestSoundSequenceBuilderTest, GrowsByFourStepsAndOneAndAHalfSecondsPerSpeaker) {
  const struct {
    std::size_t speakers;
    Mode mode;
    std::vector<DeviceID> active;
    std::size_t steps;
    std::uint64_t end;
  } cases[] = {
      {2, Mode::experimentalDistributedStereo, speakers(2), 9, 3400},
      {3, Mode::experimentalDistributedStereo, speakers(3), 13, 4900},
      {4, Mode::experimentalDistributedStereo, speakers(4), 17, 6400},
      {3, Mode::highQualityStereo, {speaker(0), speaker(2)}, 9, 3400},
      {4, Mode::highQualityStereo, {speaker(0), speaker(3)}, 9, 3400},
  };
  for (const auto& c : cases) {
    const Sequence sequence = build(c.speakers, c.mode);
    EXPECT_EQ(sequence.activeSpeakerIDs, c.active) << c.speakers;
    EXPECT_EQ(sequence.topologyMode, c.mode);
    EXPECT_EQ(sequence.steps.size(), c.steps) << c.speakers;
    EXPECT_EQ(sequence.steps.back().endOffsetMilliseconds(), c.end) << c.speakers;
  }
}

TEST(DistributedAudioTestSoundSequenceBuilderTest, BuildsFromAValidContextOnlyAndDiffersOnlyInStepIdentifiers) {
  auto expired = context(2);
  // With expiry one millisecond before creation, the builder throws invalidLifetime instead of
  // building.
  expired.expiresAtUnixMilliseconds = expired.createdAtUnixMilliseconds - 1;
  EXPECT_EQ(errorOf<DistributedAudioCalibrationContextError>([&] {
              Builder::makeSequence(expired, Mode::highQualityStereo, RoomAcousticReferenceKind::peerDevice);
            }),
            DistributedAudioCalibrationContextError::invalidLifetime);

  const auto c = context(3);
  // No identifier source is passed, so two builds must draw different step ids. Copying those ids
  // across then makes the sequences equal, which shows the ids are the only difference.
  Sequence first = Builder::makeSequence(c, Mode::experimentalDistributedStereo, RoomAcousticReferenceKind::peerDevice);
  const Sequence second =
      Builder::makeSequence(c, Mode::experimentalDistributedStereo, RoomAcousticReferenceKind::peerDevice);
  EXPECT_EQ(first.referenceKind, RoomAcousticReferenceKind::peerDevice);
  EXPECT_NE(first, second);
  for (std::size_t i = 0; i < first.steps.size(); ++i) {
    EXPECT_NE(first.steps[i].stepID, second.steps[i].stepID);
    first.steps[i].stepID = second.steps[i].stepID;
  }
  EXPECT_EQ(first, second);
}

// A valid sequence over A and B of `count` silence steps of 100 ms each.
Sequence silences(std::size_t count) {
  // The sequence is built by hand with offsets 0, 100, 200 and so on, so steps are back to back.
  // It relies on Sequence's default countdown and safety flags, which the "20 steps" case shows
  // pass validation.
  Sequence sequence;
  sequence.calibrationID = calibrationID;
  sequence.challengeID = challengeID;
  sequence.activeSpeakerIDs = speakers(2);
  for (std::size_t i = 0; i < count; ++i) {
    sequence.steps.push_back({numbered(static_cast<std::uint8_t>(0x30 + i)), challengeID, std::nullopt,
                              Signal::measurementSilence, 100 * i, 100, -60});
  }
  return sequence;
}

struct ValidationCase {
  const char* name;
  std::function<void(Sequence&)> change;
  bool valid;
};

// Each case edits a freshly built two-speaker highQualityStereo sequence of 9 steps ending at 3400
// ms. The last step lasts 350 ms, so a start of 14650 ends exactly at the 15000 ms limit, and
// 14651 goes one past it.
TEST(DistributedAudioTestSoundSequenceTest, ValidationRefusesEveryBrokenRule) {
  const std::vector<ValidationCase> cases = {
      {"built", [](Sequence&) {}, true},
      {"nil calibration", [](Sequence& s) { s.calibrationID = {}; }, false},
      {"nil challenge", [](Sequence& s) { s.challengeID = {}; }, false},
      {"one speaker", [](Sequence& s) { s.activeSpeakerIDs.pop_back(); }, false},
      {"five speakers", [](Sequence& s) { s.activeSpeakerIDs = speakers(5); }, false},
      {"a speaker twice", [](Sequence& s) { s.activeSpeakerIDs.push_back(speaker(0)); }, false},
      {"countdown 2999", [](Sequence& s) { s.countdownMilliseconds = 2999; }, false},
      {"countdown 3001", [](Sequence& s) { s.countdownMilliseconds = 3001; }, false},
      {"no steps", [](Sequence& s) { s.steps.clear(); }, false},
      {"20 steps", [](Sequence& s) { s = silences(20); }, true},
      {"21 steps", [](Sequence& s) { s = silences(21); }, false},
      {"user action not required", [](Sequence& s) { s.explicitUserActionRequired = false; }, false},
      {"program audio not muted", [](Sequence& s) { s.programAudioMustRemainMuted = false; }, false},
      {"microphone may be monitored", [](Sequence& s) { s.microphoneInputMustNeverBeMonitored = false; }, false},
      {"a nil step identifier", [](Sequence& s) { s.steps[3].stepID = {}; }, false},
      {"a step of another challenge", [](Sequence& s) { s.steps[3].challengeID = numbered(90); }, false},
      {"a step identifier twice, all else different", [](Sequence& s) { s.steps[8].stepID = s.steps[0].stepID; },
       false},
      {"a step that starts before the previous one ends", [](Sequence& s) { s.steps[2].startOffsetMilliseconds -= 1; },
       false},
      {"a gap between steps",
       [](Sequence& s) {
         // Every later step shifts by the same 10 ms, so order is kept and only one gap opens,
         // which validation allows.
         for (std::size_t i = 2; i < s.steps.size(); ++i) s.steps[i].startOffsetMilliseconds += 10;
       },
       true},
      {"steps out of order", [](Sequence& s) { std::swap(s.steps[1], s.steps[2]); }, false},
      {"a step of 1000 ms", [](Sequence& s) { s.steps.back().durationMilliseconds = 1000; }, true},
      {"a step of 1001 ms", [](Sequence& s) { s.steps.back().durationMilliseconds = 1001; }, false},
      {"a step of 0 ms", [](Sequence& s) { s.steps.back().durationMilliseconds = 0; }, false},
      {"a peak of -18 dBFS", [](Sequence& s) { s.steps[1].targetPeakDBFS = -18; }, true},
      {"a peak of -60 dBFS", [](Sequence& s) { s.steps[1].targetPeakDBFS = -60; }, true},
      {"a peak of -17.9 dBFS", [](Sequence& s) { s.steps[1].targetPeakDBFS = -17.9; }, false},
      {"a peak of -60.1 dBFS", [](Sequence& s) { s.steps[1].targetPeakDBFS = -60.1; }, false},
      {"a NaN peak", [](Sequence& s) { s.steps[1].targetPeakDBFS = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"ending exactly at 15000 ms", [](Sequence& s) { s.steps.back().startOffsetMilliseconds = 14650; }, true},
      {"ending at 15001 ms", [](Sequence& s) { s.steps.back().startOffsetMilliseconds = 14651; }, false},
      {"a start whose end would wrap to an early time",
       [](Sequence& s) { s.steps.back().startOffsetMilliseconds = largest - 100; }, false},
      {"a start at the largest offset", [](Sequence& s) { s.steps.back().startOffsetMilliseconds = largest; }, false},
      {"silence naming a speaker", [](Sequence& s) { s.steps[0].speakerID = speaker(0); }, false},
      {"a chirp without a speaker", [](Sequence& s) { s.steps[3].speakerID.reset(); }, false},
      {"a chirp of a speaker that does not play", [](Sequence& s) { s.steps[3].speakerID = speaker(2); }, false},
      {"no identification for a speaker", [](Sequence& s) { s.steps[5].signal = Signal::broadbandChirp; }, true},
      {"another topology and reference",
       [](Sequence& s) {
         // Validation accepts this other topology and reference kind even though the active
         // speakers were chosen for highQualityStereo.
         s.topologyMode = Mode::experimentalDistributedStereo;
         s.referenceKind = RoomAcousticReferenceKind::peerDevice;
       },
       true},
  };
  for (const auto& c : cases) {
    Sequence sequence = build(2, Mode::highQualityStereo);
    c.change(sequence);
    // Every broken rule reports the same invalidSequence error, so a case can only show whether
    // validation fails, not which rule failed.
    EXPECT_EQ(errorOf<Error>([&] { sequence.validate(); }),
              c.valid ? std::nullopt : std::optional(Error::invalidSequence))
        << c.name;
  }
}

// The end offset saturates at the largest value instead of wrapping. 14000 + 1000 gives 15000, but
// largest - 100 + 1000 would overflow and gives largest instead.
TEST(DistributedAudioTestSoundSequenceTest, StepEndsSaturateInsteadOfWrapping) {
  Step step;
  step.startOffsetMilliseconds = 14000;
  step.durationMilliseconds = 1000;
  EXPECT_EQ(step.endOffsetMilliseconds(), 15000u);
  step.startOffsetMilliseconds = largest - 100;
  EXPECT_EQ(step.endOffsetMilliseconds(), largest);
  step.durationMilliseconds = largest;
  EXPECT_EQ(step.endOffsetMilliseconds(), largest);
}

TEST(DistributedAudioTestSoundSequenceTest, JsonLeavesOutAnAbsentSpeakerAndReadsWithoutValidating) {
  Sequence sequence = build(2, Mode::highQualityStereo);
  const json::Json object = json::Json::parse(json::encode(sequence));
  // Ten top-level keys are written. A silence step's absent speaker is left out entirely rather
  // than written as null.
  EXPECT_EQ(object.size(), 10u);
  EXPECT_EQ(object.at("topologyMode"), "highQualityStereo");
  EXPECT_EQ(object.at("referenceKind"), "listeningPosition");
  EXPECT_EQ(object.at("countdownMilliseconds"), 3000);
  EXPECT_FALSE(object.at("steps").at(0).contains("speakerID"));
  // A DeviceID encodes as an object whose rawValue is the string form of its UUID.
  EXPECT_EQ(object.at("steps").at(1).at("speakerID").at("rawValue"), speaker(0).rawValue.toString());
  EXPECT_EQ(object.at("steps").at(1).at("signal"), "speakerIdentification");
  EXPECT_EQ(json::decode<Sequence>(object.dump()), sequence);

  // Decoding does not validate: a countdown of 1 fails validate() but still round-trips.
  sequence.countdownMilliseconds = 1;
  EXPECT_EQ(json::decode<Sequence>(json::encode(sequence)), sequence);

  json::Json nullSpeaker = object;
  nullSpeaker["steps"][0]["speakerID"] = nullptr;
  // An explicit null speaker reads back as absent, the same as an omitted key.
  EXPECT_EQ(json::decode<Sequence>(nullSpeaker.dump()).steps[0].speakerID, std::nullopt);
  json::Json unknownSignal = object;
  unknownSignal["steps"][0]["signal"] = "pinkNoise";
  // Unknown signal names and missing safety flags throw JsonError during decoding, even though
  // decoding skips validation.
  EXPECT_THROW(json::decode<Sequence>(unknownSignal.dump()), Failure<json::JsonError>);
  json::Json missingFlag = object;
  missingFlag.erase("programAudioMustRemainMuted");
  EXPECT_THROW(json::decode<Sequence>(missingFlag.dump()), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
