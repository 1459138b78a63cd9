/*
 * Rebuilds video frames from packets keyed by stream and frame sequence, and can recover one lost
 * data packet per frame from an XOR parity packet. ingest() validates a packet, drops packets of
 * retired frames or frames too far behind their stream's highest sequence, stores fragments in a
 * per-frame buffer, and returns the frame once every data fragment, or all but one plus the
 * parity, has arrived. All state sits in bounded tables that evict their oldest entry when full:
 * pending frames (recycled through spares), observations of frames delivered without one packet,
 * retired keys and per-stream progress. Missing packets are tallied for
 * takeUnreportedPacketLoss(), and a mutex guards the tables.
 */
#include "core/video/video_frame_reassembler.h"

#include <algorithm>
#include <limits>

#include "platform/failure.h"

namespace quorvex {
namespace {

constexpr std::int64_t largestPendingFrameCount = 8;
constexpr std::int64_t largestPayload = 65535;

// Example: 0 or a negative request gives 1; 20 gives 8.
std::int64_t pendingFrameCount(std::int64_t requested) {
  return std::clamp<std::int64_t>(requested, 1, largestPendingFrameCount);
}

// The other tables grow with the pending count but never fall below the
// sizes a small request gets.
std::int64_t tableSize(std::int64_t requestedPending, std::int64_t perPendingFrame, std::int64_t smallest) {
  // Uses the raw request. Example: 2 gives the smallest size; 6 with 4 per frame gives 24; 20 is
  // clamped to 8 frames, so 32.
  return requestedPending <= 3 ? smallest : perPendingFrame * pendingFrameCount(requestedPending);
}

// The minimum of `table` by `time`, first met on equal times.
template <class Table, class Time>
std::size_t oldestIn(const Table& table, Time time) {
  // Strict comparison keeps the earlier index on ties.
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (time(table[i]) < time(table[oldest])) oldest = i;
  }
  return oldest;
}

template <class Table>
void removeAt(Table& table, std::size_t position) {
  // Order is not kept: the last entry fills the gap. Loops that remove while scanning must
  // therefore not advance past the same index.
  if (position + 1 != table.size()) table[position] = std::move(table.back());
  table.pop_back();
}

}  // namespace

// Example: a request of 4 gives 4 pending frames, 8 observations, 16 retired keys and 8 streams.
// The frame limit is clamped to the range 0 to maximumVideoFrameBytes.
VideoFrameReassembler::VideoFrameReassembler(std::int64_t maximumPendingFrames, std::int64_t maximumFrameBytes)
    : maximumPendingFrames(pendingFrameCount(maximumPendingFrames)),
      maximumFrameBytes(std::clamp<std::int64_t>(maximumFrameBytes, 0, maximumVideoFrameBytes)),
      maximumRecentObservations(tableSize(maximumPendingFrames, 2, 8)),
      maximumRetiredFrames(tableSize(maximumPendingFrames, 4, 16)),
      maximumTrackedStreams(tableSize(maximumPendingFrames, 2, 8)) {
  // Every table is filled in place, so ingesting never reallocates one.
  pending_.reserve(static_cast<std::size_t>(this->maximumPendingFrames));
  // A frame only moves between pending_ and spare_, and a new one is created only when no spare
  // exists, so the two together never hold more than maximumPendingFrames.
  spare_.reserve(static_cast<std::size_t>(this->maximumPendingFrames));
  recentObservations_.reserve(static_cast<std::size_t>(maximumRecentObservations));
  retired_.reserve(static_cast<std::size_t>(maximumRetiredFrames));
  streamProgress_.reserve(static_cast<std::size_t>(maximumTrackedStreams));
}

