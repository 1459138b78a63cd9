// A receiver model on a manual main executor with fakes for the advertiser,
// the pairing session and the media receivers, driven up to a paired host,
// and the host's side of the video stream. The stream sessions are real; they
// run on a thread of their own, so their reports reach the main executor from
// another thread and tests wait for them with runUntil().
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "app/media_fakes.h"
#include "core/video/stream_identifier.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "fixtures/video_fixtures.h"
#include "platform/executor.h"
#include "platform/failure.h"
#include "platform/secret_store.h"
#include "platform/serial_queue.h"
#include "platform/settings_store.h"

namespace quorvex::media_app_test {

inline constexpr auto wallLimit = std::chrono::seconds(30);
inline const platform::NetworkEndpoint hostEndpoint = platform::HostPortEndpoint{"192.0.2.10", 50123};

class FakeHostConnection final : public HostConnection {
 public:
  platform::NetworkEndpoint remoteEndpoint() const override { return hostEndpoint; }
  void cancel() override { ++cancelCount; }
  int cancelCount = 0;
};

class FakeAdvertiser final : public AppAdvertiser {
 public:
  void start() override {}
  void update(std::string, std::optional<QRPairingAdvertisement>) override {}
  void publishAgain() override {}
  void stop() override {}
};

// Sends may come from the stream session's thread, so the record is locked.
class FakePairingSession final : public AppPairingSession {
 public:
  void start() override {}
  void cancel() override { cancelled = true; }
  void close(std::string_view notice) override { closeNotices.emplace_back(notice); }
  void sendSecureMessage(ControlMessage message) override {
    std::lock_guard guard(lock_);
    sent_.push_back(std::move(message));
  }
  void grantLocalApproval() override {}
  void denyLocalApproval() override {}
  platform::NetworkEndpoint remoteEndpoint() const override { return endpoint; }

  // What was sent, without the statistics that the stream session's timer
  // reports on its own schedule.
  std::vector<ControlMessage> sent() const {
    std::lock_guard guard(lock_);
    std::vector<ControlMessage> result;
    for (const ControlMessage& message : sent_) {
      if (!std::holds_alternative<ControlMessage::Statistics>(message.kind)) result.push_back(message);
    }
    return result;
  }
  template <class Kind>
  std::vector<Kind> sentOf() const {
    std::vector<Kind> result;
    for (const ControlMessage& message : sent()) {
      if (const auto* kind = std::get_if<Kind>(&message.kind)) result.push_back(*kind);
    }
    return result;
  }
  std::vector<std::string> sentKindNames() const {
    std::vector<std::string> names;
    for (const ControlMessage& message : sent()) names.emplace_back(message.kindName());
    return names;
  }
  void clearSent() {
    std::lock_guard guard(lock_);
    sent_.clear();
  }

  platform::NetworkEndpoint endpoint = hostEndpoint;
  bool cancelled = false;
  std::vector<std::string> closeNotices;

 private:
  mutable std::mutex lock_;
  std::vector<ControlMessage> sent_;
};

inline PairedPeer makePeer(std::uint8_t seed) {
  std::array<std::uint8_t, 32> keyBytes{};
  for (std::size_t i = 0; i < keyBytes.size(); ++i) keyBytes[i] = static_cast<std::uint8_t>(seed + i);
  const platform::SymmetricKey sessionKey(keyBytes);
  platform::Digest32 transcript{};
  transcript.fill(seed);
  return PairedPeer{DeviceID{Uuid::random()}, "Host Mac", Bytes(32, seed), DirectionalSessionKeys(sessionKey, transcript)};
}

// The host's side of one video session: seals, packetizes and tags frames.
struct HostVideoStream {
  HostVideoStream(const platform::SymmetricKey& videoKey, const Bytes& token)
      : streamID(StreamIdentifier::streamID(token)),
        authenticator(videoKey, token),
        protector(videoKey, streamID) {}

  std::vector<VideoPacket> packets(std::uint64_t sequence, const EncodedAccessUnit& unit) const {
    const std::uint64_t presentationTime = sequence * 16'666'667;
    const Bytes data =
        VideoFrameMetadata::authenticatedData(streamID, sequence, presentationTime, unit.codec, unit.isKeyFrame);
    const Bytes sealed = protector.seal(unit.serialized(), sequence, data);
    return packetizer.packetize(sealed, streamID, sequence, presentationTime, unit.codec, unit.isKeyFrame,
                                authenticator);
  }

