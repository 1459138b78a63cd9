// The permission model of remote input: a receiver asks for input kinds, the
// host grants them for a limited time, and each event travels numbered under
// the grant. The checks of these records against a session live with the
// protocol checks.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/remote_input_capabilities.h"
#include "core/devices/remote_input_event.h"
#include "platform/uuid.h"

namespace quorvex {

struct RemoteInputCapabilityRequest {
  DeviceID receiverID;
  // A receiver drives one display and names it by its own identifier.
  DeviceID displayID;
  RemoteInputCapabilities capabilities;

  QV_RECORD(RemoteInputCapabilityRequest, receiverID, displayID, capabilities)
};

struct RemoteInputGrant {
  // After the grant itself, messages name the grant by this alone.
  Uuid id;
  DeviceID receiverID;
  DeviceID displayID;
  RemoteInputCapabilities capabilities;
  std::uint64_t validForMilliseconds = 0;

  QV_RECORD(RemoteInputGrant, id, receiverID, displayID, capabilities, validForMilliseconds)
};

struct RemoteInputEnvelope {
  Uuid grantID;
  // Counted from 1 under each grant.
  std::uint64_t sequence = 0;
  DeviceID displayID;
  RemoteInputEvent event;
  // The sender's monotonic uptime when the envelope was made; absent when the
  // envelope is not time-stamped.
  std::optional<std::uint64_t> sentAtNanoseconds;

  QV_RECORD(RemoteInputEnvelope, grantID, sequence, displayID, event, sentAtNanoseconds)
};

}  // namespace quorvex
