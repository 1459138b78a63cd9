// label: screens
#include "Lumetra_Receiver/ui/audio_only_screen.h"

#include <gtest/gtest.h>

#include "Lumetra_Receiver/ui/camera_permission_screens.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Only the cases with the 0x02 bit set (0x02 and 0x03) get the green check mark; 0x01 alone and
// 0x0C keep the orange clock, so other set bits never turn the check on.
TEST(AudioOnlyScreenRole, ACheckInGreenOnlyOnceProgramAudioIsReady) {
  struct Case {
    std::uint8_t readyRoles;
    std::string_view symbol, color;
  };
  for (const Case& c : {Case{0x00, "clock.fill", "#FF9500"}, Case{0x01, "clock.fill", "#FF9500"},
                        Case{0x02, "checkmark.circle.fill", "#34C759"}, Case{0x03, "checkmark.circle.fill", "#34C759"},
                        Case{0x0C, "clock.fill", "#FF9500"}}) {
    // The byte is cast to int so the trace prints a number rather than a character.
    SCOPED_TRACE(int(c.readyRoles));
    const AudioOnlyScreen screen = AudioOnlyScreen::of({.receiverName = "작업실 Mac",
                                                        .sessionRoleTitle = "오디오 전용 연결 준비 완료",
                                                        .readySessionRoles = DeviceSessionRoles{c.readyRoles}});
    EXPECT_EQ(screen.roleSymbol, c.symbol);
    EXPECT_EQ(screen.roleColor, c.color);
    // Name and role title pass through verbatim, whatever the role state.
    EXPECT_EQ(screen.receiverName, "작업실 Mac");
    EXPECT_EQ(screen.roleTitle, "오디오 전용 연결 준비 완료");
  }
}

TEST(CameraApprovalScreenText, TheGuidedFlagSwitchesOnlyTheExplanation) {
  // Only the bool argument differs between the two calls, and each gives a different fixed
  // sentence; the submitted-screen message is a static member, not a function.
  EXPECT_EQ(CameraApprovalScreen::explanation(true),
            "iPhone 화면은 사용자 쪽, 후면 카메라는 연결된 화면들 쪽을 향하게 세로로 드세요. 직접 허용한 뒤 QR "
            "마커만 읽습니다.");
  EXPECT_EQ(CameraApprovalScreen::explanation(false),
            "직접 허용하면 이 기기의 후면 카메라가 다른 화면의 QR 마커만 읽습니다.");
  EXPECT_EQ(CameraSubmittedScreen::message,
            "사진과 영상은 이 기기 안에서도 보관하지 않았습니다.\n다음 카메라 라운드를 기다립니다.");
}

}  // namespace
}  // namespace quorvex
