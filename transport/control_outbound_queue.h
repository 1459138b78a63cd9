// The bounded queue between a control connection's send and its frame
// writer. Everything leaves in order and nothing is lost, except continuous
// input (pointer, scroll and touch motion): that is merged into the newest
// item, given up first when the queue is full, and discarded when it has
// waited too long to still mean anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/codec/json_record.h"
#include "core/control/control_message.h"

namespace quorvex {

struct ControlOutboundQueueLimits {
  static constexpr std::size_t capacity = 256;
  static constexpr std::uint64_t maximumMotionAgeNanoseconds = 100'000'000;
};

struct ControlOutboundItem {
  ControlMessage message;
  // Sealed frame, and so the binary motion form is allowed; decided when queued.
  bool requiresEncryption = false;
  // A merged item keeps the older item's time, so ageing counts from the
  // first message of a merged run.
  std::uint64_t enqueuedAtNanoseconds = 0;

  friend bool operator==(const ControlOutboundItem&, const ControlOutboundItem&) = default;
};

enum class ControlOutboundEnqueueResult { enqueued, coalesced, droppedContinuous, overflow };
QV_STRING_ENUM(ControlOutboundEnqueueResult, enqueued, coalesced, droppedContinuous, overflow)

// The queue's counters as a connection hands them out.
struct ControlOutboundQueueSnapshot {
  std::int64_t queuedCount = 0;
  std::int64_t peakQueuedCount = 0;
  std::uint64_t coalescedContinuousCount = 0;
  std::uint64_t droppedContinuousCount = 0;
  std::uint64_t staleDroppedContinuousCount = 0;
  std::uint64_t overflowCount = 0;

  QV_RECORD(ControlOutboundQueueSnapshot, queuedCount, peakQueuedCount, coalescedContinuousCount,
            droppedContinuousCount, staleDroppedContinuousCount, overflowCount)
};

// A plain value: no threads, timers or locks; the owner passes the monotonic
// time. The counters only grow and outlive removeAll().
class ControlOutboundMessageBuffer {
 public:
  explicit ControlOutboundMessageBuffer(
      std::size_t capacity = ControlOutboundQueueLimits::capacity,
      std::uint64_t maximumMotionAgeNanoseconds = ControlOutboundQueueLimits::maximumMotionAgeNanoseconds);

  // `overflow` only when the queue is full and holds no continuous input.
  ControlOutboundEnqueueResult enqueue(ControlMessage message, bool requiresEncryption,
                                       std::uint64_t nowNanoseconds);
  // The next item to send, discarding stale continuous input on the way.
  std::optional<ControlOutboundItem> dequeue(std::uint64_t nowNanoseconds);
  // Continuous input removed whatever its age; the rest keeps its order.
  void purgeContinuousInput();
  void removeAll();

  static bool isContinuousInput(const ControlMessage& message);
  // The merge of a queued item with a newer one, or none when they do not
  // describe the same ongoing motion.
  static std::optional<ControlOutboundItem> coalesced(const ControlOutboundItem& older,
                                                      const ControlOutboundItem& newer);

  std::size_t capacity() const { return capacity_; }
  std::uint64_t maximumMotionAgeNanoseconds() const { return maximumMotionAgeNanoseconds_; }
  const std::deque<ControlOutboundItem>& items() const { return items_; }
  std::size_t queuedCount() const { return items_.size(); }
  bool isEmpty() const { return items_.empty(); }
  std::size_t peakQueuedCount() const { return peakQueuedCount_; }
  std::uint64_t coalescedContinuousCount() const { return coalescedContinuousCount_; }
  std::uint64_t droppedContinuousCount() const { return droppedContinuousCount_; }
  std::uint64_t staleDroppedContinuousCount() const { return staleDroppedContinuousCount_; }
  std::uint64_t overflowCount() const { return overflowCount_; }

  ControlOutboundQueueSnapshot snapshot() const;

 private:
  std::size_t capacity_;
  std::uint64_t maximumMotionAgeNanoseconds_;
  std::deque<ControlOutboundItem> items_;
  std::size_t peakQueuedCount_ = 0;
  std::uint64_t coalescedContinuousCount_ = 0;
  std::uint64_t droppedContinuousCount_ = 0;
  std::uint64_t staleDroppedContinuousCount_ = 0;
  std::uint64_t overflowCount_ = 0;
};

}  // namespace quorvex
