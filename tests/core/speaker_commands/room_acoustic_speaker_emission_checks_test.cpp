// label: speaker-commands
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "core/speaker_commands/room_acoustic_speaker_emission.h"
#include "tests/core/speaker_commands/speaker_commands_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace speaker_commands_test;
using E = RoomAcousticSpeakerEmissionError;
using Phase = RoomAcousticSpeakerEmissionPhase;
using Route = AcousticAudioRouteKind;
using EmissionFailure = RoomAcousticSpeakerEmissionFailure;

// Checks the room acoustic speaker emission messages: prepare, start, cancel and receipt, each
// also validated through its control wrapper. A prepare is built from a measurement request plus
// the speaker's session binding. Start and cancel are derived from a prepare with following, and a
// receipt answers a prepare with answering. The tables pin the error kind each rule reports and
// which kind wins when several rules fail. They also pin the inclusive bound of each field and
// which fields matches compares between a derived message and its prepare.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// This is 2^63 - 1, the largest target time accepted; one more is rejected.
constexpr std::uint64_t latestTime = (1ull << 63) - 1;

// The request's token, its optimisation mode, the value 3000 and its three flags do not appear in
// the prepare, as the expected value below shows.
RoomAcousticMeasurementRequest request() {
  return {1,
          numbered(1),
          numbered(2),
          numberedDevice(1),
          numberedDevice(2),
          token(0xA0),
          42,
          Bytes{0xDE, 0xAD, 0xBE, 0xEF},
          ListenerOptimizationMode::sofa,
          3000,
          {1000.0, 8000.0, 100, -24.0},
          true,
          true,
          false};
}

RoomAcousticSpeakerEmissionPrepare prepare() {
  // Version 1, speaker session numbered(3), token 0x10, two clock identifiers numbered(4) and
  // numbered(5), and both safety flags set to true give a prepare that passes every rule.
  return RoomAcousticSpeakerEmissionPrepare::forRequest(1, request(), numbered(3), token(0x10), numbered(4),
                                                        numbered(5), true, true);
}

TEST(RoomAcousticSpeakerEmissionPrepareBuild, RepeatsTheRequestAndAddsTheSpeakerBinding) {
  RoomAcousticMeasurementRequest measurement = request();
  measurement.protocolVersion = 9;  // the prepare takes the version it is given
  const RoomAcousticSpeakerEmissionPrepare built = RoomAcousticSpeakerEmissionPrepare::forRequest(
      1, measurement, numbered(3), token(0x10), numbered(4), numbered(5), true, false);
  // The layout is the request's two identifiers and two devices, then the speaker session and
  // token, then placement revision 42 and the fingerprint. After these come the two clock
  // identifiers, the signal, and the two flags exactly as passed (true, false), not the request's
  // own flags.
  const RoomAcousticSpeakerEmissionPrepare expected{1,
                                                    numbered(1),
                                                    numbered(2),
                                                    numberedDevice(1),
                                                    numberedDevice(2),
                                                    numbered(3),
                                                    token(0x10),
                                                    42,
                                                    Bytes{0xDE, 0xAD, 0xBE, 0xEF},
                                                    numbered(4),
                                                    numbered(5),
                                                    {1000.0, 8000.0, 100, -24.0},
                                                    true,
                                                    false};
  EXPECT_EQ(built, expected);
  EXPECT_NO_THROW(prepare().validate());
}

TEST(RoomAcousticSpeakerEmissionPrepareDecoding, ChecksWidthsButNotRules) {
  // Decoding accepts version 2 and an empty token, because rules wait for validate, which then
  // reports the version first.
  json::Json written = json::toJson(prepare());
  written["protocolVersion"] = 2;
  written["speakerAudioSessionToken"] = "";
  const auto read = json::fromJson<RoomAcousticSpeakerEmissionPrepare>(written);
  EXPECT_EQ(failureOf<E>([&] { read.validate(); }), E::unsupportedVersion);

  // 65536 does not fit the width of the version field, so decoding itself throws.
  written["protocolVersion"] = 65536;
  EXPECT_THROW(json::fromJson<RoomAcousticSpeakerEmissionPrepare>(written), Failure<json::JsonError>);
}

