// label: clock
#include "core/clock/clock_synchronization_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::device;
using clock_test::failureOf;
using clock_test::uuid;
using Error = ClockSynchronizationError;
using Phase = ClockSynchronizationPhase;
using Trigger = ClockSynchronizationTrigger;

// Service times are in nanoseconds; the half-life and expiry feed configuration() and set the
// decay and expiry boundaries checked below.
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kHalfLife = 10 * kSecond;
constexpr std::uint64_t kExpiration = 60 * kSecond;
// Every probe is sent after kStart, so the elapsed time computed in probe() stays positive.
constexpr std::uint64_t kStart = 1000 * kSecond;
// The receiver clock reads this much more than the host clock.
constexpr std::uint64_t kReceiverLead = 5 * kSecond;

// Fixed identifiers; kOtherSession also serves as a wrong generation or calibration ID in
// acknowledgements.
const DeviceID kNode = device("5A000000-0000-4000-8000-000000000001");
const Uuid kSession = uuid("5B000000-0000-4000-8000-000000000002");
const Uuid kOtherSession = uuid("5C000000-0000-4000-8000-000000000003");

// The arguments are the observation window, the pending-probe limit and the confidence floor. A
// window of 3 is refused as invalid while 4 is accepted, and the default floor of 0.25 is the one
// the decay tests cross.
ClockSynchronizationConfiguration configuration(std::int64_t observations = 16, std::int64_t pending = 4,
                                                double floor = 0.25) {
  return {observations, pending, kHalfLife, kExpiration, floor};
}

// A service with one node in its first run, and the receiver side of it.
struct Harness {
  explicit Harness(ClockSynchronizationConfiguration config = configuration()) : service(config) {
    // The generation of this first run, compared against the generations of later runs.
    generation = service.begin(kNode, kSession, Trigger::initialConnection, kStart);
  }

  // Issues a probe at `hostSent` and returns the reply a receiver `rate`
  // times as fast as the host would send over a symmetric `roundTrip`.
  DeviceClockReply probe(std::uint64_t hostSent, std::uint64_t roundTrip = 2 * kMillisecond, double rate = 1.0) {
    auto ticket = service.issueProbe(kNode, kSession, hostSent);
    // Time from kStart to the probe's midpoint, scaled by rate. For hostSent kStart + 1 s and a 2
    // ms round trip at rate 1, arrival is kStart + 5 s + 1.001 s. Receive and send are the same
    // instant, so the turnaround is zero and the reply sits exactly on the midpoint.
    double elapsed = static_cast<double>(hostSent + roundTrip / 2 - kStart);
    std::uint64_t arrival = kStart + kReceiverLead + static_cast<std::uint64_t>(std::llround(elapsed * rate));
    // Generation, sequence and send time are echoed from the ticket so that the reply matches the
    // pending probe.
    return {kSession, kNode, ticket.generation, ticket.sequence, ticket.hostSentNanoseconds, arrival, arrival};
  }

  std::optional<ClockSynchronizationUpdate> exchange(std::uint64_t hostSent, std::uint64_t roundTrip = 2 * kMillisecond,
                                                     double rate = 1.0) {
    // The reply is delivered at hostSent + roundTrip, and that is the arrival time passed to the
    // service.
    return service.ingestReply(probe(hostSent, roundTrip, rate), hostSent + roundTrip);
  }

  // Four exchanges 100 ms apart: the fourth completes the first fit.
  ClockSynchronizationUpdate firstUpdate(std::uint64_t from = kStart + kSecond) {
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(exchange(from + i * 100 * kMillisecond), std::nullopt);
    auto update = exchange(from + 300 * kMillisecond);
    EXPECT_TRUE(update);
    return *update;
  }

  void acknowledge(const ClockSynchronizationUpdate& update) {
    // Acknowledges with the update's own generation and calibration ID, the pair the service
    // checks.
    service.acknowledge({kSession, kNode, update.generation, update.calibrationID});
  }

