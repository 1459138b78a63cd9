// label: room-measurement
#include "core/room_measurement/room_acoustic_measurement_coordinator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/room_measurement/room_measurement_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace room_test;
using Coordinator = RoomAcousticMeasurementCoordinator;
using Error = RoomAcousticMeasurementCoordinatorError;
using Kind = Error::Kind;
using Phase = RoomAcousticMeasurementCoordinatorPhase;
using StatusPhase = RoomAcousticMeasurementPhase;
using Output = RoomAcousticMeasurementCoordinatorOutput;

// One second in nanoseconds; every time handed to the coordinator is a nanosecond count, so a
// begin at 100 * kSecond gives the 115-second deadline checked in the first test.
constexpr std::uint64_t kSecond = 1'000'000'000;
// The top of the nanosecond clock. Times just below it make a deadline sum overflow, which the
// coordinator refuses as invalidConfiguration. expireIfDue(kMax) asks whether anything could ever
// be due.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The run's session ID; every request the coordinator builds carries it as sessionID.
const Uuid kRun = uuid("7E570000-0000-4000-8000-000000000001");

DeviceID speakerID(int index) {
  DeviceID id = kSpeaker;
  id.rawValue.bytes[15] = static_cast<std::uint8_t>(0x10 + index);
  return id;
}

// Nodes come out in index order, and the coordinator keeps that order in orderedSpeakerIDs and in
// the order it measures the speakers.
std::vector<SpeakerNode> speakers(int count) {
  std::vector<SpeakerNode> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back(speakerNode(speakerID(i)));
  return nodes;
}

// Challenges 1, 2, 3, … so that a test can name them.
RoomAcousticChallengeSource countingChallenges() {
  // The counter is captured by value and bumped before it is written, so the first challenge ends
  // in byte 1, the second in 2, and so on. Each call to countingChallenges restarts at 1, so two
  // coordinators draw the same challenges.
  return [next = 0]() mutable {
    Uuid challenge = uuid("C4A11E00-0000-4000-8000-000000000000");
    challenge.bytes[15] = static_cast<std::uint8_t>(++next);
    return challenge;
  };
}

// Three speakers and a 2000 ms capture by default. The capture length sets the report window: a
// start at target must be answered by target + 2 s of capture + 2 s = target + 4 s.
Coordinator coordinator(int speakerCount = 3, std::uint64_t captureMilliseconds = 2000) {
  return Coordinator(kRun, kMicrophone, token(0x30), ListenerOptimizationMode::room, speakers(speakerCount),
                     captureMilliseconds, {300, 12000, 100, -24}, countingChallenges());
}

// Defaults to the microphone as receiver. Passing a speaker's ID makes a calibration for another
// device's clock, which scheduleEmission refuses with clockContextChanged.
DeviceClockCalibration calibration(const DeviceID& receiver = kMicrophone) {
  return {uuid("C10C0000-0000-4000-8000-000000000001"), receiver, uuid("C10C0000-0000-4000-8000-000000000002"),
          uuid("C10C0000-0000-4000-8000-000000000003"), {1, 1, 0, 1.0, 0.5, 0.9}};
}

// The status names the coordinator's current request, so its session and challenge match what the
// coordinator expects unless a test edits them.
RoomAcousticMeasurementStatus status(const Coordinator& c, StatusPhase phase,
                                     std::optional<RoomAcousticMeasurementFailure> failure = std::nullopt) {
  // The leading 1 is the protocol version, as in the cancel and start messages built below.
  return RoomAcousticMeasurementStatus::forRequest(1, *c.currentRequest(), phase, failure);
}

// What begin or an accepted report returns when a speaker must be prepared: exactly one prepare
// control, with no scheduled emission, no completed reports and no error.
Output prepareOf(const RoomAcousticMeasurementRequest& request) {
  return {{RoomAcousticMeasurementControlPrepare{request}}, std::nullopt, std::nullopt, std::nullopt};
}

