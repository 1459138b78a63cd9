// The one-shot report of a stream configuration's first enqueued frame.
#include "receiver_kit/stream_first_frame_readiness_gate.h"

#include <utility>

namespace quorvex {

std::optional<Uuid> StreamFirstFrameReadinessGate::frameEnqueued(const std::optional<Uuid>& configurationID) {
  if (!awaitedConfigurationID || configurationID != awaitedConfigurationID) return std::nullopt;
  return std::exchange(awaitedConfigurationID, std::nullopt);
}

}  // namespace quorvex
