// The records of the host's clock-synchronization bookkeeping: its
// configuration, what it hands out per probe, the updates it publishes, the
// compact estimate with its confidence decay, what it reports per node and the
// state it keeps per node. Nothing here reads a clock; time is passed in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/clock/distributed_audio_clock.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

enum class ClockSynchronizationError {
  invalidConfiguration,
  invalidIdentifier,
  unknownNode,
  sessionMismatch,
  staleGeneration,
  outstandingProbeLimitReached,
  sequenceExhausted,
  probeNotPending,
  probeSendTimeMismatch,
  calibrationUnavailable,
  staleCalibration,
};
QV_STRING_ENUM(ClockSynchronizationError, invalidConfiguration, invalidIdentifier, unknownNode, sessionMismatch,
               staleGeneration, outstandingProbeLimitReached, sequenceExhausted, probeNotPending,
               probeSendTimeMismatch, calibrationUnavailable, staleCalibration)

// `stale` is only ever reported, never stored: it is derived from an
// estimate's age when diagnostics are read.
enum class ClockSynchronizationPhase { probing, estimating, synchronized, stale, failed };
QV_STRING_ENUM(ClockSynchronizationPhase, probing, estimating, synchronized, stale, failed)

// Why a run was started; recorded and reported, never interpreted.
enum class ClockSynchronizationTrigger {
  initialConnection,
  periodicRefresh,
  networkPathChanged,
  audioRouteChanged,
  foregroundTransition,
  backgroundTransition,
  wakeFromSleep,
  rejoining,
  manualRetry,
};
QV_STRING_ENUM(ClockSynchronizationTrigger, initialConnection, periodicRefresh, networkPathChanged,
               audioRouteChanged, foregroundTransition, backgroundTransition, wakeFromSleep, rejoining, manualRetry)

// The summary of one fitted clock relation. Its confidence is the one
// measured; readers decay it by the estimate's age.
struct ClockSyncEstimate {
  std::int64_t offsetNanoseconds = 0;  // receiver clock minus host clock at the host reference
  std::uint64_t roundTripNanoseconds = 0;
  double driftPartsPerMillion = 0;
  double confidence = 0;
  std::uint64_t measuredAtHostTime = 0;  // origin of the decay and of the expiry
  double uncertaintyMilliseconds = 0;
  std::int64_t acceptedSampleCount = 0;
  std::int64_t rejectedOutlierCount = 0;

  // The confidence multiplied by 2^(−age / half-life); unchanged when now is
  // not after the measurement or the half-life is 0. The measurement time is
  // kept, so decaying twice from it gives the same result.
  ClockSyncEstimate decayed(std::uint64_t now, std::uint64_t halfLifeNanoseconds) const;

  QV_RECORD(ClockSyncEstimate, offsetNanoseconds, roundTripNanoseconds, driftPartsPerMillion, confidence,
            measuredAtHostTime, uncertaintyMilliseconds, acceptedSampleCount, rejectedOutlierCount)
};

struct ClockSynchronizationConfiguration {
  std::int64_t maximumObservationCount = 0;   // 4 … 64 completed exchanges kept per node
  std::int64_t maximumPendingProbeCount = 0;  // 1 … 64 probes outstanding per node
  std::uint64_t confidenceHalfLifeNanoseconds = 0;  // at least 1 s
  std::uint64_t estimateExpirationNanoseconds = 0;  // half-life … 600 s
  double minimumUsableConfidence = 0;               // 0 … 1

  // Throws Failure<ClockSynchronizationError>{invalidConfiguration}.
  void validate() const;

  QV_RECORD(ClockSynchronizationConfiguration, maximumObservationCount, maximumPendingProbeCount,
            confidenceHalfLifeNanoseconds, estimateExpirationNanoseconds, minimumUsableConfidence)
};

struct ClockSynchronizationProbeTicket {
  DeviceID nodeID;
  Uuid sessionID;
  Uuid generation;
  std::uint64_t sequence = 0;
  std::uint64_t hostSentNanoseconds = 0;

  QV_RECORD(ClockSynchronizationProbeTicket, nodeID, sessionID, generation, sequence, hostSentNanoseconds)
};

struct ClockSynchronizationUpdate {
  DeviceID nodeID;
  Uuid sessionID;
  Uuid generation;
  Uuid calibrationID;
  DistributedAudioClockMapping mapping;
  ClockSyncEstimate estimate;

  friend bool operator==(const ClockSynchronizationUpdate&, const ClockSynchronizationUpdate&) = default;
};

struct ClockSynchronizationNodeDiagnostic {
  DeviceID nodeID;
  Uuid sessionID;
  Uuid generation;
  ClockSynchronizationPhase phase = ClockSynchronizationPhase::probing;
  ClockSynchronizationTrigger trigger = ClockSynchronizationTrigger::initialConnection;
  std::int64_t observationCount = 0;
  std::int64_t pendingProbeCount = 0;
  std::optional<ClockSyncEstimate> estimate;  // absent when there is none or it expired
  std::optional<DistributedAudioSynchronizationError> lastEstimationFailure;

  friend bool operator==(const ClockSynchronizationNodeDiagnostic&,
                         const ClockSynchronizationNodeDiagnostic&) = default;
};

// What the service keeps for one node during one run.
struct NodeState {
  Uuid sessionID;
  Uuid generation;
  ClockSynchronizationTrigger trigger = ClockSynchronizationTrigger::initialConnection;
  ClockSynchronizationPhase phase = ClockSynchronizationPhase::probing;
  std::uint64_t startedAtHostTime = 0;
  std::uint64_t nextSequence = 1;
  std::map<std::uint64_t, std::uint64_t> pendingHostSendTimes;  // sequence → host send time
  std::vector<DistributedAudioClockExchange> exchanges;          // oldest first
  std::optional<ClockSynchronizationUpdate> latestUpdate;
  std::optional<Uuid> pendingCalibrationID;
  std::optional<Uuid> acknowledgedCalibrationID;
  std::optional<DistributedAudioSynchronizationError> lastEstimationFailure;

  // The latest update's estimate decayed to now; absent without an update,
  // when now precedes the measurement, or once it is older than the
  // expiration (an estimate aged exactly the expiration is still live).
  std::optional<ClockSyncEstimate> liveEstimate(std::uint64_t now, std::uint64_t halfLifeNanoseconds,
                                                std::uint64_t expirationNanoseconds) const;
};

// Receiver clock minus host clock at the mapping's host reference, rounded to
// whole nanoseconds; absent when the mapped time or the difference does not
// fit (a signed 64-bit difference, so its magnitude stays below 2^63).
std::optional<std::int64_t> clockOffsetNanoseconds(const DistributedAudioClockMapping& mapping);

}  // namespace quorvex