// The cancel the coordinator sends when a run expires or is cancelled. It goes to the microphone
// device under the request's session and challenge.
RoomAcousticMeasurementControl cancelOf(const RoomAcousticMeasurementRequest& request) {
  return RoomAcousticMeasurementControlCancel{1, request.sessionID, request.challengeID, kMicrophone};
}

template <class Action>
std::optional<Error> refusal(Action&& action) {
  // Yields the Error the action threw, or nullopt when the action returned normally, as the
  // accepted configurations show.
  return failureOf<Error>(std::forward<Action>(action));
}

// Moves a fresh coordinator to awaitingReport for its first speaker, with
// the emission at `target`, scheduled at `now`.
Coordinator awaitingReport(std::uint64_t target, int speakerCount = 3, std::uint64_t now = kSecond) {
  Coordinator c = coordinator(speakerCount);
  c.begin(kSecond);
  c.handleStatus(status(c, StatusPhase::ready));
  // The ready status drops the 15-second prepare deadline. Scheduling then sets the report
  // deadline to target + 4 s; with target 10 s it is 14 s.
  c.scheduleEmission(calibration(), target, now);
  return c;
}

TEST(RoomAcousticMeasurementCoordinator, MeasuresThreeSpeakersInTurn) {
  Coordinator c = coordinator();
  // One request per speaker is built at construction, before begin.
  ASSERT_EQ(c.requests().size(), 3u);
  EXPECT_EQ(c.phase(), Phase::idle);
  EXPECT_EQ(c.orderedSpeakerIDs(), (std::vector<DeviceID>{speakerID(0), speakerID(1), speakerID(2)}));
  for (std::size_t i = 0; i < 3; ++i) {
    const RoomAcousticMeasurementRequest& request = c.requests()[i];
    EXPECT_EQ(request.sessionID, kRun);
    // The challenge source is called once per request in speaker order, so the requests carry
    // challenges 1, 2 and 3.
    EXPECT_EQ(request.challengeID.bytes[15], i + 1);
    EXPECT_EQ(request.speakerDeviceID, speakerID(static_cast<int>(i)));
    EXPECT_EQ(request.optimizationMode, ListenerOptimizationMode::room);
    EXPECT_EQ(request.captureDurationMilliseconds, 2000u);
    EXPECT_NO_THROW(request.validate());
  }

  std::uint64_t now = 100 * kSecond;
  // begin sends the prepare for the first speaker and opens a 15-second window: 100 s gives a
  // deadline of 115 s.
  EXPECT_EQ(c.begin(now), prepareOf(c.requests()[0]));
  EXPECT_EQ(c.deadlineNanoseconds(), now + 15 * kSecond);
  std::vector<RoomAcousticMeasurementReport> sent;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RoomAcousticMeasurementRequest request = c.requests()[i];
    EXPECT_EQ(c.currentRequest(), request);
    EXPECT_EQ(c.phase(), Phase::awaitingReady);
    // The attempt count starts at 1 again for each speaker, so retries are bounded per speaker,
    // not per run.
    EXPECT_EQ(c.currentPrepareAttempts(), 1);
    // A local-approval status while awaiting ready is taken silently, with no output.
    EXPECT_EQ(c.handleStatus(status(c, StatusPhase::awaitingLocalApproval)), Output{});
    now += kSecond;
    EXPECT_EQ(c.handleStatus(status(c, StatusPhase::ready)), Output{});
    EXPECT_EQ(c.phase(), Phase::readyToSchedule);
    // readyToSchedule has no deadline; the coordinator waits for the host to call
    // scheduleEmission.
    EXPECT_EQ(c.deadlineNanoseconds(), std::nullopt);
    EXPECT_EQ(c.handleStatus(status(c, StatusPhase::ready)), Output{}) << "a repeated ready is accepted";

    // The target must lie strictly after now; a target equal to now is refused.
    std::uint64_t target = now + kSecond / 2;
    Output scheduled = c.scheduleEmission(calibration(), target, now);
    // The start names the calibration's session, generation and calibration ID, which tie the
    // target time to that clock mapping.
    RoomAcousticMeasurementStart start = RoomAcousticMeasurementStart::forRequest(
        1, request, calibration().sessionID, calibration().generation, calibration().calibrationID, target);
    EXPECT_EQ(scheduled.controls,
              std::vector<RoomAcousticMeasurementControl>{RoomAcousticMeasurementControlStartAt{start}});
    EXPECT_EQ(scheduled.scheduledEmission, (RoomAcousticScheduledEmission{request, start}));
    EXPECT_EQ(c.activeStart(), start);
    // The first pass has now = 101 s and target = 101.5 s, so the report deadline is 105.5 s.
    EXPECT_EQ(c.deadlineNanoseconds(), target + 4 * kSecond);
    EXPECT_EQ(c.handleStatus(status(c, StatusPhase::measuring)), Output{});
    EXPECT_EQ(c.handleStatus(status(c, StatusPhase::analyzing)), Output{});

    RoomAcousticMeasurementReport report = room_test::report(request);
    // Distinct delays let the final comparison tell the reports apart and check their order.
    report.directPathDelayMilliseconds = 5.0 + static_cast<double>(i);
    sent.push_back(report);
    // Three seconds after the target, inside the four-second report window.
    now = target + 3 * kSecond;
    Output reported = c.handleReport(report, speakerNode(speakerID(static_cast<int>(i))), now);
    // The first two reports advance to the next speaker. Each one yields that speaker's prepare, a
    // fresh deadline 15 s after the report time, and a cleared active start.
    if (i < 2) {
      EXPECT_EQ(reported, prepareOf(c.requests()[i + 1]));
      EXPECT_EQ(c.currentSpeakerIndex(), static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(c.deadlineNanoseconds(), now + 15 * kSecond);
      EXPECT_EQ(c.activeStart(), std::nullopt);
    } else {
      // The last report sends no control and hands back every report in speaker order.
      EXPECT_EQ(reported, (Output{{}, std::nullopt, sent, std::nullopt}));
    }
  }
  EXPECT_EQ(c.phase(), Phase::completed);
  EXPECT_EQ(c.completedReports(), sent);
  EXPECT_EQ(c.lastError(), std::nullopt);
  EXPECT_EQ(c.deadlineNanoseconds(), std::nullopt);

  // Once completed, both cancel and expiry do nothing, and the coordinator still compares equal to
  // this copy.
  const Coordinator done = c;
  EXPECT_EQ(c.cancel(), Output{});
  EXPECT_EQ(c.expireIfDue(kMax), std::nullopt);
  EXPECT_EQ(c, done);
}

