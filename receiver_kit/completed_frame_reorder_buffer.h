// Puts completed video frames back into frame order ahead of decoding. Frames
// complete in the order of their last packet, which a lossy or reordering
// link scrambles, while an inter frame is only decodable after the one before
// it: frames above a small gap wait for it, and a gap that grows too large is
// abandoned in favour of the next key frame.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex {

template <class Frame>
class CompletedFrameReorderBuffer {
 public:
  // Decode these frames now, in this order (ascending sequence);
  // `skippedFrameCount` frames were given up to reach them.
  struct Deliver {
    std::vector<Frame> frames;
    std::uint64_t skippedFrameCount = 0;
    friend bool operator==(const Deliver&, const Deliver&) = default;
  };
  // Nothing is decodable before a key frame: count the dropped frames and ask
  // the sender for one.
  struct AwaitKeyFrame {
    std::uint64_t droppedFrameCount = 0;
    friend bool operator==(const AwaitKeyFrame&, const AwaitKeyFrame&) = default;
  };
  // Stale or a duplicate; not kept.
  struct Ignored {
    friend bool operator==(const Ignored&, const Ignored&) = default;
  };
  // Held until the frames before it arrive.
  struct Buffered {
    friend bool operator==(const Buffered&, const Buffered&) = default;
  };
  using Decision = std::variant<Deliver, AwaitKeyFrame, Ignored, Buffered>;

  // 12 frames and 48 MiB: a gap of up to 12 missing frames is bridged while at
  // most 12 later frames of at most 48 MiB in all wait behind it.
  static constexpr std::int64_t defaultMaximumFrameCount = 12;
  static constexpr std::int64_t defaultMaximumByteCount = 50'331'648;

  // `maximumFrameCount` bounds both the frames held and the widest gap that
  // may be bridged; it must not be negative.
  explicit CompletedFrameReorderBuffer(std::int64_t maximumFrameCount = defaultMaximumFrameCount,
                                       std::int64_t maximumByteCount = defaultMaximumByteCount)
      : maximumFrameCount_(maximumFrameCount), maximumByteCount_(maximumByteCount) {}

  // `lastDeliveredSequence` is the sequence of the last frame the owner really
  // decoded (not the last one handed out), absent before the first.
  Decision accept(Frame frame, std::uint64_t sequence, bool isKeyFrame, std::int64_t byteCount,
                  std::optional<std::uint64_t> lastDeliveredSequence) {
    if (byteCount < 0) return AwaitKeyFrame{1};
    if (!lastDeliveredSequence) {
      if (!isKeyFrame) return AwaitKeyFrame{0};
      // A first key frame starts the stream afresh: nothing held before it is
      // decodable against it.
      reset();
      Deliver delivery;
      delivery.frames.push_back(std::move(frame));
      return delivery;
    }
    const std::uint64_t last = *lastDeliveredSequence;
    if (sequence <= last) return Ignored{};
    if (sequence == last + 1) return deliverFrom(std::move(frame), sequence, 0);
    if (isKeyFrame) {
      dropEntries(sequence);
      return deliverFrom(std::move(frame), sequence, sequence - last - 1);
    }

    if (entries_.contains(sequence)) return Ignored{};
    const std::uint64_t missing = sequence - last - 1;
    std::int64_t newBytes = 0;
    const bool overflows = __builtin_add_overflow(bufferedByteCount_, byteCount, &newBytes);
    const auto limit = static_cast<std::uint64_t>(maximumFrameCount_);
    if (maximumFrameCount_ > 0 && missing <= limit && entries_.size() < limit && !overflows &&
        newBytes <= maximumByteCount_) {
      entries_.emplace(sequence, Entry{std::move(frame), byteCount});
      bufferedFrameCount_ = static_cast<std::int64_t>(entries_.size());
      bufferedByteCount_ = newBytes;
      return Buffered{};
    }
    reset();
    // The missing frames and this one.
    return AwaitKeyFrame{missing == std::numeric_limits<std::uint64_t>::max() ? missing : missing + 1};
  }

  void reset() {
    entries_.clear();
    bufferedFrameCount_ = 0;
    bufferedByteCount_ = 0;
  }

  // Removes every entry at or below `sequence`.
  void dropEntries(std::uint64_t throughSequence) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first <= throughSequence) {
        release(it->second.byteCount);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    bufferedFrameCount_ = static_cast<std::int64_t>(entries_.size());
  }

  std::int64_t bufferedFrameCount() const { return bufferedFrameCount_; }
  std::int64_t bufferedByteCount() const { return bufferedByteCount_; }
  std::int64_t maximumFrameCount() const { return maximumFrameCount_; }
  std::int64_t maximumByteCount() const { return maximumByteCount_; }

 private:
  struct Entry {
    Frame frame;
    std::int64_t byteCount = 0;
  };

  // The frame at `sequence`, then every held frame that follows it without a
  // gap. The drain ends at the largest sequence rather than wrapping to 0.
  Deliver deliverFrom(Frame frame, std::uint64_t sequence, std::uint64_t skipped) {
    Deliver delivery{{}, skipped};
    delivery.frames.push_back(std::move(frame));
    for (std::uint64_t next = sequence; next != std::numeric_limits<std::uint64_t>::max();) {
      const auto held = entries_.find(++next);
      if (held == entries_.end()) break;
      release(held->second.byteCount);
      delivery.frames.push_back(std::move(held->second.frame));
      entries_.erase(held);
    }
    bufferedFrameCount_ = static_cast<std::int64_t>(entries_.size());
    return delivery;
  }

  void release(std::int64_t byteCount) {
    bufferedByteCount_ = bufferedByteCount_ > byteCount ? bufferedByteCount_ - byteCount : 0;
  }

  std::int64_t maximumFrameCount_;
  std::int64_t maximumByteCount_;
  std::int64_t bufferedFrameCount_ = 0;
  std::int64_t bufferedByteCount_ = 0;
  std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace quorvex
