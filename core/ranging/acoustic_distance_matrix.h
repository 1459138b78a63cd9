// Many two-way exchanges of one ranging session reduced to one robust
// distance per device pair, and the order in which two to four devices stand
// along a line. Distances cannot tell a line from its mirror image, so an
// order always comes with its reverse.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/ranging/bidirectional_acoustic_exchange.h"
#include "platform/uuid.h"

namespace quorvex {

struct AcousticPairDistance {
  DeviceID firstID;   // the earlier of the two in the session's participant list
  DeviceID secondID;  // the later one
  double distanceMeters = 0;
  double confidence = 0;  // 0…1
  // Range estimates of the pair, both directions together, outliers included.
  std::int64_t sampleCount = 0;

  bool involves(const DeviceID& device) const { return firstID == device || secondID == device; }

  QV_RECORD(AcousticPairDistance, firstID, secondID, distanceMeters, confidence, sampleCount)
};

struct AcousticDistanceMatrix {
  Uuid sessionID;
  std::vector<DeviceID> participantIDs;  // in the caller's order
  // One per participant pair, in the order (0,1), (0,2), …, (1,2), … of
  // participant indices.
  std::vector<AcousticPairDistance> pairs;
  double confidence = 0;  // the smallest pair confidence

  // The first pair joining the two devices, in either orientation.
  const AcousticPairDistance* pair(const DeviceID& one, const DeviceID& other) const;

  QV_RECORD(AcousticDistanceMatrix, sessionID, participantIDs, pairs, confidence)
};

struct AcousticOrderSolution {
  std::vector<DeviceID> primaryOrder;
  std::vector<DeviceID> mirroredOrder;  // the primary order reversed
  double normalizedFitError = 0;
  double confidence = 0;  // 0…1

  QV_RECORD(AcousticOrderSolution, primaryOrder, mirroredOrder, normalizedFitError, confidence)
};

struct AcousticDistanceMatrixBuilder {
  // Throws Failure<SpatialPositioningError>, the first failing check wins:
  // the participant checks (invalidSessionID, invalidParticipantCount,
  // duplicateParticipant, unknownParticipant); tooManyExchanges above 128;
  // then per exchange in order its validation and estimate errors,
  // invalidSessionID for another session, unknownParticipant,
  // duplicateChallenge; then per pair incompleteDistanceMatrix without
  // estimates, missingBidirectionalSamples for fewer than two in a
  // direction, inconsistentBidirectionalRange when the two directions differ
  // by more than a quarter of their mean (0.2 m at least).
  static AcousticDistanceMatrix build(const Uuid& sessionID, const std::vector<DeviceID>& participantIDs,
                                      const std::vector<BidirectionalAcousticExchange>& exchanges);
};

struct AcousticLinearOrderSolver {
  // Every order is laid out along the line from the distances of neighbours
  // and scored against all pairs; the best must fit within 0.3 and beat the
  // next by more than 0.035. Throws Failure<SpatialPositioningError>: the
  // participant checks; incompleteDistanceMatrix for a wrong pair count, a
  // missing neighbour pair or a distance that is not positive;
  // ambiguousTopology for no good or no clear best order.
  static AcousticOrderSolution solve(const AcousticDistanceMatrix& matrix);
  // The order laid out along a line, each device one neighbour distance
  // after the one before it: the confidence-weighted RMS of every pair's
  // error relative to its distance (0.1 m at least). Throws
  // incompleteDistanceMatrix for a missing neighbour pair, a pair naming a
  // device outside the order, or a distance that is not positive.
  static double normalizedFitError(const std::vector<DeviceID>& order, const AcousticDistanceMatrix& matrix);
};

}  // namespace quorvex
