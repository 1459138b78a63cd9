/*
 * Maps each pairing error to a fixed Korean message for the user. The switch has a case for every
 * enumerator, and each text is a string literal, so the returned view stays valid for the whole
 * program.
 */
#include "core/pairing/pairing_error.h"

namespace quorvex {

std::string_view describe(PairingError error) {
  switch (error) {
    case PairingError::invalidNonce:
      return "페어링 요청의 임의값이 올바르지 않습니다.";
    case PairingError::invalidDeviceName:
      return "상대 기기의 이름이 올바르지 않습니다.";
    case PairingError::invalidPublicKey:
      return "상대 기기의 공개 키가 올바르지 않습니다.";
    case PairingError::sameRole:
      return "두 기기가 같은 역할로 연결하려 했습니다.";
    case PairingError::protocolVersionMismatch:
      return "상대 기기의 페어링 프로토콜 버전이 맞지 않습니다.";
    case PairingError::handshakeNotDerived:
      return "페어링 키 교환을 마치지 못했습니다.";
    case PairingError::invalidCode:
      return "페어링 코드는 숫자 6자리여야 합니다.";
    case PairingError::invalidConfirmation:
      return "페어링 확인 값이 일치하지 않습니다.";
    case PairingError::invalidIdentityClaim:
      return "상대 기기의 신원을 확인하지 못했습니다.";
    case PairingError::invalidCommitment:
      return "페어링 시작 값이 약속한 값과 다릅니다.";
    case PairingError::invalidPINProof:
      return "페어링 코드가 올바르지 않습니다.";
    case PairingError::invalidPINResponse:
      return "수신 기기의 코드 확인 응답이 올바르지 않습니다.";
    case PairingError::invalidTrustedResumptionProof:
      return "신뢰한 기기의 재연결 증명이 올바르지 않습니다.";
    case PairingError::unexpectedHandshakeMessage:
      return "페어링 중 예상하지 못한 메시지를 받았습니다.";
  }
  // Reached only for a value outside the enumerators, such as one cast from an unchecked integer;
  // the caller then gets an empty text.
  return "";
}

}  // namespace quorvex
