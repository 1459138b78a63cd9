// Carries one video stream of one paired host to the screen: checks each
// packet's stream and tag, rebuilds frames, puts them back into frame order,
// opens their seals, parses the access units and feeds the renderer one frame
// at a time, starting from a key frame and again from the next key frame
// after every break. Every frame step runs on the session's own serial queue,
// which takes packets from the receiver's queue through a bounded hop: a
// sender faster than the frame path loses its oldest packets, counted as
// lost, and never grows the session's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/codec/json_record.h"
#include "core/codec/session_crypto_error.h"
#include "core/video/encoded_access_unit.h"
#include "core/video/receiver_statistics.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packet.h"
#include "core/video/video_packet_authenticator.h"
#include "platform/crypto.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "receiver_kit/completed_frame_reorder_buffer.h"
#include "receiver_kit/reference_aware_render_gate.h"
#include "receiver_kit/repeating_timer.h"
#include "receiver_kit/sample_buffer_video_renderer.h"
#include "receiver_kit/stream_first_frame_readiness_gate.h"
#include "transport/connection_policy.h"
#include "transport/framed_video_error.h"
#include "transport/video_packet_receiving.h"

namespace quorvex {

// An opened access unit contradicts its frame's authenticated header; or a
// step of the frame path threw where nothing expected it (an allocation
// failure, say), which leaves the path in no known state.
enum class ReceiverStreamError { authenticatedMetadataMismatch, framePathFailed };
QV_STRING_ENUM(ReceiverStreamError, authenticatedMetadataMismatch, framePathFailed)
// The case name, except for framePathFailed, which the user sees with a text.
std::string_view describe(ReceiverStreamError error);

// Whatever the session reports through `onError`: the packet receiver's
// errors unchanged, and the frame path's and the renderer's.
using ReceiverStreamSessionError =
    std::variant<platform::NetworkError, FramedVideoError, VideoPacketError, SessionCryptoError, AccessUnitError,
                 ReceiverStreamError, VideoRendererError>;

// A frame as the render gate and the renderer see it.
struct PendingRenderFrame {
  std::optional<Uuid> configurationID;
  EncodedAccessUnit accessUnit;
  // As the host stamped it.
  std::uint64_t presentationTimeNanoseconds = 0;

  friend bool operator==(const PendingRenderFrame&, const PendingRenderFrame&) = default;
};

struct ReceiverStreamSessionLimits {
  static constexpr std::int64_t maximumPendingFrames = 4;
  static constexpr std::int64_t maximumFrameBytes = 33'554'432;
  static constexpr std::uint64_t keyFrameRequestIntervalNanoseconds = 250'000'000;
  static constexpr std::uint64_t statisticsIntervalNanoseconds = 1'000'000'000;
  static constexpr double maximumRoundTripMilliseconds = 60'000;

  // Packets handed over by the receiver and not yet taken by the frame path:
  // about this much of the stream at its configured bitrate, so that a frame
  // path held up for a moment by a busy machine loses nothing.
  static constexpr std::uint64_t queuedStreamNanoseconds = 2'000'000'000;
  // Until a configuration names a bitrate.
  static constexpr std::size_t defaultQueuedPacketBytes = 8 << 20;
  // A key frame's burst still fits at the lowest bitrate.
  static constexpr std::size_t minimumQueuedPacketBytes = 1 << 20;
  // The most a configuration can make the hop hold, however high (or
  // hostile) its bitrate: two seconds at 100 Mbit/s, the protocol's highest.
  static constexpr std::size_t maximumQueuedPacketBytes = 25'000'000;
  // Every packet held counts as at least this many bytes, so that a stream
  // of tiny packets cannot make the hop keep more of them (and of their
  // buffers) than its bytes allow.
  static constexpr std::size_t minimumChargedPacketBytes = 1'024;

  // The hop's byte bound for a stream at `targetBitrate` bits per second.
  static std::size_t queuedPacketBytes(std::int64_t targetBitrate);
};

// Where the stream lost packets and frames in one statistics window. The
// statistics the host receives fold the hop's and the reassembler's losses
// into one count; these place a loss in the receiver.
struct ReceiverStreamLosses {
  // Datagrams the system dropped at the video socket, its receive buffer
  // full (a stream over the USB tunnel has none).
  std::uint64_t socketDatagrams = 0;
  // Packets the hop to the frame path let go, oldest first, when full.
  std::uint64_t hopPackets = 0;
  // Packets of frames the reassembler gave up on.
  std::uint64_t reassemblyPackets = 0;
  // Whole frames dropped between reassembly and the decoder: behind the
  // reorder buffer, refused by the render gate or the renderer, or sealed
  // under a key that does not open them (the statistics' framesDropped).
  std::uint64_t decodeQueueFrames = 0;

