// label: app-dispatch
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/media_app_test_support.h"

namespace quorvex::media_app_test {
namespace LUMETRA_FILE_LOCAL {

// These texts are compared exactly with statusMessage.
const std::string notReady = "확장 화면 연결이 준비된 뒤 창을 이동할 수 있습니다.";
const std::string mismatch = "현재 요청과 일치하지 않는 창 이동 응답을 차단했습니다.";

// Echoes the request's id, receiver and destination, so the response matches the pending request.
// Tests change one field to break the match.
WindowTransferResponse answer(const WindowTransferRequest& request, WindowTransferOutcome outcome) {
  return {request.id, request.receiverID, request.destination, outcome};
}

TEST(AppModelWindowTransferRequest, NeedsAStreamOnScreen) {
  MediaAppHarness h;
  h.connectAndPair();
  h.beginStream();
  h.pairing->clearSent();

  // Pairing plus beginStream is not enough to move windows. The request then only sets the
  // not-ready status and sends nothing.
  EXPECT_FALSE(h.model->canTransferWindows());
  h.model->requestWindowTransfer(WindowTransferDestination::receiverDisplay);

  EXPECT_EQ(h.model->statusMessage(), notReady);
  EXPECT_TRUE(h.pairing->sent().empty());
}

TEST(AppModelWindowTransferRequest, OneRequestWaitsForItsAnswer) {
  MediaAppHarness h;
  h.startStreaming();
  h.pairing->clearSent();
  ASSERT_TRUE(h.model->canTransferWindows());

  h.model->requestWindowTransfer(WindowTransferDestination::macPrimaryDisplay);
  EXPECT_EQ(h.model->statusMessage(), "이 화면의 창을 Mac 기본 모니터로 보내도록 요청했습니다.");
  // While the first request is pending, a second one only changes the status; no second message is
  // sent.
  h.model->requestWindowTransfer(WindowTransferDestination::receiverDisplay);
  EXPECT_EQ(h.model->statusMessage(), "이전 창 이동 결과를 확인하는 중입니다.");

  const auto requests = h.pairing->sentOf<ControlMessage::WindowTransferRequest>();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]._0.receiverID, h.model->receiverID());
  EXPECT_EQ(requests[0]._0.destination, WindowTransferDestination::macPrimaryDisplay);
  // The request carries an id other than allZeroUUID.
  EXPECT_NE(requests[0]._0.id, allZeroUUID);
  EXPECT_EQ(h.pairing->sent().size(), 1u);
}

TEST(AppModelWindowTransferResponse, EachOutcomeShowsItsTextAndFreesTheNextRequest) {
  using D = WindowTransferDestination;
  using O = WindowTransferOutcome;
  struct Case {
    D destination;
    O outcome;
    std::string status;
  };
  const std::vector<Case> cases{
      {D::receiverDisplay, O::moved, "활성 창을 이 확장 화면으로 가져왔습니다."},
      {D::macPrimaryDisplay, O::moved, "이 확장 화면의 창을 Mac 기본 모니터로 보냈습니다."},
      {D::receiverDisplay, O::accessibilityPermissionRequired, "Mac의 시스템 설정에서 Quorvex 손쉬운 사용 권한을 허용하세요."},
      {D::macPrimaryDisplay, O::accessibilityPermissionRequired,
       "Mac의 시스템 설정에서 Quorvex 손쉬운 사용 권한을 허용하세요."},
      {D::receiverDisplay, O::displayUnavailable, "독립 확장 화면이 준비되지 않아 창을 이동하지 못했습니다."},
      {D::macPrimaryDisplay, O::displayUnavailable, "독립 확장 화면이 준비되지 않아 창을 이동하지 못했습니다."},
      {D::receiverDisplay, O::sourceWindowUnavailable, "Mac에서 먼저 옮길 창을 활성화하세요."},
      {D::macPrimaryDisplay, O::sourceWindowUnavailable, "이 iPad 화면에서 Mac으로 보낼 창을 찾지 못했습니다."},
      {D::receiverDisplay, O::moveFailed, "해당 앱이 창 위치 변경을 허용하지 않았습니다."},
      {D::macPrimaryDisplay, O::moveFailed, "해당 앱이 창 위치 변경을 허용하지 않았습니다."},
  };
  // One harness serves every case, so each answer must free the pending slot. Otherwise the next
  // request would only change the status, and the one-request assertion would fail.
  MediaAppHarness h;
  h.startStreaming();
  for (const Case& c : cases) {
    // Traces the status left by the previous case, which identifies where a failure happened.
    SCOPED_TRACE(h.model->statusMessage());
    h.pairing->clearSent();
    h.model->requestWindowTransfer(c.destination);
    const auto requests = h.pairing->sentOf<ControlMessage::WindowTransferRequest>();
    ASSERT_EQ(requests.size(), 1u);

    h.deliver(ControlMessage::WindowTransferResponse{answer(requests[0]._0, c.outcome)});

    EXPECT_EQ(h.model->statusMessage(), c.status);
    // Every outcome, including failures, keeps the pairing session open. Only
    // sourceWindowUnavailable shows a different text per destination.
    EXPECT_TRUE(h.model->hasPairingSession());
  }
}

TEST(AppModelWindowTransferResponse, ResponseNotMatchingThePendingRequestEndsTheSession) {
  struct Case {
    const char* name;
    std::function<void(WindowTransferResponse&)> spoil;
  };
  const std::vector<Case> cases{
      {"another request", [](WindowTransferResponse& r) { r.requestID = Uuid::random(); }},
      {"the all-zero request", [](WindowTransferResponse& r) { r.requestID = allZeroUUID; }},
      {"another receiver", [](WindowTransferResponse& r) { r.receiverID = DeviceID::random(); }},
      {"the other destination",
       [](WindowTransferResponse& r) { r.destination = WindowTransferDestination::receiverDisplay; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh harness because a mismatch ends the session.
    MediaAppHarness h;
    h.startStreaming();
    h.pairing->clearSent();
    h.model->requestWindowTransfer(WindowTransferDestination::macPrimaryDisplay);
    WindowTransferResponse response =
        answer(h.pairing->sentOf<ControlMessage::WindowTransferRequest>().at(0)._0, WindowTransferOutcome::moved);
    // Changes exactly one field. Any single mismatch, including an all-zero request id, closes the
    // session with the mismatch notice.
    c.spoil(response);

    h.deliver(ControlMessage::WindowTransferResponse{response});

    EXPECT_EQ(h.model->statusMessage(), mismatch);
    EXPECT_EQ(h.pairing->closeNotices, std::vector<std::string>{mismatch});
    EXPECT_FALSE(h.model->hasPairingSession());
  }
}

TEST(AppModelWindowTransferResponse, ResponseWithoutPendingRequestIsDropped) {
  MediaAppHarness h;
  h.startStreaming();
  const std::string status = h.model->statusMessage();
  h.pairing->clearSent();

  // Arrives when no request is pending. The status stays, nothing is closed and nothing is sent in
  // reply.
  const WindowTransferResponse response{Uuid::random(), h.model->receiverID(),
                                        WindowTransferDestination::receiverDisplay, WindowTransferOutcome::moved};
  h.deliver(ControlMessage::WindowTransferResponse{response});

  EXPECT_EQ(h.model->statusMessage(), status);
  EXPECT_TRUE(h.pairing->closeNotices.empty());
  EXPECT_TRUE(h.pairing->sent().empty());
}

}  // namespace
}  // namespace quorvex::media_app_test
