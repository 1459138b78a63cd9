// label: listener-localization
#include "core/localization/listener_localization_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace localization_test;

// Each row edits a valid observation and expects what validate throws. Every nil identifier, the
// microphone's included, gives invalidObservation rather than invalidIdentifier. The shown bounds
// are inclusive: latency 0 to 500 ms with −0 accepted, SNR −20 to 120 dB, peak −120 to 6 dBFS,
// uncertainty up to 8 ms. NaN or infinite values fail. Arrival 0 and revision 0 fail, while the
// largest arrival passes.
TEST(ListenerArrivalObservationValidation, ChecksIdentifiersRangesAndTheRouteLast) {
  using Observation = ListenerArrivalObservation;
  const struct {
    const char* why;
    std::function<void(Observation&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"sound", [](Observation&) {}, std::nullopt},
      {"nil session", [](Observation& o) { o.sessionID = allZeroUUID; }, E::invalidObservation},
      {"nil challenge", [](Observation& o) { o.challengeID = allZeroUUID; }, E::invalidObservation},
      {"nil device session", [](Observation& o) { o.deviceSessionID = allZeroUUID; }, E::invalidObservation},
      {"nil clock calibration", [](Observation& o) { o.clockCalibrationID = allZeroUUID; }, E::invalidObservation},
      {"nil microphone is no identifier error", [](Observation& o) { o.microphoneID = DeviceID{}; },
       E::invalidObservation},
      {"arrival 0", [](Observation& o) { o.arrivalMasterTimeNanoseconds = 0; }, E::invalidObservation},
      {"largest arrival", [](Observation& o) { o.arrivalMasterTimeNanoseconds = largestTime; }, std::nullopt},
      {"latency 0", [](Observation& o) { o.inputLatencyMilliseconds = 0; }, std::nullopt},
      {"latency -0", [](Observation& o) { o.inputLatencyMilliseconds = -0.0; }, std::nullopt},
      {"latency 500", [](Observation& o) { o.inputLatencyMilliseconds = 500; }, std::nullopt},
      {"latency 500.0000001", [](Observation& o) { o.inputLatencyMilliseconds = 500.0000001; },
       E::invalidObservation},
      {"latency NaN", [](Observation& o) { o.inputLatencyMilliseconds = nan; }, E::invalidObservation},
      {"SNR -20", [](Observation& o) { o.signalToNoiseRatioDB = -20; }, std::nullopt},
      {"SNR 120", [](Observation& o) { o.signalToNoiseRatioDB = 120; }, std::nullopt},
      {"SNR +inf", [](Observation& o) { o.signalToNoiseRatioDB = inf; }, E::invalidObservation},
      {"onset 1.0001", [](Observation& o) { o.onsetConfidence = 1.0001; }, E::invalidObservation},
      {"peak -120", [](Observation& o) { o.peakDBFS = -120; }, std::nullopt},
      {"peak 6", [](Observation& o) { o.peakDBFS = 6; }, std::nullopt},
      {"peak 6.01", [](Observation& o) { o.peakDBFS = 6.01; }, E::invalidObservation},
      {"clock confidence -0.1", [](Observation& o) { o.clockConfidence = -0.1; }, E::invalidObservation},
      {"uncertainty 8", [](Observation& o) { o.clockUncertaintyMilliseconds = 8; }, std::nullopt},
      {"uncertainty 8.0000001", [](Observation& o) { o.clockUncertaintyMilliseconds = 8.0000001; },
       E::invalidObservation},
      {"revision 0", [](Observation& o) { o.placementRevision = 0; }, E::invalidObservation},
      {"usb route", [](Observation& o) { o.inputRoute = AcousticAudioRouteKind::usb; }, E::unsupportedAudioRoute},
      {"bluetooth route", [](Observation& o) { o.inputRoute = AcousticAudioRouteKind::bluetooth; },
       E::unsupportedAudioRoute},
      {"usb route and revision 0: the route comes last",
       [](Observation& o) {
         // The route check runs after every other check, so revision 0 is reported instead of the
         // usb route.
         o.inputRoute = AcousticAudioRouteKind::usb;
         o.placementRevision = 0;
       },
       E::invalidObservation},
  };
  for (const auto& row : rows) {
    Observation o = observation(microphone(1), 1'000'000'000);
    row.edit(o);
    EXPECT_EQ(failureOf([&] { o.validate(); }), row.expected) << row.why;
  }
}

// Identifiers are checked before the region: a nil challenge with a zero-size region still reports
// invalidIdentifier. A width of exactly 0.25 m and a height of 20 m both pass, and 0.24 m wide
// fails.
TEST(ListenerLocalizationRequestValidation, IdentifiersBeforeTheRegion) {
  const struct {
    const char* why;
    ListenerLocalizationRequest request;
    std::optional<E> expected;
  } rows[] = {
      {"sound", request(), std::nullopt},
      {"0.25 by 20 m", request({0, 0.25, -10, 10}), std::nullopt},
      {"0.24 m wide", request({0, 0.24, 0, 1}), E::invalidSearchRegion},
      {"nil session", {allZeroUUID, kChallenge, ListenerAcousticCue::handClap, {-1, 5, -1, 4}, false},
       E::invalidIdentifier},
      {"nil challenge and a bad region", {kSession, allZeroUUID, ListenerAcousticCue::handClap, {0, 0, 0, 0}, false},
       E::invalidIdentifier},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf([&] { row.request.validate(); }), row.expected) << row.why;
  }
}

