// The two screens of a receiver asked to act as the camera of a display
// calibration: the approval prompt for the rear camera and the notice that
// the markers' coordinates were sent.
#pragma once

#include <string_view>

namespace quorvex {

struct CameraApprovalScreen {
  static constexpr std::string_view symbol = "camera.badge.ellipsis";
  static constexpr std::string_view title = "후면 카메라 보정 허용";
  static constexpr std::string_view privacyText =
      "사진·영상은 저장하거나 Mac으로 보내지 않고, 마커 좌표만 암호화해 전송합니다.";
  static constexpr std::string_view privacySymbol = "lock.shield.fill";
  static constexpr std::string_view declineTitle = "거부";
  static constexpr std::string_view allowTitle = "카메라 허용";

  // Only the explanation depends on the round: a guided handheld reference
  // tells the user how to hold the phone.
  static std::string_view explanation(bool usesGuidedHandheldReference);
};

struct CameraSubmittedScreen {
  static constexpr std::string_view title = "좌표 전송 완료";
  static constexpr std::string_view message =
      "사진과 영상은 이 기기 안에서도 보관하지 않았습니다.\n다음 카메라 라운드를 기다립니다.";
};

}  // namespace quorvex