std::optional<ReassembledVideoFrame> VideoFrameReassembler::ingest(const VideoPacket& packet) {
  // Validation runs before the lock, so a malformed packet throws without touching any state.
  packet.validate();
  const VideoPacketHeader& header = packet.header;
  const FrameKey key{header.streamID, header.frameSequence};
  const bool errorCorrected = header.flags.contains(VideoPacketFlags::forwardErrorCorrection);
  const bool isParity = header.flags.contains(VideoPacketFlags::parity);
  // The parity flag is removed so that parity and data packets of one frame compare equal.
  // Example: with error correction, a packet count of 5 gives 4 data fragments and one parity.
  const FrameShape shape{header.packetCount, header.packetCount - (errorCorrected ? 1 : 0),
                         header.flags.subtracting(VideoPacketFlags::parity), header.presentationTimeNanoseconds,
                         header.finalFragmentPayloadLength};
  const ByteView payload = packet.payload;

  const std::lock_guard guard(lock_);
  // Order matters: retired keys are dropped first, then progress may reject an old packet, and
  // only after that can the advancing window abandon older frames.
  if (isRetired(key)) return std::nullopt;
  const std::optional<std::uint64_t> highestSequence = updateStreamProgress(key.streamID, key.frameSequence);
  // A rejected packet is dropped without adding to the loss count.
  if (!highestSequence) return std::nullopt;
  // A higher sequence can push older pending frames out of the window; their missing packets count
  // as lost.
  abandonFramesBehindWindow(key.streamID, *highestSequence);

  // A late packet of a delivered frame only settles what that frame lacked;
  // one that contradicts the frame is ignored, since the frame is gone.
  for (std::size_t i = 0; i < recentObservations_.size(); ++i) {
    const RecentFrameObservation& observation = recentObservations_[i];
    if (!(observation.key == key)) continue;
    // Only the exact packet the frame lacked settles it: the observation is removed without
    // counting a loss, and the key is retired.
    if (observation.shape == shape && observation.missingPacketIndex == header.packetIndex) {
      removeAt(recentObservations_, i);
      retire(key);
    }
    return std::nullopt;
  }

  // Checked before a pending frame is made, so an oversized payload leaves no entry.
  if (static_cast<std::int64_t>(payload.size()) > maximumFrameBytes) fail(VideoPacketError::frameTooLarge);
  PendingFrame* frame = findPending(key);
  // Starting a frame may evict the oldest pending one, whose missing packets count as loss.
  if (frame == nullptr) frame = &startPendingFrame(key, shape);
  // The whole pending frame is discarded before throwing, without retiring its key, so later
  // packets start the frame afresh.
  const auto refuse = [&](VideoPacketError error) {
    discardPending(*frame);
    fail(error);
  };
  // The first packet of a frame fixes its shape; any later disagreement costs the frame.
  if (!(frame->shape == shape)) refuse(VideoPacketError::inconsistentFrameMetadata);

  const auto holds = [&](const Span& span) {
    const auto held = ByteView(frame->store).subspan(span.offset, span.length);
    return std::equal(held.begin(), held.end(), payload.begin(), payload.end());
  };
  if (isParity) {
    if (frame->parity.held()) {
      // An identical duplicate is ignored; a different payload in the same slot is a conflict.
      if (holds(frame->parity)) return std::nullopt;
      refuse(VideoPacketError::conflictingDuplicatePacket);
    }
    // The parity is not added to receivedBytes, so only data counts against the frame limit. Once
    // it is stored, every held fragment except the last must match its length.
    appendToStore(*frame, frame->parity, payload);
    if (!fragmentsHaveLength(*frame, frame->parity.length)) refuse(VideoPacketError::invalidFECMetadata);
  } else {
    Span& fragment = frame->fragments[header.packetIndex];
    if (fragment.held()) {
      if (holds(fragment)) return std::nullopt;
      refuse(VideoPacketError::conflictingDuplicatePacket);
    }
    // Written as a subtraction so the sum cannot overflow; receivedBytes therefore never exceeds
    // maximumFrameBytes.
    if (static_cast<std::int64_t>(payload.size()) > maximumFrameBytes - frame->receivedBytes) {
      refuse(VideoPacketError::frameTooLarge);
    }
    appendToStore(*frame, fragment, payload);
    frame->fragmentCount += 1;
    frame->receivedBytes += static_cast<std::int64_t>(payload.size());
    const bool lastFragment = header.packetIndex == shape.dataPacketCount - 1;
    // The last fragment is exempt because it carries the final fragment length from the header.
    if (frame->parity.held() && !lastFragment && fragment.length != frame->parity.length) {
      refuse(VideoPacketError::invalidFECMetadata);
    }
  }

  const std::int64_t dataPacketCount = shape.dataPacketCount;
  std::optional<std::uint16_t> missingIndex;
  Bytes data;
  std::uint64_t recoveredPacketCount = 0;
  // All data fragments have arrived, with or without the parity.
  if (frame->fragmentCount == dataPacketCount) {
    // Without the parity the fragment length is learnt from fragment 0.
    if (errorCorrected && !frame->parity.held() && dataPacketCount > 1 &&
        !fragmentsHaveLength(*frame, frame->fragments[0].length)) {
      refuse(VideoPacketError::invalidFECMetadata);
    }
    // When the parity never came, the frame is delivered with the parity as its missing packet, so
    // the parity's late arrival can still settle the observation.
    if (errorCorrected && !frame->parity.held()) missingIndex = static_cast<std::uint16_t>(shape.packetCount - 1);
    data = assembleFrame(*frame);
  } else if (errorCorrected && frame->parity.held() && frame->fragmentCount == dataPacketCount - 1) {
    const auto absent = std::find_if(frame->fragments.begin(), frame->fragments.end(),
                                     [](const Span& span) { return !span.held(); });
    const auto missing = static_cast<std::int64_t>(absent - frame->fragments.begin());
    const std::int64_t rebuiltLength =
        missing == dataPacketCount - 1 ? shape.finalFragmentPayloadLength : frame->parity.length;
    // The rebuilt bytes count against the frame limit like received ones.
    if (rebuiltLength > maximumFrameBytes - frame->receivedBytes) refuse(VideoPacketError::frameTooLarge);
    missingIndex = static_cast<std::uint16_t>(missing);
    data = recoverFrame(*frame, missing, rebuiltLength);
    recoveredPacketCount = 1;
  } else {
    return std::nullopt;
  }

  // The frame's buffers go to the spares only after the data has been copied out.
  discardPending(*frame);
  recordObservation(key, shape, missingIndex);
  return ReassembledVideoFrame{key.streamID,
                               key.frameSequence,
                               shape.presentationTimeNanoseconds,
                               shape.flags.contains(VideoPacketFlags::h264) ? VideoCodec::h264 : VideoCodec::hevc,
                               shape.flags.contains(VideoPacketFlags::keyFrame),
                               recoveredPacketCount,
                               std::move(data)};
}

