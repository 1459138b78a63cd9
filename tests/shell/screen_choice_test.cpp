// label: shell-ui
#include "Lumetra_Receiver/shell/screen_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Only the phase is set; every other field keeps its default.
ReceiverCalibrationPresentation presentation(ReceiverCalibrationPhase phase) {
  ReceiverCalibrationPresentation value;
  value.phase = phase;
  return value;
}

// One table row: which of the three state inputs are set, the screen chooseScreen must pick, and
// whether the dark appearance is expected.
struct ChoiceCase {
  std::string name;
  bool calibration;
  bool streaming;
  bool audioOnly;
  ReceiverScreen expected;
  bool dark;
};

class ScreenChoicePrecedence : public ::testing::TestWithParam<ChoiceCase> {};

// Read together, the rows give the precedence calibration, then streaming, then audio only, then
// setup, and the dark appearance only for calibration or streaming.
TEST_P(ScreenChoicePrecedence, FirstMatchWins) {
  const ChoiceCase& c = GetParam();
  RootViewModelState state;
  // Any present calibration presentation counts; scanning is just one phase that yields one.
  if (c.calibration) state.calibrationPresentation = presentation(ReceiverCalibrationPhase::scanning);
  state.isStreaming = c.streaming;
  state.isAudioOnlySession = c.audioOnly;
  EXPECT_EQ(chooseScreen(state), c.expected);
  EXPECT_EQ(usesDarkAppearance(state), c.dark);
  // The background colour must follow the appearance: black when dark, white otherwise.
  EXPECT_EQ(backgroundColor(state), c.dark ? "#000000" : "#ffffff");
}

// Each row's name becomes the test's suffix through the last argument, so names must be unique and
// usable as test names.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenChoicePrecedence,
    ::testing::Values(ChoiceCase{"nothingIsSetup", false, false, false, ReceiverScreen::setup, false},
                      ChoiceCase{"audioOnly", false, false, true, ReceiverScreen::audioOnly, false},
                      ChoiceCase{"streamingBeatsAudioOnly", false, true, true, ReceiverScreen::streaming, true},
                      ChoiceCase{"streaming", false, true, false, ReceiverScreen::streaming, true},
                      ChoiceCase{"calibrationBeatsStreaming", true, true, false, ReceiverScreen::calibration, true},
                      ChoiceCase{"calibrationBeatsAudioOnly", true, false, true, ReceiverScreen::calibration, true},
                      ChoiceCase{"calibrationAlone", true, false, false, ReceiverScreen::calibration, true}),
    [](const auto& info) { return info.param.name; });

TEST(ScreenChoiceCalibrationContent, EachPhaseShowsItsContent) {
  using P = ReceiverCalibrationPhase;
  using C = CalibrationContent;
  // Two phases, requestingCameraPermission and scanning, map to nothing, so the table checks that
  // both show no content.
  const std::pair<P, C> table[] = {{P::showingMarkers, C::markerBoard},
                                   {P::awaitingCameraApproval, C::cameraApproval},
                                   {P::requestingCameraPermission, C::nothing},
                                   {P::scanning, C::nothing},
                                   {P::submitted, C::coordinatesSent}};
  for (const auto& [phase, content] : table) {
    // caseName(content) labels a failing row by the content that was expected.
    EXPECT_EQ(calibrationContent(phase), content) << caseName(content);
  }
}

}  // namespace
}  // namespace quorvex
