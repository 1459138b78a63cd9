// The camera approval prompt's explanation.
#include "Lumetra_Receiver/ui/camera_permission_screens.h"

namespace quorvex {

std::string_view CameraApprovalScreen::explanation(bool usesGuidedHandheldReference) {
  // Both answers are string literals, so the returned view stays valid for the whole run.
  return usesGuidedHandheldReference
             ? "iPhone 화면은 사용자 쪽, 후면 카메라는 연결된 화면들 쪽을 향하게 세로로 드세요. 직접 허용한 뒤 QR "
               "마커만 읽습니다."
             : "직접 허용하면 이 기기의 후면 카메라가 다른 화면의 QR 마커만 읽습니다.";
}

}  // namespace quorvex