std::uint64_t VideoFrameReassembler::takeUnreportedPacketLoss() {
  const std::lock_guard guard(lock_);
  // Reading and resetting happen under one lock, so no loss is counted twice or missed.
  return std::exchange(unreportedPacketLoss_, 0);
}

// reservedBytes sums the capacity of the stores and fragment tables of both pending and spare
// frames.
VideoFrameReassembler::Occupancy VideoFrameReassembler::occupancy() const {
  const std::lock_guard guard(lock_);
  Occupancy occupancy{static_cast<std::int64_t>(pending_.size()), static_cast<std::int64_t>(recentObservations_.size()),
                      static_cast<std::int64_t>(retired_.size()), static_cast<std::int64_t>(streamProgress_.size()), 0};
  for (const auto* table : {&pending_, &spare_}) {
    for (const PendingFrame& frame : *table) {
      occupancy.reservedBytes += static_cast<std::int64_t>(frame.store.capacity() +
                                                           frame.fragments.capacity() * sizeof(Span));
    }
  }
  return occupancy;
}

// An upper bound on reservedBytes: each store is capped at storeLimit() and each fragment table at
// maximumPacketCount spans.
std::int64_t VideoFrameReassembler::reservedBytesLimit() const {
  return maximumPendingFrames * (storeLimit() + VideoPacketHeader::maximumPacketCount *
                                                    static_cast<std::int64_t>(sizeof(Span)));
}

std::int64_t VideoFrameReassembler::storeLimit() const {
  // Room for the data plus one parity payload. Example: a frame limit of 1,000,000 gives
  // 1,065,535.
  return maximumFrameBytes + std::min(largestPayload, maximumFrameBytes);
}

// Times only order entries for eviction. A counter gives the order of a
// monotonic clock without its ties and without reading a clock per packet.
std::uint64_t VideoFrameReassembler::now() { return ++clock_; }

void VideoFrameReassembler::addLoss(std::int64_t count) {
  // Non-positive counts are ignored, and the total stops at the largest uint64 instead of
  // wrapping.
  if (count <= 0) return;
  const auto added = static_cast<std::uint64_t>(count);
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - unreportedPacketLoss_;
  unreportedPacketLoss_ = added > room ? std::numeric_limits<std::uint64_t>::max() : unreportedPacketLoss_ + added;
}

std::optional<std::uint64_t> VideoFrameReassembler::updateStreamProgress(std::uint16_t streamID,
                                                                         std::uint64_t frameSequence) {
  const auto window = static_cast<std::uint64_t>(maximumPendingFrames);
  for (StreamProgress& progress : streamProgress_) {
    if (progress.streamID != streamID) continue;
    if (frameSequence > progress.highestSequence) {
      progress = {streamID, frameSequence, now()};
    } else if (progress.highestSequence - frameSequence < window) {
      progress.observedAt = now();
    } else {
      return std::nullopt;
    }
    return progress.highestSequence;
  }
  if (static_cast<std::int64_t>(streamProgress_.size()) >= maximumTrackedStreams) {
    // A new stream replaces the one seen least recently, whose window is then forgotten.
    removeAt(streamProgress_, oldestIn(streamProgress_, [](const StreamProgress& p) { return p.observedAt; }));
  }
  streamProgress_.push_back({streamID, frameSequence, now()});
  return frameSequence;
}

