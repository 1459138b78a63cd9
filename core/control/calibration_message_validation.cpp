/*
 * Implements the calibration checks that the control protocol runs on top of the records' own
 * validation, each throwing Failure<ProtocolValidationError> through fail at the first fault it
 * finds. The record-level functions call the record's own validate first and turn any
 * Failure<DisplayCalibrationError> into a protocol error, so callers see one error family. A round
 * is checked against its session only after the session itself passes. validateCalibrationPayload
 * is the entry point per message: it picks the matching check by the kind the message holds.
 */
#include "core/control/calibration_message_validation.h"

#include <algorithm>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "core/control/control_message.h"
#include "core/protocol/protocol_validation.h"
#include "core/protocol/quorvex_protocol_limits.h"

namespace quorvex {

namespace {

using enum ProtocolValidationError;
using Limits = QuorvexProtocolLimits;

bool isNil(const Uuid& id) { return id == allZeroUUID; }

bool contains(const std::vector<DeviceID>& ids, const DeviceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void validateCalibrationRoundCount(std::int64_t count) {
  if (!isWithin(count, Limits::minimumCalibrationRoundCount, Limits::maximumCalibrationRoundCount)) {
    fail(invalidCalibrationSession);
  }
}

// The record's own check runs first, so the policy checks below can assume a well-formed session.
// Under a dedicated external reference there must be exactly one camera, and it must not also be a
// display. Under participating displays every camera must be a display; an empty camera list
// passes this switch, since all_of over nothing is true.
void validateForControlMessage(const DisplayCalibrationSession& session) {
  try {
    session.validate();
  } catch (const Failure<DisplayCalibrationError>&) {
    fail(invalidCalibrationSession);
  }
  // A hash set so that each camera lookup is not a scan of the display list.
  std::unordered_set<DeviceID> displays(session.displayIDs.begin(), session.displayIDs.end());
  auto isDisplay = [&](const DeviceID& camera) { return displays.contains(camera); };
  switch (session.cameraPolicy) {
    case DisplayCalibrationCameraPolicy::dedicatedExternalReference:
      if (session.cameraIDs.size() != 1 || std::any_of(session.cameraIDs.begin(), session.cameraIDs.end(), isDisplay)) {
        fail(invalidCalibrationSession);
      }
      break;
    case DisplayCalibrationCameraPolicy::participatingDisplays:
      if (!std::all_of(session.cameraIDs.begin(), session.cameraIDs.end(), isDisplay)) fail(invalidCalibrationSession);
      break;
  }
}

// Order matters: the session is checked first, then the round count, then duplicate round IDs, and
// only then each round. Two rounds sharing a roundID therefore fail as invalidCalibrationRound
// before either round's own contents are looked at.
void validate(const DisplayCalibrationSession& session, const std::vector<DisplayCalibrationRound>& rounds) {
  validateForControlMessage(session);
  if (!isWithin(static_cast<std::int64_t>(rounds.size()), Limits::minimumCalibrationRoundCount,
                Limits::maximumCalibrationRoundCount)) {
    fail(invalidCalibrationRound);
  }
  std::set<Uuid> roundIDs;
  for (const DisplayCalibrationRound& round : rounds) {
    if (!roundIDs.insert(round.roundID).second) fail(invalidCalibrationRound);
  }
  // validate(round, session) checks the session again for each round, so a session in a batch of n
  // rounds is validated n + 1 times.
  for (const DisplayCalibrationRound& round : rounds) validate(round, session);
}

// A round must name its session's id and one of that session's cameras. Each observation must name
// one of the session's displays.
void validate(const DisplayCalibrationRound& round, const DisplayCalibrationSession& session) {
  validateForControlMessage(session);
  validateForControlMessage(round);
  if (round.sessionID != session.id) fail(invalidCalibrationRound);
  if (!contains(session.cameraIDs, round.cameraID)) fail(invalidCalibrationRound);
  for (const DisplayCalibrationObservation& observation : round.observations) {
    // A camera never reports itself.
    if (!contains(session.displayIDs, observation.displayID) || observation.displayID == round.cameraID) {
      fail(invalidCalibrationRound);
    }
  }
  // The evidence must match the policy: it is forbidden when the displays act as cameras. It is
  // required for an external reference, with a non-nil configuration revision and a motion sample
  // that the standard stability policy accepts.
  const auto& evidence = round.referenceCaptureEvidence;
  switch (session.cameraPolicy) {
    case DisplayCalibrationCameraPolicy::participatingDisplays:
      if (evidence) fail(invalidCalibrationRound);
      break;
    case DisplayCalibrationCameraPolicy::dedicatedExternalReference:
      if (!evidence || isNil(evidence->cameraConfigurationRevision) ||
          !ReferenceHandheldStabilityPolicy::standard.accepts(evidence->handheldMotionSample)) {
        fail(invalidCalibrationRound);
      }
      break;
  }
}

// Only DisplayCalibrationError failures are caught and translated; any other exception from
// round.validate() passes through unchanged.
void validateForControlMessage(const DisplayCalibrationRound& round) {
  try {
    round.validate();
  } catch (const Failure<DisplayCalibrationError>& failure) {
    switch (failure.error()) {
      case DisplayCalibrationError::invalidConfidence:
      case DisplayCalibrationError::invalidNormalizedPoint:
      case DisplayCalibrationError::invalidQuadrilateral:
      case DisplayCalibrationError::unknownDisplay:
        fail(invalidCalibrationObservation);
      case DisplayCalibrationError::invalidImageSize:
        fail(invalidCalibrationImageSize);
      default:
        fail(invalidCalibrationRound);
    }
  }
}

void validateCalibrationImageSize(std::int64_t width, std::int64_t height) {
  auto dimensionAcceptable = [](std::int64_t v) {
    return isWithin(v, Limits::minimumCalibrationImageDimension, Limits::maximumCalibrationImageDimension);
  };
  if (!dimensionAcceptable(width) || !dimensionAcceptable(height)) fail(invalidCalibrationImageSize);
  std::int64_t pixels = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > Limits::maximumCalibrationImagePixelCount) {
    fail(invalidCalibrationImageSize);
  }
  if (!isWithin(static_cast<double>(width) / static_cast<double>(height), 0.1, 10.0)) fail(invalidCalibrationImageSize);
}

// Every condition must hold at once: the readiness must name the connection's receiver, the
// platform must be iOS, both permissions must be granted, and the microphone must be usable and on
// the built-in route.
void validate(const ReferenceCalibrationSensorReadiness& readiness, const DeviceID& receiverID,
              DevicePlatform platform) {
  bool ready = readiness.receiverID == receiverID && platform == DevicePlatform::iOS && readiness.supportsRearCamera &&
               readiness.cameraPermissionGranted && readiness.microphonePermissionGranted &&
               !isNil(readiness.cameraConfigurationRevision) && readiness.microphoneProfile.isUsableForCalibration() &&
               readiness.microphoneProfile.routeKind == ReferenceMicrophoneRouteKind::builtIn;
  if (!ready) fail(invalidCalibrationSensor);
}

// Only BeginRound carries a whole session, which is checked in full, and its camera must be one of
// that session's cameras. Every other command is checked only for a non-nil sessionID.
void validate(const DisplayCalibrationCommand& command) {
  std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, DisplayCalibrationBeginRound>) {
          validateForControlMessage(c.session);
          if (isNil(c.roundID) || isNil(c.cameraID.rawValue) || !contains(c.session.cameraIDs, c.cameraID)) {
            fail(invalidCalibrationCommand);
          }
        } else {
          if (isNil(c.sessionID)) fail(invalidCalibrationCommand);
        }
      },
      command);
}