  friend bool operator==(const ReceiverStreamLosses&, const ReceiverStreamLosses&) = default;
};

class ReceiverStreamSession final : public std::enable_shared_from_this<ReceiverStreamSession> {
 public:
  // The label of the production queue that `queue` stands for.
  static constexpr std::string_view queueLabel = "app.quorvex.receiver.stream";

  // Over a receiver made by the caller (the USB tunnel's framed receiver, or
  // any other). `frameKey` opens the frame seals; every frame step runs on
  // `queue`, a serial executor that nobody else blocks.
  static std::shared_ptr<ReceiverStreamSession> create(const platform::SymmetricKey& frameKey,
                                                       VideoPacketAuthenticator packetAuthenticator,
                                                       std::uint16_t expectedStreamID,
                                                       std::shared_ptr<SampleBufferVideoRenderer> renderer,
                                                       std::shared_ptr<platform::Executor> queue,
                                                       std::shared_ptr<VideoPacketReceiving> packetReceiver);

  // Over a datagram receiver of its own that lets through only packets of
  // the expected stream with a genuine tag.
  static std::shared_ptr<ReceiverStreamSession> createOnNetwork(
      const platform::SymmetricKey& frameKey, VideoPacketAuthenticator packetAuthenticator,
      std::uint16_t expectedStreamID, std::shared_ptr<SampleBufferVideoRenderer> renderer,
      std::shared_ptr<platform::Executor> queue, platform::IoContextPool& pool, ConnectionPolicy policy,
      std::optional<std::string> expectedRemoteHost);

  // Over a framed receiver of its own on the USB tunnel's local `port`, with
  // the same filter as on the network.
  static std::shared_ptr<ReceiverStreamSession> createOnTunnel(
      const platform::SymmetricKey& frameKey, VideoPacketAuthenticator packetAuthenticator,
      std::uint16_t expectedStreamID, std::shared_ptr<SampleBufferVideoRenderer> renderer,
      std::shared_ptr<platform::Executor> queue, platform::IoContextPool& pool, std::uint16_t port);

  ReceiverStreamSession(const ReceiverStreamSession&) = delete;
  ReceiverStreamSession& operator=(const ReceiverStreamSession&) = delete;

  // Set by the owner after creation and before start(); plain fields.
  // The receiver's local port, on the receiver's queue.
  std::function<void(std::uint16_t port)> onReady;
  // The receiver's errors on its queue; the frame path's and the renderer's on `queue`.
  std::function<void(const ReceiverStreamSessionError&)> onError;
  // The owner should ask the host for a key frame; at most once per 250 ms.
  std::function<void()> onFrameDropped;
  // The first frame of the awaited configuration reached the renderer.
  std::function<void(const Uuid& configurationID)> onFirstFrameEnqueued;
  // A statistics window closed, about once a second while active.
  std::function<void(const ReceiverStatistics&)> onStatistics;
  // The same window's losses by stage, right after onStatistics.
  std::function<void(const ReceiverStreamLosses&)> onLosses;

  // Throws what the receiver's start throws, leaving the session inactive.
  void start();
  // Safe to repeat; the clean-up runs on `queue` afterwards.
  void stop();
  // Finite values from 0 to 60,000 ms are kept for the reports; others are ignored.
  void updateRoundTripMilliseconds(double milliseconds);
  // Makes `configurationID` the awaited one and waits for a key frame. The
  // change is queued behind the packets handed over so far and made on
  // `queue`; the caller does not wait for it. The hop is sized for the
  // configuration's `targetBitrate` (bits per second) at once.
  void prepareForConfiguration(const Uuid& configurationID, std::int64_t targetBitrate);

 private:
  ReceiverStreamSession(const platform::SymmetricKey& frameKey, VideoPacketAuthenticator packetAuthenticator,
                        std::uint16_t expectedStreamID, std::shared_ptr<SampleBufferVideoRenderer> renderer,
                        std::shared_ptr<platform::Executor> queue,
                        std::shared_ptr<VideoPacketReceiving> packetReceiver, bool receiverChecksTags);