void VideoFrameReassembler::abandonFramesBehindWindow(std::uint16_t streamID, std::uint64_t highestSequence) {
  const auto window = static_cast<std::uint64_t>(maximumPendingFrames);
  // Uses the same boundary as the rejection in updateStreamProgress, so nothing older than an
  // accepted packet stays pending.
  const auto behind = [&](const FrameKey& key) {
    return key.streamID == streamID && key.frameSequence <= highestSequence &&
           highestSequence - key.frameSequence >= window;
  };
  for (std::size_t i = 0; i < pending_.size();) {
    if (behind(pending_[i].key)) {
      // The index is not advanced, because removeAt moves the last entry into this slot.
      abandonPendingFrame(pending_[i]);
    } else {
      ++i;
    }
  }
  for (std::size_t i = 0; i < recentObservations_.size();) {
    if (behind(recentObservations_[i].key)) {
      // Expiring counts the frame's one missing packet as lost and retires its key.
      expireObservation(i);
    } else {
      ++i;
    }
  }
}

void VideoFrameReassembler::retire(const FrameKey& key) {
  // A key is retired at most once while it is in the table: packets of
  // retired keys never reach a pending frame or an observation.
  if (static_cast<std::int64_t>(retired_.size()) >= maximumRetiredFrames) {
    removeAt(retired_, oldestIn(retired_, [](const RetiredFrame& r) { return r.retiredAt; }));
  }
  retired_.push_back({key, now()});
}

// A linear scan; the table holds at most maximumRetiredFrames keys.
bool VideoFrameReassembler::isRetired(const FrameKey& key) const {
  return std::any_of(retired_.begin(), retired_.end(), [&](const RetiredFrame& r) { return r.key == key; });
}

VideoFrameReassembler::PendingFrame* VideoFrameReassembler::findPending(const FrameKey& key) {
  for (PendingFrame& frame : pending_) {
    if (frame.key == key) return &frame;
  }
  return nullptr;
}

VideoFrameReassembler::PendingFrame& VideoFrameReassembler::startPendingFrame(const FrameKey& key,
                                                                              const FrameShape& shape) {
  if (static_cast<std::int64_t>(pending_.size()) >= maximumPendingFrames) {
    // The evicted frame's missing packets count as loss, and its key is retired.
    abandonPendingFrame(pending_[oldestIn(pending_, [](const PendingFrame& f) { return f.createdAt; })]);
  }
  PendingFrame frame;
  // Reusing a spare keeps its store and fragment table capacity.
  if (!spare_.empty()) {
    frame = std::move(spare_.back());
    spare_.pop_back();
  }
  frame.key = key;
  frame.shape = shape;
  frame.createdAt = now();
  // Grown like the store, so that recycled tables soon fit every frame.
  const auto dataPacketCount = static_cast<std::size_t>(shape.dataPacketCount);
  if (dataPacketCount > frame.fragments.capacity()) {
    // Example: a capacity of 4 needing 10 grows to 10; a capacity of 10 needing 12 grows to 20,
    // capped at maximumPacketCount.
    frame.fragments.reserve(std::min<std::size_t>(VideoPacketHeader::maximumPacketCount,
                                                  std::max(dataPacketCount, 2 * frame.fragments.capacity())));
  }
  // Every span is reset to empty; clearing the store keeps its capacity.
  frame.fragments.assign(dataPacketCount, Span{});
  frame.fragmentCount = 0;
  frame.parity = Span{};
  frame.store.clear();
  frame.receivedBytes = 0;
  pending_.push_back(std::move(frame));
  // The reference stays valid while pending_ is unchanged, since pushes stay within the reserved
  // capacity.
  return pending_.back();
}

void VideoFrameReassembler::discardPending(PendingFrame& frame) {
  // The frame must be an element of pending_, because its position comes from pointer arithmetic.
  const auto position = static_cast<std::size_t>(&frame - pending_.data());
  // Moved out before removeAt overwrites this slot with the last entry.
  spare_.push_back(std::move(frame));
  removeAt(pending_, position);
}

void VideoFrameReassembler::abandonPendingFrame(PendingFrame& frame) {
  // Example: 5 packets with 2 fragments and the parity held count 2 as lost.
  addLoss(frame.shape.packetCount - frame.fragmentCount - (frame.parity.held() ? 1 : 0));
  const FrameKey key = frame.key;
  discardPending(frame);
  // Retiring the key makes the frame's stragglers be dropped.
  retire(key);
}

