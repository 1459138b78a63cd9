// The checks that every payload crossing the control channel passes before
// anybody acts on it, and that a party runs on its own records before it sends
// them. Each runs its steps in a fixed order and throws the first failure as
// Failure<ProtocolValidationError>; none changes anything. Records of the
// control protocol's own families carry their validate() beside them; these are
// the checks of records that other families define.
#pragma once

#include <cstdint>

#include "core/devices/device_identifiers.h"
#include "core/devices/remote_input_capabilities.h"
#include "core/devices/remote_input_grant.h"
#include "core/devices/window_transfer.h"
#include "core/protocol/protocol_validation_error.h"
#include "core/protocol/quorvex_protocol_limits.h"

namespace quorvex {

// Range checks written so that a NaN, which compares false with everything,
// never passes.
constexpr bool isWithin(double value, double lowest, double highest) { return value >= lowest && value <= highest; }
constexpr bool isWithin(std::int64_t value, std::int64_t lowest, std::int64_t highest) {
  return value >= lowest && value <= highest;
}

// invalidDisplayMode, invalidRefreshRate.
void validate(const DisplayMode& mode);
// invalidNativeDimensions.
void validateNativeDimensions(std::int64_t width, std::int64_t height);
// invalidDeviceName, invalidNativeDimensions, invalidRefreshRate,
// invalidInputCapabilities, invalidRoomAcousticMeasurement. The identifier is
// not checked here: binding it to the authenticated peer is the caller's.
void validate(const ReceiverDescriptor& descriptor);

// A receiver addresses its one display by its own identifier, so every display
// identifier below must equal the receiver's.

// invalidInputCapabilities. An empty request passes.
void validate(const RemoteInputCapabilityRequest& request, const DeviceID& receiverID,
              RemoteInputCapabilities offeredCapabilities);
// invalidInputGrant. `offeredCapabilities` are those the receiver last asked for.
void validate(const RemoteInputGrant& grant, const DeviceID& receiverID, RemoteInputCapabilities offeredCapabilities);
// invalidInputEvent, checked against the active grant. A text event is always
// refused: no capability covers it.
void validate(const RemoteInputEnvelope& envelope, const RemoteInputGrant& grant, const DeviceID& receiverID);

// invalidWindowTransfer. The destination is the receiver's choice.
void validate(const WindowTransferRequest& request, const DeviceID& receiverID);
// invalidWindowTransfer unless the response answers the pending request. The
// outcome is not checked.
void validate(const WindowTransferResponse& response, const WindowTransferRequest& matching,
              const DeviceID& receiverID);

}  // namespace quorvex
