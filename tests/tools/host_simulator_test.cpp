// label: app-dispatch
// The scripted host against the real receiver-side transport objects, wired
// by hand on loopback: a ReceiverPairingSession behind a TCP listener, a
// VideoDatagramReceiver feeding a reassembler, and a CursorDatagramReceiver,
// each keyed the way a receiver keys them.
#include "tools/host_sim/host_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/codec/byte_fields.h"
#include "core/devices/cursor_datagram.h"
#include "core/video/stream_identifier.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packet_authenticator.h"
#include "fixtures/video_fixtures.h"
#include "platform/failure.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "platform/weak_callback.h"
#include "platform/worker_pool.h"
#include "tools/host_sim/datagram_impairment_relay.h"
#include "tools/host_sim/host_video_source.h"
#include "tools/host_sim/test_pattern_source.h"
#include "transport/control_connection.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"
#include "transport/receiver_pairing_session.h"
#include "transport/video_datagram_receiver.h"
#include "transport/video_transport_test_support.h"

// libx265 keeps allocations of its own until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

namespace quorvex::tools {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;
using State = PairingSessionState;

// Bounded waits for loopback events. A healthy run takes milliseconds, but
// stretching the pairing code in a sanitized build on a busy machine can take
// many seconds.
constexpr auto patience = 90s;

// Copies the identity's signing public key into Bytes, the form PairedPeer::signingPublicKey and
// trusted-key providers use.
Bytes keyBytes(const DeviceIdentity& identity) {
  return Bytes(identity.signingPublicKey().begin(), identity.signingPublicKey().end());
}

// Fixed capabilities under the name "Living Room", which the pairing tests expect to read back as
// the peer's name.
ReceiverDescriptor receiverDescriptor(const DeviceID& id) {
  ReceiverCapabilities capabilities;
  capabilities.platform = DevicePlatform::macOS;
  capabilities.nativeWidth = 1920;
  capabilities.nativeHeight = 1080;
  capabilities.maximumRefreshRate = 60;
  capabilities.supportsHEVC = true;
  return ReceiverDescriptor{id, "Living Room", capabilities};
}

// What the hand-wired receiver saw, guarded by one lock.
struct Observed {
  // Every state the receiver session reported, in the order reported.
  std::vector<State> states;
  // The newest code from a DisplayingCode state; codeShownBy waits until it is set.
  std::optional<PairingCode> shownCode;
  // Set by onPaired; openVideoPath reads the session keys from it.
  std::optional<PairedPeer> peer;
  // Every secure message from the host, in arrival order, including those that trigger replies.
  std::vector<ControlMessage> messages;
  // Reasons passed to onTerminated, one per report.
  std::vector<std::string> terminations;
  // Set from the video receiver's onReady; compared with the port in the host's stream
  // configuration.
  std::optional<std::uint16_t> videoPort;
  // Set from the cursor receiver's onReady; compared with the host's cursorPort.
  std::optional<std::uint16_t> cursorPort;
  // Opened frames by sequence: the access unit's container as it arrived.
  std::map<std::uint64_t, Bytes> frames;
  // Sum of recoveredPacketCount over frames that opened.
  std::uint64_t recoveredPackets = 0;
  // Sum of what takeUnreportedPacketLoss returned after each packet.
  std::uint64_t lostPackets = 0;
  // Counts every packet handed to reassemble, whether or not it completed a frame.
  std::uint64_t deliveredPackets = 0;
  // Counts packets for which ingest or open threw.
  std::uint64_t frameFailures = 0;
  // Cursor packets in arrival order.
  std::vector<CursorPacket> cursorPackets;
  // Each calibration received; each is also acknowledged to the host.
  std::vector<DeviceClockCalibration> calibrations;

  // Returns copies of the messages holding the alternative Kind, in arrival order; usable on a
  // snapshot from observed().
  template <class Kind>
  std::vector<Kind> all() const {
    // Empty when no message of that kind arrived.
    std::vector<Kind> found;
    for (const ControlMessage& message : messages) {
      if (const auto* kind = std::get_if<Kind>(&message.kind)) found.push_back(*kind);
    }
    return found;
  }
};

// The receiver's end: it shows its code, approves the host, and on a device
// session opens a video and a cursor receiver keyed with a fresh token,
// announcing them as a receiver does; it answers clock probes and
// acknowledges calibrations. Its callbacks hold it weakly.
class HandWiredReceiver : public std::enable_shared_from_this<HandWiredReceiver> {
 public:
  // The identity the receiver pairs with and the provider it consults for host keys it already
  // trusts.
  struct Settings {
    DeviceIdentity identity;
    // The host keys this receiver trusts; none by default.
    TrustedSigningKeyProvider trustedHosts = [](const DeviceID&) { return std::optional<Bytes>(); };
  };

  // Construction is split from listen() because listen() calls shared_from_this, which needs the
  // object already owned by a shared_ptr; the private constructor leaves create as the only way
  // in, and it returns once the port is known.
  static std::shared_ptr<HandWiredReceiver> create(platform::IoContextPool& pool, platform::WorkerPool& workers,
                                                   Settings settings) {
    auto receiver = std::shared_ptr<HandWiredReceiver>(new HandWiredReceiver(pool, workers, std::move(settings)));
    receiver->listen();
    return receiver;
  }