  ClockSynchronizationNodeDiagnostic diagnostic(std::uint64_t now) const {
    // The harness holds one node, so diagnostics must list exactly one entry.
    auto all = service.diagnostics(now);
    EXPECT_EQ(all.size(), 1u);
    return all.at(0);
  }

  ClockSynchronizationService service;
  Uuid generation;
};

// begin validates the configuration before anything else: with a window of 3, the zero device ID
// is never reported. After that, a begin time of 0, a zero node and a zero session are each
// refused, and none of these refusals leaves a node behind.
TEST(ClockSynchronizationService, BeginChecksConfigurationThenIdentifiers) {
  ClockSynchronizationService badConfiguration(configuration(3));
  EXPECT_EQ(failureOf<Error>([&] { badConfiguration.begin(DeviceID{allZeroUUID}, kSession, Trigger::rejoining, 0); }),
            Error::invalidConfiguration);

  ClockSynchronizationService service(configuration());
  EXPECT_EQ(failureOf<Error>([&] { service.begin(kNode, kSession, Trigger::rejoining, 0); }), Error::invalidIdentifier);
  EXPECT_EQ(failureOf<Error>([&] { service.begin(DeviceID{allZeroUUID}, kSession, Trigger::rejoining, 1); }),
            Error::invalidIdentifier);
  EXPECT_EQ(failureOf<Error>([&] { service.begin(kNode, allZeroUUID, Trigger::rejoining, 1); }),
            Error::invalidIdentifier);
  EXPECT_TRUE(service.diagnostics(1).empty());
}

// begin on a node that already has a run replaces it with a fresh nonzero generation. The reply to
// the earlier run's probe is now stale, the earlier pending probe is gone and the new trigger is
// recorded.
TEST(ClockSynchronizationService, ANewRunDiscardsTheOldOne) {
  Harness h;
  auto oldReply = h.probe(kStart + kSecond);
  Uuid second = h.service.begin(kNode, kSession, Trigger::networkPathChanged, kStart + 2 * kSecond);
  EXPECT_NE(second, h.generation);
  EXPECT_NE(second, allZeroUUID);
  EXPECT_EQ(failureOf<Error>([&] { h.service.ingestReply(oldReply, kStart + kSecond + 2 * kMillisecond); }),
            Error::staleGeneration);
  auto d = h.diagnostic(kStart + 2 * kSecond);
  EXPECT_EQ(d.generation, second);
  EXPECT_EQ(d.trigger, Trigger::networkPathChanged);
  EXPECT_EQ(d.pendingProbeCount, 0);
}

// Every node-scoped operation finds the node first and then compares the session, so an unknown
// node is reported ahead of a wrong session. The remaining acknowledgement fields don't matter,
// because the lookup fails first.
TEST(ClockSynchronizationService, OperationsLookUpTheNodeThenTheSession) {
  Harness h;
  const DeviceID stranger = device("5D000000-0000-4000-8000-000000000004");
  auto reply = h.probe(kStart + kSecond);
  struct Case {
    const char* name;
    std::function<void(const DeviceID&, const Uuid&)> operation;
  };
  const Case cases[] = {
      {"issueProbe", [&](const DeviceID& n, const Uuid& s) { h.service.issueProbe(n, s, 5); }},
      {"refresh", [&](const DeviceID& n, const Uuid& s) { h.service.refresh(n, s, Trigger::manualRetry); }},
      {"restartIfFailed",
       [&](const DeviceID& n, const Uuid& s) { h.service.restartIfFailed(n, s, Trigger::manualRetry, 5); }},
      {"ingestReply",
       [&](const DeviceID& n, const Uuid& s) {
         DeviceClockReply r = reply;
         r.receiverID = n, r.sessionID = s;
         h.service.ingestReply(r, kStart + 2 * kSecond);
       }},
      {"acknowledge",
       [&](const DeviceID& n, const Uuid& s) { h.service.acknowledge({s, n, h.generation, kSession}); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { c.operation(stranger, kSession); }), Error::unknownNode) << c.name;
    EXPECT_EQ(failureOf<Error>([&] { c.operation(kNode, kOtherSession); }), Error::sessionMismatch) << c.name;
  }
  // Nothing was changed by the refusals: the probe is still pending and answerable.
  EXPECT_EQ(h.diagnostic(kStart).pendingProbeCount, 1);
  EXPECT_NO_THROW(h.service.ingestReply(reply, kStart + kSecond + 2 * kMillisecond));
}

