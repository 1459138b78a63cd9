// The stream session's frame path, on its queue: stream and tag check →
// reassembly → key-frame wait → reorder buffer → seal opening and parsing →
// key-frame wait again → render gate → renderer → completion. The renderer
// sees frames only in frame order, from a key frame on, and after every break
// in the reference chain only from the next key frame; every break that sets
// the key-frame wait also asks the owner (rate-limited) for a key frame.
#include <limits>
#include <utility>

#include "platform/failure.h"
#include "receiver_kit/receiver_stream_session.h"
#include "receiver_kit/signposter.h"

namespace quorvex {
namespace {

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const Signposter& decodeSignposter() {
  static const platform::SystemMonotonicClock clock;
  static const Signposter signposter("app.quorvex.performance", "video-decode", clock);
  return signposter;
}

// Renderer failures that the renderer recovers from by itself at the next key
// frame: counted as dropped frames, not reported to the owner, who would end
// the session over them.
bool isCountedOnly(VideoRendererError::Kind kind) {
  using Kind = VideoRendererError::Kind;
  return kind == Kind::unexpectedDimensions || kind == Kind::missingFormatDescription || kind == Kind::backpressured ||
         kind == Kind::rendererFailed || kind == Kind::unexpectedCodec;
}

// What `work` throws of the frame path's failures, or nothing.
template <class Work>
std::optional<ReceiverStreamSessionError> framePathFailureOf(Work&& work) {
  try {
    work();
  } catch (const Failure<SessionCryptoError>& failure) {
    return failure.error();
  } catch (const Failure<AccessUnitError>& failure) {
    return failure.error();
  } catch (const Failure<ReceiverStreamError>& failure) {
    return failure.error();
  } catch (const Failure<VideoPacketError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

}  // namespace

void ReceiverStreamSession::handlePacket(const VideoPacket& packet) {
  // Silent drops: a foreign or forged packet must not move any counter.
  if (!isActive()) return;
  if (packet.header.streamID != expectedStreamID_) return;
  if (!receiverChecksTags_ && !packetAuthenticator_.verify(packet)) return;

  std::optional<ReassembledVideoFrame> completed;
  const auto ingestFailure = framePathFailureOf([&] { completed = reassembler_.ingest(packet); });
  reassemblyLossCount_ = saturatingAdd(reassemblyLossCount_, reassembler_.takeUnreportedPacketLoss());
  if (ingestFailure) {
    handleFramePathError(*ingestFailure);
    return;
  }
  if (!completed) {
    emitStatisticsIfDue();
    return;
  }
  if (awaitingKeyFrame_ && !completed->isKeyFrame) {
    requestKeyFrame();
    return;
  }

  const std::uint64_t sequence = completed->frameSequence;
  const bool isKeyFrame = completed->isKeyFrame;
  const auto byteCount = static_cast<std::int64_t>(completed->data.size());
  auto decision = completedFrameReorderBuffer_.accept(std::move(*completed), sequence, isKeyFrame, byteCount,
                                                      mostRecentFrameSequence_);
  using Buffer = CompletedFrameReorderBuffer<ReassembledVideoFrame>;
  std::visit(Overloaded{
                 [&](Buffer::Deliver& delivery) {
                   droppedFrameCount_ = saturatingAdd(droppedFrameCount_, delivery.skippedFrameCount);
                   for (ReassembledVideoFrame& frame : delivery.frames) {
                     // The frames after a failing one cannot be decoded against
                     // it: they go uncounted, the key-frame wait covers them.
                     if (const auto failure = framePathFailureOf([&] { decodeAndSubmit(std::move(frame)); })) {
                       handleFramePathError(*failure);
                       return;
                     }
                   }
                   emitStatisticsIfDue();
                 },
                 [&](const Buffer::AwaitKeyFrame& wait) {
                   droppedFrameCount_ = saturatingAdd(droppedFrameCount_, wait.droppedFrameCount);
                   awaitingKeyFrame_ = true;
                   requestKeyFrame();
                   emitStatisticsIfDue();
                 },
                 [&](const Buffer::Buffered&) { emitStatisticsIfDue(); },
                 [](const Buffer::Ignored&) {},
             },
             decision);
}

void ReceiverStreamSession::handleFramePathError(const ReceiverStreamSessionError& error) {
  completedFrameReorderBuffer_.reset();
  awaitingKeyFrame_ = true;
  if (error == ReceiverStreamSessionError(SessionCryptoError::authenticationFailed)) {
    // A seal that does not open, under a packet tag that did verify, is a
    // faulty or tampering key holder. The frame is lost to the decoder, so the
    // chain is broken: it is counted and recovered from like any lost frame,
    // lest a frozen picture report a healthy stream. The owner is not asked
    // to end the session over it.
    droppedFrameCount_ += 1;
    requestKeyFrame();
    return;
  }
  requestKeyFrame();
  if (onError) onError(error);
}

void ReceiverStreamSession::decodeAndSubmit(ReassembledVideoFrame frame) {
  const std::uint64_t decodeStart = uptime();
  // Ends on every way out, the throws included.
  const Signposter::Interval interval = decodeSignposter().beginInterval("Receiver frame decode");

  const Bytes authenticatedData = VideoFrameMetadata::authenticatedData(
      frame.streamID, frame.frameSequence, frame.presentationTimeNanoseconds, frame.codec, frame.isKeyFrame);
  EncodedAccessUnit accessUnit = EncodedAccessUnit::fromSerialized(
      protector_.openInPlace(std::move(frame.data), frame.frameSequence, authenticatedData));
  if (accessUnit.codec != frame.codec || accessUnit.isKeyFrame != frame.isKeyFrame) {
    fail(ReceiverStreamError::authenticatedMetadataMismatch);
  }
  if (awaitingKeyFrame_ && !accessUnit.isKeyFrame) {
    requestKeyFrame();
    return;
  }

  awaitingKeyFrame_ = false;
  mostRecentFrameSequence_ = frame.frameSequence;
  frameDecoded(frame.frameSequence);
  decodedFrameCount_ += 1;
  decodeMillisecondsTotal_ += static_cast<double>(uptime() - decodeStart) / 1'000'000.0;
  submitToRenderGate(PendingRenderFrame{activeConfigurationID_, std::move(accessUnit), frame.presentationTimeNanoseconds});
}

void ReceiverStreamSession::submitToRenderGate(PendingRenderFrame frame) {
  const bool isKeyFrame = frame.accessUnit.isKeyFrame;
  auto submission = renderGate_.submit(std::move(frame), isKeyFrame);
  using Gate = ReferenceAwareRenderGate<PendingRenderFrame>;
  if (auto* start = std::get_if<Gate::Start>(&submission)) {
    render(std::move(start->frame));
  } else if (std::holds_alternative<Gate::DroppedInterFrame>(submission)) {
    awaitingKeyFrame_ = true;
    droppedFrameCount_ += 1;
    requestKeyFrame();
    emitStatisticsIfDue();
  }
}

void ReceiverStreamSession::render(PendingRenderFrame frame) {
  std::optional<PendingRenderFrame> next = std::move(frame);
  while (next) {
    std::optional<VideoRendererError> error;
    // A session stopped meanwhile completes its frames without showing them.
    if (isActive()) {
      try {
        renderer_->enqueue(next->accessUnit, next->presentationTimeNanoseconds);
      } catch (const Failure<VideoRendererError>& failure) {
        error = failure.error();
      }
    }
    next = renderDidComplete(*next, error);
  }
}

std::optional<PendingRenderFrame> ReceiverStreamSession::renderDidComplete(
    const PendingRenderFrame& frame, const std::optional<VideoRendererError>& error) {
  if (!isActive()) {
    renderGate_.dropPendingFrame();
    renderGate_.finishRendering();
    return std::nullopt;
  }
  if (!error) {
    if (frame.accessUnit.isKeyFrame) awaitingKeyFrame_ = false;
    enqueuedFrameCount_ = saturatingAdd(enqueuedFrameCount_, 1);
    if (const auto ready = firstFrameReadiness_.frameEnqueued(frame.configurationID); ready && onFirstFrameEnqueued) {
      onFirstFrameEnqueued(*ready);
    }
  } else {
    awaitingKeyFrame_ = true;
    droppedFrameCount_ += 1;
    // A waiting key frame can still restart the decoder; an inter frame cannot.
    if (renderGate_.pendingFrame() && !renderGate_.pendingFrameIsKeyFrame()) renderGate_.dropPendingFrame();
    requestKeyFrame();
    if (!isCountedOnly(error->kind) && onError) onError(*error);
  }
  emitStatisticsIfDue();
  return renderGate_.finishRendering();
}

}  // namespace quorvex
