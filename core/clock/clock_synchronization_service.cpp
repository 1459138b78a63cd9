/*
 * Keeps the host's per-node clock-synchronization state, all of it in nodes_ keyed by node ID,
 * with every time passed in. startRun, reached through begin or restartIfFailed, puts a fresh
 * state with a new generation in place. issueProbe records send times under rising sequence
 * numbers. ingestReply matches a reply to its pending probe, keeps a bounded window of exchanges,
 * re-runs the estimator, and on success publishes an update with a new calibration ID and the
 * phase estimating. Acknowledging that calibration moves the node to synchronized, and only then
 * do usableUpdate and isSynchronized return it, while it is unexpired and confident enough.
 */
#include "core/clock/clock_synchronization_service.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/clock/distributed_audio_clock_estimator.h"

namespace quorvex {
namespace {

using ClockSyncError = ClockSynchronizationError;

// The value is drawn again until it is not all-zero, because all-zero identifiers are refused
// throughout.
Uuid drawIdentifier() {
  Uuid identifier;
  do {
    identifier = Uuid::random();
  } while (identifier == allZeroUUID);
  return identifier;
}

// These refusals only mean that the exchanges do not cover enough yet.
bool needsMoreExchanges(DistributedAudioSynchronizationError error) {
  // These two errors leave the phase at probing and are not recorded as a failure.
  return error == DistributedAudioSynchronizationError::insufficientObservations ||
         error == DistributedAudioSynchronizationError::observationSpanTooShort;
}

// A floor must be finite and within 0 to 1; NaN fails.
bool isUsableFloor(double confidence) { return std::isfinite(confidence) && confidence >= 0 && confidence <= 1; }

}  // namespace

// The configuration is not checked here; startRun and reusePreviousUpdate check it on each call.
ClockSynchronizationService::ClockSynchronizationService(ClockSynchronizationConfiguration configuration)
    : configuration_(configuration) {}

// Every mutating call looks up its node here, so an unknown node throws unknownNode and a
// different session throws sessionMismatch.
NodeState& ClockSynchronizationService::node(const DeviceID& nodeID, const Uuid& sessionID) {
  auto found = nodes_.find(nodeID);
  if (found == nodes_.end()) fail(ClockSyncError::unknownNode);
  if (found->second.sessionID != sessionID) fail(ClockSyncError::sessionMismatch);
  return found->second;
}

// An estimate aged exactly the expiration is not expired, and a now before the measurement counts
// as expired.
bool ClockSynchronizationService::expired(const ClockSyncEstimate& estimate, std::uint64_t now) const {
  return now < estimate.measuredAtHostTime ||
         now - estimate.measuredAtHostTime > configuration_.estimateExpirationNanoseconds;
}

Uuid ClockSynchronizationService::startRun(const DeviceID& nodeID, const Uuid& sessionID,
                                           ClockSynchronizationTrigger trigger, std::uint64_t startedAtHostTime) {
  configuration_.validate();
  // A zero start time is refused along with the zero identifiers.
  if (nodeID.rawValue == allZeroUUID || sessionID == allZeroUUID || startedAtHostTime == 0) {
    fail(ClockSyncError::invalidIdentifier);
  }
  // This replaces any earlier state outright: pending probes, exchanges and the update are dropped
  // and sequences restart at 1, and the new generation makes replies to the old run fail with
  // staleGeneration.
  NodeState state;
  state.sessionID = sessionID;
  state.generation = drawIdentifier();
  state.trigger = trigger;
  state.startedAtHostTime = startedAtHostTime;
  Uuid generation = state.generation;
  nodes_[nodeID] = std::move(state);
  return generation;
}

Uuid ClockSynchronizationService::begin(const DeviceID& nodeID, const Uuid& sessionID,
                                        ClockSynchronizationTrigger trigger, std::uint64_t startedAtHostTime) {
  return startRun(nodeID, sessionID, trigger, startedAtHostTime);
}

std::optional<Uuid> ClockSynchronizationService::restartIfFailed(const DeviceID& nodeID, const Uuid& sessionID,
                                                                 ClockSynchronizationTrigger trigger,
                                                                 std::uint64_t now) {
  // Only a failed node is restarted; any other phase gives nullopt.
  if (node(nodeID, sessionID).phase != ClockSynchronizationPhase::failed) return std::nullopt;
  return startRun(nodeID, sessionID, trigger, now);
}

void ClockSynchronizationService::refresh(const DeviceID& nodeID, const Uuid& sessionID,
                                          ClockSynchronizationTrigger trigger) {
  NodeState& state = node(nodeID, sessionID);
  // Dropped probes later fail with probeNotPending, while the exchanges and the latest update are
  // kept; the phase returns to probing only when no update exists yet.
  state.pendingHostSendTimes.clear();
  state.trigger = trigger;
  if (!state.latestUpdate) state.phase = ClockSynchronizationPhase::probing;
}

ClockSynchronizationProbeTicket ClockSynchronizationService::issueProbe(const DeviceID& nodeID,
                                                                        const Uuid& sessionID,
                                                                        std::uint64_t hostSentNanoseconds) {
  NodeState& state = node(nodeID, sessionID);
  // A zero send time is refused as invalidIdentifier.
  if (hostSentNanoseconds == 0) fail(ClockSyncError::invalidIdentifier);
  // Only unanswered probes count toward this limit; ingestReply and refresh remove them.
  if (static_cast<std::int64_t>(state.pendingHostSendTimes.size()) >= configuration_.maximumPendingProbeCount) {
    fail(ClockSyncError::outstandingProbeLimitReached);
  }
  std::uint64_t sequence = state.nextSequence;
  // The largest value is never issued: a probe must carry a sequence below it.
  if (sequence == std::numeric_limits<std::uint64_t>::max()) fail(ClockSyncError::sequenceExhausted);
  state.nextSequence = sequence + 1;
  state.pendingHostSendTimes.emplace(sequence, hostSentNanoseconds);
  return ClockSynchronizationProbeTicket{nodeID, sessionID, state.generation, sequence, hostSentNanoseconds};
}

std::optional<ClockSynchronizationUpdate> ClockSynchronizationService::ingestReply(
    const DeviceClockReply& reply, std::uint64_t hostReceivedNanoseconds) {
  // The checks run in this order: node and session, generation, pending sequence, then the echoed
  // send time.
  NodeState& state = node(reply.receiverID, reply.sessionID);
  if (state.generation != reply.generation) fail(ClockSyncError::staleGeneration);
  auto pending = state.pendingHostSendTimes.find(reply.sequence);
  if (pending == state.pendingHostSendTimes.end()) fail(ClockSyncError::probeNotPending);
  if (pending->second != reply.hostSentNanoseconds) fail(ClockSyncError::probeSendTimeMismatch);

  // From here on the probe is answered, whether or not its exchange is usable.
  state.pendingHostSendTimes.erase(pending);
  DistributedAudioClockExchange exchange{reply.sequence, reply.hostSentNanoseconds, reply.receiverReceivedNanoseconds,
                                         reply.receiverSentNanoseconds, hostReceivedNanoseconds};
  exchange.validate();

  state.exchanges.push_back(exchange);
  // Only the newest exchanges are kept: with a maximum of 8 and 9 stored, the oldest one is
  // dropped.
  auto excess = static_cast<std::int64_t>(state.exchanges.size()) - configuration_.maximumObservationCount;
  if (excess > 0) state.exchanges.erase(state.exchanges.begin(), state.exchanges.begin() + excess);

  DistributedAudioClockEstimation estimation;
  try {
    // The estimator re-fits the whole window on every reply.
    estimation = DistributedAudioClockEstimator::estimate(std::span(state.exchanges));
  } catch (const Failure<DistributedAudioSynchronizationError>& refusal) {
    // Once an update is out, it stays in force through later refusals.
    if (!needsMoreExchanges(refusal.error())) state.lastEstimationFailure = refusal.error();
    // While an earlier update exists, a refusal leaves the phase alone.
    if (!state.latestUpdate) {
      state.phase = needsMoreExchanges(refusal.error()) ? ClockSynchronizationPhase::probing
                                                        : ClockSynchronizationPhase::failed;
    }
    return std::nullopt;
  }

  std::optional<std::int64_t> offset = clockOffsetNanoseconds(estimation.mapping);
  // Unlike an estimator refusal, an unrepresentable offset marks the node failed even when an
  // earlier update exists, though that update is kept.
  if (!offset) {
    state.lastEstimationFailure = DistributedAudioSynchronizationError::invalidClockMapping;
    state.phase = ClockSynchronizationPhase::failed;
    return std::nullopt;
  }

  const DistributedAudioClockMapping& mapping = estimation.mapping;
  // This reply's receive time becomes the estimate's measurement time, the origin of its decay and
  // expiry.
  ClockSyncEstimate estimate{*offset,
                             estimation.medianRoundTripNanoseconds,
                             mapping.driftPartsPerMillion(),
                             mapping.confidence,
                             hostReceivedNanoseconds,
                             mapping.uncertaintyMilliseconds,
                             estimation.acceptedExchangeCount,
                             estimation.rejectedOutlierCount};
  // Every update gets a new calibration ID, which stays pending until it is acknowledged.
  ClockSynchronizationUpdate update{reply.receiverID, reply.sessionID, reply.generation, drawIdentifier(), mapping,
                                    estimate};
  state.latestUpdate = update;
  state.pendingCalibrationID = update.calibrationID;
  state.lastEstimationFailure.reset();
  // A node that was synchronized drops back to estimating, so usableUpdate refuses it until the
  // new calibration is acknowledged.
  state.phase = ClockSynchronizationPhase::estimating;
  return update;
}

void ClockSynchronizationService::acknowledge(const DeviceClockAcknowledgement& acknowledgement) {
  NodeState& state = node(acknowledgement.receiverID, acknowledgement.sessionID);
  if (state.generation != acknowledgement.generation) fail(ClockSyncError::staleGeneration);
  if (!state.latestUpdate) fail(ClockSyncError::calibrationUnavailable);
  // The pending ID is cleared on success, so acknowledging the same ID again fails with
  // staleCalibration.
  if (state.pendingCalibrationID != acknowledgement.calibrationID) fail(ClockSyncError::staleCalibration);
  state.pendingCalibrationID.reset();
  state.acknowledgedCalibrationID = acknowledgement.calibrationID;
  state.phase = ClockSynchronizationPhase::synchronized;
}

ClockSynchronizationUpdate ClockSynchronizationService::reusePreviousUpdate(
    const ClockSynchronizationUpdate& previous, const DeviceID& nodeID, const Uuid& sessionID,
    ClockSynchronizationTrigger trigger, std::uint64_t now) {
  configuration_.validate();
  // Node lookup comes first, so an unknown node or a different session throws that error rather
  // than invalidIdentifier.
  NodeState& state = node(nodeID, sessionID);
  if (nodeID.rawValue == allZeroUUID || sessionID == allZeroUUID || previous.nodeID != nodeID ||
      expired(previous.estimate, now)) {
    fail(ClockSyncError::invalidIdentifier);
  }
  try {
    // A fault in the previous mapping is reported as invalidConfiguration.
    previous.mapping.validate();
  } catch (const Failure<DistributedAudioSynchronizationError>&) {
    fail(ClockSyncError::invalidConfiguration);
  }
  // The confidence decays from the original measurement time, and the update keeps that time, so
  // expiry and decay keep counting from it.
  double confidence = previous.estimate.decayed(now, configuration_.confidenceHalfLifeNanoseconds).confidence;
  if (!std::isfinite(confidence) || confidence < configuration_.minimumUsableConfidence) {
    fail(ClockSyncError::calibrationUnavailable);
  }

  // The reused mapping is tied to the current generation under a new calibration ID.
  ClockSynchronizationUpdate update{nodeID, sessionID, state.generation, drawIdentifier(), previous.mapping,
                                    previous.estimate};
  state.trigger = trigger;
  state.latestUpdate = update;
  state.pendingCalibrationID = update.calibrationID;
  // The reused update must be acknowledged again before it counts as usable.
  state.acknowledgedCalibrationID.reset();
  state.lastEstimationFailure.reset();
  state.phase = ClockSynchronizationPhase::estimating;
  return update;
}

std::optional<DistributedAudioClockMapping> ClockSynchronizationService::currentMapping(const DeviceID& nodeID,
                                                                                        std::uint64_t now) const {
  // The mapping is returned whatever the session, phase or confidence; only a missing node, a
  // missing update or expiry withholds it.
  auto found = nodes_.find(nodeID);
  if (found == nodes_.end() || !found->second.latestUpdate) return std::nullopt;
  const ClockSynchronizationUpdate& update = *found->second.latestUpdate;
  if (expired(update.estimate, now)) return std::nullopt;
  return update.mapping;
}

std::optional<ClockSynchronizationUpdate> ClockSynchronizationService::pendingUpdate(const DeviceID& nodeID,
                                                                                     const Uuid& sessionID) const {
  auto found = nodes_.find(nodeID);
  if (found == nodes_.end()) return std::nullopt;
  const NodeState& state = found->second;
  if (state.sessionID != sessionID || !state.latestUpdate) return std::nullopt;
  // This holds only while the latest calibration awaits acknowledgement; once acknowledged,
  // nullopt is returned.
  if (state.pendingCalibrationID != state.latestUpdate->calibrationID) return std::nullopt;
  return state.latestUpdate;
}

std::optional<ClockSynchronizationUpdate> ClockSynchronizationService::usableUpdate(const DeviceID& nodeID,
                                                                                    const Uuid& sessionID,
                                                                                    std::uint64_t now) const {
  return usableUpdate(nodeID, sessionID, now, configuration_.minimumUsableConfidence);
}

std::optional<ClockSynchronizationUpdate> ClockSynchronizationService::usableUpdate(const DeviceID& nodeID,
                                                                                    const Uuid& sessionID,
                                                                                    std::uint64_t now,
                                                                                    double minimumConfidence) const {
  // A bad floor gives nullopt instead of throwing.
  if (!isUsableFloor(minimumConfidence)) return std::nullopt;
  auto found = nodes_.find(nodeID);
  if (found == nodes_.end()) return std::nullopt;
  const NodeState& state = found->second;
  // The node must be synchronized on exactly its latest calibration.
  if (state.sessionID != sessionID || state.phase != ClockSynchronizationPhase::synchronized ||
      !state.latestUpdate || state.acknowledgedCalibrationID != state.latestUpdate->calibrationID) {
    return std::nullopt;
  }
  std::optional<ClockSyncEstimate> live = state.liveEstimate(now, configuration_.confidenceHalfLifeNanoseconds,
                                                             configuration_.estimateExpirationNanoseconds);
  // The returned update carries the estimate decayed to now rather than the stored one.
  if (!live || live->confidence < minimumConfidence) return std::nullopt;
  ClockSynchronizationUpdate update = *state.latestUpdate;
  update.estimate = *live;
  return update;
}

bool ClockSynchronizationService::isSynchronized(const DeviceID& nodeID, const Uuid& sessionID,
                                                 std::uint64_t now) const {
  return usableUpdate(nodeID, sessionID, now).has_value();
}

std::vector<ClockSynchronizationNodeDiagnostic> ClockSynchronizationService::diagnostics(std::uint64_t now) const {
  std::vector<ClockSynchronizationNodeDiagnostic> result;
  result.reserve(nodes_.size());
  for (const auto& [nodeID, state] : nodes_) {
    ClockSynchronizationPhase phase = state.phase;
    // A node is reported stale once its update is more than one half-life old, before it expires;
    // the stored phase is not changed.
    if (state.latestUpdate) {
      // The expiration is never shorter than the half-life, so an expired
      // estimate is already older than one half-life.
      std::uint64_t measured = state.latestUpdate->estimate.measuredAtHostTime;
      if (measured > now || now - measured > configuration_.confidenceHalfLifeNanoseconds) {
        phase = ClockSynchronizationPhase::stale;
      }
    }
    result.push_back(ClockSynchronizationNodeDiagnostic{
        nodeID, state.sessionID, state.generation, phase, state.trigger,
        static_cast<std::int64_t>(state.exchanges.size()), static_cast<std::int64_t>(state.pendingHostSendTimes.size()),
        state.liveEstimate(now, configuration_.confidenceHalfLifeNanoseconds,
                           configuration_.estimateExpirationNanoseconds),
        state.lastEstimationFailure});
  }
  // Byte order of the identifier is the order of its upper-case text.
  std::sort(result.begin(), result.end(),
            [](const auto& a, const auto& b) { return a.nodeID.rawValue < b.nodeID.rawValue; });
  return result;
}

// Later calls for a removed node throw unknownNode.
void ClockSynchronizationService::removeNode(const DeviceID& nodeID) { nodes_.erase(nodeID); }

void ClockSynchronizationService::removeAllNodes() { nodes_.clear(); }

}  // namespace quorvex
