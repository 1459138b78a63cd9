// The host's bookkeeping of its clock relation with every remote node: probe
// tickets, matching replies to them, fitting after each reply, publishing
// each new mapping under a fresh calibration identifier, and answering which
// mapping may be used for a node at a given time.
//
// A plain value: no locks, timers or threads, and no clock of its own. The
// owner serializes all calls and passes the host's monotonic time in.
// Operations that throw leave the service as it was, except where noted.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/clock/clock_synchronization.h"
#include "core/clock/device_clock_messages.h"

namespace quorvex {

class ClockSynchronizationService {
 public:
  // The configuration is checked by the operations that start or re-publish a run.
  explicit ClockSynchronizationService(ClockSynchronizationConfiguration configuration);

  const ClockSynchronizationConfiguration& configuration() const { return configuration_; }

  // Starts a new run for the node, discarding whatever state it had; returns
  // the new generation. Throws invalidConfiguration, then invalidIdentifier.
  Uuid begin(const DeviceID& nodeID, const Uuid& sessionID, ClockSynchronizationTrigger trigger,
             std::uint64_t startedAtHostTime);
  // A new run when the node is in phase `failed`; otherwise none and nothing changes.
  std::optional<Uuid> restartIfFailed(const DeviceID& nodeID, const Uuid& sessionID,
                                      ClockSynchronizationTrigger trigger, std::uint64_t now);
  // Forgets the outstanding probes (sequences are not reused) and records the trigger.
  void refresh(const DeviceID& nodeID, const Uuid& sessionID, ClockSynchronizationTrigger trigger);
  ClockSynchronizationProbeTicket issueProbe(const DeviceID& nodeID, const Uuid& sessionID,
                                             std::uint64_t hostSentNanoseconds);
  // Returns the update published when this reply completed a fit. An invalid
  // exchange throws Failure<DistributedAudioSynchronizationError> but still
  // consumes its probe; an estimator refusal is recorded, not thrown.
  std::optional<ClockSynchronizationUpdate> ingestReply(const DeviceClockReply& reply,
                                                        std::uint64_t hostReceivedNanoseconds);
  void acknowledge(const DeviceClockAcknowledgement& acknowledgement);
  // Publishes an earlier update of the node again under a new calibration in
  // the node's current run. The re-issue is the same measurement: it keeps
  // its measurement time and measured confidence, so its decay and expiry run
  // on from the original measurement and re-issuing cannot keep it alive.
  // `previous` is an update as published, not the decayed view of usableUpdate.
  ClockSynchronizationUpdate reusePreviousUpdate(const ClockSynchronizationUpdate& previous, const DeviceID& nodeID,
                                                 const Uuid& sessionID, ClockSynchronizationTrigger trigger,
                                                 std::uint64_t now);

  // The latest mapping while it has not expired, whatever the session or phase.
  std::optional<DistributedAudioClockMapping> currentMapping(const DeviceID& nodeID, std::uint64_t now) const;
  // The latest update while it awaits its acknowledgement, so its calibration can be sent again.
  std::optional<ClockSynchronizationUpdate> pendingUpdate(const DeviceID& nodeID, const Uuid& sessionID) const;
  // The acknowledged latest update with its estimate decayed to now, while
  // that confidence is at least the floor (the configured one by default).
  std::optional<ClockSynchronizationUpdate> usableUpdate(const DeviceID& nodeID, const Uuid& sessionID,
                                                         std::uint64_t now) const;
  std::optional<ClockSynchronizationUpdate> usableUpdate(const DeviceID& nodeID, const Uuid& sessionID,
                                                         std::uint64_t now, double minimumConfidence) const;
  bool isSynchronized(const DeviceID& nodeID, const Uuid& sessionID, std::uint64_t now) const;
  // One entry per node in ascending order of the node identifier.
  std::vector<ClockSynchronizationNodeDiagnostic> diagnostics(std::uint64_t now) const;

  void removeNode(const DeviceID& nodeID);
  void removeAllNodes();

 private:
  NodeState& node(const DeviceID& nodeID, const Uuid& sessionID);
  Uuid startRun(const DeviceID& nodeID, const Uuid& sessionID, ClockSynchronizationTrigger trigger,
                std::uint64_t startedAtHostTime);
  bool expired(const ClockSyncEstimate& estimate, std::uint64_t now) const;

  ClockSynchronizationConfiguration configuration_;
  std::unordered_map<DeviceID, NodeState> nodes_;
};

}  // namespace quorvex
