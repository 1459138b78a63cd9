// The host's cursor on a channel of its own, keyed to the video session's
// token: packets go straight into the latest-cursor store, and a failing
// channel only hides the overlay, never the picture.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"

#include <variant>

#include "core/protocol/protocol_validation_error.h"
#include "platform/failure.h"
#include "transport/usb_tunnel.h"

namespace quorvex {

namespace {

constexpr std::string_view channelErrorText = "커서 전용 통로 오류 · 화면은 유지됨: ";
constexpr std::string_view unsafeOverlayText = "안전하지 않은 커서 좌표 설정을 차단했습니다.";
constexpr std::string_view foreignOverlayText = "다른 영상 세션용 커서 설정을 차단했습니다.";

// Any alternative of the failure variant becomes text through Failure's what(), so only a string
// crosses the hop to the model.
std::string descriptionOf(const CursorTransportFailure& failure) {
  return std::visit([](const auto& cause) { return std::string(Failure(cause).what()); }, failure);
}

}  // namespace

void ReceiverAppModel::startCursorChannel(const PairedPeer& peer, const std::shared_ptr<AppPairingSession>& session,
                                          const Bytes& token) {
  // cursorReceiver_ is nulled before the old receiver stops. Any late callback from that receiver
  // then compares unequal to the current receiver and is dropped.
  if (const std::shared_ptr<CursorPacketReceiving> previous = std::exchange(cursorReceiver_, nullptr)) {
    previous->stop();
  }
  // Clearing the store and the overlay stops a previous session's last cursor from being drawn
  // while the new channel starts.
  cursorPacketStore_->reset();
  publish(cursorOverlayConfiguration_, {}, ReceiverAppProperty::cursorOverlayConfiguration);

  // The protector is keyed by the host-to-receiver video key and the session token, tying packets
  // to this video session.
  CursorPacketProtector protector(peer.sessionKeys.hostToReceiverVideo, token);
  AppMediaRoute route;
  // USB uses the fixed cursor mux port. A network route needs the pairing session's host, and a
  // non host-port endpoint or an empty host reports invalidVideoPort.
  if (activeLinkKind_ == LinkKind::usb) {
    route = AppUsbTunnelRoute{USBMuxPorts::cursor};
  } else {
    const platform::NetworkEndpoint endpoint = session->remoteEndpoint();
    const auto* hostAndPort = std::get_if<platform::HostPortEndpoint>(&endpoint);
    if (!hostAndPort || hostAndPort->host.empty()) fail(ProtocolValidationError::invalidVideoPort);
    route = AppNetworkRoute{connectionPolicy_, hostAndPort->host};
  }
  const std::shared_ptr<CursorPacketReceiving> receiver =
      environment_.makeCursorReceiver(AppCursorChannelParameters{std::move(protector), std::move(route)});

  // The callbacks hold only weak references, so they keep neither the model, the pairing nor the
  // receiver alive. hop posts work to the model only while the model exists.
  const std::weak_ptr<ReceiverAppModel> weakModel = weak_from_this();
  const std::weak_ptr<AppPairingSession> weakPairing = session;
  const std::weak_ptr<CursorPacketReceiving> weakReceiver = receiver;
  const auto hop = [weakModel](std::function<void(ReceiverAppModel&)> work) {
    if (const auto model = weakModel.lock()) model->post(std::move(work));
  };
  // The per-packet path: one store write on the receiver's queue, nothing more.
  receiver->onPacket = [weakStore = std::weak_ptr<LatestCursorPacketStore>(cursorPacketStore_)](
                           const CursorPacket& packet, double receiveTime) {
    // A packet arriving after the store is gone is dropped silently.
    if (const auto store = weakStore.lock()) store->update(packet, receiveTime);
  };
  // The token is captured so the handler can compare it with the video session token current when
  // the hop runs.
  receiver->onReady = [hop, weakPairing, weakReceiver, token](std::uint16_t port) {
    hop([weakPairing, weakReceiver, token, port](ReceiverAppModel& model) {
      const auto pairing = weakPairing.lock();
      const auto current = weakReceiver.lock();
      if (pairing && current) model.handleCursorChannelReady(port, pairing, current, token);
    });
  };
  receiver->onError = [hop, weakReceiver](const CursorTransportFailure& failure) {
    // The description is built before the hop, so the failure object itself is never carried to
    // the model's queue.
    hop([weakReceiver, description = descriptionOf(failure)](ReceiverAppModel& model) {
      if (const auto current = weakReceiver.lock()) model.handleCursorChannelError(current, description);
    });
  };

  // Kept before the start, so that a failing start still finds it for the tear-down.
  cursorReceiver_ = receiver;
  receiver->start();
}

void ReceiverAppModel::handleCursorChannelReady(std::uint16_t port, const std::shared_ptr<AppPairingSession>& session,
                                                const std::shared_ptr<CursorPacketReceiving>& receiver,
                                                const Bytes& token) {
  // Readiness is announced only if the model is running, the pairing and the receiver are still
  // current, and the token matches the live video session. A receiver replaced by a newer
  // startCursorChannel that reports ready late is ignored.
  if (!isRunning_ || pairing_ != session || cursorReceiver_ != receiver || !videoSessionToken_ ||
      *videoSessionToken_ != token) {
    return;
  }
  session->sendSecureMessage(ControlMessage::CursorChannelReady{receiverID_, port, token});
}

void ReceiverAppModel::handleCursorChannelError(const std::shared_ptr<CursorPacketReceiving>& receiver,
                                                const std::string& description) {
  // Errors from a receiver that has already been replaced are ignored, so they cannot hide the new
  // channel's overlay.
  if (cursorReceiver_ != receiver) return;
  // The picture goes on without the overlay; the receiver stays until the
  // next channel or the tear-down replaces it.
  publish(cursorOverlayConfiguration_, {}, ReceiverAppProperty::cursorOverlayConfiguration);
  setStatus(std::string(channelErrorText) + description);
}

// A configuration that fails validation, or that arrives without the display role, without a
// cursor channel, or with another video session's token, tears down the session. Only a
// configuration passing every check is published.
void ReceiverAppModel::applyCursorOverlayConfiguration(const CursorOverlayConfiguration& configuration) {
  try {
    configuration.validate(receiverID_);
  } catch (const Failure<ProtocolValidationError>&) {
    teardownSession(std::string(unsafeOverlayText), true);
    return;
  }
  if (!activeSessionRoles_.contains(DeviceSessionRoles::display) || !videoSessionToken_ ||
      *videoSessionToken_ != configuration.videoSessionToken || !cursorReceiver_) {
    teardownSession(std::string(foreignOverlayText), true);
    return;
  }
  publish(cursorOverlayConfiguration_, std::optional<CursorOverlayConfiguration>(configuration),
          ReceiverAppProperty::cursorOverlayConfiguration);
}

}  // namespace quorvex