  // The listener is cancelled first so no new connection can start a session, then the session and
  // both media receivers are shut down.
  ~HandWiredReceiver() {
    if (listener_) listener_->cancel();
    if (session_) session_->cancel();
    if (videoReceiver_) videoReceiver_->stop();
    if (cursorReceiver_) cursorReceiver_->stop();
  }

  std::uint16_t port() const { return port_; }
  const DeviceID& id() const { return id_; }
  const DeviceIdentity& identity() const { return settings_.identity; }

  // Waits up to patience, rechecking predicate each time change() notifies; returns false on
  // time-out. The predicate runs with mutex_ held, so it must not call observed() or anything else
  // that locks mutex_.
  bool waitFor(const std::function<bool(const Observed&)>& predicate) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return predicate(observed_); });
  }
  // Returns a copy taken under the lock, so the caller reads one consistent state.
  Observed observed() const {
    std::lock_guard lock(mutex_);
    return observed_;
  }
  // Does nothing until a connection has been accepted and a session exists.
  void send(ControlMessage message) {
    if (const auto session = currentSession()) session->sendSecureMessage(std::move(message));
  }

 private:
  // descriptor_ is built from id_, which works only because id_ is declared before descriptor_ and
  // so is initialized first.
  HandWiredReceiver(platform::IoContextPool& pool, platform::WorkerPool& workers, Settings settings)
      : pool_(pool),
        workers_(workers),
        settings_(std::move(settings)),
        descriptor_(receiverDescriptor(id_)),
        listenerQueue_(std::make_shared<platform::SerialQueue>("test.listener", pool)),
        sessionQueue_(std::make_shared<platform::SerialQueue>("app.quorvex.pairing.receiver", pool)),
        mediaQueue_(std::make_shared<platform::SerialQueue>("app.quorvex.receiver.stream", pool)) {}

  void listen() {
    platform::NetworkParameters parameters;
    parameters.noDelay = true;
    parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
    listener_ = platform::TcpListener::create(pool_, parameters, 0);
    // Held weakly, so the listener's handler does not keep the receiver alive.
    listener_->setNewConnectionHandler(platform::weakCallback(
        shared_from_this(), [](HandWiredReceiver& self, std::shared_ptr<platform::TcpConnection> connection) {
          self.accept(std::move(connection));
        }));
    listener_->start(listenerQueue_);
    std::optional<std::uint16_t> port;
    // The loop stops as soon as port() yields a value.
    for (int i = 0; i < 5000 && !(port = listener_->port()); ++i) std::this_thread::sleep_for(1ms);
    // ASSERT in a void function only returns from listen; create still returns the receiver.
    ASSERT_TRUE(port);
    port_ = *port;
  }

  // Only the first connection gets a session; any later one is turned away, so each receiver
  // serves one host.
  void accept(std::shared_ptr<platform::TcpConnection> connection) {
    if (currentSession()) return;
    auto control = ControlConnection::accepted(ControlConnection::makeQueue(pool_, "receiver"), std::move(connection),
                                               false, false, ControlConnectionTimeouts{15, 180, 10, 2, 30});
    // Every session callback below runs on sessionQueue_, which handle, answerClock and
    // openVideoPath rely on.
    auto session = ReceiverPairingSession::create(makePairingChannel(std::move(control)), sessionQueue_, workers_, id_,
                                                  descriptor_.name, settings_.identity, std::nullopt,
                                                  settings_.trustedHosts);
    // One strong reference used only to build the weak callbacks.
    const auto self = shared_from_this();
    // Records the state and keeps a shown code; when local approval is awaited, it approves at
    // once, standing in for a user who allows every host.
    session->onStateChange = platform::weakCallback(self, [](HandWiredReceiver& receiver, const State& state) {
      receiver.change([&](Observed& observed) {
        observed.states.push_back(state);
        if (const auto* shown = std::get_if<State::DisplayingCode>(&state.value)) observed.shownCode = shown->code;
      });
      // The local user allows every host.
      if (std::holds_alternative<State::AwaitingLocalApproval>(state.value)) receiver.currentSession()->approve();
    });
    // Stores the peer so waitFor predicates on o.peer can see pairing finished.
    session->onPaired = platform::weakCallback(self, [](HandWiredReceiver& receiver, const PairedPeer& peer) {
      receiver.change([&](Observed& observed) { observed.peer = peer; });
    });
    // The receive time is passed through so clock replies can report when each probe arrived.
    session->onSecureMessageWithReceiveTime = platform::weakCallback(
        self, [](HandWiredReceiver& receiver, const DeviceID&, const ControlMessage& message,
                 std::uint64_t receivedAtNanoseconds) { receiver.handle(message, receivedAtNanoseconds); });
    // Each termination reason is appended, so tests can wait for the first one.
    session->onTerminated = platform::weakCallback(self, [](HandWiredReceiver& receiver, const std::string& reason) {
      receiver.change([&](Observed& observed) { observed.terminations.push_back(reason); });
    });
    {
      // session_ is published before start, so a state reported during start already finds
      // currentSession() set when it calls approve.
      std::lock_guard lock(mutex_);
      session_ = session;
    }
    // Started only after all callbacks are in place, so no early report is lost.
    session->start();
  }

  // Returns the session under the lock, or null before the first connection.
  std::shared_ptr<ReceiverPairingSession> currentSession() const {
    std::lock_guard lock(mutex_);
    return session_;
  }

  // Applies the update under the lock, then notifies after releasing it so woken waiters do not
  // block on the mutex.
  void change(const std::function<void(Observed&)>& update) {
    {
      std::lock_guard lock(mutex_);
      update(observed_);
    }
    changed_.notify_all();
  }

  // On the session's queue.
  void handle(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
    change([&](Observed& observed) { observed.messages.push_back(message); });
    if (std::holds_alternative<ControlMessage::BeginDeviceSession>(message.kind) ||
        std::holds_alternative<ControlMessage::BeginStream>(message.kind)) {
      // The descriptor goes out again once the video receiver is ready, from onReady.
      send(ControlMessage::ReceiverDescriptor{descriptor_});
      openVideoPath();
    } else if (const auto* clock = std::get_if<ControlMessage::DeviceClock>(&message.kind)) {
      // Only DeviceClock messages reach answerClock; all other kinds are just recorded.
      answerClock(clock->_0, receivedAtNanoseconds);
    }
  }

  // A probe is answered with its session, generation, sequence and host send time echoed, plus the
  // receive time and a reply time read from sessionQueue_'s clock; a calibration is recorded, then
  // acknowledged with its ID.
  void answerClock(const DeviceClockControl& control, std::uint64_t receivedAtNanoseconds) {
    if (const auto* probe = std::get_if<DeviceClockControlProbe>(&control)) {
      const DeviceClockProbe& p = probe->_0;
      send(ControlMessage::DeviceClockReply{DeviceClockReply{p.sessionID, id_, p.generation, p.sequence,
                                                             p.hostSentNanoseconds, receivedAtNanoseconds,
                                                             sessionQueue_->clock().nowNanoseconds()}});
    } else if (const auto* calibration = std::get_if<DeviceClockControlCalibration>(&control)) {
      const DeviceClockCalibration& c = calibration->_0;
      change([&](Observed& observed) { observed.calibrations.push_back(c); });
      send(ControlMessage::DeviceClockAcknowledgement{
          DeviceClockAcknowledgement{c.sessionID, id_, c.generation, c.calibrationID}});
    }
  }

  // Each call makes a fresh token; the stream ID is derived from it, and the host-to-receiver
  // video key from the pairing keys feeds the packet authenticator, the frame protector and the
  // cursor protector alike.
  void openVideoPath() {
    // Dereferences the paired peer, so a begin message must come after pairing.
    const PairedPeer peer = *observed().peer;
    const Bytes token = VideoSessionToken::generate();
    const std::uint16_t streamID = StreamIdentifier::streamID(token);
    const platform::SymmetricKey& videoKey = peer.sessionKeys.hostToReceiverVideo;
    const auto authenticator = std::make_shared<VideoPacketAuthenticator>(videoKey, token);
    const auto protector = std::make_shared<VideoFrameProtector>(videoKey, streamID);
    const auto reassembler = std::make_shared<VideoFrameReassembler>(4, maximumVideoFrameBytes);
    const auto self = shared_from_this();

    // The predicate accepts a packet only when its header carries this token's stream ID and the
    // authenticator verifies it.
    videoReceiver_ = VideoDatagramReceiver::create(
        pool_, ConnectionPolicy::automatic, "127.0.0.1",
        [authenticator, streamID](const VideoPacket& packet) {
          return packet.header.streamID == streamID && authenticator->verify(packet);
        },
        mediaQueue_);
    // The protector and reassembler are captured by shared_ptr, so they live as long as the
    // callback that uses them.
    videoReceiver_->onPacket = platform::weakCallback(
        self, [protector, reassembler](HandWiredReceiver& receiver, VideoPacket packet) {
          receiver.reassemble(*protector, *reassembler, packet);
        });
    // On ready the port is recorded, the descriptor re-sent, and ReceiverReady announces port and
    // token; the host must put that token into its stream configuration.
    videoReceiver_->onReady = platform::weakCallback(self, [token](HandWiredReceiver& receiver, std::uint16_t port) {
      receiver.change([&](Observed& observed) { observed.videoPort = port; });
      receiver.send(ControlMessage::ReceiverDescriptor{receiver.descriptor_});
      receiver.send(ControlMessage::ReceiverReady{receiver.id_, port, token});
    });

    // Cursor packets are opened with the same video key and token as the video stream.
    cursorReceiver_ = CursorDatagramReceiver::create(pool_, ConnectionPolicy::automatic,
                                                     CursorPacketProtector(videoKey, token), "127.0.0.1", mediaQueue_);
    cursorReceiver_->onPacket =
        platform::weakCallback(self, [](HandWiredReceiver& receiver, const CursorPacket& packet, double) {
          receiver.change([&](Observed& observed) { observed.cursorPackets.push_back(packet); });
        });
    // Announces the cursor port with the same token as the video stream.
    cursorReceiver_->onReady = platform::weakCallback(self, [token](HandWiredReceiver& receiver, std::uint16_t port) {
      receiver.change([&](Observed& observed) { observed.cursorPort = port; });
      receiver.send(ControlMessage::CursorChannelReady{receiver.id_, port, token});
    });
    // Both are started only after their callbacks are set.
    cursorReceiver_->start();
    videoReceiver_->start();
  }

  // On the media queue: reassemble, then open the frame as the stream kit does.
  void reassemble(const VideoFrameProtector& protector, VideoFrameReassembler& reassembler, const VideoPacket& packet) {
    std::optional<ReassembledVideoFrame> frame;
    bool failed = false;
    try {
      frame = reassembler.ingest(packet);
    } catch (const std::exception&) {
      failed = true;
    }
    std::optional<Bytes> opened;
    if (frame) {
      // The associated data is rebuilt from the frame's stream ID, sequence, presentation time,
      // codec and key-frame flag, so any of these that differ from what was sealed makes open
      // throw.
      try {
        opened = protector.open(frame->data, frame->frameSequence,
                                VideoFrameMetadata::authenticatedData(frame->streamID, frame->frameSequence,
                                                                      frame->presentationTimeNanoseconds, frame->codec,
                                                                      frame->isKeyFrame));
      } catch (const std::exception&) {
        failed = true;
      }
    }
    // Collected after every packet, whether or not a frame completed.
    const std::uint64_t lost = reassembler.takeUnreportedPacketLoss();
    change([&](Observed& observed) {
      observed.deliveredPackets += 1;
      observed.lostPackets += lost;
      if (failed) observed.frameFailures += 1;
      if (opened) {
        // frame is always set here, since opened is set only when a frame completed.
        observed.frames[frame->frameSequence] = std::move(*opened);
        observed.recoveredPackets += frame->recoveredPacketCount;
      }
    });
  }

  platform::IoContextPool& pool_;
  platform::WorkerPool& workers_;
  const Settings settings_;
  // Random per receiver, so hosts and tests tell receivers apart.
  const DeviceID id_ = DeviceID::random();
  const ReceiverDescriptor descriptor_;
  // Separate queues keep listener, pairing and media work from running in each other's turns.
  const std::shared_ptr<platform::SerialQueue> listenerQueue_;
  const std::shared_ptr<platform::SerialQueue> sessionQueue_;
  const std::shared_ptr<platform::SerialQueue> mediaQueue_;
  std::shared_ptr<platform::TcpListener> listener_;
  // Zero until listen has read the listener's port.
  std::uint16_t port_ = 0;
  // Only on the session's queue once set.
  std::shared_ptr<VideoDatagramReceiver> videoReceiver_;
  std::shared_ptr<CursorDatagramReceiver> cursorReceiver_;

  // Guards session_ and observed_; mutable so the const waitFor, observed and currentSession can
  // lock it.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::shared_ptr<ReceiverPairingSession> session_;
  Observed observed_;
};

