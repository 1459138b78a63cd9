// label: ranging-geometry
#include "core/acoustic_calibration/acoustic_calibration_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/acoustic_calibration/acoustic_calibration_retry_policy.h"
#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using E = AcousticCalibrationError;
using Role = AcousticCalibrationRole;
using Phase = AcousticCalibrationPhase;
using Reason = AcousticCalibrationFailure;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The largest offset, used below to build sums that pass 2^64.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

const Uuid kSession = uuid("0D1E2F30-4152-4637-8899-AABBCCDDEEFF");
const Uuid kChallenge = uuid("C0FFEE00-1234-4567-89AB-CDEF01234567");
const DeviceID kInitiator = device("11111111-2222-4333-8444-555555555555");
const DeviceID kResponder = device("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const DeviceID kStranger = device("99999999-8888-4777-8666-555555555555");
// A default DeviceID serves as the nil device in the rows below, which expect invalidIdentifier
// for it.
const DeviceID kNil{};

// The tightest request that fits: a 1000 ms capture, the own 200 ms chirp at
// 200 ms and the other's 200 ms chirp at 599 ms (599 + 200 + 200 = 999).
AcousticCalibrationRequest tightInitiatorRequest() {
  // The values are positional: capture, own offset and the other's offset, then the emitted and
  // the detected chirps, then the approval and raw-audio flags. The initiator plays first, at the
  // smaller offset, and its receiver is itself.
  return {kSession,  kChallenge, kInitiator, kInitiator, kResponder, token(0x40), Role::initiator, 1000, 200, 599,
          {1000, 6000, 200, -24}, {6000, 1000, 200, -24}, true, true};
}

// Either family's failure, named with its family so that the shared case
// names (invalidTiming) cannot be confused.
std::string failureOf(const std::function<void()>& action) {
  // The action's failure is turned into a "family.case" string, so a row can state its expectation
  // as a single string.
  try {
    action();
  } catch (const Failure<AcousticCalibrationError>& failure) {
    // The expected strings are built from caseName, so what() of each failure must read as its
    // case name.
    return std::string("calibration.") + failure.what();
  } catch (const Failure<SpatialPositioningError>& failure) {
    return std::string("spatial.") + failure.what();
  }
  // An action that returns normally yields "valid".
  return "valid";
}

// Builds the expected string for a calibration error from its case name.
std::string calibration(E error) { return std::string("calibration.") + std::string(caseName(error)); }

TEST(AcousticCalibrationRequestValidation, ChecksRunInOrderAndTheFirstFailureDecides) {
  const struct {
    const char* why;
    std::function<void(AcousticCalibrationRequest&)> edit;
    std::string expected;
  } rows[] = {
      {"599 ms other offset: 999 < 1000", [](auto&) {}, "valid"},
      {"600 ms other offset reaches the guard", [](auto& r) { r.detectedEmissionOffsetMilliseconds = 600; },
       calibration(E::invalidTiming)},
      {"own offset 600 ms reaches the guard before the role check",
       [](auto& r) { r.emissionOffsetMilliseconds = 600; }, calibration(E::invalidTiming)},
      {"own offset 199 ms", [](auto& r) { r.emissionOffsetMilliseconds = 199; }, calibration(E::invalidTiming)},
      {"other offset 199 ms", [](auto& r) { r.detectedEmissionOffsetMilliseconds = 199; },
       calibration(E::invalidTiming)},
      {"capture 999 ms", [](auto& r) { r.captureDurationMilliseconds = 999; }, calibration(E::invalidTiming)},
      {"capture 3001 ms", [](auto& r) { r.captureDurationMilliseconds = 3001; }, calibration(E::invalidTiming)},
      {"capture 3000 ms", [](auto& r) { r.captureDurationMilliseconds = 3000; }, "valid"},
      {"no local approval", [](auto& r) { r.requiresLocalUserApproval = false; }, calibration(E::invalidTiming)},
      {"raw audio may leave", [](auto& r) { r.rawAudioMustRemainOnDevice = false; }, calibration(E::invalidTiming)},
      {"empty token", [](auto& r) { r.sessionBindingToken.clear(); }, calibration(E::invalidSessionToken)},
      {"15-byte token", [](auto& r) { r.sessionBindingToken.resize(15); }, calibration(E::invalidSessionToken)},
      {"17-byte token", [](auto& r) { r.sessionBindingToken.resize(17); }, calibration(E::invalidSessionToken)},
      {"nil session", [](auto& r) { r.sessionID = {}; }, calibration(E::invalidIdentifier)},
      {"nil challenge", [](auto& r) { r.challengeID = {}; }, calibration(E::invalidIdentifier)},
      {"nil initiator", [](auto& r) { r.initiatorID = kNil; }, calibration(E::invalidIdentifier)},
      {"nil responder", [](auto& r) { r.responderID = kNil; }, calibration(E::invalidIdentifier)},
      {"nil receiver with a bad role too",
       [](auto& r) {
         r.receiverID = kNil;
         r.role = Role::responder;
       },
       calibration(E::invalidIdentifier)},
      {"identical participants before the role check",
       [](auto& r) {
         r.responderID = kInitiator;
         r.receiverID = kStranger;
       },
       calibration(E::identicalParticipants)},
      {"wrong receiver with a 15-byte token",
       [](auto& r) {
         r.receiverID = kStranger;
         r.sessionBindingToken.resize(15);
       },
       calibration(E::invalidRole)},
      {"receiver is the responder but the role says initiator", [](auto& r) { r.receiverID = kResponder; },
       calibration(E::invalidRole)},
      {"initiator's own offset after the other",
       [](auto& r) {
         r.emissionOffsetMilliseconds = 599;
         r.detectedEmissionOffsetMilliseconds = 200;
       },
       calibration(E::invalidRole)},
      {"equal offsets", [](auto& r) { r.detectedEmissionOffsetMilliseconds = 200; }, calibration(E::invalidRole)},
      {"a responder plays second",
       [](auto& r) {
         r.role = Role::responder;
         r.receiverID = kResponder;
         r.emissionOffsetMilliseconds = 599;
         r.detectedEmissionOffsetMilliseconds = 200;
       },
       "valid"},
      {"a responder playing first",
       [](auto& r) {
         r.role = Role::responder;
         r.receiverID = kResponder;
       },
       calibration(E::invalidRole)},
      {"bad timing before an invalid chirp",
       [](auto& r) {
         r.captureDurationMilliseconds = 999;
         r.emittedChirp.startFrequencyHz = 100;
       },
       calibration(E::invalidTiming)},
      {"a 19 ms chirp fails last", [](auto& r) { r.emittedChirp.durationMilliseconds = 19; },
       calibration(E::invalidSignal)},
      {"the detected chirp is checked too", [](auto& r) { r.detectedChirp.targetPeakDBFS = -17; },
       calibration(E::invalidSignal)},
      // Sums that would wrap past 2^64 to a small end time (and so pass) are refused.
      {"a responder's own offset near 2^64",
       [](auto& r) {
         r.role = Role::responder;
         r.receiverID = kResponder;
         r.emissionOffsetMilliseconds = kMax - 300;
         r.detectedEmissionOffsetMilliseconds = 200;
       },
       calibration(E::invalidTiming)},
      {"the other offset near 2^64", [](auto& r) { r.detectedEmissionOffsetMilliseconds = kMax - 300; },
       calibration(E::invalidTiming)},
      {"the largest offset", [](auto& r) { r.detectedEmissionOffsetMilliseconds = kMax; },
       calibration(E::invalidTiming)},
      {"a duration near 2^64", [](auto& r) { r.detectedChirp.durationMilliseconds = kMax - 350; },
       calibration(E::invalidTiming)},
  };
  for (const auto& row : rows) {
    AcousticCalibrationRequest request = tightInitiatorRequest();
    row.edit(request);
    // A copy is kept from before validation, so the check below can prove validate() leaves the
    // request unchanged.
    const AcousticCalibrationRequest before = request;
    EXPECT_EQ(failureOf([&] { request.validate(); }), row.expected) << row.why;
    EXPECT_EQ(request, before) << row.why;
  }
}

TEST(AcousticCalibrationStartValidation, EveryNilIdentifierIsAClockBindingFault) {
  const AcousticCalibrationRequest request = tightInitiatorRequest();
  const Uuid clockSession = uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901");
  const Uuid generation = uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112");
  const Uuid calibrationID = uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223");
  const AcousticCalibrationStart start =
      AcousticCalibrationStart::forRequest(request, clockSession, generation, calibrationID, 1);
  // forRequest copies the session, challenge and receiver from the request and adds the three
  // clock identifiers and the target time.
  EXPECT_EQ(start, (AcousticCalibrationStart{kSession, kChallenge, kInitiator, clockSession, generation,
                                             calibrationID, 1}));

  const struct {
    const char* why;
    std::function<void(AcousticCalibrationStart&)> edit;
    std::string expected;
  } rows[] = {
      {"target 1 ns", [](auto&) {}, "valid"},
      {"nil session", [](auto& s) { s.sessionID = {}; }, calibration(E::invalidClockBinding)},
      {"nil challenge", [](auto& s) { s.challengeID = {}; }, calibration(E::invalidClockBinding)},
      {"nil receiver", [](auto& s) { s.receiverID = kNil; }, calibration(E::invalidClockBinding)},
      {"nil clock session", [](auto& s) { s.clockSessionID = {}; }, calibration(E::invalidClockBinding)},
      {"nil clock generation", [](auto& s) { s.clockGeneration = {}; }, calibration(E::invalidClockBinding)},
      {"nil clock calibration", [](auto& s) { s.clockCalibrationID = {}; }, calibration(E::invalidClockBinding)},
      {"target 0", [](auto& s) { s.targetHostEmissionTimeNanoseconds = 0; }, calibration(E::invalidStart)},
      {"nil identifier before target 0",
       [](auto& s) {
         s.clockGeneration = {};
         s.targetHostEmissionTimeNanoseconds = 0;
       },
       calibration(E::invalidClockBinding)},
  };
  for (const auto& row : rows) {
    AcousticCalibrationStart edited = start;
    row.edit(edited);
    EXPECT_EQ(failureOf([&] { edited.validate(); }), row.expected) << row.why;
  }
}

TEST(AcousticCalibrationStartValidation, MatchesOnlyTheRequestItWasMadeFor) {
  const AcousticCalibrationRequest request = tightInitiatorRequest();
  const AcousticCalibrationStart start = AcousticCalibrationStart::forRequest(
      request, uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"), uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
      uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"), 77);
  // matches compares only the session, challenge and receiver. A change to any one of them breaks
  // the match.
  EXPECT_TRUE(start.matches(request));
  AcousticCalibrationRequest other = request;
  other.sessionID = uuid("5E6F7081-92A3-44B5-86C7-E8F901122334");
  EXPECT_FALSE(start.matches(other));
  other = request;
  other.challengeID = uuid("5E6F7081-92A3-44B5-86C7-E8F901122334");
  EXPECT_FALSE(start.matches(other));
  other = request;
  other.receiverID = kResponder;
  EXPECT_FALSE(start.matches(other));
  // The rest of the request does not take part.
  other = request;
  other.captureDurationMilliseconds = 2000;
  // The capture duration is not compared, so the start still matches.
  EXPECT_TRUE(start.matches(other));
}

TEST(AcousticCalibrationControlValidation, EachCaseChecksItsPayload) {
  const AcousticCalibrationRequest request = tightInitiatorRequest();
  AcousticCalibrationRequest badRequest = request;
  badRequest.sessionBindingToken.resize(15);
  // The clock identifiers reuse the session and challenge values; the "start" row passes, so they
  // need not differ from them.
  AcousticCalibrationStart start{kSession, kChallenge, kInitiator, kSession, kChallenge, kSession, 5};
  AcousticCalibrationStart lateStart = start;
  lateStart.targetHostEmissionTimeNanoseconds = 0;
  const struct {
    const char* why;
    AcousticCalibrationControl control;
    std::string expected;
  } rows[] = {
      {"prepare", AcousticCalibrationControlPrepare{request}, "valid"},
      {"prepare with a bad request", AcousticCalibrationControlPrepare{badRequest},
       calibration(E::invalidSessionToken)},
      {"start", AcousticCalibrationControlStartAt{start}, "valid"},
      {"start at 0", AcousticCalibrationControlStartAt{lateStart}, calibration(E::invalidStart)},
      {"cancel", AcousticCalibrationControlCancel{kSession, kChallenge, kResponder}, "valid"},
      {"cancel without a session", AcousticCalibrationControlCancel{{}, kChallenge, kResponder},
       calibration(E::invalidIdentifier)},
      {"cancel without a challenge", AcousticCalibrationControlCancel{kSession, {}, kResponder},
       calibration(E::invalidIdentifier)},
      {"cancel without a receiver", AcousticCalibrationControlCancel{kSession, kChallenge, kNil},
       calibration(E::invalidIdentifier)},
  };
  // The free validate() dispatches on the control's case and applies the checks of its payload.
  for (const auto& row : rows) EXPECT_EQ(failureOf([&] { validate(row.control); }), row.expected) << row.why;
}

TEST(AcousticCalibrationControlJsonForms, PrepareAndStartUnderTheirUnlabelledKeyCancelWithItsThreeLabels) {
  const AcousticCalibrationRequest request = tightInitiatorRequest();
  const AcousticCalibrationStart start = AcousticCalibrationStart::forRequest(
      request, uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"), uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
      uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"), 18446744073709551615ull);
  const std::string cancelText =
      R"({"cancel":{"sessionID":"0D1E2F30-4152-4637-8899-AABBCCDDEEFF",)"
      R"("challengeID":"C0FFEE00-1234-4567-89AB-CDEF01234567",)"
      R"("receiverID":{"rawValue":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}}})";
  const std::string startText =
      R"({"startAt":{"_0":{"sessionID":"0D1E2F30-4152-4637-8899-AABBCCDDEEFF",)"
      R"("challengeID":"C0FFEE00-1234-4567-89AB-CDEF01234567",)"
      R"("receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},)"
      R"("clockSessionID":"2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901",)"
      R"("clockGeneration":"3C4D5E6F-7081-4293-A4B5-C6D7E8F90112",)"
      R"("clockCalibrationID":"4D5E6F70-8192-43A4-B5C6-D7E8F9011223",)"
      R"("targetHostEmissionTimeNanoseconds":18446744073709551615}}})";
  const AcousticCalibrationControl cancel = AcousticCalibrationControlCancel{kSession, kChallenge, kResponder};
  EXPECT_EQ(json::toJson(cancel), json::parse(cancelText));
  // Decoding the cancel text gives back the same control.
  EXPECT_EQ(json::decode<AcousticCalibrationControl>(cancelText), cancel);
  EXPECT_EQ(json::toJson(AcousticCalibrationControl{AcousticCalibrationControlStartAt{start}}), json::parse(startText));
  // Decoding the start text gives back the same start, largest target included.
  EXPECT_EQ(json::decode<AcousticCalibrationControl>(startText),
            AcousticCalibrationControl{AcousticCalibrationControlStartAt{start}});

  const json::Json prepare = json::toJson(AcousticCalibrationControl{AcousticCalibrationControlPrepare{request}});
  EXPECT_EQ(keysOf(prepare), std::set<std::string>{"prepare"});
  EXPECT_EQ(keysOf(prepare["prepare"]), std::set<std::string>{"_0"});
  // The 16-byte token is written as one JSON string, not as an array of bytes.
  EXPECT_EQ(prepare["prepare"]["_0"]["sessionBindingToken"], "QEFCQ0RFRkdISUpLTE1OTw==");
  EXPECT_EQ(prepare["prepare"]["_0"]["detectedEmissionOffsetMilliseconds"], 599);

  EXPECT_EQ(decodeFailure<AcousticCalibrationControl>(
                R"({"prepare":{"_0":{}},)" + cancelText.substr(1)),
            json::invalidUnionKeyCount);
  // A decoded request is not yet a valid one.
  AcousticCalibrationRequest invalid = request;
  // A 5 ms capture would fail validation, yet it encodes and decodes as an equal control.
  invalid.captureDurationMilliseconds = 5;
  const std::string invalidText = json::encode(AcousticCalibrationControl{AcousticCalibrationControlPrepare{invalid}});
  EXPECT_EQ(json::decode<AcousticCalibrationControl>(invalidText),
            AcousticCalibrationControl{AcousticCalibrationControlPrepare{invalid}});
}

TEST(AcousticCalibrationStatusValidation, AFailureExactlyWhenRejectedOrFailed) {
  const struct {
    Phase phase;
    std::optional<Reason> failure;
    bool valid;
  } rows[] = {
      {Phase::rejected, Reason::authorizationDenied, true},
      {Phase::failed, Reason::signalNotFound, true},
      {Phase::rejected, std::nullopt, false},
      {Phase::failed, std::nullopt, false},
      {Phase::awaitingLocalApproval, std::nullopt, true},
      {Phase::ready, std::nullopt, true},
      {Phase::measuring, std::nullopt, true},
      {Phase::completed, std::nullopt, true},
      {Phase::cancelled, std::nullopt, true},
      {Phase::awaitingLocalApproval, Reason::busy, false},
      {Phase::ready, Reason::busy, false},
      {Phase::measuring, Reason::interrupted, false},
      {Phase::completed, Reason::measurementFailed, false},
      {Phase::cancelled, Reason::interrupted, false},
  };
  for (const auto& row : rows) {
    const AcousticCalibrationStatus status{kSession, kChallenge, kResponder, row.phase, row.failure};
    // A status reports its faults as invalidObservation.
    EXPECT_EQ(failureOf([&] { status.validate(); }), row.valid ? "valid" : calibration(E::invalidObservation))
        << caseName(row.phase);
  }
  // The unary + turns each captureless lambda into a function pointer, so the braced list has a
  // single element type.
  for (auto edit : {+[](AcousticCalibrationStatus& s) { s.sessionID = {}; },
                    +[](AcousticCalibrationStatus& s) { s.challengeID = {}; },
                    +[](AcousticCalibrationStatus& s) { s.receiverID = kNil; }}) {
    AcousticCalibrationStatus status{kSession, kChallenge, kResponder, Phase::ready, std::nullopt};
    edit(status);
    // A nil session, challenge or receiver each fails as invalidObservation.
    EXPECT_EQ(failureOf([&] { status.validate(); }), calibration(E::invalidObservation));
  }
}

// Three seconds at exactly 48000 Hz: the longest interval is 144000 samples.
AcousticCalibrationObservation initiatorObservation() {
  // The initiator reports as its own receiver, which matches its role.
  return {kSession,
          kChallenge,
          kInitiator,
          kInitiator,
          kResponder,
          Role::initiator,
          57600,
          {48000.0, 9'000'000'000'000LL, 9'000'000'144'000LL, 5'000'000'000ull, 8'000'000'000ull},
          {AcousticAudioRouteKind::builtIn, 0.012, 0.018},
          31.5,
          0.82};
}

TEST(AcousticCalibrationObservationValidation, OwnChecksFirstThenTheClockAndLatencyWithTheirOwnErrors) {
  // The observation's own faults all share this one string, while the clock and latency faults
  // come from the spatial family.
  const std::string invalid = calibration(E::invalidObservation);
  const struct {
    const char* why;
    std::function<void(AcousticCalibrationObservation&)> edit;
    std::string expected;
  } rows[] = {
      {"the example", [](auto&) {}, "valid"},
      {"three seconds of samples", [](auto& o) { o.intervalSamples = 144000; }, "valid"},
      {"one sample more", [](auto& o) { o.intervalSamples = 144001; }, invalid},
      {"no interval", [](auto& o) { o.intervalSamples = 0; }, invalid},
      {"negative interval", [](auto& o) { o.intervalSamples = -1; }, invalid},
      {"ratio -20 dB", [](auto& o) { o.signalToNoiseRatioDB = -20; }, "valid"},
      {"ratio 120 dB", [](auto& o) { o.signalToNoiseRatioDB = 120; }, "valid"},
      {"ratio 120.5 dB", [](auto& o) { o.signalToNoiseRatioDB = 120.5; }, invalid},
      {"ratio NaN", [](auto& o) { o.signalToNoiseRatioDB = nan; }, invalid},
      {"ratio infinite", [](auto& o) { o.signalToNoiseRatioDB = inf; }, invalid},
      {"quality 0", [](auto& o) { o.multipathQuality = 0; }, "valid"},
      {"quality -0", [](auto& o) { o.multipathQuality = -0.0; }, "valid"},
      {"quality 1", [](auto& o) { o.multipathQuality = 1; }, "valid"},
      {"quality 1.01", [](auto& o) { o.multipathQuality = 1.01; }, invalid},
      {"nil session", [](auto& o) { o.sessionID = {}; }, invalid},
      {"nil challenge", [](auto& o) { o.challengeID = {}; }, invalid},
      {"initiator reporting as the responder", [](auto& o) { o.receiverID = kResponder; }, invalid},
      {"identical participants",
       [](auto& o) { o.responderID = kInitiator; }, invalid},
      // Nil devices that the role checks alone would let through.
      {"nil initiator that is also the receiver",
       [](auto& o) {
         o.initiatorID = kNil;
         o.receiverID = kNil;
       },
       invalid},
      {"nil responder", [](auto& o) { o.responderID = kNil; }, invalid},
      {"a route other than the built-in one",
       [](auto& o) { o.endpointLatency.route = AcousticAudioRouteKind::bluetooth; }, "spatial.unsupportedAudioRoute"},
      {"latency above half a second", [](auto& o) { o.endpointLatency.inputSeconds = 0.6; }, "spatial.invalidLatency"},
      {"a clock 2000 ppm fast", [](auto& o) { o.sampleClock.endSampleTime += 288; }, "spatial.excessiveClockDrift"},
      {"a clock without a window", [](auto& o) { o.sampleClock.endHostTimeNanoseconds = 5'000'000'000ull; },
       "spatial.invalidSampleClock"},
      {"own faults before the clock's",
       [](auto& o) {
         o.multipathQuality = 2;
         o.endpointLatency.route = AcousticAudioRouteKind::usb;
       },
       invalid},
      {"the clock before the latency",
       [](auto& o) {
         o.sampleClock.nominalSampleRateHz = 7000;
         o.endpointLatency.route = AcousticAudioRouteKind::usb;
       },
       "spatial.invalidSampleClock"},
  };
  for (const auto& row : rows) {
    AcousticCalibrationObservation observation = initiatorObservation();
    row.edit(observation);
    EXPECT_EQ(failureOf([&] { observation.validate(); }), row.expected) << row.why;
  }
}

TEST(AcousticCalibrationAutomaticRetryPolicy, LouderBy3DBOnlyAfterAChirpWasNotFound) {
  using Policy = AcousticCalibrationAutomaticRetryPolicy;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(Policy::maximumAttempts, 3);
  const struct {
    std::int64_t attempt;
    std::optional<double> level;
  } levels[] = {{0, -24.0}, {1, -21.0}, {2, -18.0}, {3, std::nullopt}, {-1, std::nullopt},
                {lowest, std::nullopt}, {highest, std::nullopt}};
  // The level starts at −24 dBFS and rises 3 dB per attempt: 0 → −24, 1 → −21, 2 → −18. Attempt 3,
  // any negative attempt and the int64 extremes have no level.
  for (const auto& row : levels) EXPECT_EQ(Policy::targetPeakDBFS(row.attempt), row.level) << row.attempt;

  const struct {
    Reason failure;
    std::int64_t attempt;
    bool retry;
  } retries[] = {
      {Reason::signalNotFound, -1, true},      {Reason::signalNotFound, 0, true},
      {Reason::signalNotFound, 1, true},       {Reason::signalNotFound, 2, false},
      {Reason::signalNotFound, 3, false},      {Reason::signalNotFound, -2, false},
      {Reason::signalNotFound, highest, false}, {Reason::signalNotFound, lowest, false},
      {Reason::lowSignalQuality, 0, false},    {Reason::outputMuted, 0, false},
      {Reason::measurementFailed, 1, false},
  };
  // Only signalNotFound retries, and only when attempt + 1 still has a level above: attempts −1, 0
  // and 1. Attempts 2, 3, −2 and both int64 extremes do not retry.
  for (const auto& row : retries) {
    EXPECT_EQ(Policy::shouldRetry(row.failure, row.attempt), row.retry)
        << caseName(row.failure) << " at attempt " << row.attempt;
  }
  // Every failure but a missing chirp ends the calibration.
  for (Reason failure : json::allCases<Reason>()) {
    // Any other failure ends the calibration even at attempt 0.
    if (failure != Reason::signalNotFound) {
      EXPECT_FALSE(Policy::shouldRetry(failure, 0)) << caseName(failure);
    }
  }
}

}  // namespace
}  // namespace quorvex
