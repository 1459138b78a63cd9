// Remote input: the host's time-limited grants, the numbered envelopes sent
// under them, the user's input-capture switch and the status the streaming
// view shows. This receiver offers no input kinds, so a grant can only arrive
// unasked and is refused; the machinery stays complete for a descriptor that
// offers some.
#include <algorithm>
#include <limits>
#include <utility>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "core/protocol/protocol_validation.h"
#include "platform/monotonic_clock.h"

namespace quorvex {

namespace {

// Holds at most one active grant. A grant is checked against the sender, the capabilities last
// requested and any grant already held under the same ID. It is then acknowledged and given a
// renewal timer. Events go out in envelopes numbered from 1 within the grant. When a grant ends,
// whether by expiry, the host's revocation or the capture switch, any held touch is cancelled
// first and the granted capabilities are cleared. A new grant is then usually requested. The
// constants are status and teardown texts.
constexpr std::string_view unauthenticatedGrantText = "인증되지 않은 호스트의 입력 권한을 차단했습니다.";
constexpr std::string_view unsafeGrantText = "안전하지 않은 입력 권한을 차단했습니다.";
constexpr std::string_view changedGrantText = "동일한 번호로 변경된 입력 권한을 차단했습니다.";
constexpr std::string_view reconnectUnavailableText = "확장 화면이 연결된 뒤 입력을 다시 연결할 수 있습니다.";
constexpr std::string_view reconnectingText = "화면과 소리는 유지하고 입력 권한만 다시 연결하는 중입니다.";
constexpr std::string_view captureEnabledText = "원격 입력을 켜고 새 입력 권한을 요청했습니다.";

}  // namespace

void ReceiverAppModel::inputCaptureEnabledDidChange() {
  // The switch is saved before acting on it; turning it off tells the host to release the grant.
  environment_.settings->setBoolean(ReceiverSettingsKeys::inputCaptureEnabled, inputCaptureEnabled_);
  noteSettingsWrite();
  if (inputCaptureEnabled_) {
    requestInputCapabilities();
  } else {
    revokeInput(true);
  }
}

bool ReceiverAppModel::hasInputSessionRole() const {
  // Streaming counts as holding the role even if inputController was never reported ready.
  return isStreaming_ || readySessionRoles_.contains(DeviceSessionRoles::inputController);
}

void ReceiverAppModel::requestInputCapabilities() {
  if (!isRunning_ || !hasInputSessionRole() || !inputCaptureEnabled_ || !pairedPeer_ || !pairing_) return;
  const RemoteInputCapabilities offered = descriptor_.capabilities.remoteInputCapabilities;
  // Nothing is requested when the descriptor offers no kinds, and lastRequestedInputCapabilities_
  // then keeps its earlier value.
  if (offered.isEmpty()) return;
  // Recorded before sending, because applyInputGrant validates each grant against this set.
  lastRequestedInputCapabilities_ = offered;
  sendToHost(ControlMessage::InputCapabilityRequest{RemoteInputCapabilityRequest{receiverID_, receiverID_, offered}});
}

void ReceiverAppModel::applyInputGrant(const RemoteInputGrant& grant, const DeviceID& sender) {
  // A grant from anyone but the paired host ends the session.
  if (!pairedPeer_ || pairedPeer_->id != sender) {
    teardownSession(std::string(unauthenticatedGrantText), true);
    return;
  }
  try {
    validate(grant, receiverID_, lastRequestedInputCapabilities_);
  } catch (const Failure<ProtocolValidationError>&) {
    teardownSession(std::string(unsafeGrantText), true);
    return;
  }
  // Same ID: an identical copy is only acknowledged and gets no new timer; a changed copy under
  // that ID ends the session.
  if (activeInputGrant_ && activeInputGrant_->id == grant.id) {
    if (*activeInputGrant_ == grant) {
      // A repeat only confirms: the lifetime still runs from the first copy.
      sendToHost(ControlMessage::InputGrantAcknowledgement{grant.id});
    } else {
      teardownSession(std::string(changedGrantText), true);
    }
    return;
  }
  // The held touch is cancelled while the old grant is still active, so its cancel event goes out
  // under the grant it began in.
  endActiveTouchLease();
  activeInputGrant_ = grant;
  // Reset so the first envelope under this grant carries sequence 1.
  inputGrantSequence_ = 0;
  publish(grantedInputCapabilities_, grant.capabilities, ReceiverAppProperty::grantedInputCapabilities);
  sendToHost(ControlMessage::InputGrantAcknowledgement{grant.id});
  scheduleInputGrantRenewal(grant);
  // A pointer move held back for lack of a grant is sent now.
  flushPendingPointerMove();
}

void ReceiverAppModel::scheduleInputGrantRenewal(const RemoteInputGrant& grant) {
  cancel(inputGrantRenewalTask_);
  const std::uint64_t lifetime = grant.validForMilliseconds;
  // Asking again at three quarters of the lifetime leaves the host time to
  // answer with a new grant before this one runs out.
  const std::uint64_t renewal = std::max<std::uint64_t>(3 * lifetime, 7) / 4;
  const Uuid grantID = grant.id;
  // Both stages check the grant ID, so tasks left over from a replaced or revoked grant do
  // nothing.
  const auto expire = [grantID](ReceiverAppModel& model) {
    if (!model.activeInputGrant_ || model.activeInputGrant_->id != grantID) return;
    model.revokeInput(true);
    model.requestInputCapabilities();
  };
  // For a 10000 ms grant, renewal is 30000/4 = 7500 ms and rest is 2500 ms: the request goes out
  // at 7.5 s, and the grant is revoked at 10 s unless replaced. The floor of 7 keeps the first
  // wait at least 1 ms.
  const auto renew = [grantID, expire, rest = lifetime - renewal](ReceiverAppModel& model) {
    if (!model.activeInputGrant_ || model.activeInputGrant_->id != grantID) return;
    model.requestInputCapabilities();
    // The same handle now holds the expiry, so one cancel stops whichever stage is pending.
    model.inputGrantRenewalTask_ = model.postAfter(rest * platform::nanosecondsPerMillisecond, expire);
  };
  inputGrantRenewalTask_ = postAfter(renewal * platform::nanosecondsPerMillisecond, renew);
}

void ReceiverAppModel::handleInputGrantRevoked(const Uuid& grantID) {
  // A revocation for any other grant is ignored. The host ended this grant itself, so unlike
  // revokeInput no release is sent back.
  if (!activeInputGrant_ || activeInputGrant_->id != grantID) return;
  cancel(inputGrantRenewalTask_);
  endActiveTouchLease();
  activeInputGrant_.reset();
  inputGrantSequence_ = 0;
  publish(grantedInputCapabilities_, RemoteInputCapabilities{}, ReceiverAppProperty::grantedInputCapabilities);
  pendingPointerMove_.reset();
  requestInputCapabilities();
}

void ReceiverAppModel::revokeInput(bool notifyHost) {
  cancel(inputGrantRenewalTask_);
  endActiveTouchLease();
  // Taken after the touch lease ends, so that lease's cancel is sent under the grant; the old ID
  // is kept for the release message.
  const std::optional<RemoteInputGrant> revoked = std::exchange(activeInputGrant_, std::nullopt);
  inputGrantSequence_ = 0;
  publish(grantedInputCapabilities_, RemoteInputCapabilities{}, ReceiverAppProperty::grantedInputCapabilities);
  pendingPointerMove_.reset();
  // The host is told only when asked, and only if a grant was actually held.
  if (notifyHost && revoked) sendToHost(ControlMessage::ReleaseAllInputs{revoked->id});
}

void ReceiverAppModel::releaseAllInputs() {
  endActiveTouchLease();
  // Tells the host to release pressed inputs but keeps the grant and its timers.
  if (activeInputGrant_) sendToHost(ControlMessage::ReleaseAllInputs{activeInputGrant_->id});
}

void ReceiverAppModel::reconnectInput() {
  if (!isRunning_ || !hasInputSessionRole() || !pairing_) {
    setLocalizedStatus(reconnectUnavailableText);
    return;
  }
  // With capture on, the current grant is dropped and a fresh one requested, while the rest of the
  // session stays up.
  if (inputCaptureEnabled_) {
    releaseAllInputs();
    revokeInput(true);
    setLocalizedStatus(reconnectingText);
    requestInputCapabilities();
  } else {
    setInputCaptureEnabled(true);
    setLocalizedStatus(captureEnabledText);
  }
}

bool ReceiverAppModel::sendInputEvent(const RemoteInputEvent& event) {
  if (!isRunning_ || !hasInputSessionRole() || !inputCaptureEnabled_ || !activeInputGrant_ || !pairing_) return false;
  const std::optional<RemoteInputCapabilities> required = event.requiredCapability();
  if (!required || !activeInputGrant_->capabilities.contains(*required)) return false;
  // At the last value the grant is given up and a new one requested instead of wrapping to 0; the
  // event is not sent.
  if (inputGrantSequence_ == std::numeric_limits<std::uint64_t>::max()) {
    revokeInput(true);
    requestInputCapabilities();
    return false;
  }
  // The counter advances only after the envelope validates, so a refused event does not use up a
  // number.
  const std::uint64_t sequence = inputGrantSequence_ + 1;
  std::optional<std::uint64_t> sentAt;
  // Only pointer motion carries a send time.
  if (event.isPointerMotion()) sentAt = environment_.main->clock().nowNanoseconds();
  RemoteInputEnvelope envelope{activeInputGrant_->id, sequence, receiverID_, event, sentAt};
  try {
    validate(envelope, *activeInputGrant_, receiverID_);
  } catch (const Failure<ProtocolValidationError>&) {
    return false;
  }
  inputGrantSequence_ = sequence;
  sendToHost(ControlMessage::Input{std::move(envelope)});
  return true;
}

void ReceiverAppModel::endActiveTouchLease() {
  if (!activeTouchLease_) return;
  // Copied before clearTouchLease empties the optional. The cancel can still fail to send, for
  // example with no grant held, and its result is ignored.
  const ActiveReceiverTouch lease = *activeTouchLease_;
  clearTouchLease();
  sendInputEvent(RemoteInputEvent::Touch{lease.displayID, lease.touchID, InputPhase::cancelled, lease.normalizedX,
                                         lease.normalizedY});
}

void ReceiverAppModel::clearTouchLease() {
  cancel(touchLeaseTask_);
  activeTouchLease_.reset();
}

void ReceiverAppModel::flushPendingPointerMove() {
  // Kept when the send fails, so a later grant can flush it.
  if (pendingPointerMove_ && sendInputEvent(*pendingPointerMove_)) pendingPointerMove_.reset();
}

bool ReceiverAppModel::isRemoteInputActive() const {
  // A grant with an empty capability set does not count as active.
  return activeInputGrant_.has_value() && !grantedInputCapabilities_.isEmpty();
}

std::string ReceiverAppModel::inputStatusText() const {
  // Checked in order: the capture switch, then an empty grant, then whether keyboardAndTrackpad is
  // granted and, if it is, whether touch is too. A grant without keyboardAndTrackpad gets the
  // touch text whatever else it holds.
  if (!inputCaptureEnabled_) return "이 기기의 원격 입력이 꺼져 있습니다.";
  if (grantedInputCapabilities_.isEmpty()) return "Mac에서 이 기기의 입력 권한을 기다리는 중입니다.";
  if (!grantedInputCapabilities_.contains(RemoteInputCapabilities::keyboardAndTrackpad)) {
    return "터치가 Mac에 연결되었습니다.";
  }
  if (grantedInputCapabilities_.contains(RemoteInputCapabilities::touch)) {
    return "터치와 키보드·트랙패드가 Mac에 연결되었습니다.";
  }
  return "키보드·트랙패드가 Mac에 연결되었습니다.";
}

}  // namespace quorvex