// Reads the code off the receiver's screen; a wrong code first when asked to.
HostSimulator::CodeSource codeShownBy(const std::shared_ptr<HandWiredReceiver>& receiver, int wrongCodesFirst = 0) {
  auto wrongLeft = std::make_shared<int>(wrongCodesFirst);
  return [receiver, wrongLeft](const std::string&) -> std::optional<std::string> {
    if (!receiver->waitFor([](const Observed& o) { return o.shownCode.has_value(); })) return std::nullopt;
    const PairingCode shown = *receiver->observed().shownCode;
    if (*wrongLeft > 0) {
      --*wrongLeft;
      // One past the shown code, wrapped: if shown equals maximumValue the result is 0, so the
      // wrong code always differs and stays in range.
      return PairingCode((shown.value() + 1) % (PairingCode::maximumValue + 1)).description();
    }
    return shown.description();
  };
}

// A receiver and a host paired by code on loopback.
struct PairedOnLoopback {
  // Members are set in declaration order: pool, workers, receiver, host, then peer, whose
  // initializer runs connectAndPair; moving peer above receiver or host would pair with objects
  // not yet built.
  explicit PairedOnLoopback(HostSimulatorOptions options = {})
      : receiver(HandWiredReceiver::create(pool, workers, {})), host(std::move(options)) {}