TEST(RoomAcousticMeasurementCoordinator, RefusesAConfigurationItCannotRun) {
  // Builds a coordinator from the given pieces and returns the configuration error it threw, if
  // any.
  auto build = [](Uuid run, DeviceID microphone, Bytes binding, std::vector<SpeakerNode> nodes,
                  std::uint64_t captureMilliseconds = 2000) {
    return refusal([&] {
      Coordinator(run, microphone, binding, ListenerOptimizationMode::personal, nodes, captureMilliseconds,
                  {300, 12000, 100, -24}, countingChallenges());
    });
  };
  std::vector<SpeakerNode> twice = speakers(2);
  twice[1].deviceID = twice[0].deviceID;
  std::vector<SpeakerNode> withMicrophone = speakers(2);
  withMicrophone[1].deviceID = kMicrophone;
  Bytes shortToken = token(0);
  shortToken.pop_back();
  const Error invalid{Kind::invalidConfiguration};
  // One to four speakers are accepted; five or none are refused.
  EXPECT_EQ(build(kRun, kMicrophone, token(0), speakers(1)), std::nullopt);
  EXPECT_EQ(build(kRun, kMicrophone, token(0), speakers(4)), std::nullopt);
  EXPECT_EQ(build(kRun, kMicrophone, token(0), speakers(5)), invalid);
  EXPECT_EQ(build(kRun, kMicrophone, token(0), {}), invalid);
  // The same device twice, or the microphone listed as a speaker, is refused.
  EXPECT_EQ(build(kRun, kMicrophone, token(0), twice), invalid);
  EXPECT_EQ(build(kRun, kMicrophone, token(0), withMicrophone), invalid);
  // A binding token one byte shorter than token(0) is refused.
  EXPECT_EQ(build(kRun, kMicrophone, shortToken, speakers(1)), invalid);
  EXPECT_EQ(build(Uuid{}, kMicrophone, token(0), speakers(1)), invalid);
  EXPECT_EQ(build(kRun, DeviceID{}, token(0), speakers(1)), invalid);
  // A 1499 ms capture yields requests that fail their own validate, so the constructor refuses the
  // whole run.
  EXPECT_EQ(build(kRun, kMicrophone, token(0), speakers(1), 1499), invalid) << "a request that fails its check";

  std::vector<SpeakerNode> unreliable = speakers(2);
  // The NaN gain is caught by the node capability check, which throws its own error type rather
  // than an Error. This call leaves out the challenge source, so that argument has a default.
  unreliable[1].capabilities.maximumSafeDigitalGainDB = nan;
  EXPECT_EQ(failureOf<AdaptiveAcousticSpaceValidationError>([&] {
              Coordinator(kRun, kMicrophone, token(0), ListenerOptimizationMode::personal, unreliable, 2000,
                          {300, 12000, 100, -24});
            }),
            AdaptiveAcousticSpaceValidationError::invalidCapabilities);
}

