// label: protocol
#include "core/protocol/protocol_validation_error.h"

#include <gtest/gtest.h>

#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The texts that the user and the peer see, byte for byte, in declaration order.
TEST(ProtocolValidationErrorText, EveryCaseHasItsExactText) {
  using enum ProtocolValidationError;
  // One expected text per enumerator, listed in declaration order.
  struct Row {
    ProtocolValidationError error;
    std::string_view text;
  };
  // Every enumerator appears once, so a changed text or a reordered enum shows up as a mismatch at
  // a known index.
  const Row rows[] = {
      {invalidDeviceName, "기기 이름이 허용 범위를 벗어났습니다."},
      {invalidNativeDimensions, "수신 기기의 화면 크기가 허용 범위를 벗어났습니다."},
      {invalidDisplayMode, "화면 모드가 허용 범위를 벗어났습니다."},
      {invalidRefreshRate, "화면 주사율이 허용 범위를 벗어났습니다."},
      {invalidBitrate, "영상 비트레이트가 허용 범위를 벗어났습니다."},
      {invalidVideoPort, "영상 포트가 올바르지 않습니다."},
      {invalidVideoSessionToken, "영상 세션 인증 토큰이 올바르지 않습니다."},
      {invalidCursorOverlay, "커서 오버레이 설정이 올바르지 않습니다."},
      {unsupportedReceiverConfiguration, "영상 설정이 이 수신 기기의 화면 또는 디코더 성능을 벗어났습니다."},
      {invalidStatistics, "수신 통계에 올바르지 않은 값이 포함되어 있습니다."},
      {invalidInputCapabilities, "입력 기능 요청이 허용 범위를 벗어났습니다."},
      {invalidInputGrant, "입력 권한 정보가 올바르지 않습니다."},
      {invalidInputEvent, "원격 입력 이벤트가 허용 범위를 벗어났습니다."},
      {invalidWindowTransfer, "창 이동 요청이 현재 인증 세션과 일치하지 않습니다."},
      {invalidDisplayAppearance, "화면 색상 보정값이 허용 범위를 벗어났습니다."},
      {invalidSpeakerTest, "스피커 시험 정보가 허용 범위를 벗어났습니다."},
      {invalidCalibrationSession, "화면 보정 세션 정보가 허용 범위를 벗어났습니다."},
      {invalidCalibrationCommand, "화면 보정 명령이 올바르지 않습니다."},
      {invalidCalibrationRound, "화면 보정 라운드 정보가 허용 범위를 벗어났습니다."},
      {invalidCalibrationImageSize, "화면 보정 이미지 크기가 허용 범위를 벗어났습니다."},
      {invalidCalibrationObservation, "화면 보정 관측값이 올바르지 않습니다."},
      {invalidCalibrationSurface, "화면 보정 적용 전 상태 확인 정보가 올바르지 않습니다."},
      {invalidCalibrationSensor, "전용 iPhone 보정 센서 정보가 올바르지 않습니다."},
      {invalidRoomAcousticMeasurement, "룸 음향 측정 기능 정보가 올바르지 않습니다."},
      {invalidDisconnectReason, "연결 종료 사유가 허용 범위를 벗어났습니다."},
  };
  // Fixes the table at 25 rows, so a row cannot be dropped without the test failing.
  ASSERT_EQ(std::size(rows), 25u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Each row's underlying value must equal its index, so the enum starts at 0 and has no gaps in
    // this order.
    EXPECT_EQ(static_cast<std::size_t>(rows[i].error), i) << "declaration order";
    // describe and the text of a thrown Failure must both give the same text byte for byte.
    EXPECT_EQ(describe(rows[i].error), rows[i].text) << i;
    EXPECT_EQ(std::string_view(Failure<ProtocolValidationError>(rows[i].error).what()), rows[i].text) << i;
  }
}

}  // namespace
}  // namespace quorvex