  // Connects, pairs with the code the receiver shows, and also waits for the receiver's side, so
  // tests start with both ends paired.
  PairedPeer connectAndPair() {
    host.connect("127.0.0.1", receiver->port());
    PairedPeer paired = host.pair(codeShownBy(receiver), patience);
    EXPECT_TRUE(receiver->waitFor([](const Observed& o) { return o.peer.has_value(); }));
    return paired;
  }

  platform::IoContextPool pool{2};
  platform::WorkerPool workers{1};
  std::shared_ptr<HandWiredReceiver> receiver;
  HostSimulator host;
  PairedPeer peer = connectAndPair();
};

// Each fixture is loaded once per process by its function-local static.
const std::vector<EncodedAccessUnit>& fixtureUnits(VideoCodec codec) {
  static const auto hevc = fixtures::loadVideoFixture("hevc_320x320.qvau");
  static const auto h264 = fixtures::loadVideoFixture("h264_320x320.qvau");
  return codec == VideoCodec::hevc ? hevc : h264;
}

// One wrong code then the right one, so the code source must be asked exactly twice and the host
// must pass through a Failed state carrying wrongCodeText before it ends in Paired.
TEST(HostSimulatorPairing, AWrongCodeIsAskedAgainThenBothSidesHoldTheSameKeys) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);
  auto receiver = HandWiredReceiver::create(pool, workers, {});
  HostSimulator host({});
  host.connect("127.0.0.1", receiver->port());
  int asked = 0;
  const HostSimulator::CodeSource once = codeShownBy(receiver, 1);
  const PairedPeer peer = host.pair(
      [&](const std::string& name) {
        ++asked;
        return once(name);
      },
      patience);
  ASSERT_TRUE(receiver->waitFor([](const Observed& o) { return o.peer.has_value(); }));

  EXPECT_EQ(asked, 2);
  EXPECT_EQ(peer.id, receiver->id());
  EXPECT_EQ(peer.name, "Living Room");
  EXPECT_EQ(peer.signingPublicKey, keyBytes(receiver->identity()));
  const PairedPeer receiverSide = *receiver->observed().peer;
  // Both ends must hold the same host-to-receiver video key.
  EXPECT_TRUE(platform::constantTimeEquals(peer.sessionKeys.hostToReceiverVideo.view(),
                                           receiverSide.sessionKeys.hostToReceiverVideo.view()));
  const HostInboxContents contents = host.inbox().snapshot();
  EXPECT_EQ(contents.states.back(), (State{State::Paired{receiver->id(), "Living Room"}}));
  EXPECT_NE(std::find(contents.states.begin(), contents.states.end(),
                      State{State::Failed{std::string(HostPairingSession::wrongCodeText)}}),
            contents.states.end());
}

