// A scripted host for end-to-end runs against a receiver: it connects and
// pairs (by code or by trusted resumption), asks for a device session,
// configures and streams video, moves the cursor, measures the receiver's
// clock and answers window transfers, all with the host-side objects of the
// transport and core libraries. Everything the receiver sends lands in an
// inbox that the driver waits on. The driver calls from one thread of its
// own, never from the simulator's pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock/clock_synchronization.h"
#include "core/codec/json_record.h"
#include "core/control/control_message.h"
#include "core/devices/cursor_datagram.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/device_session.h"
#include "core/devices/window_transfer.h"
#include "core/pairing/device_identity.h"
#include "core/video/encoded_access_unit.h"
#include "core/video/stream_configuration.h"
#include "platform/bytes.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "tools/host_sim/datagram_impairment_relay.h"
#include "tools/host_sim/host_inbox.h"
#include "tools/host_sim/host_video_source.h"
#include "transport/control_connection.h"
#include "transport/pairing_session.h"
#include "transport/pairing_session_state.h"

namespace quorvex::tools {

enum class HostSimulatorError {
  alreadyConnected,
  notConnected,
  pairingCancelled,
  sessionEnded,
  timedOut,
  notPaired,
  noStream,
  // Clock probes must name the device session, which the host knows only
  // when it asked with beginDeviceSession.
  noDeviceSession,
};
QV_STRING_ENUM(HostSimulatorError, alreadyConnected, notConnected, pairingCancelled, sessionEnded, timedOut,
               notPaired, noStream, noDeviceSession)

struct HostSimulatorOptions {
  DeviceID hostID = DeviceID::random();
  std::string hostName = "host-sim";
  // A fixed identity lets a receiver that trusts it resume without a code.
  DeviceIdentity identity;
  // The stored signing keys of trusted receivers; none by default.
  TrustedSigningKeyProvider trustedReceiverKeys = [](const DeviceID&) { return std::optional<Bytes>(); };
  // Pair only by trusted resumption, never by code.
  bool requiresTrustedResumption = false;
  ControlConnectionTimeouts timeouts{15, 180, 10, 2, 30};
  // When set, video and cursor datagrams pass through a relay with this
  // impairment (each its own, seeded with `seed` and `seed + 1`).
  std::optional<DatagramImpairment> impairment;
  // Header and tag included.
  std::int64_t maximumDatagramSize = 1200;
  // When set, every window-transfer request is answered with this outcome.
  std::optional<WindowTransferOutcome> windowTransferOutcome;
  // Each message from the receiver, on the session's queue, before it lands
  // in the inbox. Keep it short.
  std::function<void(const ControlMessage&)> onMessage;
};

struct HostStreamStart {
  std::int64_t pixelWidth = 320;
  std::int64_t pixelHeight = 320;
  // Absent: HEVC when the receiver decodes it, else H.264.
  std::optional<VideoCodec> codec;
  std::int64_t targetBitrate = 8'000'000;
  // Ask with beginStream instead of beginDeviceSession. The receiver then
  // names the device session itself, and clock sync cannot run.
  bool useBeginStreamMessage = false;
  DeviceSessionRoles roles = DeviceSessionRoles::display;
};

struct HostStream {
  // The descriptor the receiver sent right before receiverReady.
  ReceiverDescriptor descriptor;
  StreamConfiguration configuration;
  // Set when the receiver opened its cursor channel for this video session.
  std::optional<std::uint16_t> cursorPort;
};

class HostSimulator {
 public:
  static constexpr std::uint16_t defaultReceiverPort = 51349;

  // Gives the code the receiver shows, for the receiver of that name; nothing
  // cancels the pairing. Asked again after a wrong code.
  using CodeSource = std::function<std::optional<std::string>(const std::string& receiverName)>;

  explicit HostSimulator(HostSimulatorOptions options);
  ~HostSimulator();
  HostSimulator(const HostSimulator&) = delete;
  HostSimulator& operator=(const HostSimulator&) = delete;

