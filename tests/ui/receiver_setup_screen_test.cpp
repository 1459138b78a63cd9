// label: screens
#include "Lumetra_Receiver/ui/receiver_setup_screen.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

struct StepCase {
  const char* name;
  ReceiverSetupScreenInput input;
  ReceiverSetupStatus status;
  ReceiverSetupContent content;
};

TEST(ReceiverSetupScreenStep, FirstMatchingRowWinsAndTheAccentFollowsTheApprovalAlone) {
  using enum ReceiverSetupStep;
  using enum ReceiverSetupAccent;
  const StepCase cases[] = {
      {"nothing pending, no policy",
       {false, false, false},
       {chooseConnectionPolicy, "연결 방식을 선택하세요", "slider.horizontal.3", false, blue},
       ReceiverSetupContent::settingsCards},
      {"nothing pending, policy chosen",
       {false, false, true},
       {waitingForHost, "안전하게 연결 대기 중", "slider.horizontal.3", true, blue},
       ReceiverSetupContent::settingsCards},
      {"code shown",
       {true, false, true},
       {confirmCode, "Mac과 번호 확인", "number.circle.fill", false, blue},
       ReceiverSetupContent::pairingCodeCard},
      {"code shown, no policy",
       {true, false, false},
       {confirmCode, "Mac과 번호 확인", "number.circle.fill", false, blue},
       ReceiverSetupContent::pairingCodeCard},
      {"approval awaited",
       {false, true, true},
       {approveHost, "마지막 연결 승인", "hand.raised.fill", false, orange},
       ReceiverSetupContent::localApprovalCard},
      {"approval awaited, no policy",
       {false, true, false},
       {approveHost, "마지막 연결 승인", "hand.raised.fill", false, orange},
       ReceiverSetupContent::localApprovalCard},
      // Both published at once: the code's step and card, with the approval's orange.
      {"code and approval",
       {true, true, true},
       {confirmCode, "Mac과 번호 확인", "number.circle.fill", false, orange},
       ReceiverSetupContent::pairingCodeCard},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReceiverSetupScreen::status(c.input), c.status);
    EXPECT_EQ(ReceiverSetupScreen::content(c.input), c.content);
  }
}

TEST(ReceiverSetupScreenColumn, KeepsTwentyPointMarginsBetweenOneAndSixHundredEightyPoints) {
  const struct {
    double window;
    double column;
  } cases[] = {{0, 1}, {-5, 1}, {30, 1}, {41, 1}, {42, 2}, {375, 335}, {719, 679}, {720, 680}, {1920, 680}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_DOUBLE_EQ(ReceiverSetupScreen::columnWidth(c.window), c.column);
  }
}

}  // namespace
}  // namespace quorvex