// Each side's provider returns the other side's seeded key, so pairing must finish by trusted
// resumption, and the code source fails the test if it is ever called.
TEST(HostSimulatorPairing, TrustedResumptionWithSeededIdentitiesAsksForNoCode) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);
  const DeviceIdentity hostIdentity;
  const DeviceID hostID = DeviceID::random();
  const DeviceIdentity receiverIdentity;
  HandWiredReceiver::Settings settings{receiverIdentity, [&](const DeviceID& id) -> std::optional<Bytes> {
                                         if (id == hostID) return keyBytes(hostIdentity);
                                         return std::nullopt;
                                       }};
  auto receiver = HandWiredReceiver::create(pool, workers, settings);
  HostSimulatorOptions options;
  options.hostID = hostID;
  options.identity = hostIdentity;
  options.requiresTrustedResumption = true;
  options.trustedReceiverKeys = [&](const DeviceID& id) -> std::optional<Bytes> {
    if (id == receiver->id()) return keyBytes(receiverIdentity);
    return std::nullopt;
  };
  HostSimulator host(options);
  host.connect("127.0.0.1", receiver->port());
  const PairedPeer peer = host.pair(
      [](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "a trusted host is never asked for the code";
        return std::nullopt;
      },
      patience);
  EXPECT_EQ(peer.id, receiver->id());
  ASSERT_TRUE(receiver->waitFor([](const Observed& o) { return o.peer.has_value(); }));
  EXPECT_EQ(receiver->observed().peer->id, hostID);
}

// Pairing before connect must throw; after connecting, a source that returns no code must end the
// attempt with pairingCancelled and leave no peer.
TEST(HostSimulatorPairing, RefusedCodeEntryEndsThePairing) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);
  auto receiver = HandWiredReceiver::create(pool, workers, {});
  HostSimulator host({});
  EXPECT_THROW(host.pair(codeShownBy(receiver), patience), Failure<HostSimulatorError>);
  host.connect("127.0.0.1", receiver->port());
  try {
    host.pair([](const std::string&) { return std::optional<std::string>(); }, patience);
    ADD_FAILURE() << "pairing went on without a code";
  } catch (const Failure<HostSimulatorError>& failure) {
    EXPECT_EQ(failure.error(), HostSimulatorError::pairingCancelled);
  }
  EXPECT_FALSE(host.peer());
}

// After pairing nothing else has been sent, so the key-frame request is the receiver's first
// message; the reverse direction is checked with InputControllerReady.
TEST(HostSimulatorMessages, SealedMessagesFlowBothWays) {
  PairedOnLoopback loopback;
  loopback.host.send(ControlMessage::RequestKeyFrame{loopback.peer.id});
  ASSERT_TRUE(loopback.receiver->waitFor([](const Observed& o) { return o.messages.size() == 1; }));
  EXPECT_EQ(loopback.receiver->observed().messages[0], ControlMessage{ControlMessage::RequestKeyFrame{loopback.peer.id}});

  loopback.receiver->send(ControlMessage::InputControllerReady{loopback.receiver->id()});
  const auto ready = loopback.host.inbox().waitForMessage<ControlMessage::InputControllerReady>(patience);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->receiver, loopback.receiver->id());
}

// Builds a plain frame by hand: a big-endian 32-bit length counting the flag byte and the payload
// (a payload of N bytes gives N + 1), the flag 0, then the JSON. After sealing, the receiver must
// record no message and both ends must report a termination.
TEST(HostSimulatorMessages, APlainFrameAfterSealingEndsTheSessionOnBothSides) {
  PairedOnLoopback loopback;
  const std::string payload = R"({"ping":{"sequence":1,"sentNanoseconds":2}})";
  Bytes frame;
  appendBigEndian(frame, static_cast<std::uint32_t>(payload.size() + 1));
  frame.push_back(0);  // the plain flag
  frame.insert(frame.end(), payload.begin(), payload.end());
  loopback.host.sendRawFrame(frame);

  ASSERT_TRUE(loopback.receiver->waitFor([](const Observed& o) { return !o.terminations.empty(); }));
  EXPECT_TRUE(loopback.receiver->observed().messages.empty());
  EXPECT_TRUE(loopback.host.inbox().waitFor(
      [](const HostInboxContents& contents) { return contents.terminationReason.has_value(); }, patience));
}