  // Opens the control connection and starts the handshake. Throws
  // Failure<HostSimulatorError>{alreadyConnected} on a second call, and the
  // failures of building the pairing session.
  void connect(const std::string& host, std::uint16_t port = defaultReceiverPort);
  // Waits until paired, asking `code` whenever the host waits for the code.
  // Throws Failure<HostSimulatorError>: pairingCancelled, sessionEnded (the
  // reason is in the inbox), timedOut, notConnected.
  PairedPeer pair(const CodeSource& code, std::chrono::milliseconds timeout);

  // Sealed, once paired; dropped before.
  void send(ControlMessage message);
  // Bytes written as they are onto the control stream, between whole frames:
  // for the receiver's handling of damaged or forbidden frames.
  void sendRawFrame(Bytes frame);
  // A disconnect notice, then the end of the connection.
  void close(std::string_view notice);

  HostInbox& inbox();
  std::optional<PairedPeer> peer() const;

  // Asks for a device session, waits for receiverReady (and for the cursor
  // channel of the same token), then sends streamConfiguration for the
  // receiver's descriptor and token and, with a cursor channel, the cursor
  // overlay. Throws Failure<HostSimulatorError> (notPaired, sessionEnded,
  // timedOut) and Failure<ProtocolValidationError> when the stream does not
  // suit the receiver.
  HostStream beginStream(const HostStreamStart& start, std::chrono::milliseconds timeout);
  // Sends one access unit as the next frame; returns its frame sequence.
  // Throws Failure<HostSimulatorError>{noStream} before beginStream.
  std::uint64_t sendFrame(const EncodedAccessUnit& unit);
  // Sends `count` units of the source paced at the stream's refresh rate,
  // turning to a key frame whenever the receiver has asked for one.
  void streamFrames(HostVideoSource& source, int count);
  // A sealed cursor sample keyed with the video session's token; false when
  // the receiver opened no cursor channel. `x` and `y` are pixels of the
  // streamed picture from its top-left corner, y downward: the overlay
  // configuration sent by beginStream gives the picture's size as the space.
  bool sendCursor(float x, float y, CursorPointerType pointerType = CursorPointerType::arrow);
  // Probes the receiver's clock, publishes each fitted mapping and waits for
  // its acknowledgement, until the mapping is usable (true) or the time is
  // up (false). Throws Failure<HostSimulatorError> (notPaired, noDeviceSession).
  bool runClockSync(std::chrono::milliseconds timeout);
  std::optional<ClockSynchronizationUpdate> clockUpdate() const;
  void answerWindowTransfer(const WindowTransferRequest& request, WindowTransferOutcome outcome);

  // What the relays did, once streaming with an impairment.
  std::optional<DatagramImpairmentCounts> videoImpairmentCounts() const;
  std::optional<DatagramImpairmentCounts> cursorImpairmentCounts() const;

 private:
  struct Core;
  struct Stream;

  PairedPeer requirePeer() const;
  // Waits until `predicate` holds, failing with sessionEnded when the session
  // ends first and timedOut when the deadline passes.
  void await(const HostInbox::Predicate& predicate, std::chrono::steady_clock::time_point deadline);
  std::uint64_t now() const;

  // Destroyed last: everything below runs on its threads.
  platform::IoContextPool pool_{2};
  platform::WorkerPool workers_{1};
  const std::shared_ptr<Core> core_;
  std::shared_ptr<platform::SerialQueue> sessionQueue_;
  std::shared_ptr<platform::SerialQueue> controlQueue_;
  std::shared_ptr<platform::TcpConnection> tcp_;
  std::string host_;
  std::unique_ptr<Stream> stream_;
  // The seal's nonce counter runs on across video sessions: every session of
  // one pairing seals under the same video key, and two tokens may give the
  // same 16-bit stream identifier, the rest of the nonce.
  std::uint64_t nextFrameSequence_ = 1;
  std::uint64_t nextCursorSequence_ = 1;
};

}  // namespace quorvex::tools
