/*
 * Implements the true-or-false checks on the reference phone's microphone profile, sensor
 * readiness and capture evidence, and the binding's field-by-field match. Readiness includes the
 * microphone profile check, and capture evidence is judged by the standard stability policy.
 */
#include "core/reference_capture/reference_calibration_evidence.h"

#include "core/codec/json_codec.h"

#include <cmath>

namespace quorvex {

bool ReferenceMicrophoneProfile::isUsableForCalibration() const {
  if (!isBuiltIn(routeKind)) return false;
  // Rates from 44.1 kHz to 192 kHz pass, both ends included; a NaN or infinite rate fails first.
  if (!std::isfinite(sampleRate) || !(44100.0 <= sampleRate && sampleRate <= 192000.0)) return false;
  // One to eight channels, inclusive.
  if (channelCount < 1 || channelCount > 8) return false;
  // A route with no selected data source has nothing to confirm.
  if (dataSourceIdentifier && !selectedDataSourceConfirmed) return false;
  // A nil route revision fails the check even when everything else passes.
  return !routeRevision.isNil();
}

bool ReferenceCalibrationSensorReadiness::isReadyForCalibration() const {
  return supportsRearCamera && cameraPermissionGranted && microphonePermissionGranted &&
         !cameraConfigurationRevision.isNil() && microphoneProfile.isUsableForCalibration();
}

bool ReferenceCalibrationCaptureEvidence::isAcceptableForCalibration() const {
  return !cameraConfigurationRevision.isNil() &&
         ReferenceHandheldStabilityPolicy::standard.accepts(handheldMotionSample);
}

bool ReferenceCalibrationEvidenceBinding::matches(const Uuid& session, const DeviceID& referenceDevice,
                                                  const Uuid& cameraRevision,
                                                  const std::optional<Uuid>& microphoneRevision) const {
  // Optionals are equal only when both are absent or both hold equal values.
  return sessionID == session && referenceDeviceID == referenceDevice &&
         cameraConfigurationRevision == cameraRevision && microphoneRouteRevision == microphoneRevision;
}

QV_RECORD_JSON(ReferenceMicrophoneProfile)
QV_RECORD_JSON(ReferenceCalibrationSensorReadiness)
QV_RECORD_JSON(ReferenceCalibrationCaptureEvidence)

}  // namespace quorvex