// The host set up to answer moved replies on its own; the explicit answerWindowTransfer must then
// send a second response for the same request with the new outcome.
TEST(HostSimulatorMessages, WindowTransferRequestsAreAnsweredAsTheHostMovedTheWindow) {
  HostSimulatorOptions options;
  options.windowTransferOutcome = WindowTransferOutcome::moved;
  PairedOnLoopback loopback(options);
  const WindowTransferRequest request{Uuid::random(), loopback.receiver->id(),
                                      WindowTransferDestination::macPrimaryDisplay};
  loopback.receiver->send(ControlMessage::WindowTransferRequest{request});
  ASSERT_TRUE(loopback.receiver->waitFor([](const Observed& o) { return !o.messages.empty(); }));
  EXPECT_EQ(loopback.receiver->observed().messages[0],
            (ControlMessage{ControlMessage::WindowTransferResponse{WindowTransferResponse{
                request.id, request.receiverID, request.destination, WindowTransferOutcome::moved}}}));

  loopback.host.answerWindowTransfer(request, WindowTransferOutcome::sourceWindowUnavailable);
  ASSERT_TRUE(loopback.receiver->waitFor([](const Observed& o) { return o.messages.size() == 2; }));
  EXPECT_EQ(loopback.receiver->observed().messages[1],
            (ControlMessage{ControlMessage::WindowTransferResponse{WindowTransferResponse{
                request.id, request.receiverID, request.destination, WindowTransferOutcome::sourceWindowUnavailable}}}));
}

// Each codec is paired with one of the two start messages; both must produce a configuration that
// equals the host's own, carries the token from ReceiverReady and the port from onReady, and a
// cursor configuration with the same token.
TEST(HostSimulatorStream, ConfigurationCarriesTheReceiversTokenAndFixtureFramesArriveByteIdentical) {
  struct Case {
    VideoCodec codec;
    bool useBeginStreamMessage;
  };
  for (const Case& c : {Case{VideoCodec::hevc, false}, Case{VideoCodec::h264, true}}) {
    SCOPED_TRACE(c.useBeginStreamMessage ? "beginStream" : "beginDeviceSession");
    PairedOnLoopback loopback;
    const HostStream stream = loopback.host.beginStream(
        HostStreamStart{320, 320, c.codec, 4'000'000, c.useBeginStreamMessage, DeviceSessionRoles::display}, patience);
    ASSERT_TRUE(loopback.receiver->waitFor([](const Observed& o) {
      return !o.all<ControlMessage::StreamConfiguration>().empty() &&
             !o.all<ControlMessage::CursorOverlayConfiguration>().empty();
    }));
    const Observed seen = loopback.receiver->observed();
    // The token comes from the host's inbox, so the check below ties the host's configuration to
    // what the receiver announced.
    const Bytes token = loopback.host.inbox().waitForMessage<ControlMessage::ReceiverReady>(patience)->videoSessionToken;
    if (c.useBeginStreamMessage) {
      EXPECT_EQ(seen.all<ControlMessage::BeginStream>().size(), 1u);
    } else {
      const auto requests = seen.all<ControlMessage::BeginDeviceSession>();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0]._0.receiverID, loopback.receiver->id());
      EXPECT_EQ(requests[0]._0.roles, DeviceSessionRoles::display);
    }
    const StreamConfiguration configuration = seen.all<ControlMessage::StreamConfiguration>()[0]._0;
    EXPECT_EQ(configuration, stream.configuration);
    EXPECT_EQ(configuration.receiverID, loopback.receiver->id());
    EXPECT_EQ(configuration.videoSessionToken, token);
    EXPECT_EQ(configuration.videoPort, seen.videoPort);
    EXPECT_EQ(configuration.codec, c.codec);
    EXPECT_EQ(configuration.displayMode, (DisplayMode{320, 320, 1.0, 60}));
    EXPECT_EQ(configuration.colorMode, VideoColorMode::sdr);
    EXPECT_EQ(stream.cursorPort, seen.cursorPort);
    EXPECT_EQ(seen.all<ControlMessage::CursorOverlayConfiguration>()[0]._0,
              (CursorOverlayConfiguration{loopback.receiver->id(), token, 320, 320, true}));

    // Twice through the fixture: key frame, three inter frames, key frame again.
    const std::vector<EncodedAccessUnit>& units = fixtureUnits(c.codec);
    std::map<std::uint64_t, Bytes> sent;
    // The index wraps with i % units.size(), so each unit is sent twice and the host returns a new
    // sequence for each send.
    for (std::size_t i = 0; i < 2 * units.size(); ++i) {
      const EncodedAccessUnit& unit = units[i % units.size()];
      const std::uint64_t sequence = loopback.host.sendFrame(unit);
      sent[sequence] = unit.serialized();
      // One frame at a time: the stream is not what is measured here.
      ASSERT_TRUE(loopback.receiver->waitFor([&](const Observed& o) { return o.frames.count(sequence) == 1; }));
    }
    const Observed after = loopback.receiver->observed();
    // Map equality requires every sent frame to have opened byte-identical under its sequence, and
    // no extra frame.
    EXPECT_EQ(after.frames, sent);
    EXPECT_EQ(after.frameFailures, 0u);
  }
}

