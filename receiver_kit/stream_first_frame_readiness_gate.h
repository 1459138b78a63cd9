// Remembers which stream configuration still waits for its first visible
// frame, and says so exactly once, when a frame of that configuration has been
// enqueued for display.
#pragma once

#include <optional>

#include "platform/uuid.h"

namespace quorvex {

struct StreamFirstFrameReadinessGate {
  // The owner sets it when a configuration is announced; a new one replaces
  // an earlier one, which is then never reported.
  std::optional<Uuid> awaitedConfigurationID;

  // The awaited ID when `configurationID` is it (the gate then stops
  // waiting); absent otherwise.
  std::optional<Uuid> frameEnqueued(const std::optional<Uuid>& configurationID);

  friend bool operator==(const StreamFirstFrameReadinessGate&, const StreamFirstFrameReadinessGate&) = default;
};

}  // namespace quorvex
