// label: program-audio
#include "core/program_audio/program_audio_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/program_audio/program_audio_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using json::Json;

// These are the edges of the unsigned sequence and nanosecond ranges exercised below. 2^63 is the
// first value that does not fit a signed 64-bit integer.
constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t twoTo63 = 1ull << 63;

using program_audio_test::isValid;
using program_audio_test::uuid;

// Builds a valid base probe: session, receiver, a 16-byte token of sevens, a clock generation,
// sequence 1 and a host send time of 1,000,000 ns.
ProgramAudioClockProbe probe() {
  return {uuid("6F1B3C2A-1111-4222-8333-944455556666"), DeviceID{uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
          Bytes(16, 7), uuid("0A0B0C0D-0E0F-4011-8213-141516171819"), 1, 1'000'000};
}

// The reply echoes the probe's binding, sequence and host time. It adds a receive time of 5e9 ns
// and a send time 50,000 ns later, well inside the processing limit tested below.
ProgramAudioClockReply reply() {
  ProgramAudioClockProbe p = probe();
  return {p.sessionID, p.receiverID, p.audioSessionToken, p.clockGeneration, p.sequence, p.hostSentNanoseconds,
          5'000'000'000, 5'000'050'000};
}

// The calibration reuses the probe's binding with a non-zero calibration ID and a mapping that
// starts valid. The second mapping value is the receiverReferenceNanoseconds checked in the JSON
// test.
ProgramAudioClockCalibration calibration() {
  ProgramAudioClockProbe p = probe();
  DistributedAudioClockMapping mapping{1'000'000, 5'000'000'000, -250.5, 1.000012, 1.5, 0.9};
  return {p.sessionID, p.receiverID, p.audioSessionToken, p.clockGeneration,
          uuid("11111111-2222-4333-8444-555555555555"), mapping};
}

// The session binding shared by all three records, applied to each.
template <class Record>
void expectBindingRules(Record base, const char* name) {
  // Each case breaks exactly one binding field of an otherwise valid record.
  struct Case {
    const char* why;
    std::function<void(Record&)> edit;
  };
  const Case cases[] = {
      {"all-zero session", [](Record& r) { r.sessionID = allZeroUUID; }},
      {"all-zero receiver", [](Record& r) { r.receiverID = DeviceID{allZeroUUID}; }},
      {"15-byte token", [](Record& r) { r.audioSessionToken.resize(15); }},
      {"17-byte token", [](Record& r) { r.audioSessionToken.resize(17); }},
      {"empty token", [](Record& r) { r.audioSessionToken.clear(); }},
      {"all-zero clock generation", [](Record& r) { r.clockGeneration = allZeroUUID; }},
  };
  // The unedited record must validate first, so any refusal inside the loop comes from the edit
  // and not from a bad starting record.
  EXPECT_TRUE(isValid([&] { base.validate(); })) << name;
  for (const Case& c : cases) {
    // Each case edits its own copy, so one edit never carries into the next case.
    Record record = base;
    c.edit(record);
    EXPECT_FALSE(isValid([&] { record.validate(); })) << name << ": " << c.why;
  }
}

// The probe, reply and calibration all share the same rules: a non-zero session and receiver, a
// token of exactly 16 bytes and a non-zero clock generation.
TEST(ProgramAudioClockRecords, AllThreeNeedTheSessionBinding) {
  expectBindingRules(probe(), "probe");
  expectBindingRules(reply(), "reply");
  expectBindingRules(calibration(), "calibration");
}

TEST(ProgramAudioClockRecords, ProbeSequenceAndHostTime) {
  struct Case {
    std::uint64_t sequence, hostSent;
    bool valid;
  };
  // The sequence must lie in 1..2^64-2, so 0 and the maximum are refused. The probe's host time
  // must lie in 1..2^63-1, so 0, 2^63 and 2^64-1 are all refused.
  const Case cases[] = {
      {0, 1, false},          {maxU64, 1, false}, {1, 1, true},           {maxU64 - 1, 1, true},
      {1, 0, false},          {1, twoTo63, false}, {1, twoTo63 - 1, true}, {1, maxU64, false},
  };
  for (const Case& c : cases) {
    ProgramAudioClockProbe p = probe();
    p.sequence = c.sequence;
    p.hostSentNanoseconds = c.hostSent;
    EXPECT_EQ(isValid([&] { p.validate(); }), c.valid) << c.sequence << " " << c.hostSent;
  }
}

TEST(ProgramAudioClockRecords, ReplyTimesAndProcessingLimit) {
  struct Case {
    const char* why;
    std::uint64_t sequence, hostSent, received, sent;
    bool valid;
  };
  // r is 5 seconds expressed in nanoseconds.
  const std::uint64_t r = 5'000'000'000;
  // A reply needs a non-zero receive time and a send time at or after receipt, at most 100,000,000
  // ns (100 ms) later. Its echoed host time is refused only when it is 0. So 2^63 and 2^64-1 pass
  // here, although a probe refuses them. maxU64-5 to maxU64 passes, being a 5 ns gap with no
  // overflow.
  const Case cases[] = {
      {"sent at receipt", 1, 1, r, r, true},
      {"100 ms processing", 1, 1, r, r + 100'000'000, true},
      {"100 ms + 1 ns processing", 1, 1, r, r + 100'000'001, false},
      {"sent before receipt", 1, 1, r, r - 1, false},
      {"received 0 with a valid send time", 1, 1, 0, 1, false},
      {"host time 2^63 echoed", 1, twoTo63, r, r, true},
      {"host time 2^64-1 echoed", 1, maxU64, r, r, true},
      {"host time 0", 1, 0, r, r, false},
      {"sequence 0", 0, 1, r, r, false},
      {"sequence 2^64-1", maxU64, 1, r, r, false},
      {"sequence 2^64-2", maxU64 - 1, 1, r, r, true},
      {"times near the top of the range", 1, 1, maxU64 - 5, maxU64, true},
  };
  for (const Case& c : cases) {
    ProgramAudioClockReply re = reply();
    re.sequence = c.sequence;
    re.hostSentNanoseconds = c.hostSent;
    re.receiverReceivedNanoseconds = c.received;
    re.receiverSentNanoseconds = c.sent;
    EXPECT_EQ(isValid([&] { re.validate(); }), c.valid) << c.why;
  }
}

TEST(ProgramAudioClockRecords, CalibrationReplacesTheMappingError) {
  struct Case {
    const char* why;
    std::function<void(ProgramAudioClockCalibration&)> edit;
    bool valid;
  };
  // Each case changes one field. The calibration ID must be non-zero, and the host reference must
  // be non-zero. A rate of 1.0011 is refused while the base 1.000012 passes. An uncertainty of 8.5
  // ms is refused against the base 1.5, and a NaN confidence is refused.
  const Case cases[] = {
      {"as given", [](auto&) {}, true},
      {"all-zero calibration id", [](auto& c) { c.calibrationID = allZeroUUID; }, false},
      {"rate 1001 ppm from 1", [](auto& c) { c.mapping.receiverNanosecondsPerHostNanosecond = 1.0011; }, false},
      {"uncertainty above 8 ms", [](auto& c) { c.mapping.uncertaintyMilliseconds = 8.5; }, false},
      {"host reference 0", [](auto& c) { c.mapping.hostReferenceNanoseconds = 0; }, false},
      {"confidence NaN", [](auto& c) { c.mapping.confidence = std::nan(""); }, false},
  };
  for (const Case& c : cases) {
    ProgramAudioClockCalibration calibrationRecord = calibration();
    c.edit(calibrationRecord);
    // isValid also checks that the error is invalidConfiguration, not the mapping's own.
    EXPECT_EQ(isValid([&] { calibrationRecord.validate(); }), c.valid) << c.why;
  }
}

// These values are far above 2^53, where a double can no longer hold every integer. The encoder
// still writes them as exact integers, and decoding gives back an equal record.
TEST(ProgramAudioClockJson, WideTimesRoundTripExactly) {
  ProgramAudioClockReply r = reply();
  r.sequence = maxU64 - 1;
  r.hostSentNanoseconds = twoTo63;
  std::string text = json::encode(r);
  // Searching the raw text checks the exact digits written, rather than a value that was parsed
  // back into a double.
  EXPECT_NE(text.find(R"("sequence":18446744073709551614)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("hostSentNanoseconds":9223372036854775808)"), std::string::npos) << text;
  EXPECT_EQ(json::decode<ProgramAudioClockReply>(text), r);

  Json json = json::toJson(probe());
  // A probe encodes to exactly six keys, and the loop below shows that every one of them is
  // required.
  EXPECT_EQ(json.size(), 6u);
  EXPECT_EQ(json["clockGeneration"], "0A0B0C0D-0E0F-4011-8213-141516171819");
  EXPECT_EQ(json["audioSessionToken"], "BwcHBwcHBwcHBwcHBwcHBw==");
  for (const char* key : {"sessionID", "receiverID", "audioSessionToken", "clockGeneration", "sequence",
                          "hostSentNanoseconds"}) {
    Json missing = json;
    missing.erase(key);
    EXPECT_THROW(json::fromJson<ProgramAudioClockProbe>(missing), Failure<json::JsonError>) << key;
  }
  // A negative or fractional number in an unsigned field is refused instead of being wrapped or
  // truncated.
  Json negative = json;
  negative["sequence"] = -1;
  EXPECT_THROW(json::fromJson<ProgramAudioClockProbe>(negative), Failure<json::JsonError>);
  Json fraction = json;
  fraction["hostSentNanoseconds"] = 1.5;
  EXPECT_THROW(json::fromJson<ProgramAudioClockProbe>(fraction), Failure<json::JsonError>);

  Json calibrationJson = json::toJson(calibration());
  // The nested mapping keeps its receiver reference as the integer 5,000,000,000.
  EXPECT_EQ(calibrationJson["mapping"]["receiverReferenceNanoseconds"], 5'000'000'000u);
  EXPECT_EQ(json::fromJson<ProgramAudioClockCalibration>(calibrationJson), calibration());
}

TEST(ProgramAudioPlaybackStateJson, OnlyTheExactLowerCaseNames) {
  EXPECT_EQ(json::decode<ProgramAudioPlaybackState>(R"("paused")"), ProgramAudioPlaybackState::paused);
  EXPECT_EQ(json::decode<ProgramAudioPlaybackState>(R"("playing")"), ProgramAudioPlaybackState::playing);
  EXPECT_EQ(json::encode(ProgramAudioPlaybackState::paused), R"("paused")");
  // The playback state is encoded only as its exact lower-case name, so other spellings, the empty
  // string and the number 0 are all refused.
  for (const char* text : {R"("Playing")", R"("PAUSED")", R"("play")", R"("")", "0"}) {
    EXPECT_THROW(json::decode<ProgramAudioPlaybackState>(text), Failure<json::JsonError>) << text;
  }
  // enumFromRawText takes the bare name without JSON quotes and returns an empty optional on a
  // mismatch instead of throwing.
  EXPECT_EQ(json::enumFromRawText<ProgramAudioPlaybackState>("paused"), ProgramAudioPlaybackState::paused);
  EXPECT_FALSE(json::enumFromRawText<ProgramAudioPlaybackState>("Paused").has_value());
}

}  // namespace
}  // namespace quorvex