// Host time 0 is refused for a probe, as it is for begin. Sequences start at 1 and count up within
// a run, and with a limit of 2 the third outstanding probe is refused. refresh drops the pending
// probes but keeps the counter, so the next sequence is 3.
TEST(ClockSynchronizationService, PendingProbeLimitAndSequences) {
  Harness h(configuration(16, 2));
  EXPECT_EQ(failureOf<Error>([&] { h.service.issueProbe(kNode, kSession, 0); }), Error::invalidIdentifier);
  EXPECT_EQ(h.service.issueProbe(kNode, kSession, kStart + 1).sequence, 1u);
  auto second = h.service.issueProbe(kNode, kSession, kStart + 2);
  EXPECT_EQ(second, (ClockSynchronizationProbeTicket{kNode, kSession, h.generation, 2, kStart + 2}));
  EXPECT_EQ(failureOf<Error>([&] { h.service.issueProbe(kNode, kSession, kStart + 3); }),
            Error::outstandingProbeLimitReached);
  h.service.refresh(kNode, kSession, Trigger::periodicRefresh);
  EXPECT_EQ(h.diagnostic(kStart).pendingProbeCount, 0);
  EXPECT_EQ(h.service.issueProbe(kNode, kSession, kStart + 4).sequence, 3u);  // not reused
}

// A reply whose echoed send time is off by 1 ns is refused and leaves the probe pending. The
// matching reply then consumes the probe and records one observation, so a second delivery finds
// no probe.
TEST(ClockSynchronizationService, RepliesMustMatchAPendingProbe) {
  Harness h;
  auto reply = h.probe(kStart + kSecond);
  DeviceClockReply shifted = reply;
  shifted.hostSentNanoseconds += 1;
  EXPECT_EQ(failureOf<Error>([&] { h.service.ingestReply(shifted, kStart + 2 * kSecond); }),
            Error::probeSendTimeMismatch);
  EXPECT_EQ(h.diagnostic(kStart).pendingProbeCount, 1);

  h.service.ingestReply(reply, kStart + kSecond + 2 * kMillisecond);
  EXPECT_EQ(failureOf<Error>([&] { h.service.ingestReply(reply, kStart + 2 * kSecond); }), Error::probeNotPending);
  auto d = h.diagnostic(kStart);
  EXPECT_EQ(d.pendingProbeCount, 0);
  EXPECT_EQ(d.observationCount, 1);
}

// The receiver claims 3 ms between receiving and sending inside a 2 ms round trip, which the
// estimator refuses with its own error type. The probe is used up anyway, no observation is kept
// and the phase stays probing, so retrying the same reply reports probeNotPending.
TEST(ClockSynchronizationService, AnInvalidExchangeStillConsumesItsProbe) {
  Harness h;
  auto reply = h.probe(kStart + kSecond);
  reply.receiverSentNanoseconds = reply.receiverReceivedNanoseconds + 3 * kMillisecond;  // longer than the round trip
  EXPECT_EQ(failureOf<DistributedAudioSynchronizationError>(
                [&] { h.service.ingestReply(reply, kStart + kSecond + 2 * kMillisecond); }),
            DistributedAudioSynchronizationError::invalidRoundTrip);
  auto d = h.diagnostic(kStart);
  EXPECT_EQ(d.pendingProbeCount, 0);
  EXPECT_EQ(d.observationCount, 0);
  EXPECT_EQ(d.phase, Phase::probing);
  EXPECT_EQ(failureOf<Error>([&] { h.service.ingestReply(reply, kStart + 2 * kSecond); }), Error::probeNotPending);
}

