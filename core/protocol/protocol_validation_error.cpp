/*
 * Maps each protocol validation error to the fixed message shown to the user and sent to the peer.
 * The switch has a case for every enumerator, and each returns a string literal, so the view stays
 * valid for the life of the program.
 */
#include "core/protocol/protocol_validation_error.h"

namespace quorvex {

std::string_view describe(ProtocolValidationError error) {
  using enum ProtocolValidationError;
  switch (error) {
    case invalidDeviceName: return "기기 이름이 허용 범위를 벗어났습니다.";
    case invalidNativeDimensions: return "수신 기기의 화면 크기가 허용 범위를 벗어났습니다.";
    case invalidDisplayMode: return "화면 모드가 허용 범위를 벗어났습니다.";
    case invalidRefreshRate: return "화면 주사율이 허용 범위를 벗어났습니다.";
    case invalidBitrate: return "영상 비트레이트가 허용 범위를 벗어났습니다.";
    case invalidVideoPort: return "영상 포트가 올바르지 않습니다.";
    case invalidVideoSessionToken: return "영상 세션 인증 토큰이 올바르지 않습니다.";
    case invalidCursorOverlay: return "커서 오버레이 설정이 올바르지 않습니다.";
    case unsupportedReceiverConfiguration: return "영상 설정이 이 수신 기기의 화면 또는 디코더 성능을 벗어났습니다.";
    case invalidStatistics: return "수신 통계에 올바르지 않은 값이 포함되어 있습니다.";
    case invalidInputCapabilities: return "입력 기능 요청이 허용 범위를 벗어났습니다.";
    case invalidInputGrant: return "입력 권한 정보가 올바르지 않습니다.";
    case invalidInputEvent: return "원격 입력 이벤트가 허용 범위를 벗어났습니다.";
    case invalidWindowTransfer: return "창 이동 요청이 현재 인증 세션과 일치하지 않습니다.";
    case invalidDisplayAppearance: return "화면 색상 보정값이 허용 범위를 벗어났습니다.";
    case invalidSpeakerTest: return "스피커 시험 정보가 허용 범위를 벗어났습니다.";
    case invalidCalibrationSession: return "화면 보정 세션 정보가 허용 범위를 벗어났습니다.";
    case invalidCalibrationCommand: return "화면 보정 명령이 올바르지 않습니다.";
    case invalidCalibrationRound: return "화면 보정 라운드 정보가 허용 범위를 벗어났습니다.";
    case invalidCalibrationImageSize: return "화면 보정 이미지 크기가 허용 범위를 벗어났습니다.";
    case invalidCalibrationObservation: return "화면 보정 관측값이 올바르지 않습니다.";
    case invalidCalibrationSurface: return "화면 보정 적용 전 상태 확인 정보가 올바르지 않습니다.";
    case invalidCalibrationSensor: return "전용 iPhone 보정 센서 정보가 올바르지 않습니다.";
    case invalidRoomAcousticMeasurement: return "룸 음향 측정 기능 정보가 올바르지 않습니다.";
    case invalidDisconnectReason: return "연결 종료 사유가 허용 범위를 벗어났습니다.";
  }
  // Reached only for a value outside the enumeration, such as a cast integer; it returns an empty
  // view instead of a message.
  return {};
}

}  // namespace quorvex