  // The hop from the receiver's queue to `queue`; shared with the receiver's
  // handler, so that handler never holds the session.
  class PacketHop;

  // The filter a receiver of the session's own applies: the expected stream
  // and a genuine tag.
  static VideoPacketValidator packetFilter(std::uint16_t expectedStreamID,
                                           const VideoPacketAuthenticator& packetAuthenticator);

  static std::shared_ptr<ReceiverStreamSession> installed(std::shared_ptr<ReceiverStreamSession> session);
  // Asks `queue` to take what the hop holds.
  static void scheduleDrain(const std::weak_ptr<ReceiverStreamSession>& weak, const std::shared_ptr<PacketHop>& hop,
                            platform::Executor& queue);
  // On `queue`: every packet and configuration change the hop holds, in order.
  void drainHop();
  void failFramePath(std::string_view details);
  // Packets of frames far enough behind this one are dropped before the hop.
  void frameDecoded(std::uint64_t frameSequence);
  bool isActive() const;
  std::uint64_t uptime() const { return queue_->clock().nowNanoseconds(); }

  // On `queue`.
  void requestKeyFrame();
  void emitStatisticsIfDue();
  void startStatisticsTimer();
  void cancelStatisticsTimer();
  void cleanUpAfterStop();
  void applyConfiguration(const Uuid& configurationID);

  // The frame path, on `queue` (receiver_stream_frame_path.cpp).
  void handlePacket(const VideoPacket& packet);
  void handleFramePathError(const ReceiverStreamSessionError& error);
  // Throws Failure<SessionCryptoError>, Failure<AccessUnitError> or
  // Failure<ReceiverStreamError>.
  void decodeAndSubmit(ReassembledVideoFrame frame);
  void submitToRenderGate(PendingRenderFrame frame);
  // Renders the frame and then every frame that the gate hands out after it.
  void render(PendingRenderFrame frame);
  // The frame the gate hands out next, if any.
  std::optional<PendingRenderFrame> renderDidComplete(const PendingRenderFrame& frame,
                                                      const std::optional<VideoRendererError>& error);

  const std::shared_ptr<platform::Executor> queue_;
  const std::shared_ptr<PacketHop> hop_;
  const std::shared_ptr<VideoPacketReceiving> packetReceiver_;
  VideoFrameReassembler reassembler_;
  const VideoFrameProtector protector_;
  const VideoPacketAuthenticator packetAuthenticator_;
  const std::shared_ptr<SampleBufferVideoRenderer> renderer_;
  const std::uint16_t expectedStreamID_;
  // A receiver of the session's own has checked every tag with the session's
  // filter before the packet got here; one made by the caller may not have.
  const bool receiverChecksTags_;

  // Guards `active_` and nothing else; never held across another call.
  mutable std::mutex lifecycleLock_;
  bool active_ = false;

  // Everything below is touched on `queue` only.
  // The last frame that passed decoding; it survives configuration changes.
  std::optional<std::uint64_t> mostRecentFrameSequence_;
  bool awaitingKeyFrame_ = true;
  std::optional<std::uint64_t> lastKeyFrameRequestNanoseconds_;
  CompletedFrameReorderBuffer<ReassembledVideoFrame> completedFrameReorderBuffer_;
  ReferenceAwareRenderGate<PendingRenderFrame> renderGate_;
  std::uint64_t statisticsStartedAtNanoseconds_ = 0;
  std::uint64_t decodedFrameCount_ = 0;
  std::uint64_t enqueuedFrameCount_ = 0;
  std::optional<Uuid> activeConfigurationID_;
  StreamFirstFrameReadinessGate firstFrameReadiness_;
  double decodeMillisecondsTotal_ = 0;
  std::uint64_t droppedFrameCount_ = 0;
  // The window's packets lost in the hop and in reassembly; the statistics'
  // packetsLost is their sum.
  std::uint64_t hopLossCount_ = 0;
  std::uint64_t reassemblyLossCount_ = 0;
  // The receiver's count of socket drops when the window began.
  std::uint64_t socketDropsBefore_ = 0;
  double roundTripMilliseconds_ = 0;
  std::unique_ptr<RepeatingTimer> statisticsTimer_;
};

}  // namespace quorvex