// Three observations are not enough for a fit, and without a calibration there is nothing to
// acknowledge. The fourth exchange yields an update whose estimate carries the 5 s receiver lead
// as its offset, four accepted samples, and the host time the fourth reply arrived as its
// measurement time. Its confidence is 4/6 × sqrt(7/8), about 0.624.
TEST(ClockSynchronizationService, ProbingEstimatingSynchronized) {
  Harness h;
  const std::uint64_t from = kStart + kSecond;
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.exchange(from + i * 100 * kMillisecond), std::nullopt) << i;
    EXPECT_EQ(h.diagnostic(from).phase, Phase::probing) << i;
  }
  EXPECT_EQ(failureOf<Error>([&] { h.service.acknowledge({kSession, kNode, h.generation, kSession}); }),
            Error::calibrationUnavailable);

  const std::uint64_t measured = from + 300 * kMillisecond + 2 * kMillisecond;
  auto update = h.exchange(from + 300 * kMillisecond);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->nodeID, kNode);
  EXPECT_EQ(update->sessionID, kSession);
  EXPECT_EQ(update->generation, h.generation);
  EXPECT_NE(update->calibrationID, allZeroUUID);
  EXPECT_EQ(update->estimate, (ClockSyncEstimate{static_cast<std::int64_t>(kReceiverLead), 2 * kMillisecond, 0.0,
                                                 update->mapping.confidence, measured, 1.0, 4, 0}));
  EXPECT_DOUBLE_EQ(update->mapping.confidence, 4.0 / 6.0 * std::sqrt(1.0 - 1.0 / 8.0));
  EXPECT_EQ(h.diagnostic(measured).phase, Phase::estimating);
  // Until acknowledged, the update is only pending: usableUpdate withholds it, yet currentMapping
  // already returns its mapping.
  EXPECT_EQ(h.service.pendingUpdate(kNode, kSession), update);
  EXPECT_EQ(h.service.pendingUpdate(kNode, kOtherSession), std::nullopt);
  EXPECT_EQ(h.service.usableUpdate(kNode, kSession, measured), std::nullopt);
  EXPECT_EQ(h.service.currentMapping(kNode, measured), update->mapping);

  // An acknowledgement must name both the current generation and the current calibration; a
  // mismatch in either is refused.
  EXPECT_EQ(failureOf<Error>([&] { h.service.acknowledge({kSession, kNode, kOtherSession, update->calibrationID}); }),
            Error::staleGeneration);
  EXPECT_EQ(failureOf<Error>([&] { h.service.acknowledge({kSession, kNode, h.generation, kOtherSession}); }),
            Error::staleCalibration);
  // Acknowledging moves the node to synchronized, clears the pending update and makes the update
  // usable; acknowledging it a second time is refused as stale.
  h.acknowledge(*update);
  EXPECT_EQ(h.diagnostic(measured).phase, Phase::synchronized);
  EXPECT_EQ(h.service.pendingUpdate(kNode, kSession), std::nullopt);
  EXPECT_EQ(h.service.usableUpdate(kNode, kSession, measured), update);
  EXPECT_TRUE(h.service.isSynchronized(kNode, kSession, measured));
  EXPECT_FALSE(h.service.isSynchronized(kNode, kOtherSession, measured));
  EXPECT_EQ(failureOf<Error>([&] { h.acknowledge(*update); }), Error::staleCalibration);

  // A further fit publishes a new calibration that awaits its own acknowledgement.
  auto next = h.exchange(from + 400 * kMillisecond);
  ASSERT_TRUE(next);
  EXPECT_NE(next->calibrationID, update->calibrationID);
  // Each later exchange refits over the window, so the node leaves synchronized until the new
  // calibration is acknowledged, and the old calibration can no longer be acknowledged.
  const std::uint64_t later = next->estimate.measuredAtHostTime;
  EXPECT_EQ(h.diagnostic(later).phase, Phase::estimating);
  EXPECT_FALSE(h.service.isSynchronized(kNode, kSession, later));
  EXPECT_EQ(failureOf<Error>([&] { h.acknowledge(*update); }), Error::staleCalibration);
}