TEST(RoomAcousticSpeakerEmissionPrepareCheck, ReportsTheFirstFailureInItsOrder) {
  struct Case {
    const char* name;
    std::function<void(RoomAcousticSpeakerEmissionPrepare&)> change;
    std::optional<E> expected;
  };
  // The rows fix the order: version, identifiers, session binding, context, clock binding, then
  // signal. A speaker that equals the measurement device is an identifier error, and a falling
  // sweep is accepted.
  const std::vector<Case> cases = {
      {"version 2 before everything",
       [](auto& p) {
         p.protocolVersion = 2;
         // A nil challenge would be invalidIdentifier, but the version check runs first.
         p.challengeID = {};
       },
       E::unsupportedVersion},
      {"nil measurement session", [](auto& p) { p.measurementSessionID = {}; }, E::invalidIdentifier},
      {"nil measurement device", [](auto& p) { p.measurementDeviceID = {}; }, E::invalidIdentifier},
      {"nil speaker", [](auto& p) { p.speakerDeviceID = {}; }, E::invalidIdentifier},
      {"the speaker measures itself", [](auto& p) { p.speakerDeviceID = p.measurementDeviceID; },
       E::invalidIdentifier},
      {"nil speaker session before a bad token",
       [](auto& p) {
         p.speakerSessionID = {};
         // An empty token alone would be invalidSessionBinding, so the identifier error must win.
         p.speakerAudioSessionToken.clear();
       },
       E::invalidIdentifier},
      {"15-byte token", [](auto& p) { p.speakerAudioSessionToken.pop_back(); }, E::invalidSessionBinding},
      {"17-byte token", [](auto& p) { p.speakerAudioSessionToken.push_back(0); }, E::invalidSessionBinding},
      {"program audio may play", [](auto& p) { p.programAudioMustRemainMuted = false; }, E::invalidSessionBinding},
      {"microphone may be monitored", [](auto& p) { p.microphoneInputMustNeverBeMonitored = false; },
       E::invalidSessionBinding},
      {"placement revision 0", [](auto& p) { p.placementRevision = 0; }, E::invalidContext},
      {"128-byte fingerprint", [](auto& p) { p.speakerRouteFingerprint.assign(128, 7); }, std::nullopt},
      {"129-byte fingerprint", [](auto& p) { p.speakerRouteFingerprint.assign(129, 7); }, E::invalidContext},
      {"empty fingerprint", [](auto& p) { p.speakerRouteFingerprint.clear(); }, E::invalidContext},
      {"nil clock calibration with a valid chirp", [](auto& p) { p.clockCalibrationID = {}; },
       E::invalidClockBinding},
      {"context before clock",
       [](auto& p) {
         p.placementRevision = 0;
         // With placement revision 0 also set, the context error is reported instead of the clock
         // error.
         p.clockGeneration = {};
       },
       E::invalidContext},
      {"a falling sweep", [](auto& p) { p.signal = {12000.0, 300.0, 200, -18.0}; }, std::nullopt},
      {"equal frequencies", [](auto& p) { p.signal.endFrequencyHz = p.signal.startFrequencyHz; }, E::invalidSignal},
      {"12001 Hz", [](auto& p) { p.signal.endFrequencyHz = 12001; }, E::invalidSignal},
      {"201 ms", [](auto& p) { p.signal.durationMilliseconds = 201; }, E::invalidSignal},
      {"-42.1 dBFS", [](auto& p) { p.signal.targetPeakDBFS = -42.1; }, E::invalidSignal},
      {"NaN start", [](auto& p) { p.signal.startFrequencyHz = nan; }, E::invalidSignal},
  };
  // Member validate and the prepare control's validate must report the same first failure, or
  // none.
  for (const Case& c : cases) {
    RoomAcousticSpeakerEmissionPrepare value = prepare();
    c.change(value);
    EXPECT_EQ(failureOf<E>([&] { value.validate(); }), c.expected) << c.name;
    EXPECT_EQ(failureOf<E>([&] {
                validate(RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlPrepare{value}});
              }),
              c.expected)
        << c.name;
  }
}

