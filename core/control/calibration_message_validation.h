// The control protocol's checks of the camera display calibration messages.
// They add to the records' own checks what only the protocol knows: the
// session's camera policy, the link between a round and its session, and
// who may answer. Every failure is Failure<ProtocolValidationError>: errors
// of the calibration family never leave these checks, so what the user and
// the peer see is always a protocol text.
#pragma once

#include <cstdint>
#include <vector>

#include "core/devices/device_identifiers.h"
#include "core/display/display_calibration_command.h"
#include "core/display/display_calibration_round.h"
#include "core/display/display_calibration_session.h"
#include "core/protocol/protocol_validation_error.h"
#include "core/reference_capture/reference_calibration_evidence.h"

namespace quorvex {

struct ControlMessage;

// invalidCalibrationSession unless 1...64.
void validateCalibrationRoundCount(std::int64_t count);
// invalidCalibrationSession, for the session's own faults as for its camera policy.
void validateForControlMessage(const DisplayCalibrationSession& session);
// invalidCalibrationSession, invalidCalibrationRound, and what the check of
// one round against its session throws.
void validate(const DisplayCalibrationSession& session, const std::vector<DisplayCalibrationRound>& rounds);
// invalidCalibrationSession, invalidCalibrationRound, invalidCalibrationImageSize,
// invalidCalibrationObservation.
void validate(const DisplayCalibrationRound& round, const DisplayCalibrationSession& session);
// The round's own check with its errors translated: observation faults become
// invalidCalibrationObservation, a bad image size invalidCalibrationImageSize,
// everything else invalidCalibrationRound.
void validateForControlMessage(const DisplayCalibrationRound& round);
// invalidCalibrationImageSize.
void validateCalibrationImageSize(std::int64_t width, std::int64_t height);
// invalidCalibrationSensor. The sender's identity and platform are what the
// connection established, not what the report claims.
void validate(const ReferenceCalibrationSensorReadiness& readiness, const DeviceID& receiverID,
              DevicePlatform platform);
// invalidCalibrationSession (a bad carried session), invalidCalibrationCommand.
void validate(const DisplayCalibrationCommand& command);
// invalidCalibrationSurface.
void validate(const CalibrationSurfaceValidation& surface);
// The check of the message's calibration payload; other kinds pass unchecked.
void validateCalibrationPayload(const ControlMessage& message);

}  // namespace quorvex
