// label: screens
#include "Lumetra_Receiver/ui/receiver_setup_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// One table row: the three input flags, the full status the screen should show for them, and the
// card expected under it.
struct StepCase {
  const char* name;
  ReceiverSetupScreenInput input;
  ReceiverSetupStatus status;
  ReceiverSetupContent content;
};

// Read against the case names, the input flags are, in order, a pairing code shown, a local
// approval awaited and a connection policy chosen. The policy flag matters only when nothing is
// pending: it switches chooseConnectionPolicy to waitingForHost and sets the fourth status field
// to true. The code row outranks the approval row. With both set, step, title, symbol and card
// come from the code, but the accent turns orange because an approval is pending.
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
  // Each row checks status and content from the same input, so the step and the card cannot drift
  // apart unnoticed.
  for (const StepCase& c : cases) {
    // Names the failing row in the gtest output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReceiverSetupScreen::status(c.input), c.status);
    EXPECT_EQ(ReceiverSetupScreen::content(c.input), c.content);
  }
}

// The column is the window minus 20 on each side, held between 1 and 680. For example, 375 gives
// 335 and 42 gives 2. 41 gives exactly 1, while 30, 0 and -5 would go below 1 and are raised to
// it. 720 reaches the 680 cap and 1920 stays at it.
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


// The status as the advertiser leaves it, and whether its listener still
// holds the port: what the card adds under it.
TEST(ReceiverSetupScreenNotice, TellsHostsToComeDirectlyOrNamesTheTakenPort) {
  // Expected when the discovery service has failed but the listener still holds its port, so hosts
  // can still connect by address.
  const std::string discoveryOff =
      "네트워크 검색이 꺼져 있어 호스트 Mac 목록에 이 기기가 보이지 않습니다. 호스트에서 아래 주소와 포트로 직접 "
      "연결할 수 있습니다.";
  // Carries the port number that the test passes in below, so the text must be built from that
  // argument.
  const std::string portTaken =
      "TCP 포트(51350)는 이미 다른 프로그램이 쓰고 있습니다(다른 수신기일 수 있습니다). 그 프로그램을 끝내거나, "
      "--port N으로 다른 포트를 골라 시작하세요(호스트는 그 포트로 직접 연결합니다). 그 프로그램을 끝낸 뒤 연결 방식을 "
      "다시 선택하면 다시 시도합니다.";
  // A status carrying the " · " suffix and a live listener yields the discovery-off notice. The
  // same error without the suffix and with no listener yields nothing. "Address already in use"
  // yields the port-taken notice whether or not the suffix is present. Progress and waiting
  // statuses yield no notice.
  const struct {
    const char* status;
    bool listening;
    // nullopt means no text is added under the status. The notice's flag is true only in the
    // port-taken rows.
    std::optional<ReceiverDirectConnectionNotice> notice;
  } cases[] = {
      {"검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 다시 선택하세요.", true,
       ReceiverDirectConnectionNotice{discoveryOff, false}},
      // Connected or over USB only: the short text, and nothing listens.
      {"검색 서비스 오류: Daemon not running", false, std::nullopt},
      {"검색 서비스 오류: Address already in use · 앱을 다시 열거나 연결 방식을 다시 선택하세요.", false,
       ReceiverDirectConnectionNotice{portTaken, true}},
      {"검색 서비스 오류: Address already in use", false, ReceiverDirectConnectionNotice{portTaken, true}},
      {"검색 포트를 다시 준비하는 중입니다 · 3/5", true, std::nullopt},
      {"연결 대기 중 · 호스트 Mac에서 이 기기를 선택하세요", true, std::nullopt},
      {"보조 화면 연결 대기 중", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // 51350 is the port the listener asked for; it must reappear inside portTaken.
    EXPECT_EQ(ReceiverSetupScreen::directConnectionNotice(c.status, c.listening, 51350), c.notice);
  }
}

}  // namespace
}  // namespace quorvex