TEST(RoomAcousticSpeakerEmissionStartCheck, EveryFailureIsContextAndTargetsAreSigned) {
  struct Case {
    const char* name;
    std::function<void(RoomAcousticSpeakerEmissionStart&)> change;
    bool valid;
  };
  // Target times must lie in 1…2^63 - 1, so they fit a signed 64-bit value. Every failing rule,
  // whether version, identifier, token or clock, reports invalidContext.
  const std::vector<Case> cases = {
      {"target 1", [](auto& s) { s.targetHostEmissionTimeNanoseconds = 1; }, true},
      {"target 2^63 - 1", [](auto& s) { s.targetHostEmissionTimeNanoseconds = latestTime; }, true},
      {"target 0", [](auto& s) { s.targetHostEmissionTimeNanoseconds = 0; }, false},
      {"target 2^63", [](auto& s) { s.targetHostEmissionTimeNanoseconds = latestTime + 1; }, false},
      {"version 2", [](auto& s) { s.protocolVersion = 2; }, false},
      {"the speaker measures itself", [](auto& s) { s.speakerDeviceID = s.measurementDeviceID; }, false},
      {"nil speaker session", [](auto& s) { s.speakerSessionID = {}; }, false},
      {"17-byte token", [](auto& s) { s.speakerAudioSessionToken.push_back(0); }, false},
      {"nil clock generation", [](auto& s) { s.clockGeneration = {}; }, false},
  };
  for (const Case& c : cases) {
    // following copies the prepare's binding and sets a target of 5 seconds in nanoseconds, so
    // only the edited field can make a row fail.
    RoomAcousticSpeakerEmissionStart start = RoomAcousticSpeakerEmissionStart::following(prepare(), 5'000'000'000);
    c.change(start);
    const std::optional<E> expected = c.valid ? std::nullopt : std::optional(E::invalidContext);
    EXPECT_EQ(failureOf<E>([&] { start.validate(); }), expected) << c.name;
    EXPECT_EQ(failureOf<E>([&] {
                validate(RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlStartAt{start}});
              }),
              expected)
        << c.name;
  }
}

TEST(RoomAcousticSpeakerEmissionStartMatch, HoldsToThePrepareByteForByte) {
  const RoomAcousticSpeakerEmissionPrepare original = prepare();
  // The target time is taken as given, even 9 ns.
  const RoomAcousticSpeakerEmissionStart start = RoomAcousticSpeakerEmissionStart::following(original, 9);
  EXPECT_EQ(start.targetHostEmissionTimeNanoseconds, 9u);
  EXPECT_TRUE(start.matches(original));

  // Flipping one bit of the token or of the clock calibration identifier breaks the match, so
  // matches compares those bytes exactly.
  RoomAcousticSpeakerEmissionPrepare changed = original;
  changed.speakerAudioSessionToken[0] ^= 0x01;
  EXPECT_FALSE(start.matches(changed));
  changed = original;
  changed.clockCalibrationID.bytes[0] ^= 0x01;
  EXPECT_FALSE(start.matches(changed));
  // What the start does not carry takes no part.
  changed = original;
  changed.placementRevision = 43;
  changed.signal.durationMilliseconds = 150;
  EXPECT_TRUE(start.matches(changed));
}

TEST(RoomAcousticSpeakerEmissionCancelCheck, EveryFailureIsContext) {
  // following keeps the version, the first two identifiers, the second device, the speaker session
  // and the token, and drops the rest of the prepare.
  const RoomAcousticSpeakerEmissionCancel cancel = RoomAcousticSpeakerEmissionCancel::following(prepare());
  EXPECT_EQ(cancel, (RoomAcousticSpeakerEmissionCancel{1, numbered(1), numbered(2), numberedDevice(2), numbered(3),
                                                       token(0x10)}));
  EXPECT_EQ(failureOf<E>([&] { cancel.validate(); }), std::nullopt);
  // Version, identifier and token failures all surface as invalidContext through the cancel
  // control.
  for (const auto& change : std::vector<std::function<void(RoomAcousticSpeakerEmissionCancel&)>>{
           [](auto& c) { c.protocolVersion = 2; }, [](auto& c) { c.challengeID = {}; },
           [](auto& c) { c.speakerDeviceID = {}; }, [](auto& c) { c.speakerAudioSessionToken.resize(15); }}) {
    RoomAcousticSpeakerEmissionCancel changed = cancel;
    change(changed);
    EXPECT_EQ(failureOf<E>([&] {
                validate(RoomAcousticSpeakerEmissionControl{RoomAcousticSpeakerEmissionControlCancel{changed}});
              }),
              E::invalidContext);
  }
}