// With m as the fit's measurement time: before m there is no estimate and the phase is stale. Up
// to m + one half-life inclusive the phase is synchronized. After that it is stale but still
// reports the estimate, decayed to now, until m + expiry inclusive, and reports none one
// nanosecond later. currentMapping follows the same window.
TEST(ClockSynchronizationService, DiagnosticsTurnStaleAfterOneHalfLifeAndDropTheEstimateAfterExpiry) {
  Harness h;
  auto update = h.firstUpdate();
  h.acknowledge(update);
  const std::uint64_t m = update.estimate.measuredAtHostTime;
  struct Case {
    std::uint64_t now;
    Phase phase;
    bool hasEstimate;
  };
  const Case cases[] = {
      {m - 1, Phase::stale, false},
      {m, Phase::synchronized, true},
      {m + kHalfLife, Phase::synchronized, true},
      {m + kHalfLife + 1, Phase::stale, true},
      {m + kExpiration, Phase::stale, true},
      {m + kExpiration + 1, Phase::stale, false},
  };
  for (const auto& c : cases) {
    auto d = h.diagnostic(c.now);
    EXPECT_EQ(d.phase, c.phase) << static_cast<std::int64_t>(c.now - m);
    EXPECT_EQ(d.estimate.has_value(), c.hasEstimate) << static_cast<std::int64_t>(c.now - m);
    if (d.estimate) {
      EXPECT_EQ(*d.estimate, update.estimate.decayed(c.now, kHalfLife));
    }
  }
  EXPECT_EQ(h.service.currentMapping(kNode, m + kExpiration), update.mapping);
  EXPECT_EQ(h.service.currentMapping(kNode, m + kExpiration + 1), std::nullopt);
  EXPECT_EQ(h.service.currentMapping(kNode, m - 1), std::nullopt);
}

