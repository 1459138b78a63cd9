// The receiver's side of the host's clock measurement: each probe is answered
// with this receiver's own receive and send times, the host's fitted mapping
// for the current run is kept and acknowledged, and a stop forgets the run.
#include <variant>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"

namespace quorvex {

namespace {

constexpr std::string_view unsafeClockRequestText = "안전하지 않은 공통 시계 요청을 차단했습니다.";
constexpr std::string_view noDeviceSessionText = "활성 기기 세션이 없는 공통 시계 요청을 차단했습니다.";
constexpr std::string_view otherSessionText = "다른 기기 또는 세션의 공통 시계 요청을 차단했습니다.";
constexpr std::string_view unsafeReplyText = "공통 시계 응답을 안전하게 만들지 못했습니다.";

}  // namespace

void ReceiverAppModel::handleDeviceClock(const DeviceClockControl& control, const DeviceID& sender,
                                         std::uint64_t receivedAtNanoseconds) {
  try {
    validate(control);
  } catch (const Failure<DeviceClockMessageError>&) {
    refuseHostMessage(unsafeClockRequestText);
    return;
  }
  if (!pairedPeer_ || pairedPeer_->id != sender || !activeSessionRequest_) {
    refuseHostMessage(noDeviceSessionText);
    return;
  }
  const Uuid& sessionID = activeSessionRequest_->id;

  if (const auto* probe = std::get_if<DeviceClockControlProbe>(&control)) {
    const DeviceClockProbe& p = probe->_0;
    if (p.sessionID != sessionID || p.receiverID != receiverID_) {
      refuseHostMessage(otherSessionText);
      return;
    }
    // Read on the main executor's clock, the same clock the pairing session
    // stamps arrivals with, so the difference is this receiver's hold time.
    const std::uint64_t sentNanoseconds = environment_.main->clock().nowNanoseconds();
    const DeviceClockReply reply{p.sessionID,          receiverID_,           p.generation,   p.sequence,
                                 p.hostSentNanoseconds, receivedAtNanoseconds, sentNanoseconds};
    try {
      reply.validate();
    } catch (const Failure<DeviceClockMessageError>& failure) {
      // A reply held too long would only mislead the host's fit; it probes again.
      if (failure.error() != DeviceClockMessageError::invalidProcessingTime) refuseHostMessage(unsafeReplyText);
      return;
    }
    if (activeDeviceClockGeneration_ != p.generation) activeDeviceClockCalibration_.reset();
    activeDeviceClockGeneration_ = p.generation;
    sendToHost(ControlMessage::DeviceClockReply{reply});
    return;
  }

  if (const auto* calibration = std::get_if<DeviceClockControlCalibration>(&control)) {
    const DeviceClockCalibration& c = calibration->_0;
    if (c.sessionID != sessionID || c.receiverID != receiverID_) return;
    if (activeDeviceClockGeneration_ != c.generation) return;
    activeDeviceClockCalibration_ = c;
    const DeviceClockAcknowledgement acknowledgement{c.sessionID, receiverID_, c.generation, c.calibrationID};
    try {
      acknowledgement.validate();
    } catch (const Failure<DeviceClockMessageError>&) {
      return;
    }
    sendToHost(ControlMessage::DeviceClockAcknowledgement{acknowledgement});
    return;
  }

  const DeviceClockControlStop& stop = std::get<DeviceClockControlStop>(control);
  if (stop.sessionID != sessionID || stop.receiverID != receiverID_) return;
  if (activeDeviceClockGeneration_ != stop.generation) return;
  activeDeviceClockGeneration_.reset();
  activeDeviceClockCalibration_.reset();
}

}  // namespace quorvex
