/*
 * Checks the wire messages of listener localization before they are used. Each validate() runs its
 * checks in a fixed order and throws at the first one that fails, so the error a caller sees
 * depends on that order. A capture order first hands off to its embedded localization request. The
 * control variant runs the check for whichever case it holds: prepare gets the capture order's
 * checks, while begin and cancel only check their identifiers.
 */
#include "core/localization/listener_localization_messages.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <cmath>
#include <initializer_list>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(ListenerArrivalObservation)
QV_RECORD_JSON(ListenerLocalizationRequest)
QV_RECORD_JSON(ListenerMicrophoneCaptureRequest)
QV_RECORD_JSON(ListenerLocalizationControlPrepare)
QV_RECORD_JSON(ListenerLocalizationControlBegin)
QV_RECORD_JSON(ListenerLocalizationControlCancel)
QV_RECORD_JSON(ListenerLocalizationStatus)

namespace {

using E = ListenerAcousticLocalizationError;
using Limits = ListenerAcousticLocalizationLimits;

// Stops at the first nil identifier in list order. The caller picks the error, so the same nil is
// invalidObservation in an observation but invalidSessionBinding in a control.
void requireIdentifiers(std::initializer_list<Uuid> identifiers, E error) {
  for (const Uuid& identifier : identifiers) require(identifier != allZeroUUID, error);
}

}  // namespace

void ListenerArrivalObservation::validate() const {
  requireIdentifiers({sessionID, challengeID, deviceSessionID, clockCalibrationID, microphoneID.rawValue},
                     E::invalidObservation);
  // Zero is the field's default, so an observation whose arrival time was never filled in is
  // rejected.
  require(arrivalMasterTimeNanoseconds != 0, E::invalidObservation);
  require(isFiniteWithin(inputLatencyMilliseconds, 0, Limits::maximumInputLatencyMilliseconds), E::invalidObservation);
  require(isFiniteWithin(signalToNoiseRatioDB, -20, 120), E::invalidObservation);
  require(isFiniteWithin(onsetConfidence, 0, 1), E::invalidObservation);
  require(isFiniteWithin(peakDBFS, -120, 6), E::invalidObservation);
  require(isFiniteWithin(clockConfidence, 0, 1), E::invalidObservation);
  require(isFiniteWithin(clockUncertaintyMilliseconds, 0, Limits::maximumClockUncertaintyMilliseconds),
          E::invalidObservation);
  require(placementRevision != 0, E::invalidObservation);
  // Checked after every value, so an observation with both a bad value and a non-built-in route
  // reports invalidObservation.
  require(inputRoute == AcousticAudioRouteKind::builtIn, E::unsupportedAudioRoute);
}

void ListenerLocalizationRequest::validate() const {
  requireIdentifiers({sessionID, challengeID}, E::invalidIdentifier);
  searchRegion.validate();
}

void ListenerMicrophoneCaptureRequest::validate() const {
  // Runs first, so a nil session or a bad search region shows up as invalidIdentifier or
  // invalidSearchRegion before any binding error.
  localization.validate();
  requireIdentifiers({deviceSessionID, receiverID.rawValue, clockCalibrationID}, E::invalidSessionBinding);
  require(placementRevision != 0, E::invalidSessionBinding);
  require(captureDurationMilliseconds >= Limits::minimumCaptureDurationMilliseconds &&
              captureDurationMilliseconds <= Limits::maximumCaptureDurationMilliseconds,
          E::invalidTiming);
  // Both privacy flags default to false, so an order built without setting them explicitly fails
  // here.
  require(requiresLocalUserApproval, E::invalidTiming);
  require(rawAudioMustRemainOnDevice, E::invalidTiming);
}

void validate(const ListenerLocalizationControl& control) {
  if (const auto* prepare = std::get_if<ListenerLocalizationControlPrepare>(&control)) {
    prepare->_0.validate();
  } else if (const auto* begin = std::get_if<ListenerLocalizationControlBegin>(&control)) {
    requireIdentifiers({begin->sessionID, begin->challengeID, begin->deviceSessionID, begin->receiverID.rawValue,
                        begin->clockCalibrationID},
                       E::invalidSessionBinding);
  } else {
    const auto& cancel = std::get<ListenerLocalizationControlCancel>(control);
    // Cancel carries no clock calibration, so only four identifiers are checked.
    requireIdentifiers({cancel.sessionID, cancel.challengeID, cancel.deviceSessionID, cancel.receiverID.rawValue},
                       E::invalidSessionBinding);
  }
}

void ListenerLocalizationStatus::validate() const {
  requireIdentifiers({sessionID, challengeID, deviceSessionID, receiverID.rawValue}, E::invalidObservation);
  bool endedBadly = phase == ListenerLocalizationPhase::rejected || phase == ListenerLocalizationPhase::failed;
  // For example, a cancelled status that carries a failure throws, and so does a failed status
  // without one.
  require(failure.has_value() == endedBadly, E::invalidObservation);
}

}  // namespace quorvex