// usableUpdate decays only the estimate's confidence, halving it per half-life from m. Starting
// near 0.624 at m, it reaches the 0.25 floor after log2(0.624 / 0.25) ≈ 1.32 half-lives, about
// 13.2 s.
TEST(ClockSynchronizationService, UsableUpdateDecaysAndRespectsTheFloor) {
  Harness h;
  auto update = h.firstUpdate();
  h.acknowledge(update);
  const std::uint64_t m = update.estimate.measuredAtHostTime;
  const double measured = update.estimate.confidence;

  auto halved = h.service.usableUpdate(kNode, kSession, m + kHalfLife);
  ASSERT_TRUE(halved);
  EXPECT_DOUBLE_EQ(halved->estimate.confidence, measured / 2);
  EXPECT_EQ(halved->estimate.measuredAtHostTime, m);
  EXPECT_EQ(halved->mapping, update.mapping);  // the mapping's own confidence is not decayed

  // The configured floor of 0.25 is crossed at log2(measured / 0.25) half-lives.
  auto crossing = m + static_cast<std::uint64_t>(std::log2(measured / 0.25) * kHalfLife);
  EXPECT_TRUE(h.service.isSynchronized(kNode, kSession, crossing - kMillisecond));
  EXPECT_FALSE(h.service.isSynchronized(kNode, kSession, crossing + kMillisecond));
  EXPECT_EQ(h.service.usableUpdate(kNode, kSession, crossing + kMillisecond), std::nullopt);

  // With a floor of 0 only the expiry ends it.
  EXPECT_TRUE(h.service.usableUpdate(kNode, kSession, m + kExpiration, 0.0));
  EXPECT_TRUE(h.service.usableUpdate(kNode, kSession, m + kExpiration, -0.0));
  EXPECT_FALSE(h.service.usableUpdate(kNode, kSession, m + kExpiration + 1, 0.0));
  // A negative or NaN floor yields nothing even at m, where the confidence is about 0.624; 1.5 is
  // above that starting value.
  for (double floor : {-0.1, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(h.service.usableUpdate(kNode, kSession, m, floor)) << floor;
  }
}

TEST(ClockSynchronizationService, KeepsTheNewestObservations) {
  // A window of 4 holds just enough observations for a fit, so the fifth exchange evicts the
  // first.
  Harness h(configuration(4));
  const std::uint64_t from = kStart + kSecond;
  h.firstUpdate(from);
  auto fifth = h.exchange(from + 400 * kMillisecond);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(h.diagnostic(from).observationCount, 4);
  EXPECT_EQ(fifth->estimate.acceptedSampleCount, 4);
  // The oldest exchange is gone: the references come from the second one.
  EXPECT_EQ(fifth->mapping.hostReferenceNanoseconds, from + 100 * kMillisecond + kMillisecond);
}

// Exchanges at 1, 3, 5 and 7 s past kStart from a receiver running at rate 1.002 drift 2 ms per
// second. The fit on the fourth exchange fails, the run is marked failed and the estimator's error
// is kept.
TEST(ClockSynchronizationService, ARefusedFitFailsTheRunUntilRestarted) {
  Harness h;
  // 2000 ppm over 6 s: more than the estimator accepts.
  for (std::uint64_t i = 0; i < 4; ++i) h.exchange(kStart + kSecond + i * 2 * kSecond, 2 * kMillisecond, 1.002);
  auto d = h.diagnostic(kStart);
  EXPECT_EQ(d.phase, Phase::failed);
  EXPECT_EQ(d.lastEstimationFailure, DistributedAudioSynchronizationError::excessiveClockDrift);

  h.service.issueProbe(kNode, kSession, kStart + 10 * kSecond);  // probes go on in any phase
  // restartIfFailed starts a fresh generation and clears probes, observations, estimate and the
  // recorded failure, including the probe issued while the run was failed. A node that is not
  // failed is left as it is, and the call returns nullopt.
  auto restarted = h.service.restartIfFailed(kNode, kSession, Trigger::manualRetry, kStart + 20 * kSecond);
  ASSERT_TRUE(restarted);
  EXPECT_NE(*restarted, h.generation);
  d = h.diagnostic(kStart);
  EXPECT_EQ(d, (ClockSynchronizationNodeDiagnostic{kNode, kSession, *restarted, Phase::probing, Trigger::manualRetry,
                                                   0, 0, std::nullopt, std::nullopt}));

  EXPECT_EQ(h.service.restartIfFailed(kNode, kSession, Trigger::manualRetry, kStart + 21 * kSecond), std::nullopt);
  EXPECT_EQ(h.diagnostic(kStart).generation, *restarted);
}

TEST(ClockSynchronizationService, APublishedUpdateOutlivesLaterRefusals) {
  Harness h;
  auto update = h.firstUpdate();
  h.acknowledge(update);
  const std::uint64_t m = update.estimate.measuredAtHostTime;
  // A reply far off the line: the residuals now exceed 8 ms.
  for (std::uint64_t i = 0; i < 4; ++i) {
    auto reply = h.probe(kStart + 2 * kSecond + i * kMillisecond);
    // The offsets of 40, 80, 120 and 160 ms grow with each reply, and send equals receive, so the
    // round trip itself stays valid.
    reply.receiverReceivedNanoseconds += 40 * kMillisecond * (i + 1);
    reply.receiverSentNanoseconds = reply.receiverReceivedNanoseconds;
    EXPECT_EQ(h.service.ingestReply(reply, kStart + 2 * kSecond + i * kMillisecond + 2 * kMillisecond), std::nullopt);
  }
  // The refused fits leave the acknowledged update in place: the phase stays synchronized and
  // usableUpdate still returns the update, while the refusal is only recorded.
  auto d = h.diagnostic(m);
  EXPECT_EQ(d.phase, Phase::synchronized);
  EXPECT_EQ(d.lastEstimationFailure, DistributedAudioSynchronizationError::excessiveClockUncertainty);
  EXPECT_EQ(h.service.usableUpdate(kNode, kSession, m), update);

  // Refreshing keeps a node with an update in its phase, and puts one without back to probing.
  h.service.refresh(kNode, kSession, Trigger::audioRouteChanged);
  EXPECT_EQ(h.diagnostic(m).phase, Phase::synchronized);
  EXPECT_EQ(h.diagnostic(m).trigger, Trigger::audioRouteChanged);
}

TEST(ClockSynchronizationService, AnUnrepresentableOffsetFailsTheNode) {
  Harness h;
  auto update = h.firstUpdate();
  // A receiver clock 2^63 ns ahead of the host: the signed offset cannot hold it.
  h.service.refresh(kNode, kSession, Trigger::rejoining);
  // Sixteen replies fill the default window of 16, so the last fits see only shifted exchanges.
  for (std::uint64_t i = 0; i < 16; ++i) {
    auto reply = h.probe(kStart + 3 * kSecond + i * 100 * kMillisecond);
    reply.receiverReceivedNanoseconds += std::uint64_t{1} << 63;
    reply.receiverSentNanoseconds = reply.receiverReceivedNanoseconds;
    h.service.ingestReply(reply, kStart + 3 * kSecond + i * 100 * kMillisecond + 2 * kMillisecond);
  }
  // The node fails, but the earlier mapping still reaches currentMapping within its expiry.
  auto d = h.diagnostic(update.estimate.measuredAtHostTime);
  EXPECT_EQ(d.phase, Phase::failed);
  EXPECT_EQ(d.lastEstimationFailure, DistributedAudioSynchronizationError::invalidClockMapping);
  EXPECT_EQ(h.service.currentMapping(kNode, update.estimate.measuredAtHostTime), update.mapping);
}

// reusePreviousUpdate reports invalidIdentifier for an update past its expiry, one used before its
// measurement time, or one naming a node other than the target. An unknown target node gives
// unknownNode, a mapping with uncertainty 9 gives invalidConfiguration, and calibrationUnavailable
// comes when two half-lives leave about 0.156, below the 0.25 floor.
TEST(ClockSynchronizationService, ReusePreviousUpdateChecks) {
  Harness h;
  auto update = h.firstUpdate();
  const std::uint64_t m = update.estimate.measuredAtHostTime;
  auto reuse = [&](const ClockSynchronizationUpdate& previous, std::uint64_t now, const DeviceID& node = kNode) {
    return failureOf<Error>([&] { h.service.reusePreviousUpdate(previous, node, kSession, Trigger::wakeFromSleep, now); });
  };
  ClockSynchronizationUpdate uncertain = update;
  uncertain.mapping.uncertaintyMilliseconds = 9;
  ClockSynchronizationUpdate otherNode = update;
  otherNode.nodeID = device("5E000000-0000-4000-8000-000000000005");

  EXPECT_EQ(reuse(update, m + kExpiration + 1), Error::invalidIdentifier);
  EXPECT_EQ(reuse(update, m - 1), Error::invalidIdentifier);
  EXPECT_EQ(reuse(otherNode, m), Error::invalidIdentifier);
  EXPECT_EQ(reuse(update, m, otherNode.nodeID), Error::unknownNode);
  EXPECT_EQ(reuse(uncertain, m), Error::invalidConfiguration);
  // Past the configured floor of 0.25 the measured confidence has decayed too far.
  EXPECT_EQ(reuse(update, m + 2 * kHalfLife), Error::calibrationUnavailable);

  // This service knows no node at all, yet it reports invalidConfiguration rather than
  // unknownNode, so the configuration is checked first.
  ClockSynchronizationService unconfigured(configuration(3));
  EXPECT_EQ(failureOf<Error>([&] {
              unconfigured.reusePreviousUpdate(update, kNode, kSession, Trigger::wakeFromSleep, m);
            }),
            Error::invalidConfiguration);
}

// Reissuing attaches the old mapping to the current run under a new calibration ID but keeps the
// original measurement time, so age and decay continue from m. At m + 30 s, three half-lives, the
// phase is stale and the acknowledged confidence is an eighth of the measured one.
TEST(ClockSynchronizationService, AReissueKeepsTheAgeOfItsMeasurement) {
  Harness h(configuration(16, 4, 0.0));  // no confidence floor: only the expiry ends a mapping
  auto update = h.firstUpdate();
  h.acknowledge(update);
  const std::uint64_t m = update.estimate.measuredAtHostTime;

  // A new run, then the earlier mapping published again in it.
  Uuid run = h.service.begin(kNode, kSession, Trigger::wakeFromSleep, m + kSecond);
  auto reissued = h.service.reusePreviousUpdate(update, kNode, kSession, Trigger::wakeFromSleep, m + 30 * kSecond);
  EXPECT_EQ(reissued.generation, run);
  EXPECT_NE(reissued.calibrationID, update.calibrationID);
  EXPECT_EQ(reissued.mapping, update.mapping);
  EXPECT_EQ(reissued.estimate.measuredAtHostTime, m);
  EXPECT_EQ(h.diagnostic(m + 30 * kSecond).phase, Phase::stale);  // three half-lives old
  EXPECT_EQ(h.service.pendingUpdate(kNode, kSession), reissued);
  h.acknowledge(reissued);
  auto usable = h.service.usableUpdate(kNode, kSession, m + 30 * kSecond);
  ASSERT_TRUE(usable);
  EXPECT_DOUBLE_EQ(usable->estimate.confidence, update.estimate.confidence / 8);

  // Re-issuing the re-issue cannot carry the measurement past its expiry.
  auto again = h.service.reusePreviousUpdate(reissued, kNode, kSession, Trigger::periodicRefresh, m + kExpiration);
  EXPECT_EQ(again.estimate.measuredAtHostTime, m);
  EXPECT_EQ(failureOf<Error>([&] {
              h.service.reusePreviousUpdate(again, kNode, kSession, Trigger::periodicRefresh, m + kExpiration + 1);
            }),
            Error::invalidIdentifier);
  // After expiry the reissued mapping is gone from currentMapping and diagnostics, and even an
  // acknowledged copy is not usable with a zero floor.
  EXPECT_EQ(h.service.currentMapping(kNode, m + kExpiration + 1), std::nullopt);
  EXPECT_EQ(h.diagnostic(m + kExpiration + 1).estimate, std::nullopt);
  h.acknowledge(again);
  EXPECT_FALSE(h.service.usableUpdate(kNode, kSession, m + kExpiration + 1, 0.0));
}

// Diagnostics list nodes sorted by identifier text, not by the order they began. removeNode on a
// node already removed changes nothing, and after removeAllNodes the service has no nodes, so
// later operations see unknownNode.
TEST(ClockSynchronizationService, DiagnosticsInIdentifierOrderAndRemoval) {
  ClockSynchronizationService service(configuration());
  const DeviceID nodes[] = {device("C0000000-0000-4000-8000-000000000000"),
                            device("0A000000-0000-4000-8000-000000000000"),
                            device("B0000000-0000-4000-8000-000000000000")};
  for (const auto& node : nodes) service.begin(node, kSession, Trigger::initialConnection, kStart);
  std::vector<std::string> order;
  for (const auto& d : service.diagnostics(kStart)) order.push_back(d.nodeID.description());
  EXPECT_EQ(order, (std::vector<std::string>{"0A000000-0000-4000-8000-000000000000",
                                             "B0000000-0000-4000-8000-000000000000",
                                             "C0000000-0000-4000-8000-000000000000"}));
  service.removeNode(nodes[1]);
  service.removeNode(nodes[1]);
  EXPECT_EQ(service.diagnostics(kStart).size(), 2u);
  service.removeAllNodes();
  EXPECT_TRUE(service.diagnostics(kStart).empty());
  EXPECT_EQ(failureOf<Error>([&] { service.issueProbe(nodes[0], kSession, 1); }), Error::unknownNode);
}

}  // namespace
}  // namespace quorvex
