// What the dedicated reference phone reports about itself (its microphone
// route and sensor readiness), the evidence it attaches to each camera image
// it contributes to a display calibration, and the identifiers that bind a
// measurement to one run. Every check answers true or false; callers name the
// failure in their own error family.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/reference_capture/reference_handheld_stability.h"
#include "platform/uuid.h"

namespace quorvex {

enum class ReferenceMicrophoneRouteKind { builtIn, wired, usb, bluetooth, airPlay, unknown };
QV_STRING_ENUM(ReferenceMicrophoneRouteKind, builtIn, wired, usb, bluetooth, airPlay, unknown)

constexpr bool isBuiltIn(ReferenceMicrophoneRouteKind kind) { return kind == ReferenceMicrophoneRouteKind::builtIn; }

enum class ReferenceMicrophoneOrientation { front, back, top, bottom, left, right, unspecified };
QV_STRING_ENUM(ReferenceMicrophoneOrientation, front, back, top, bottom, left, right, unspecified)

struct ReferenceMicrophoneProfile {
  ReferenceMicrophoneRouteKind routeKind = ReferenceMicrophoneRouteKind::unknown;
  std::optional<std::uint32_t> dataSourceIdentifier;  // absent when no data source was selected
  ReferenceMicrophoneOrientation orientation = ReferenceMicrophoneOrientation::unspecified;
  double sampleRate = 0;
  std::int64_t channelCount = 0;
  bool selectedDataSourceConfirmed = false;
  Uuid routeRevision;

  // Only the phone's own microphone is a known measurement microphone.
  bool isUsableForCalibration() const;

  QV_RECORD(ReferenceMicrophoneProfile, routeKind, dataSourceIdentifier, orientation, sampleRate, channelCount,
            selectedDataSourceConfirmed, routeRevision)
};

struct ReferenceCalibrationSensorReadiness {
  DeviceID receiverID;
  bool supportsRearCamera = false;
  bool cameraPermissionGranted = false;
  bool microphonePermissionGranted = false;
  Uuid cameraConfigurationRevision;
  ReferenceMicrophoneProfile microphoneProfile;

  // Says nothing about the platform: that the reporter is an iPhone is the
  // caller's check.
  bool isReadyForCalibration() const;

  QV_RECORD(ReferenceCalibrationSensorReadiness, receiverID, supportsRearCamera, cameraPermissionGranted,
            microphonePermissionGranted, cameraConfigurationRevision, microphoneProfile)
};

struct ReferenceCalibrationCaptureEvidence {
  Uuid cameraConfigurationRevision;
  ReferenceHandheldMotionSample handheldMotionSample;

  // Judged by the standard stability policy, never by the one the phone used.
  bool isAcceptableForCalibration() const;

  QV_RECORD(ReferenceCalibrationCaptureEvidence, cameraConfigurationRevision, handheldMotionSample)
};

// Ties a measurement to one calibration session, reference phone, camera
// configuration and microphone route. Only compares: an all-zero identifier
// here is a value like any other.
struct ReferenceCalibrationEvidenceBinding {
  Uuid sessionID;
  DeviceID referenceDeviceID;
  Uuid cameraConfigurationRevision;
  std::optional<Uuid> microphoneRouteRevision;  // absent when the measurement used no microphone

  // A binding with a microphone route never matches a measurement without
  // one, nor the other way round.
  bool matches(const Uuid& sessionID, const DeviceID& referenceDeviceID, const Uuid& cameraConfigurationRevision,
               const std::optional<Uuid>& microphoneRouteRevision) const;

  friend bool operator==(const ReferenceCalibrationEvidenceBinding&,
                         const ReferenceCalibrationEvidenceBinding&) = default;
};

}  // namespace quorvex
