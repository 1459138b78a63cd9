// Window transfer: the user asks the host to move a window onto this screen or
// back to the host's main monitor; the host moves it and answers with the
// outcome, shown as the status. One request waits for its answer at a time.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "core/protocol/protocol_validation.h"

namespace quorvex {

namespace {

constexpr std::string_view notReadyText = "확장 화면 연결이 준비된 뒤 창을 이동할 수 있습니다.";
constexpr std::string_view stillPendingText = "이전 창 이동 결과를 확인하는 중입니다.";
constexpr std::string_view unsafeRequestText = "안전한 창 이동 요청을 만들지 못했습니다.";
constexpr std::string_view mismatchedResponseText = "현재 요청과 일치하지 않는 창 이동 응답을 차단했습니다.";

// Gives the status shown once a request has gone to the host; a value outside the two named
// destinations yields an empty view.
std::string_view requestedText(WindowTransferDestination destination) {
  switch (destination) {
    case WindowTransferDestination::receiverDisplay:
      return "Mac의 활성 창을 이 화면으로 가져오도록 요청했습니다.";
    case WindowTransferDestination::macPrimaryDisplay:
      return "이 화면의 창을 Mac 기본 모니터로 보내도록 요청했습니다.";
  }
  return {};
}

// Only `moved` and `sourceWindowUnavailable` word themselves by direction, and that direction is
// read from the response rather than from the pending request; every other outcome reads the same
// either way.
std::string_view outcomeText(WindowTransferOutcome outcome, WindowTransferDestination destination) {
  const bool toReceiver = destination == WindowTransferDestination::receiverDisplay;
  switch (outcome) {
    case WindowTransferOutcome::moved:
      return toReceiver ? "활성 창을 이 확장 화면으로 가져왔습니다." : "이 확장 화면의 창을 Mac 기본 모니터로 보냈습니다.";
    case WindowTransferOutcome::accessibilityPermissionRequired:
      return "Mac의 시스템 설정에서 Quorvex 손쉬운 사용 권한을 허용하세요.";
    case WindowTransferOutcome::displayUnavailable:
      return "독립 확장 화면이 준비되지 않아 창을 이동하지 못했습니다.";
    case WindowTransferOutcome::sourceWindowUnavailable:
      return toReceiver ? "Mac에서 먼저 옮길 창을 활성화하세요." : "이 iPad 화면에서 Mac으로 보낼 창을 찾지 못했습니다.";
    case WindowTransferOutcome::moveFailed:
      return "해당 앱이 창 위치 변경을 허용하지 않았습니다.";
  }
  return {};
}

}  // namespace

// All four must hold because the request travels over the paired session, and moving a window onto
// this screen only makes sense while it is showing the stream.
bool ReceiverAppModel::canTransferWindows() const {
  return isRunning_ && isStreaming_ && pairedPeer_.has_value() && pairing_ != nullptr;
}

void ReceiverAppModel::requestWindowTransfer(WindowTransferDestination destination) {
  if (!canTransferWindows()) {
    setStatus(std::string(notReadyText));
    return;
  }
  // A second request is refused with a status, not queued: only one may await its answer, and the
  // answer clears the way.
  if (pendingWindowTransferRequest_) {
    setStatus(std::string(stillPendingText));
    return;
  }
  // A fresh random ID lets the response be matched to this request alone.
  const WindowTransferRequest request{Uuid::random(), receiverID_, destination};
  try {
    validate(request, receiverID_);
  } catch (const Failure<ProtocolValidationError>&) {
    setStatus(std::string(unsafeRequestText));
    return;
  }
  // Recorded before sending so that `handleWindowTransferResponse` has something to check the
  // answer against.
  pendingWindowTransferRequest_ = request;
  sendToHost(ControlMessage::WindowTransferRequest{request});
  setStatus(std::string(requestedText(destination)));
}

void ReceiverAppModel::handleWindowTransferResponse(const WindowTransferResponse& response) {
  // With nothing pending, any response is dropped without a word.
  if (!pendingWindowTransferRequest_) return;
  try {
    validate(response, *pendingWindowTransferRequest_, receiverID_);
  } catch (const Failure<ProtocolValidationError>&) {
    // A response that fails the check leaves the pending request in place, so the matching answer
    // can still clear it later.
    refuseHostMessage(mismatchedResponseText);
    return;
  }
  pendingWindowTransferRequest_.reset();
  setStatus(std::string(outcomeText(response.outcome, response.destination)));
}

}  // namespace quorvex
