/*
 * Checks a calibration round on its own, and gives the round and the solver's report records their
 * JSON form. validate first tests the identifiers, the image size and the count, then that no
 * display repeats and any reference evidence, and only then each observation's geometry against
 * the image size it has already checked.
 */
#include "core/display/display_calibration_round.h"

#include "core/codec/json_codec.h"

#include <unordered_set>

#include "core/display/display_calibration_session.h"

namespace quorvex {

void DisplayCalibrationRound::validate() const {
  using enum DisplayCalibrationError;
  if (sessionID == allZeroUUID) fail(invalidSessionID);
  if (roundID == allZeroUUID) fail(invalidRoundID);
  if (cameraID.rawValue == allZeroUUID) fail(unauthorizedCamera);
  // Runs before the observations, so each observation.validate below gets an image size that has
  // already been checked, as it requires.
  imageSize.validate();
  auto count = static_cast<std::int64_t>(observations.size());
  if (count < DisplayCalibrationLimits::minimumObservationCount ||
      count > DisplayCalibrationLimits::maximumObservationCount) {
    fail(invalidObservationCount);
  }
  std::unordered_set<DeviceID> displays;
  for (const DisplayCalibrationObservation& observation : observations) displays.insert(observation.displayID);
  // A set smaller than the list means that some display was reported twice.
  if (displays.size() < observations.size()) fail(duplicateDisplayID);
  if (referenceCaptureEvidence) {
    if (referenceCaptureEvidence->cameraConfigurationRevision == allZeroUUID) fail(invalidReferenceEvidence);
    // The evidence must carry a nonzero configuration revision and a motion sample that the
    // standard handheld stability policy accepts.
    if (!ReferenceHandheldStabilityPolicy::standard.accepts(referenceCaptureEvidence->handheldMotionSample)) {
      fail(invalidReferenceEvidence);
    }
  }
  // Observations are checked in the order they were reported, and the first bad one throws.
  for (const DisplayCalibrationObservation& observation : observations) {
    observation.validate(imageSize.width, imageSize.height);
  }
}



QV_RECORD_JSON(DisplayCalibrationRound)
QV_RECORD_JSON(DisplayCalibrationMeasurement)
QV_RECORD_JSON(DisplayCalibrationRelationship)
QV_RECORD_JSON(DisplayCalibrationRoundGeometry)
QV_RECORD_JSON(DisplayCalibrationPlacement)
QV_RECORD_JSON(DisplayCalibrationProposal)

}  // namespace quorvex