TEST(RoomAcousticMeasurementCoordinator, RetriesAPrepareOnceWithTheSameRequest) {
  Coordinator c = coordinator();
  c.begin(kSecond);
  // The retry resends the identical prepare, counts attempt 2, and restarts the window: 3 s + 15 s
  // = 18 s.
  EXPECT_EQ(c.retryPrepare(3 * kSecond), prepareOf(c.requests()[0]));
  EXPECT_EQ(c.currentPrepareAttempts(), 2);
  EXPECT_EQ(c.deadlineNanoseconds(), 18 * kSecond);
  const Coordinator before = c;
  // A third attempt is refused, and nothing changes.
  EXPECT_EQ(refusal([&] { c.retryPrepare(4 * kSecond); }), Error{Kind::retryLimitReached});
  EXPECT_EQ(c, before);

  // A refused retry still counts: the limit bounds what the host tried.
  Coordinator zero = coordinator();
  zero.begin(kSecond);
  // Time 0 is refused as invalidTransition, yet attempts still rise to 2, and the deadline stays
  // at 16 s from the begin at 1 s.
  EXPECT_EQ(refusal([&] { zero.retryPrepare(0); }), Error{Kind::invalidTransition});
  EXPECT_EQ(zero.currentPrepareAttempts(), 2);
  EXPECT_EQ(zero.deadlineNanoseconds(), 16 * kSecond);
  // Because the refused retry counted, the next one already hits the limit.
  EXPECT_EQ(refusal([&] { zero.retryPrepare(2 * kSecond); }), Error{Kind::retryLimitReached});

  Coordinator late = coordinator();
  late.begin(kSecond);
  // kMax - 1 s + 15 s would overflow. The retry is refused as invalidConfiguration; the attempt
  // counts but the deadline is kept.
  EXPECT_EQ(refusal([&] { late.retryPrepare(kMax - kSecond); }), Error{Kind::invalidConfiguration});
  EXPECT_EQ(late.currentPrepareAttempts(), 2);
  EXPECT_EQ(late.deadlineNanoseconds(), 16 * kSecond);

  Coordinator idle = coordinator();
  // With no run begun there is nothing to retry, and the attempt is not counted.
  EXPECT_EQ(refusal([&] { idle.retryPrepare(kSecond); }), Error{Kind::invalidTransition});
  EXPECT_EQ(idle.currentPrepareAttempts(), 0);
}

