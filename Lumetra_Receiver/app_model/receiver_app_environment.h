// Everything the application model uses of the world, injected so that the
// model runs the same way on the real network and in tests with fakes: its
// main executor, settings, secret store, desktop services, wall clock, the
// local addresses, and factories for the advertiser, the pairing session and
// the video session with its cursor receiver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/codec/date.h"
#include "core/control/control_message.h"
#include "core/devices/cursor_datagram.h"
#include "core/devices/device_identifiers.h"
#include "core/pairing/device_identity.h"
#include "core/pairing/pairing_code.h"
#include "core/pairing/qr_pairing_invitation.h"
#include "core/video/video_packet_authenticator.h"
#include "platform/application_services.h"
#include "platform/bytes.h"
#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "receiver_kit/receiver_stream_session.h"
#include "receiver_kit/sample_buffer_video_renderer.h"
#include "transport/connection_policy.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/pairing_session.h"
#include "transport/pairing_session_state.h"
#include "transport/receiver_advertiser.h"
#include "transport/video_packet_receiving.h"

namespace quorvex {

// A host's control connection as the advertiser hands it over, not started.
class HostConnection {
 public:
  virtual ~HostConnection() = default;
  virtual platform::NetworkEndpoint remoteEndpoint() const = 0;
  // Drops the connection; nothing is sent.
  virtual void cancel() = 0;
};

// The advertiser as the model drives it. Its callbacks come on its own queue.
class AppAdvertiser {
 public:
  virtual ~AppAdvertiser() = default;
  std::function<void(const DiscoveryState&)> onStateChange;
  std::function<void(std::shared_ptr<HostConnection>)> onConnection;
  // Throws when the listener cannot be created; the text of the exception is
  // shown to the user.
  virtual void start() = 0;
  virtual void update(std::string displayName, std::optional<QRPairingAdvertisement> qrAdvertisement) = 0;
  // After an unpublished report: publishes the service again, on the listener
  // that stayed; otherwise nothing.
  virtual void publishAgain() = 0;
  virtual void stop() = 0;
};

// The receiver's pairing session over one host connection, as the model
// drives it. Its callbacks come on the session's own queue.
class AppPairingSession {
 public:
  virtual ~AppPairingSession() = default;
  std::function<void(const PairingSessionState&)> onStateChange;
  std::function<void(const PairedPeer&)> onPaired;
  std::function<void(const DeviceID& sender, const ControlMessage&, std::uint64_t receivedAtNanoseconds)>
      onSecureMessageWithReceiveTime;
  std::function<void(const std::string& reason)> onTerminated;
  std::function<void(double milliseconds)> onRoundTripMeasurement;

  virtual void start() = 0;
  virtual void cancel() = 0;
  virtual void close(std::string_view notice) = 0;
  virtual void sendSecureMessage(ControlMessage message) = 0;
  virtual void grantLocalApproval() = 0;
  virtual void denyLocalApproval() = 0;
  virtual platform::NetworkEndpoint remoteEndpoint() const = 0;
};

// Where a media receiver of a video session listens and whom it admits.
struct AppUsbTunnelRoute {
  // On the loopback interface.
  std::uint16_t port = 0;
  friend bool operator==(const AppUsbTunnelRoute&, const AppUsbTunnelRoute&) = default;
};
struct AppNetworkRoute {
  ConnectionPolicy policy = ConnectionPolicy::automatic;
  // Only flows from this numeric address are admitted.
  std::string expectedRemoteHost;
  friend bool operator==(const AppNetworkRoute&, const AppNetworkRoute&) = default;
};
using AppMediaRoute = std::variant<AppUsbTunnelRoute, AppNetworkRoute>;

struct AppVideoSessionParameters {
  // Opens the frame seals.
  platform::SymmetricKey frameKey;
  VideoPacketAuthenticator packetAuthenticator;
  std::uint16_t streamID = 0;
  std::shared_ptr<SampleBufferVideoRenderer> renderer;
  AppMediaRoute route;
};

struct AppCursorChannelParameters {
  CursorPacketProtector protector;
  AppMediaRoute route;
};

struct AppPairingParameters {
  DeviceID deviceID;
  std::string deviceName;
  DeviceIdentity identity;
  TrustedSigningKeyProvider trustedSigningKeyProvider;
  // The code the receiver shows: every attempt that runs beside another
  // checks the same one.
  PairingCode code;
};

struct ReceiverAppEnvironment {
  // Where the model lives: every operation and callback of the model runs here.
  std::shared_ptr<platform::MainExecutor> main;
  std::shared_ptr<platform::SettingsStore> settings;
  std::shared_ptr<platform::SecretStore> secrets;
  std::shared_ptr<const platform::ApplicationServices> application;
  // The wall clock, for the admission controller and the trust records.
  std::function<Date()> currentDate;
  std::function<std::vector<std::string>()> localNetworkAddresses;
  std::function<std::shared_ptr<AppAdvertiser>(std::string displayName, ConnectionPolicy policy,
                                               std::optional<Bytes> trustedDiscoveryTag)>
      makeAdvertiser;
  // Wraps the connection in a control connection with the receiver's
  // timeouts and a pairing session, neither started. Throws when the session
  // cannot be built (the text is shown).
  std::function<std::shared_ptr<AppPairingSession>(std::shared_ptr<HostConnection> connection,
                                                   AppPairingParameters parameters)>
      makePairingSession;

  // Draws the code of a pairing round (the code is drawn anew when no
  // attempt is running).
  std::function<PairingCode()> makePairingCode = PairingCode::random;

  // --- Video session and cursor channel ---
  // Draws the 16 random bytes of a video session token.
  std::function<Bytes()> makeVideoSessionToken = VideoSessionToken::generate;
  // The stream session of one video session, not started. Throws when the
  // session or its packet receiver cannot be built (the text is shown).
  std::function<std::shared_ptr<ReceiverStreamSession>(AppVideoSessionParameters parameters)> makeVideoSession;
  // The cursor receiver of one video session, not started. Throws like
  // makeVideoSession.
  std::function<std::shared_ptr<CursorPacketReceiving>(AppCursorChannelParameters parameters)> makeCursorReceiver;
};

}  // namespace quorvex
