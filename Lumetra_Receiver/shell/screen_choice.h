// Which screen fills the receiver's window, and the window-wide look that
// goes with it, decided from the model's published state alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "core/devices/device_identifiers.h"

namespace quorvex {

// The part of the model's published state the root view reads.
struct RootViewModelState {
  std::optional<ReceiverCalibrationPresentation> calibrationPresentation;
  bool isStreaming = false;
  bool isAudioOnlySession = false;
  std::optional<DisplayMode> streamMode;
  std::string receiverName;

  static RootViewModelState of(const ReceiverAppModel& model);

  friend bool operator==(const RootViewModelState&, const RootViewModelState&) = default;
};

// In order of precedence: the first that applies wins.
enum class ReceiverScreen { calibration, streaming, audioOnly, setup };

// What the calibration screen shows in each phase of a round.
enum class CalibrationContent { markerBoard, cameraApproval, nothing, coordinatesSent };

std::string_view caseName(ReceiverScreen screen);
std::string_view caseName(CalibrationContent content);

ReceiverScreen chooseScreen(const RootViewModelState& state);
CalibrationContent calibrationContent(ReceiverCalibrationPhase phase);

// Black behind a calibration or a stream (the picture's own surround), white
// behind everything else; the colour scheme follows.
bool usesDarkAppearance(const RootViewModelState& state);
std::string_view backgroundColor(const RootViewModelState& state);

}  // namespace quorvex
