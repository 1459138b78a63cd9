// Rebuilds whole frames from the authenticated video packets of a stream, in
// whatever order, with whatever losses and duplicates the network produced:
// a frame completes when all its data packets are in, or all but one
// together with its parity packet. Memory is bounded by fixed table sizes
// and the frame limit, whatever the packets claim, and nothing is forgotten
// by a timer: arriving packets and the table sizes drive it all.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/video/stream_configuration.h"
#include "core/video/video_packet.h"
#include "platform/bytes.h"

namespace quorvex {

struct ReassembledVideoFrame {
  std::uint16_t streamID = 0;
  std::uint64_t frameSequence = 0;
  std::uint64_t presentationTimeNanoseconds = 0;
  VideoCodec codec = VideoCodec::hevc;
  bool isKeyFrame = false;
  // 1 when a data fragment was rebuilt from the parity packet.
  std::uint64_t recoveredPacketCount = 0;
  // The data fragments in index order: a sealed access unit.
  Bytes data;

  friend bool operator==(const ReassembledVideoFrame&, const ReassembledVideoFrame&) = default;
};

class VideoFrameReassembler {
 public:
  // Clamps the pending count to 1 ... 8 and the frame limit to
  // 0 ... maximumVideoFrameBytes, and sizes the other tables from the
  // requested count.
  VideoFrameReassembler(std::int64_t maximumPendingFrames, std::int64_t maximumFrameBytes);

  VideoFrameReassembler(const VideoFrameReassembler&) = delete;
  VideoFrameReassembler& operator=(const VideoFrameReassembler&) = delete;

  // Takes a packet whose tag has been verified. Returns the frame this packet
  // completes, if any. Throws Failure<VideoPacketError> for a malformed packet
  // (nothing changes) or one that contradicts its frame (the frame is
  // discarded and starts afresh with its next packet). Stale, retired and
  // duplicate packets are dropped without an error.
  std::optional<ReassembledVideoFrame> ingest(const VideoPacket& packet);
  // Packets known lost since the last call; counted only for frames given
  // up (left behind by the window, evicted, or delivered and never
  // completed by their late packets), never for refused ones.
  std::uint64_t takeUnreportedPacketLoss();

  // What the tables hold now, and the bytes reserved for frame data
  // (fragments, parity and index tables, including recycled buffers).
  struct Occupancy {
    std::int64_t pendingFrames = 0;
    std::int64_t recentObservations = 0;
    std::int64_t retiredFrames = 0;
    std::int64_t trackedStreams = 0;
    std::int64_t reservedBytes = 0;
  };
  Occupancy occupancy() const;
  // The most `Occupancy::reservedBytes` can reach.
  std::int64_t reservedBytesLimit() const;

  // Also the stream window: a frame this many sequences behind the newest of
  // its stream is given up.
  const std::int64_t maximumPendingFrames;
  const std::int64_t maximumFrameBytes;
  const std::int64_t maximumRecentObservations;
  const std::int64_t maximumRetiredFrames;
  const std::int64_t maximumTrackedStreams;

 private:
  struct FrameKey {
    std::uint16_t streamID = 0;
    std::uint64_t frameSequence = 0;
    friend bool operator==(const FrameKey&, const FrameKey&) = default;
  };

  // What every packet of a frame repeats; a packet that disagrees with its
  // frame's shape is refused.
  struct FrameShape {
    std::int64_t packetCount = 0;
    std::int64_t dataPacketCount = 0;
    VideoPacketFlags flags;  // without the parity bit
    std::uint64_t presentationTimeNanoseconds = 0;
    std::int64_t finalFragmentPayloadLength = 0;
    friend bool operator==(const FrameShape&, const FrameShape&) = default;
  };

  // Where a held payload lies in its frame's store.
  struct Span {
    static constexpr std::uint32_t absent = UINT32_MAX;
    std::uint32_t offset = absent;
    std::uint32_t length = 0;
    bool held() const { return offset != absent; }
  };

  struct PendingFrame {
    FrameKey key;
    FrameShape shape;
    std::uint64_t createdAt = 0;
    // One entry per data packet index.
    std::vector<Span> fragments;
    std::int64_t fragmentCount = 0;
    Span parity;
    // Fragments and parity back to back, in arrival order.
    Bytes store;
    // Data fragments only; the parity is not counted.
    std::int64_t receivedBytes = 0;
  };

  // A delivered frame whose missing packet may still arrive. A delivered
  // frame lacks at most one packet: its parity, or the one data packet the
  // parity rebuilt.
  struct RecentFrameObservation {
    FrameKey key;
    FrameShape shape;
    std::uint64_t createdAt = 0;
    std::uint16_t missingPacketIndex = 0;
  };

  struct RetiredFrame {
    FrameKey key;
    std::uint64_t retiredAt = 0;
  };

  struct StreamProgress {
    std::uint16_t streamID = 0;
    std::uint64_t highestSequence = 0;
    std::uint64_t observedAt = 0;
  };

  std::uint64_t now();
  void addLoss(std::int64_t count);
  // The stream's highest sequence after this frame, or nothing when the
  // frame is behind the window.
  std::optional<std::uint64_t> updateStreamProgress(std::uint16_t streamID, std::uint64_t frameSequence);
  void abandonFramesBehindWindow(std::uint16_t streamID, std::uint64_t highestSequence);
  void retire(const FrameKey& key);
  bool isRetired(const FrameKey& key) const;
  PendingFrame* findPending(const FrameKey& key);
  PendingFrame& startPendingFrame(const FrameKey& key, const FrameShape& shape);
  // Drops the frame and keeps its buffers for the next one.
  void discardPending(PendingFrame& frame);
  // Drops the frame, counts what it lacks as lost and retires it.
  void abandonPendingFrame(PendingFrame& frame);
  // The most one frame's store may hold: its data and its parity.
  std::int64_t storeLimit() const;
  void appendToStore(PendingFrame& frame, Span& span, ByteView payload);
  // Whether every held data fragment but the last is `length` bytes long.
  bool fragmentsHaveLength(const PendingFrame& frame, std::uint32_t length) const;
  Bytes assembleFrame(const PendingFrame& frame) const;
  Bytes recoverFrame(const PendingFrame& frame, std::int64_t missingIndex, std::int64_t rebuiltLength) const;
  // A frame delivered whole is retired; one that lacks a packet waits for it.
  void recordObservation(const FrameKey& key, const FrameShape& shape, std::optional<std::uint16_t> missingIndex);
  void expireObservation(std::size_t position);

  mutable std::mutex lock_;
  std::vector<PendingFrame> pending_;
  // Buffers of finished frames, reused so that steady streaming allocates
  // nothing but each delivered frame's own bytes.
  std::vector<PendingFrame> spare_;
  std::vector<RecentFrameObservation> recentObservations_;
  std::vector<RetiredFrame> retired_;
  std::vector<StreamProgress> streamProgress_;
  std::uint64_t unreportedPacketLoss_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace quorvex