TEST(RoomAcousticMeasurementCoordinator, AcceptsAReportUntilTheEndOfTheCapturePlusTwoSeconds) {
  const std::uint64_t target = 50 * kSecond;
  Coordinator onTime = awaitingReport(target);
  EXPECT_EQ(onTime.deadlineNanoseconds(), target + 4 * kSecond);
  // The deadline is inclusive: a report at exactly 54 s is taken and moves to speaker 1.
  EXPECT_NO_THROW(onTime.handleReport(report(onTime.requests()[0]), speakerNode(speakerID(0)), target + 4 * kSecond));
  EXPECT_EQ(onTime.currentSpeakerIndex(), 1);

  Coordinator late = awaitingReport(target);
  // One nanosecond past the deadline the report is refused, and unlike other refusals this one
  // fails the run and clears its start and deadline.
  EXPECT_EQ(refusal([&] {
              late.handleReport(report(late.requests()[0]), speakerNode(speakerID(0)), target + 4 * kSecond + 1);
            }),
            Error{Kind::timedOut});
  EXPECT_EQ(late.phase(), Phase::failed);
  EXPECT_EQ(late.lastError(), Error{Kind::timedOut});
  EXPECT_EQ(late.activeStart(), std::nullopt);
  EXPECT_EQ(late.deadlineNanoseconds(), std::nullopt);
  EXPECT_EQ(late.completedReports(), std::vector<RoomAcousticMeasurementReport>{});
}

TEST(RoomAcousticMeasurementCoordinator, ExpiringTellsTheDeviceToCancel) {
  Coordinator c = coordinator();
  c.begin(kSecond);
  // Begin at 1 s gives a 16 s deadline; expiry is strict, so 16 s itself is not due.
  EXPECT_EQ(c.expireIfDue(16 * kSecond), std::nullopt) << "due only once past the deadline";
  std::optional<Output> expired = c.expireIfDue(16 * kSecond + 1);
  ASSERT_TRUE(expired);
  // Expiry yields a cancel for the current request together with a timedOut error.
  EXPECT_EQ(*expired, (Output{{cancelOf(c.requests()[0])}, std::nullopt, std::nullopt, Error{Kind::timedOut}}));
  EXPECT_EQ(c.phase(), Phase::failed);
  EXPECT_EQ(c.lastError(), Error{Kind::timedOut});
  // A failed run has nothing left to expire.
  EXPECT_EQ(c.expireIfDue(kMax), std::nullopt);

  Coordinator waiting = coordinator();
  waiting.begin(kSecond);
  waiting.handleStatus(status(waiting, StatusPhase::ready));
  const Coordinator before = waiting;
  // readyToSchedule carries no deadline, so not even kMax expires it.
  EXPECT_EQ(waiting.expireIfDue(kMax), std::nullopt) << "ready to schedule waits without a deadline";
  EXPECT_EQ(waiting, before);

  Coordinator reporting = awaitingReport(10 * kSecond);
  // The report deadline is 10 s + 4 s = 14 s.
  EXPECT_EQ(reporting.expireIfDue(14 * kSecond), std::nullopt);
  ASSERT_TRUE(reporting.expireIfDue(14 * kSecond + 1));
  EXPECT_EQ(reporting.activeStart(), std::nullopt);
}