// Before a stream exists, sendCursor must refuse; afterwards each sample must arrive with its
// coordinates and pointer type, and sequences must strictly increase.
TEST(HostSimulatorStream, CursorSamplesOpenWithTheVideoSessionsToken) {
  PairedOnLoopback loopback;
  EXPECT_FALSE(loopback.host.sendCursor(1, 2));
  loopback.host.beginStream(HostStreamStart{}, patience);
  const std::vector<std::pair<float, float>> moves{{10, 20}, {160.5f, 80.25f}, {319, 319}};
  for (const auto& [x, y] : moves) {
    ASSERT_TRUE(loopback.host.sendCursor(x, y, CursorPointerType::iBeam));
    // The sender keeps only the newest waiting sample, so each is awaited.
    ASSERT_TRUE(loopback.receiver->waitFor([x = x, y = y](const Observed& o) {
      return !o.cursorPackets.empty() && o.cursorPackets.back().x == x && o.cursorPackets.back().y == y;
    }));
  }
  const std::vector<CursorPacket> packets = loopback.receiver->observed().cursorPackets;
  ASSERT_EQ(packets.size(), moves.size());
  // Checked pairwise from the second packet on.
  for (std::size_t i = 1; i < packets.size(); ++i) EXPECT_GT(packets[i].sequence, packets[i - 1].sequence);
  EXPECT_EQ(packets[0].pointerType(), CursorPointerType::iBeam);
}

// Frames go through an impairing relay; the test needs more than half of the 48 frames opened,
// some recovery or loss counted, no frame failing to open, and each opened frame matching the unit
// sent under that sequence.
TEST(HostSimulatorStream, ImpairedLinkStillDeliversIntactFramesAndTheLossIsCounted) {
  HostSimulatorOptions options;
  options.impairment = DatagramImpairment{0.05, 8, 20261212};
  // Small packets, so each frame spans several and the relay has enough to work on.
  options.maximumDatagramSize = 160;
  PairedOnLoopback loopback(options);
  loopback.host.beginStream(HostStreamStart{320, 320, VideoCodec::h264}, patience);
  RecordedVideoSource source(fixtureUnits(VideoCodec::h264), 320, 320);
  constexpr int frameCount = 48;
  loopback.host.streamFrames(source, frameCount);

  // The relay has let go of the last datagrams it held back, and everything it
  // let through has reached the receiver. Counted before that, the few that
  // wait for the relay's idle flush would be neither dropped nor forwarded.
  DatagramImpairmentCounts counts;
  // The host's counts are re-read inside the predicate each time the receiver changes, so they
  // come from the same moment as the delivered count.
  ASSERT_TRUE(loopback.receiver->waitFor([&](const Observed& o) {
    counts = *loopback.host.videoImpairmentCounts();
    return counts.held == 0 && o.deliveredPackets >= counts.forwarded;
  }));
  const Observed seen = loopback.receiver->observed();
  EXPECT_GT(counts.dropped, 0u);
  // Once nothing is held, every received datagram must be either dropped or forwarded.
  EXPECT_EQ(counts.received, counts.dropped + counts.forwarded);
  // 48 / 2 is 24, so at least 25 frames must open.
  EXPECT_GT(seen.frames.size(), static_cast<std::size_t>(frameCount / 2));
  EXPECT_GT(seen.recoveredPackets + seen.lostPackets, 0u);
  EXPECT_EQ(seen.frameFailures, 0u);
  // The frames that made it are the ones sent: sequence n carries unit n - 1 of the cycle.
  const std::vector<EncodedAccessUnit>& units = fixtureUnits(VideoCodec::h264);
  for (const auto& [sequence, bytes] : seen.frames) {
    ASSERT_GE(sequence, 1u);
    ASSERT_LE(sequence, static_cast<std::uint64_t>(frameCount));
    // With a four-unit fixture, sequence 6 would carry unit (6 - 1) % 4 = 1.
    EXPECT_EQ(bytes, units[(sequence - 1) % units.size()].serialized()) << "frame " << sequence;
  }
}

// Clock sync must fail before any stream; after a device session it must yield an update for this
// receiver whose calibration ID is among the calibrations the receiver acknowledged, each naming
// the BeginDeviceSession's ID.
TEST(HostSimulatorClock, ProbesFitAMappingThatTheReceiverAcknowledges) {
  PairedOnLoopback loopback;
  EXPECT_THROW(loopback.host.runClockSync(1s), Failure<HostSimulatorError>);
  loopback.host.beginStream(HostStreamStart{}, patience);
  ASSERT_TRUE(loopback.host.runClockSync(patience));

  const std::optional<ClockSynchronizationUpdate> update = loopback.host.clockUpdate();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->nodeID, loopback.receiver->id());
  // Both ends read the same monotonic clock here.
  EXPECT_LT(std::abs(update->estimate.offsetNanoseconds), 20'000'000);
  const Observed seen = loopback.receiver->observed();
  // at(0) requires the default stream start to have sent BeginDeviceSession.
  const auto request = seen.all<ControlMessage::BeginDeviceSession>().at(0)._0;
  ASSERT_FALSE(seen.calibrations.empty());
  for (const DeviceClockCalibration& calibration : seen.calibrations) {
    EXPECT_EQ(calibration.sessionID, request.id);
    EXPECT_EQ(calibration.receiverID, loopback.receiver->id());
  }
  EXPECT_NE(std::find_if(seen.calibrations.begin(), seen.calibrations.end(),
                         [&](const DeviceClockCalibration& c) { return c.calibrationID == update->calibrationID; }),
            seen.calibrations.end());
}

