// A receiver's request to move a window between its display and the host's
// main monitor, and the host's answer. The checks of both records live with
// the protocol checks.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

enum class WindowTransferDestination : std::uint8_t {
  // Bring the host's active window onto the receiver's display.
  receiverDisplay = 0,
  // Send the window shown on the receiver's display to the host's main monitor.
  macPrimaryDisplay = 1,
};
QV_INT_ENUM(WindowTransferDestination, receiverDisplay, macPrimaryDisplay)

enum class WindowTransferOutcome : std::uint8_t {
  moved = 0,
  // The user must grant the host application the accessibility permission.
  accessibilityPermissionRequired = 1,
  // The receiver's display is not an independent extended screen on the host yet.
  displayUnavailable = 2,
  sourceWindowUnavailable = 3,
  // The window's application did not let its position change.
  moveFailed = 4,
};
QV_INT_ENUM(WindowTransferOutcome, moved, accessibilityPermissionRequired, displayUnavailable,
            sourceWindowUnavailable, moveFailed)

struct WindowTransferRequest {
  // Repeated by the response as requestID.
  Uuid id;
  DeviceID receiverID;
  WindowTransferDestination destination = WindowTransferDestination::receiverDisplay;

  QV_RECORD(WindowTransferRequest, id, receiverID, destination)
};

struct WindowTransferResponse {
  Uuid requestID;
  DeviceID receiverID;
  WindowTransferDestination destination = WindowTransferDestination::receiverDisplay;
  WindowTransferOutcome outcome = WindowTransferOutcome::moved;

  QV_RECORD(WindowTransferResponse, requestID, receiverID, destination, outcome)
};

}  // namespace quorvex