TEST(RoomAcousticMeasurementCoordinator, EndsOnTheDevicesCancelOrFailure) {
  Coordinator c = awaitingReport(10 * kSecond);
  RoomAcousticMeasurementStatus rejected =
      status(c, StatusPhase::failed, RoomAcousticMeasurementFailure::microphonePermissionDenied);
  const Error remote = Error::remoteFailure(RoomAcousticMeasurementFailure::microphonePermissionDenied);
  // A failed status carrying a reason ends the run with a remote error holding that reason, and
  // sends no cancel back.
  EXPECT_EQ(c.handleStatus(rejected), (Output{{}, std::nullopt, std::nullopt, remote}));
  EXPECT_EQ(c.phase(), Phase::failed);
  EXPECT_EQ(c.lastError(), remote);
  // Remote errors compare by their reason.
  EXPECT_NE(remote, Error::remoteFailure(RoomAcousticMeasurementFailure::busy));
  EXPECT_EQ(c.activeStart(), std::nullopt);

  Coordinator cancelled = coordinator();
  cancelled.begin(kSecond);
  RoomAcousticMeasurementStatus cancelledStatus = status(cancelled, StatusPhase::cancelled);
  // A device-side cancel ends the run as cancelled with no output and no error.
  EXPECT_EQ(cancelled.handleStatus(cancelledStatus), Output{});
  EXPECT_EQ(cancelled.phase(), Phase::cancelled);
  EXPECT_EQ(cancelled.handleStatus(cancelledStatus), Output{}) << "a repeated cancel is accepted";
  EXPECT_EQ(cancelled.lastError(), std::nullopt);

  Coordinator idle = coordinator();
  // Cancelling before begin still tells the device, naming the first request.
  EXPECT_EQ(idle.cancel(), (Output{{cancelOf(idle.requests()[0])}, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(idle.phase(), Phase::cancelled);
  // A second cancel has nothing left to do.
  EXPECT_EQ(idle.cancel(), Output{});
}

TEST(RoomAcousticMeasurementCoordinator, EveryRefusalLeavesTheCoordinatorAsItWas) {
  const std::uint64_t target = 20 * kSecond;
  RoomAcousticMeasurementReport badReport = report(coordinator().requests()[0]);
  // A confidence of 2 makes the report fail its check.
  badReport.confidence = 2;
  SpeakerNode moved = speakerNode(speakerID(0));
  // Revision 9 differs from the revision 4 the request was made for.
  moved.placementRevision = 9;
  DeviceClockCalibration badMapping = calibration();
  // A NaN confidence in the clock mapping makes the calibration unusable.
  badMapping.mapping.confidence = nan;

  struct Row {
    std::string name;
    std::function<Coordinator()> make;
    std::function<void(Coordinator&)> act;
    std::optional<Error> expected;  // none: another family's error
  };
  auto fresh = [] { return coordinator(); };
  auto preparing = [] {
    Coordinator c = coordinator();
    c.begin(kSecond);
    return c;
  };
  auto ready = [] {
    Coordinator c = coordinator();
    c.begin(kSecond);
    c.handleStatus(status(c, StatusPhase::ready));
    return c;
  };
  // The report deadline here is 20 s + 4 s = 24 s.
  auto reporting = [&] { return awaitingReport(target); };
  auto completed = [] {
    // A one-speaker run, completed by a report at 21 s.
    Coordinator c = awaitingReport(20 * kSecond, 1);
    c.handleReport(report(c.requests()[0]), speakerNode(speakerID(0)), 21 * kSecond);
    return c;
  };
  // In the overflow row, the report at kMax - 1 s meets its deadline of exactly kMax. The next
  // speaker's deadline, kMax - 1 s + 15 s, would overflow, so the report is refused as
  // invalidConfiguration.
  const std::vector<Row> rows{
      {"begin at time 0", fresh, [](Coordinator& c) { c.begin(0); }, Error{Kind::invalidTransition}},
      {"begin twice", preparing, [](Coordinator& c) { c.begin(2 * kSecond); }, Error{Kind::invalidTransition}},
      {"begin past the clock's range", fresh, [](Coordinator& c) { c.begin(kMax - kSecond); },
       Error{Kind::invalidConfiguration}},
      {"measuring before scheduling", preparing,
       [](Coordinator& c) { c.handleStatus(status(c, StatusPhase::measuring)); }, Error{Kind::unexpectedStatus}},
      {"approval while ready", ready,
       [](Coordinator& c) { c.handleStatus(status(c, StatusPhase::awaitingLocalApproval)); },
       Error{Kind::unexpectedStatus}},
      {"status before begin", fresh, [](Coordinator& c) { c.handleStatus(status(c, StatusPhase::ready)); },
       Error{Kind::unexpectedStatus}},
      {"status of another challenge", preparing,
       [](Coordinator& c) {
         RoomAcousticMeasurementStatus s = status(c, StatusPhase::ready);
         // A status for the second request's challenge while the first is being prepared.
         s.challengeID = c.requests()[1].challengeID;
         c.handleStatus(s);
       },
       Error{Kind::unexpectedStatus}},
      {"failed without a failure", preparing, [](Coordinator& c) { c.handleStatus(status(c, StatusPhase::failed)); },
       std::nullopt},
      {"failure after completion", completed,
       [](Coordinator& c) {
         // Names the finished request directly, with a valid failure reason.
         c.handleStatus(RoomAcousticMeasurementStatus::forRequest(1, c.requests()[0], StatusPhase::failed,
                                                                  RoomAcousticMeasurementFailure::busy));
       },
       Error{Kind::unexpectedStatus}},
      {"schedule before ready", preparing,
       [](Coordinator& c) { c.scheduleEmission(calibration(), 5 * kSecond, kSecond); },
       Error{Kind::invalidTransition}},
      {"target equal to now", ready,
       [](Coordinator& c) { c.scheduleEmission(calibration(), 5 * kSecond, 5 * kSecond); },
       Error{Kind::clockContextChanged}},
      {"another device's clock", ready,
       [](Coordinator& c) { c.scheduleEmission(calibration(speakerID(0)), 5 * kSecond, kSecond); },
       Error{Kind::clockContextChanged}},
      {"a broken mapping", ready, [&](Coordinator& c) { c.scheduleEmission(badMapping, 5 * kSecond, kSecond); },
       Error{Kind::clockContextChanged}},
      {"report deadline past the clock's range", ready,
       [](Coordinator& c) { c.scheduleEmission(calibration(), kMax - kSecond, kSecond); },
       Error{Kind::invalidConfiguration}},
      {"report before scheduling", ready,
       [](Coordinator& c) { c.handleReport(report(c.requests()[0]), speakerNode(speakerID(0)), 2 * kSecond); },
       Error{Kind::unexpectedReport}},
      {"report at time 0", reporting,
       [](Coordinator& c) { c.handleReport(report(c.requests()[0]), speakerNode(speakerID(0)), 0); },
       Error{Kind::unexpectedReport}},
      {"report failing its check", reporting,
       [&](Coordinator& c) { c.handleReport(badReport, speakerNode(speakerID(0)), target); },
       Error{Kind::unexpectedReport}},
      {"report of the next speaker", reporting,
       [](Coordinator& c) { c.handleReport(report(c.requests()[1]), speakerNode(speakerID(1)), target); },
       Error{Kind::unexpectedReport}},
      {"speaker moved", reporting,
       [&](Coordinator& c) { c.handleReport(report(c.requests()[0]), moved, target); },
       Error{Kind::speakerContextChanged}},
      {"next deadline past the clock's range",
       [] { return awaitingReport(kMax - 4 * kSecond, 2, kMax - 5 * kSecond); },
       [](Coordinator& c) { c.handleReport(report(c.requests()[0]), speakerNode(speakerID(0)), kMax - kSecond); },
       Error{Kind::invalidConfiguration}},
      {"begin after completion", completed, [](Coordinator& c) { c.begin(kSecond); }, Error{Kind::invalidTransition}},
  };
  // Each row starts from a freshly built coordinator and must leave it equal to its copy, whatever
  // the error.
  for (const auto& row : rows) {
    Coordinator c = row.make();
    const Coordinator before = c;
    if (row.expected) {
      EXPECT_EQ(refusal([&] { row.act(c); }), row.expected) << row.name;
    } else {
      // Rows with no expected Error throw from the protocol error family instead, such as a failed
      // status without a reason.
      EXPECT_THROW(row.act(c), Failure<RoomAcousticMeasurementProtocolError>) << row.name;
    }
    EXPECT_EQ(c, before) << row.name;
  }

  // A moved speaker leaves the run waiting for a report it can still take.
  Coordinator c = reporting();
  // The moved speaker is refused, but the run stays in awaitingReport.
  EXPECT_THROW(c.handleReport(report(c.requests()[0]), moved, target), Failure<Error>);
  // The same report with the unmoved node is then taken and advances to the second speaker.
  EXPECT_EQ(c.handleReport(report(c.requests()[0]), speakerNode(speakerID(0)), target), prepareOf(c.requests()[1]));
}

}  // namespace
}  // namespace quorvex
