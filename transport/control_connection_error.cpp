#include "transport/control_connection_error.h"

#include "core/codec/session_crypto_error.h"
#include "platform/network_error.h"

namespace quorvex {

std::string_view describe(ControlConnectionError error) {
  switch (error) {
    case ControlConnectionError::connectionClosed:
      return "제어 연결이 종료되었습니다.";
    case ControlConnectionError::connectionTimedOut:
      return "수신기에 도달하지 못해 연결 시도를 종료했습니다.";
    case ControlConnectionError::localNetworkPermissionDenied:
      return "macOS가 현재 Quorvex 설치본의 로컬 네트워크 접근을 차단했습니다. 처음 설치하거나 업데이트한 경우 한 번 "
             "허용하세요. 이미 허용했다면 스위치를 반복하지 말고 응용 프로그램 폴더의 단일 설치본인지 확인하세요.";
    case ControlConnectionError::nonLocalNetworkEndpoint:
      return "Quorvex는 같은 로컬 네트워크, 기기 간 Wi-Fi 또는 케이블 주소에만 연결할 수 있습니다.";
    case ControlConnectionError::invalidFrameLength:
      return "올바르지 않은 제어 프레임 길이입니다.";
    case ControlConnectionError::invalidEncryptionState:
      return "제어 채널 암호화 상태가 올바르지 않습니다.";
    case ControlConnectionError::protocolDecodeFailed:
      return "제어 메시지를 해석할 수 없습니다.";
    case ControlConnectionError::outboundQueueOverflow:
      return "신뢰 제어 입력이 안전 송신 한도를 넘어 연결을 종료했습니다.";
    case ControlConnectionError::handshakeTimedOut:
      return "제어 채널 인증 시간이 만료되었습니다.";
    case ControlConnectionError::readTimedOut:
      return "제어 프레임 수신 시간이 만료되었습니다.";
    case ControlConnectionError::establishedReadIdleTimedOut:
      return "제어 채널 응답 대기 시간이 만료되었습니다.";
  }
  // Reached only for a value that is not a named case, such as one cast from an integer; the
  // result is then an empty view.
  return "";
}

ControlChannelFailure::ControlChannelFailure(std::exception_ptr error) : error_(std::move(error)) {
  try {
    // The only way to learn the type behind an exception_ptr is to rethrow it and let the handlers
    // below match in order.
    std::rethrow_exception(error_);
  } catch (const Failure<ControlConnectionError>& failure) {
    description_ = failure.what();
    details_ = description_;
  } catch (const Failure<platform::NetworkError>& failure) {
    // The system's text for a local condition, not the peer's.
    description_ = failure.what();
    details_ = description_;
  } catch (const Failure<SessionCryptoError>& failure) {
    description_ = describe(ControlConnectionError::invalidEncryptionState);
    details_ = failure.what();
  } catch (const std::exception& failure) {
    // Any other standard exception, a codec failure among them, shares one fixed text, and its own
    // message goes only to the details.
    description_ = describe(ControlConnectionError::protocolDecodeFailed);
    details_ = failure.what();
  } catch (...) {
    description_ = describe(ControlConnectionError::protocolDecodeFailed);
    // A thrown value that is not a std::exception has no message to keep.
    details_ = "unknown exception";
  }
}

}  // namespace quorvex