// The positional fields are the localization request, device session, receiver, clock calibration,
// revision kRevision, a 2400 ms capture, then the two privacy flags, both true.
ListenerMicrophoneCaptureRequest captureOrder() {
  return {request(), uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"), microphone(1),
          uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"), kRevision, 2400, true, true};
}

// The embedded localization request is checked first, giving invalidIdentifier or
// invalidSearchRegion. The bindings come next, giving invalidSessionBinding. Last come the
// duration (1200 to 3000 ms inclusive) and both privacy flags, and each of those faults reports
// invalidTiming.
TEST(ListenerMicrophoneCaptureRequestValidation, RequestThenBindingsThenTimingAndPrivacy) {
  using Order = ListenerMicrophoneCaptureRequest;
  const struct {
    const char* why;
    std::function<void(Order&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"sound", [](Order&) {}, std::nullopt},
      {"1200 ms", [](Order& o) { o.captureDurationMilliseconds = 1200; }, std::nullopt},
      {"3000 ms", [](Order& o) { o.captureDurationMilliseconds = 3000; }, std::nullopt},
      {"1199 ms", [](Order& o) { o.captureDurationMilliseconds = 1199; }, E::invalidTiming},
      {"3001 ms", [](Order& o) { o.captureDurationMilliseconds = 3001; }, E::invalidTiming},
      {"no local approval", [](Order& o) { o.requiresLocalUserApproval = false; }, E::invalidTiming},
      {"raw audio may leave", [](Order& o) { o.rawAudioMustRemainOnDevice = false; }, E::invalidTiming},
      {"nil device session", [](Order& o) { o.deviceSessionID = allZeroUUID; }, E::invalidSessionBinding},
      {"nil clock calibration", [](Order& o) { o.clockCalibrationID = allZeroUUID; }, E::invalidSessionBinding},
      {"revision 0", [](Order& o) { o.placementRevision = 0; }, E::invalidSessionBinding},
      {"nil receiver before a duration of 0",
       [](Order& o) {
         // A nil receiver together with a zero duration reports the binding fault, which shows
         // that bindings are checked before timing.
         o.receiverID = DeviceID{};
         o.captureDurationMilliseconds = 0;
       },
       E::invalidSessionBinding},
      {"nil session in the request before everything",
       [](Order& o) {
         // A nil session inside the embedded request wins over both the nil receiver and the
         // privacy fault.
         o.localization.sessionID = allZeroUUID;
         o.receiverID = DeviceID{};
         o.rawAudioMustRemainOnDevice = false;
       },
       E::invalidIdentifier},
      {"bad region", [](Order& o) { o.localization.searchRegion.maximumX = 100; }, E::invalidSearchRegion},
  };
  for (const auto& row : rows) {
    Order order = captureOrder();
    row.edit(order);
    EXPECT_EQ(failureOf([&] { order.validate(); }), row.expected) << row.why;
    // Wrapping the order in a prepare control gives the same error as validating the order
    // directly.
    EXPECT_EQ(failureOf([&] { validate(ListenerLocalizationControl{ListenerLocalizationControlPrepare{order}}); }),
              row.expected)
        << "prepare: " << row.why;
  }
}

// Begin carries five identifiers and cancel carries four. Making any one of them nil gives
// invalidSessionBinding.
TEST(ListenerLocalizationControlValidation, BeginAndCancelNeedTheirSessionBinding) {
  const ListenerMicrophoneCaptureRequest order = captureOrder();
  const ListenerLocalizationControlBegin begin{kSession, kChallenge, order.deviceSessionID, order.receiverID,
                                               order.clockCalibrationID};
  const ListenerLocalizationControlCancel cancel{kSession, kChallenge, order.deviceSessionID, order.receiverID};
  EXPECT_EQ(failureOf([&] { validate(ListenerLocalizationControl{begin}); }), std::nullopt);
  EXPECT_EQ(failureOf([&] { validate(ListenerLocalizationControl{cancel}); }), std::nullopt);

  const std::function<void(ListenerLocalizationControlBegin&)> beginEdits[] = {
      [](auto& b) { b.sessionID = allZeroUUID; }, [](auto& b) { b.challengeID = allZeroUUID; },
      [](auto& b) { b.deviceSessionID = allZeroUUID; }, [](auto& b) { b.receiverID = DeviceID{}; },
      [](auto& b) { b.clockCalibrationID = allZeroUUID; }};
  for (const auto& edit : beginEdits) {
    ListenerLocalizationControlBegin edited = begin;
    edit(edited);
    // A nil session is a binding fault here, unlike inside a capture order.
    EXPECT_EQ(failureOf([&] { validate(ListenerLocalizationControl{edited}); }), E::invalidSessionBinding);
  }
  const std::function<void(ListenerLocalizationControlCancel&)> cancelEdits[] = {
      [](auto& c) { c.sessionID = allZeroUUID; }, [](auto& c) { c.challengeID = allZeroUUID; },
      [](auto& c) { c.deviceSessionID = allZeroUUID; }, [](auto& c) { c.receiverID = DeviceID{}; }};
  for (const auto& edit : cancelEdits) {
    ListenerLocalizationControlCancel edited = cancel;
    edit(edited);
    EXPECT_EQ(failureOf([&] { validate(ListenerLocalizationControl{edited}); }), E::invalidSessionBinding);
  }
}

// A failure cause must be present for the failed and rejected phases and absent for every other
// phase. A mismatch either way gives invalidObservation.
TEST(ListenerLocalizationStatusValidation, AFailureExactlyWhenRejectedOrFailed) {
  using Phase = ListenerLocalizationPhase;
  using Cause = ListenerLocalizationFailure;
  const struct {
    Phase phase;
    std::optional<Cause> failure;
    bool valid;
  } rows[] = {
      {Phase::failed, std::nullopt, false},
      {Phase::failed, Cause::busy, true},
      {Phase::rejected, Cause::authorizationDenied, true},
      {Phase::rejected, std::nullopt, false},
      {Phase::completed, Cause::signalNotFound, false},
      {Phase::completed, std::nullopt, true},
      {Phase::listening, std::nullopt, true},
      {Phase::awaitingLocalApproval, Cause::interrupted, false},
  };
  for (const auto& row : rows) {
    ListenerLocalizationStatus status{kSession, kChallenge, uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
                                      microphone(1), row.phase, row.failure};
    EXPECT_EQ(failureOf([&] { status.validate(); }),
              row.valid ? std::nullopt : std::optional(E::invalidObservation))
        << json::enumRawText(row.phase);
  }
  ListenerLocalizationStatus nilReceiver{kSession, kChallenge, uuid("7A8B9C0D-1E2F-4031-8425-36475869708A"),
                                         DeviceID{}, Phase::completed, std::nullopt};
  // A nil receiver fails even when the phase and failure agree.
  EXPECT_EQ(failureOf([&] { nilReceiver.validate(); }), E::invalidObservation);
}

}  // namespace
}  // namespace quorvex