// Starting with the BeginStream message leaves no device session, so clock sync must fail with
// noDeviceSession and no DeviceClock message reaches the receiver.
TEST(HostSimulatorClock, WithoutAKnownDeviceSessionNoProbeIsSent) {
  PairedOnLoopback loopback;
  loopback.host.beginStream(HostStreamStart{320, 320, std::nullopt, 4'000'000, true}, patience);
  try {
    loopback.host.runClockSync(1s);
    ADD_FAILURE() << "clock sync ran without a session to name";
  } catch (const Failure<HostSimulatorError>& failure) {
    EXPECT_EQ(failure.error(), HostSimulatorError::noDeviceSession);
  }
  EXPECT_TRUE(loopback.receiver->observed().all<ControlMessage::DeviceClock>().empty());
}

// Each datagram carries its index as four big-endian bytes; the same seed must drop the same
// indices, a different seed different ones, and those that arrive must be out of order with no
// duplicates.
TEST(HostSimulatorImpairmentRelay, TheSameSeedDropsTheSameDatagramsAndTheRestArriveShuffled) {
  platform::IoContextPool pool(2);
  constexpr std::uint32_t datagramCount = 200;
  // The datagrams in the order they arrived at the target.
  const auto runOnce = [&](std::uint64_t seed) {
    video_transport_test::PlainUdpSocket target;
    video_transport_test::PlainUdpSocket source;
    auto relay =
        DatagramImpairmentRelay::create(pool, {"127.0.0.1", target.port()}, DatagramImpairment{0.2, 4, seed});
    const std::uint16_t port = relay->start(patience);
    for (std::uint32_t i = 0; i < datagramCount; ++i) {
      Bytes datagram;
      appendBigEndian(datagram, i);
      source.sendTo(port, datagram);
    }
    std::vector<std::uint32_t> arrived;
    // Settled once all datagrams were received, each was dropped or forwarded, and every forwarded
    // one reached the target.
    const auto settled = [&] {
      const DatagramImpairmentCounts counts = relay->counts();
      return counts.received == datagramCount && counts.dropped + counts.forwarded == datagramCount &&
             arrived.size() == counts.forwarded;
    };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Keeps receiving until settled or patience runs out.
    while (!settled() && std::chrono::steady_clock::now() < deadline) {
      if (const auto got = target.receive(10)) arrived.push_back(readBigEndianUInt32(*got, 0));
    }
    EXPECT_TRUE(settled());
    relay->stop();
    return arrived;
  };
  const auto sorted = [](std::vector<std::uint32_t> values) {
    std::sort(values.begin(), values.end());
    return values;
  };
  const std::vector<std::uint32_t> first = runOnce(7);
  EXPECT_EQ(sorted(runOnce(7)), sorted(first));
  EXPECT_NE(sorted(runOnce(8)), sorted(first));
  // The drop count must fall strictly between none and half of all datagrams.
  EXPECT_GT(first.size(), datagramCount / 2);
  EXPECT_LT(first.size(), datagramCount);
  EXPECT_FALSE(std::is_sorted(first.begin(), first.end()));
  EXPECT_EQ(std::set<std::uint32_t>(first.begin(), first.end()).size(), first.size());
}

// For each codec the first unit is a key frame with its parameter sets (2 for H.264, 3 for HEVC),
// later units are inter frames with none and differing samples, and requestKeyFrame forces a key
// frame with the sets again.
TEST(HostSimulatorTestPattern, KeyFrameFirstThenMovingInterFramesAndKeyFramesOnRequest) {
  struct Case {
    VideoCodec codec;
    std::size_t parameterSets;
  };
  for (const Case& c : {Case{VideoCodec::h264, 2}, Case{VideoCodec::hevc, 3}}) {
    TestPatternSource pattern(c.codec, 64, 48);
    EXPECT_EQ(pattern.codec(), c.codec);
    const EncodedAccessUnit first = pattern.next();
    EXPECT_TRUE(first.isKeyFrame);
    EXPECT_EQ(first.parameterSets.size(), c.parameterSets);
    const EncodedAccessUnit second = pattern.next();
    const EncodedAccessUnit third = pattern.next();
    EXPECT_FALSE(second.isKeyFrame);
    EXPECT_TRUE(second.parameterSets.empty());
    EXPECT_NE(second.sampleData, third.sampleData);
    pattern.requestKeyFrame();
    const EncodedAccessUnit forced = pattern.next();
    EXPECT_TRUE(forced.isKeyFrame);
    EXPECT_EQ(forced.parameterSets.size(), c.parameterSets);
    EXPECT_NO_THROW(forced.validate());
  }
  // An odd width must be refused as encoderUnavailable.
  try {
    TestPatternSource odd(VideoCodec::h264, 63, 48);
    ADD_FAILURE() << "an odd width cannot be 4:2:0";
  } catch (const Failure<TestPatternError>& failure) {
    EXPECT_EQ(failure.error(), TestPatternError::encoderUnavailable);
  }
}

// requestKeyFrame makes the next unit units[0] again; a list that starts with units[1] must be
// refused with invalid_argument.
TEST(HostSimulatorTestPattern, RecordedSourceRestartsAtItsKeyFrame) {
  const std::vector<EncodedAccessUnit>& units = fixtureUnits(VideoCodec::h264);
  RecordedVideoSource source(units, 320, 320);
  EXPECT_EQ(source.next(), units[0]);
  EXPECT_EQ(source.next(), units[1]);
  source.requestKeyFrame();
  EXPECT_EQ(source.next(), units[0]);
  EXPECT_THROW(RecordedVideoSource({units[1]}, 320, 320), std::invalid_argument);
}

}  // namespace
}  // namespace quorvex::tools