void VideoFrameReassembler::appendToStore(PendingFrame& frame, Span& span, ByteView payload) {
  // Grown by hand so that a store never reserves more than a frame can hold.
  const std::size_t needed = frame.store.size() + payload.size();
  if (needed > frame.store.capacity()) {
    // Example: a capacity of 1000 needing 1500 grows to 2000, capped at storeLimit().
    frame.store.reserve(std::min(static_cast<std::size_t>(storeLimit()), std::max(needed, 2 * frame.store.capacity())));
  }
  span = Span{static_cast<std::uint32_t>(frame.store.size()), static_cast<std::uint32_t>(payload.size())};
  frame.store.insert(frame.store.end(), payload.begin(), payload.end());
}

// Header validation already fixes the last fragment at the final fragment
// length and no shorter than the parity, and every payload is within the
// frame limit; what the layout still needs is every other fragment at the
// full fragment length.
bool VideoFrameReassembler::fragmentsHaveLength(const PendingFrame& frame, std::uint32_t length) const {
  // The last fragment is excluded, and slots not yet held are skipped.
  const std::int64_t last = frame.shape.dataPacketCount - 1;
  for (std::int64_t i = 0; i < last; ++i) {
    const Span& fragment = frame.fragments[static_cast<std::size_t>(i)];
    if (fragment.held() && fragment.length != length) return false;
  }
  return true;
}

Bytes VideoFrameReassembler::assembleFrame(const PendingFrame& frame) const {
  Bytes data;
  // receivedBytes is the sum of all data fragments, so one allocation suffices.
  data.reserve(static_cast<std::size_t>(frame.receivedBytes));
  for (const Span& fragment : frame.fragments) {
    const auto bytes = frame.store.begin() + fragment.offset;
    data.insert(data.end(), bytes, bytes + fragment.length);
  }
  return data;
}

Bytes VideoFrameReassembler::recoverFrame(const PendingFrame& frame, std::int64_t missingIndex,
                                          std::int64_t rebuiltLength) const {
  const auto length = static_cast<std::size_t>(rebuiltLength);
  Bytes data;
  data.reserve(static_cast<std::size_t>(frame.receivedBytes) + length);
  // The missing slot is first filled with the parity's leading bytes, then the held fragments are
  // XORed out of it.
  std::size_t rebuiltAt = 0;
  for (std::size_t i = 0; i < frame.fragments.size(); ++i) {
    if (static_cast<std::int64_t>(i) == missingIndex) {
      rebuiltAt = data.size();
      const auto parity = frame.store.begin() + frame.parity.offset;
      data.insert(data.end(), parity, parity + static_cast<std::ptrdiff_t>(length));
    } else {
      const auto bytes = frame.store.begin() + frame.fragments[i].offset;
      data.insert(data.end(), bytes, bytes + frame.fragments[i].length);
    }
  }
  // The parity is every fragment XORed together (shorter ones padded with
  // zeros), so XORing the held fragments out of it leaves the missing one.
  // Every fragment is at most the parity's length, and only the rebuilt
  // fragment's own length is kept.
  std::uint8_t* const rebuilt = data.data() + rebuiltAt;
  for (std::size_t i = 0; i < frame.fragments.size(); ++i) {
    if (static_cast<std::int64_t>(i) == missingIndex) continue;
    const Span& fragment = frame.fragments[i];
    const std::uint8_t* const bytes = frame.store.data() + fragment.offset;
    // Example: fragments A and B held and C missing, with parity A^B^C; XORing A and B out of the
    // copy leaves C.
    const std::size_t count = std::min<std::size_t>(fragment.length, length);
    for (std::size_t b = 0; b < count; ++b) rebuilt[b] ^= bytes[b];
  }
  return data;
}

void VideoFrameReassembler::recordObservation(const FrameKey& key, const FrameShape& shape,
                                              std::optional<std::uint16_t> missingIndex) {
  // A frame complete with nothing missing is retired at once, since no late packet can settle
  // anything.
  if (!missingIndex) {
    retire(key);
    return;
  }
  if (static_cast<std::int64_t>(recentObservations_.size()) >= maximumRecentObservations) {
    // Evicting an observation counts its missing packet as lost.
    expireObservation(oldestIn(recentObservations_, [](const RecentFrameObservation& o) { return o.createdAt; }));
  }
  recentObservations_.push_back({key, shape, now(), *missingIndex});
}

void VideoFrameReassembler::expireObservation(std::size_t position) {
  // The key is copied before removeAt overwrites the slot.
  const FrameKey key = recentObservations_[position].key;
  removeAt(recentObservations_, position);
  addLoss(1);
  retire(key);
}

}  // namespace quorvex