void validate(const CalibrationSurfaceValidation& surface) {
  if (isNil(surface.sessionID) || isNil(surface.challengeID) || isNil(surface.receiverID.rawValue)) {
    fail(invalidCalibrationSurface);
  }
  try {
    validate(surface.displayMode);
    // The fixed name passes every name check, so this checks the capabilities.
    validate(ReceiverDescriptor{surface.receiverID, "Calibration Surface", surface.capabilities});
  } catch (const Failure<ProtocolValidationError>&) {
    fail(invalidCalibrationSurface);
  }
  const DisplayMode& mode = surface.displayMode;
  const ReceiverCapabilities& capabilities = surface.capabilities;
  // The mode must fit the receiver's native size, refresh rate and largest stream dimension. When
  // the receiver gives no maximum stream dimension, the protocol-wide maximumPixelDimension is
  // used instead.
  bool fits = capabilities.nativeWidth >= mode.pixelWidth && capabilities.nativeHeight >= mode.pixelHeight &&
              std::max(mode.pixelWidth, mode.pixelHeight) <=
                  capabilities.maximumStreamPixelDimension.value_or(Limits::maximumPixelDimension) &&
              capabilities.maximumRefreshRate >= mode.refreshRate;
  if (!fits) fail(invalidCalibrationSurface);
}

// Five calibration kinds are checked here; a message of any other kind returns without a check.
void validateCalibrationPayload(const ControlMessage& message) {
  std::visit(
      [](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ControlMessage::CalibrationCommand>) {
          validate(kind._0);
        } else if constexpr (std::is_same_v<K, ControlMessage::CalibrationObservation>) {
          validateForControlMessage(kind._0);
        } else if constexpr (std::is_same_v<K, ControlMessage::CalibrationDeclined>) {
          if (isNil(kind.sessionID) || isNil(kind.roundID) || isNil(kind.cameraID.rawValue)) {
            fail(invalidCalibrationCommand);
          }
        } else if constexpr (std::is_same_v<K, ControlMessage::CalibrationSurfaceValidationRequest> ||
                             std::is_same_v<K, ControlMessage::CalibrationSurfaceValidationResponse>) {
          validate(kind._0);
        }
      },
      message.kind);
}

}  // namespace quorvex