  std::uint16_t streamID;
  VideoPacketAuthenticator authenticator;
  VideoFrameProtector protector;
  VideoPacketizer packetizer{1200, true, maximumVideoFrameBytes};
};

inline const std::vector<EncodedAccessUnit>& h264Units() {
  static const auto units = fixtures::loadVideoFixture("h264_320x320.qvau");
  return units;
}

class MediaAppHarness {
 public:
  MediaAppHarness() {
    application->name = "Test Receiver";
    ReceiverAppEnvironment environment;
    environment.main = main;
    environment.settings = settings;
    environment.secrets = secrets;
    environment.application = application;
    environment.currentDate = [] { return Date::fromUnixSeconds(1'800'000'000); };
    environment.localNetworkAddresses = [] { return std::vector<std::string>{}; };
    environment.makeAdvertiser = [this](std::string, ConnectionPolicy, std::optional<Bytes>) {
      advertiser = std::make_shared<FakeAdvertiser>();
      return advertiser;
    };
    environment.makePairingSession = [this](std::shared_ptr<HostConnection>, AppPairingParameters) {
      pairing = std::make_shared<FakePairingSession>();
      return pairing;
    };
    media.install(environment);
    model = ReceiverAppModel::create(std::move(environment));
  }

  void runMain() { main->runUntilIdle(); }
  bool waitMain(const std::function<bool()>& done) { return main->runUntil(done, wallLimit); }

  // Started, and a host connected over `linkKind`; not yet paired.
  void connect(LinkKind linkKind = LinkKind::other) {
    model->start();
    runMain();
    if (linkKind == LinkKind::other) {
      advertiser->onConnection(std::make_shared<FakeHostConnection>());
    } else {
      model->admitConnection(std::make_shared<FakeHostConnection>(), linkKind);
    }
    runMain();
    ASSERT_NE(pairing, nullptr);
  }
  void pair(const PairedPeer& host) {
    pairing->onPaired(host);
    runMain();
  }
  void connectAndPair(LinkKind linkKind = LinkKind::other) {
    connect(linkKind);
    pair(peer);
    ASSERT_TRUE(model->pairedPeer().has_value());
  }
  void deliver(const ControlMessage& message) { deliverFrom(peer.id, message); }
  void deliverFrom(const DeviceID& sender, const ControlMessage& message) {
    pairing->onSecureMessageWithReceiveTime(sender, message, main->nowNanoseconds());
    runMain();
  }
  void beginStream() { deliver(ControlMessage::BeginStream{model->receiverID()}); }

  VideoSessionMade& lastVideo() { return videoSessions.back(); }
  CursorReceiverMade& lastCursor() { return cursorReceivers.back(); }

  // The receivers say where they listen; the model answers the host.
  void announcePorts(std::uint16_t videoPort, std::uint16_t cursorPort) {
    lastVideo().receiver->onReady(videoPort);
    lastCursor().receiver->onReady(cursorPort);
    runMain();
  }
  Bytes currentToken() const { return pairing->sentOf<ControlMessage::ReceiverReady>().back().videoSessionToken; }
  // The host begins a stream and both receivers listen: the token the model
  // sent for it.
  Bytes startVideoSession() {
    beginStream();
    announcePorts(40000, 40001);
    return currentToken();
  }

  StreamConfiguration configuration(const Bytes& token) const {
    StreamConfiguration configuration;
    configuration.configurationID = Uuid::random();
    configuration.receiverID = model->receiverID();
    configuration.displayMode = DisplayMode{320, 320, 1.0, 60};
    configuration.codec = VideoCodec::h264;
    configuration.targetBitrate = 8'000'000;
    configuration.videoPort = 50000;
    configuration.videoSessionToken = token;
    configuration.colorMode = VideoColorMode::sdr;
    return configuration;
  }

  // Sends the fixture's key frame of the running video session as the host
  // would, and waits until the model has heard that it is on screen.
  bool showFirstFrame(const Bytes& token, std::uint64_t sequence = 1) {
    const std::size_t confirmations = pairing->sentOf<ControlMessage::StreamConfigurationReady>().size();
    const HostVideoStream host(peer.sessionKeys.hostToReceiverVideo, token);
    for (const VideoPacket& packet : host.packets(sequence, h264Units().at(0))) {
      lastVideo().receiver->deliver(packet);
    }
    return waitMain([&] {
      return pairing->sentOf<ControlMessage::StreamConfigurationReady>().size() > confirmations;
    });
  }

  // beginStream, ports, an accepted configuration and its first frame.
  void startStreaming() {
    connectAndPair();
    const Bytes token = startVideoSession();
    deliver(ControlMessage::StreamConfiguration{configuration(token)});
    ASSERT_TRUE(showFirstFrame(token));
    ASSERT_TRUE(model->isStreaming());
  }

  const std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  // Before the model, which must go first.
  MediaFakes media;
  const std::shared_ptr<platform::InMemorySettingsStore> settings = std::make_shared<platform::InMemorySettingsStore>();
  const std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
  const std::shared_ptr<platform::FixedApplicationServices> application =
      std::make_shared<platform::FixedApplicationServices>();
  PairedPeer peer = makePeer(0x30);
  std::deque<Bytes>& scriptedTokens = media.scriptedTokens;
  std::optional<platform::NetworkError>& nextCursorStartFailure = media.nextCursorStartFailure;
  std::vector<VideoSessionMade>& videoSessions = media.videoSessions;
  std::vector<CursorReceiverMade>& cursorReceivers = media.cursorReceivers;
  std::shared_ptr<FakeAdvertiser> advertiser;
  std::shared_ptr<FakePairingSession> pairing;
  std::shared_ptr<ReceiverAppModel> model;
};

}  // namespace quorvex::media_app_test
