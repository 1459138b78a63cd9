// The root view's precedence of screens.
#include "Lumetra_Receiver/shell/screen_choice.h"

namespace quorvex {

// Copies five fields of the model's state. The defaulted == on the struct lets callers compare two
// snapshots field by field.
RootViewModelState RootViewModelState::of(const ReceiverAppModel& model) {
  return RootViewModelState{model.calibrationPresentation(), model.isStreaming(), model.isAudioOnlySession(),
                            model.streamMode(), model.receiverName()};
}

// These strings are what QML receives from RootViewAdapter::screen. "unknown" is returned only for
// a value outside the enum.
std::string_view caseName(ReceiverScreen screen) {
  switch (screen) {
    case ReceiverScreen::calibration:
      return "calibration";
    case ReceiverScreen::streaming:
      return "streaming";
    case ReceiverScreen::audioOnly:
      return "audioOnly";
    case ReceiverScreen::setup:
      return "setup";
  }
  return "unknown";
}

std::string_view caseName(CalibrationContent content) {
  switch (content) {
    case CalibrationContent::markerBoard:
      return "markerBoard";
    case CalibrationContent::cameraApproval:
      return "cameraApproval";
    case CalibrationContent::nothing:
      return "nothing";
    case CalibrationContent::coordinatesSent:
      return "coordinatesSent";
  }
  return "unknown";
}

// The order of the checks is the precedence. A calibration presented during a stream shows
// calibration, and a stream with the audio-only flag also set shows streaming. Setup is shown when
// none of these apply.
ReceiverScreen chooseScreen(const RootViewModelState& state) {
  if (state.calibrationPresentation) return ReceiverScreen::calibration;
  if (state.isStreaming) return ReceiverScreen::streaming;
  if (state.isAudioOnlySession) return ReceiverScreen::audioOnly;
  return ReceiverScreen::setup;
}

CalibrationContent calibrationContent(ReceiverCalibrationPhase phase) {
  switch (phase) {
    case ReceiverCalibrationPhase::showingMarkers:
      return CalibrationContent::markerBoard;
    case ReceiverCalibrationPhase::awaitingCameraApproval:
      return CalibrationContent::cameraApproval;
    // Both the permission request and scanning leave the calibration screen with nothing to show.
    case ReceiverCalibrationPhase::requestingCameraPermission:
    case ReceiverCalibrationPhase::scanning:
      return CalibrationContent::nothing;
    case ReceiverCalibrationPhase::submitted:
      return CalibrationContent::coordinatesSent;
  }
  // Reached only for a value outside the enum.
  return CalibrationContent::nothing;
}

// Dark exactly when chooseScreen picks calibration or streaming; audio-only and setup stay light.
bool usesDarkAppearance(const RootViewModelState& state) {
  return state.calibrationPresentation.has_value() || state.isStreaming;
}

// Derived from usesDarkAppearance, so the colour and the scheme cannot disagree.
std::string_view backgroundColor(const RootViewModelState& state) {
  return usesDarkAppearance(state) ? "#000000" : "#ffffff";
}

}  // namespace quorvex