TEST(RoomAcousticSpeakerEmissionReceiptCheck, PhasesDemandTheirTimesFailuresAndRoutes) {
  constexpr auto none = std::nullopt;
  struct Case {
    Phase phase;
    Route route;
    std::optional<std::uint64_t> targetHost;
    std::optional<std::uint64_t> targetReceiver;
    std::optional<std::uint64_t> observed;
    std::optional<EmissionFailure> failure;
    bool valid;
  };
  // Ready carries no times and needs builtIn. Scheduled needs a nonzero host target and a receiver
  // target but no observed time, while started and completed need all three times, and completed
  // is rejected on wired. Cancelled allows all times or none but no failure, and rejects an
  // observed time without targets. Rejected and failed need a failure, and failed may carry times
  // on usb.
  const std::vector<Case> cases = {
      {Phase::ready, Route::builtIn, none, none, none, none, true},
      {Phase::ready, Route::bluetooth, none, none, none, none, false},
      {Phase::ready, Route::builtIn, 10, 20, none, none, false},
      {Phase::scheduled, Route::builtIn, 10, 20, none, none, true},
      {Phase::scheduled, Route::builtIn, 10, none, none, none, false},
      {Phase::scheduled, Route::builtIn, 0, 20, none, none, false},
      {Phase::scheduled, Route::builtIn, 10, 20, 30, none, false},
      {Phase::started, Route::builtIn, 10, 20, 30, none, true},
      {Phase::started, Route::builtIn, 10, 20, none, none, false},
      {Phase::completed, Route::builtIn, 10, 20, 30, none, true},
      {Phase::completed, Route::wired, 10, 20, 30, none, false},
      {Phase::cancelled, Route::builtIn, 10, 20, 30, none, true},
      {Phase::cancelled, Route::airPlay, none, none, none, none, true},
      {Phase::cancelled, Route::builtIn, none, none, none, EmissionFailure::busy, false},
      {Phase::cancelled, Route::builtIn, none, none, 0, none, false},
      {Phase::rejected, Route::bluetooth, none, none, none, EmissionFailure::unsupportedRoute, true},
      {Phase::failed, Route::builtIn, none, none, none, none, false},
      {Phase::failed, Route::usb, 10, 20, 30, EmissionFailure::invalidRequest, true},
  };
  const RoomAcousticSpeakerEmissionPrepare origin = prepare();
  for (const Case& c : cases) {
    const auto receipt = RoomAcousticSpeakerEmissionReceipt::answering(
        origin, c.phase, c.route, 48000, 0.5, c.targetHost, c.targetReceiver, c.observed, c.failure);
    // Any broken receipt rule reports invalidReceipt.
    EXPECT_EQ(failureOf<E>([&] { receipt.validate(); }), c.valid ? std::nullopt : std::optional(E::invalidReceipt))
        << caseName(c.phase) << " on " << caseName(c.route) << ", host " << c.targetHost.has_value() << ", receiver "
        << c.targetReceiver.has_value() << ", observed " << c.observed.has_value()
        << (c.failure ? ", with a failure" : "");
    // answering copies the prepare's binding, so each receipt matches its origin whatever its
    // phase or validity.
    EXPECT_TRUE(receipt.matches(origin)) << caseName(c.phase);
  }
}

TEST(RoomAcousticSpeakerEmissionReceiptCheck, RateVolumeVersionAndMatching) {
  const RoomAcousticSpeakerEmissionPrepare origin = prepare();
  const auto ready = [&](double rate, double volume) {
    return RoomAcousticSpeakerEmissionReceipt::answering(origin, Phase::ready, Route::builtIn, rate, volume,
                                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  };
  // A rate of 0 (negative zero included) and a rate of 192000 are accepted. Anything above 192000,
  // negative, infinite or NaN is rejected, and volume may not exceed 1.
  for (double rate : {0.0, -0.0, 192000.0}) EXPECT_EQ(failureOf<E>([&] { ready(rate, 1).validate(); }), std::nullopt);
  for (double rate : {192000.5, -1.0, infinity, nan}) {
    EXPECT_EQ(failureOf<E>([&] { ready(rate, 1).validate(); }), E::invalidReceipt) << rate;
  }
  EXPECT_EQ(failureOf<E>([&] { ready(48000, 1.0000001).validate(); }), E::invalidReceipt);

  RoomAcousticSpeakerEmissionReceipt receipt = ready(48000, 1);
  receipt.protocolVersion = 2;
  EXPECT_EQ(failureOf<E>([&] { receipt.validate(); }), E::invalidReceipt);
  // A changed version both fails validation and stops the match, while a different speaker session
  // breaks the match on its own.
  EXPECT_FALSE(receipt.matches(origin));
  receipt = ready(48000, 1);
  receipt.speakerSessionID = numbered(9);
  EXPECT_FALSE(receipt.matches(origin));
}

}  // namespace
}  // namespace quorvex
