// The video path of a device session with the display role: one video session
// token ties the packet key, the stream identifier and the cursor channel
// together; the host's stream configuration is accepted only for that token
// and confirmed once its first frame is on screen.
#include "Lumetra_Receiver/app_model/receiver_app_model.h"

#include <variant>

#include "core/protocol/protocol_validation_error.h"
#include "core/video/stream_identifier.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "transport/usb_tunnel.h"

namespace quorvex {

namespace {

constexpr std::string_view securityFailedText = "영상 세션 보안 정보를 만들지 못했습니다: ";
constexpr std::string_view noHostAddressText = "인증된 호스트의 네트워크 주소를 확인할 수 없습니다.";
constexpr std::string_view receiveErrorText = "영상 수신 오류: ";
constexpr std::string_view unsafeConfigurationText = "안전하지 않은 화면 설정을 차단했습니다: ";
constexpr std::string_view foreignConfigurationText = "다른 영상 세션용 화면 설정을 차단했습니다.";
constexpr std::string_view firstFrameShownText = "첫 화면 확인 완료 · 터치와 창 이동을 준비하는 중입니다.";

// A generator that keeps answering with stream identifiers already issued is
// broken; the 65,535 identifiers are never close to used up by one pairing.
constexpr int maximumTokenDraws = 64;

std::string descriptionOf(const ReceiverStreamSessionError& error) {
  return std::visit([](const auto& cause) { return std::string(Failure(cause).what()); }, error);
}

bool isSameMode(const DisplayMode& a, const DisplayMode& b) {
  return a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight && a.logicalScale == b.logicalScale &&
         a.refreshRate == b.refreshRate;
}

std::string waitingForFirstFrameText(const StreamConfiguration& configuration) {
  const DisplayMode& mode = configuration.displayMode;
  return "첫 화면 기다리는 중 · " + std::to_string(mode.pixelWidth) + "×" + std::to_string(mode.pixelHeight) +
         " · " + std::to_string(mode.refreshRate) + " Hz · " +
         (configuration.codec == VideoCodec::hevc ? "HEVC" : "H.264 호환") + " · " +
         (configuration.colorMode == VideoColorMode::hdr10 ? "HDR10 · 10비트" : "SDR");
}

}  // namespace

std::shared_ptr<SampleBufferVideoRenderer> ReceiverAppModel::sharedRenderer() {
  renderer();
  return renderer_;
}

Bytes ReceiverAppModel::drawVideoSessionToken(const std::shared_ptr<AppPairingSession>& session) {
  if (issuedStreamIDsPairing_.owner_before(session) || session.owner_before(issuedStreamIDsPairing_)) {
    issuedStreamIDs_.clear();
    issuedStreamIDsPairing_ = session;
  }
  for (int draw = 0; draw < maximumTokenDraws; ++draw) {
    Bytes token = environment_.makeVideoSessionToken();
    if (issuedStreamIDs_.insert(StreamIdentifier::streamID(token)).second) return token;
  }
  fail(platform::CryptoError{platform::CryptoError::Kind::libraryFailure});
}

void ReceiverAppModel::startVideoSession(const PairedPeer& peer, const std::shared_ptr<AppPairingSession>& session) {
  if (!isRunning_ || !pairing_ || pairing_ != session) return;
  // One stream session at a time: a replaced one would go on listening.
  if (const std::shared_ptr<ReceiverStreamSession> previous = std::exchange(videoSession_, nullptr)) {
    previous->stop();
  }

  Bytes token;
  std::uint16_t streamID = 0;
  std::optional<VideoPacketAuthenticator> authenticator;
  try {
    token = drawVideoSessionToken(session);
    streamID = StreamIdentifier::streamID(token);
    authenticator.emplace(peer.sessionKeys.hostToReceiverVideo, token);
  } catch (const std::exception& error) {
    teardownSession(std::string(securityFailedText) + error.what(), true);
    return;
  }

  AppMediaRoute route;
  if (activeLinkKind_ == LinkKind::usb) {
    route = AppUsbTunnelRoute{USBMuxPorts::video};
  } else {
    const platform::NetworkEndpoint endpoint = session->remoteEndpoint();
    const auto* hostAndPort = std::get_if<platform::HostPortEndpoint>(&endpoint);
    if (!hostAndPort || hostAndPort->host.empty()) {
      teardownSession(std::string(noHostAddressText), true);
      return;
    }
    route = AppNetworkRoute{connectionPolicy_, hostAndPort->host};
  }

  std::shared_ptr<ReceiverStreamSession> streamSession;
  try {
    streamSession = environment_.makeVideoSession(
        AppVideoSessionParameters{peer.sessionKeys.hostToReceiverVideo, *authenticator, streamID, sharedRenderer(), route});
  } catch (const std::exception& error) {
    teardownSession(error.what(), true);
    return;
  }
  installVideoSessionCallbacks(streamSession, session, token);

  // Stored before anything starts, so that a failing start leaves them for
  // the tear-down to stop and clear.
  videoSessionToken_ = token;
  videoSession_ = streamSession;
  try {
    startCursorChannel(peer, session, token);
    streamSession->start();
  } catch (const std::exception& error) {
    teardownSession(error.what(), true);
  }
}

void ReceiverAppModel::installVideoSessionCallbacks(const std::shared_ptr<ReceiverStreamSession>& streamSession,
                                                    const std::shared_ptr<AppPairingSession>& session,
                                                    const Bytes& token) {
  const std::weak_ptr<ReceiverAppModel> weakModel = weak_from_this();
  const std::weak_ptr<AppPairingSession> weakPairing = session;
  const std::weak_ptr<ReceiverStreamSession> weakStream = streamSession;
  // Reports that change the model's state hop to the main executor; each
  // handler checks there that its session is still the current one.
  const auto hop = [weakModel](std::function<void(ReceiverAppModel&)> work) {
    if (const auto model = weakModel.lock()) model->post(std::move(work));
  };

  streamSession->onReady = [hop, weakPairing, weakStream, token](std::uint16_t port) {
    hop([weakPairing, weakStream, token, port](ReceiverAppModel& model) {
      const auto pairing = weakPairing.lock();
      const auto stream = weakStream.lock();
      if (pairing && stream) model.sendReceiverReady(port, pairing, stream, token);
    });
  };
  streamSession->onError = [hop, weakStream](const ReceiverStreamSessionError& error) {
    hop([weakStream, description = descriptionOf(error)](ReceiverAppModel& model) {
      if (const auto stream = weakStream.lock()) model.handleVideoSessionError(stream, description);
    });
  };
  streamSession->onFirstFrameEnqueued = [hop, weakStream](const Uuid& configurationID) {
    hop([weakStream, configurationID](ReceiverAppModel& model) {
      if (const auto stream = weakStream.lock()) model.handleFirstFrameEnqueued(stream, configurationID);
    });
  };
  // Key-frame requests and statistics only forward data: they go straight
  // from the session's queue to the pairing session, which serializes sends.
  streamSession->onFrameDropped = [weakPairing, receiver = receiverID_] {
    if (const auto pairing = weakPairing.lock()) pairing->sendSecureMessage(ControlMessage::RequestKeyFrame{receiver});
  };
  streamSession->onStatistics = [weakPairing](const ReceiverStatistics& statistics) {
    if (const auto pairing = weakPairing.lock()) pairing->sendSecureMessage(ControlMessage::Statistics{statistics});
  };
  // The host sees one count of lost packets; the log says where they went.
  streamSession->onLosses = [](const ReceiverStreamLosses& losses) {
    if (losses == ReceiverStreamLosses{}) return;
    platform::logVideoLosses(losses.socketDatagrams, losses.hopPackets, losses.reassemblyPackets,
                             losses.decodeQueueFrames);
  };
}

void ReceiverAppModel::sendReceiverReady(std::uint16_t port, const std::shared_ptr<AppPairingSession>& session,
                                         const std::shared_ptr<ReceiverStreamSession>& streamSession,
                                         const Bytes& token) {
  if (!isRunning_ || pairing_ != session || videoSession_ != streamSession) return;
  // The host learns the receiver's current description before it configures the stream.
  session->sendSecureMessage(ControlMessage::ReceiverDescriptor{descriptor_});
  session->sendSecureMessage(ControlMessage::ReceiverReady{descriptor_.id, port, token});
}

void ReceiverAppModel::handleVideoSessionError(const std::shared_ptr<ReceiverStreamSession>& streamSession,
                                               const std::string& description) {
  if (!isRunning_ || videoSession_ != streamSession) return;
  teardownSession(std::string(receiveErrorText) + description, true);
}

void ReceiverAppModel::applyStreamConfiguration(const StreamConfiguration& configuration) {
  try {
    configuration.validate(descriptor_.capabilities);
  } catch (const Failure<ProtocolValidationError>& error) {
    teardownSession(std::string(unsafeConfigurationText) + error.what(), true);
    return;
  }
  if (!activeSessionRoles_.contains(DeviceSessionRoles::display) || configuration.receiverID != receiverID_ ||
      !videoSessionToken_ || *videoSessionToken_ != configuration.videoSessionToken) {
    teardownSession(std::string(foreignConfigurationText), true);
    return;
  }

  // A held touch and a finished calibration belong to the old geometry.
  if (!streamMode_ || !isSameMode(*streamMode_, configuration.displayMode)) {
    endActiveTouchLease();
    completedCalibrationSessionID_.reset();
  }
  activeStreamConfigurationID_ = configuration.configurationID;
  if (videoSession_) videoSession_->prepareForConfiguration(configuration.configurationID, configuration.targetBitrate);
  // A fresh grant is asked for once the new configuration's first frame is shown.
  revokeInput(true);

  publish(streamMode_, std::optional<DisplayMode>(configuration.displayMode), ReceiverAppProperty::streamMode);
  publish(isStreaming_, false, ReceiverAppProperty::isStreaming);
  publish(readySessionRoles_, readySessionRoles_.subtracting(DeviceSessionRoles::display),
          ReceiverAppProperty::readySessionRoles);

  SampleBufferVideoRenderer& videoRenderer = renderer();
  videoRenderer.prepare(configuration.codec, configuration.displayMode.pixelWidth,
                        configuration.displayMode.pixelHeight);
  videoRenderer.setWantsExtendedDynamicRangeContent(configuration.colorMode == VideoColorMode::hdr10);
  setStatus(waitingForFirstFrameText(configuration));
}

void ReceiverAppModel::handleFirstFrameEnqueued(const std::shared_ptr<ReceiverStreamSession>& streamSession,
                                                const Uuid& configurationID) {
  if (!isRunning_ || videoSession_ != streamSession || !activeSessionRoles_.contains(DeviceSessionRoles::display) ||
      !streamMode_ || activeStreamConfigurationID_ != configurationID) {
    return;
  }
  // Every configuration is confirmed, also one that keeps the stream running.
  sendToHost(ControlMessage::StreamConfigurationReady{receiverID_, configurationID});
  if (isStreaming_) return;
  publish(isStreaming_, true, ReceiverAppProperty::isStreaming);
  publish(readySessionRoles_, readySessionRoles_.unionWith(DeviceSessionRoles::display),
          ReceiverAppProperty::readySessionRoles);
  setStatus(std::string(firstFrameShownText));
  requestInputCapabilities();
}

}  // namespace quorvex
