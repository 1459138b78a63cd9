/*
 * Holds outgoing control messages in a bounded FIFO and gives coalescable input events special
 * treatment. enqueue first tries to merge the new item into the newest queued item, using
 * coalesced and then mergedEvent. If there is no merge, it appends when there is room; when the
 * queue is full, it either drops the incoming motion or evicts the oldest queued motion for a
 * non-motion message. dequeue pops from the front and skips motion that has grown older than the
 * age limit. Each outcome adds to one counter, and snapshot reports the counters.
 */
#include "transport/control_outbound_queue.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/protocol/quorvex_protocol_limits.h"

namespace quorvex {

namespace {

using Event = RemoteInputEvent;

// Returns a pointer into the message itself, valid while the message lives, or null when the
// message is not input.
const RemoteInputEnvelope* inputEnvelope(const ControlMessage& message) {
  const auto* input = std::get_if<ControlMessage::Input>(&message.kind);
  return input ? &input->_0 : nullptr;
}

// Merged deltas stay inside what envelope validation accepts.
double clampedSum(double older, double newer, double bound) { return std::clamp(older + newer, -bound, bound); }

// The event that stands for both, when the newer one continues the older one's motion.
std::optional<Event> mergedEvent(const Event& older, const Event& newer) {
  if (const auto* a = std::get_if<Event::PointerMove>(&older.value)) {
    const auto* b = std::get_if<Event::PointerMove>(&newer.value);
    // Absolute positions on the same display: the newer position replaces the older one.
    if (b && a->display == b->display) return newer;
  } else if (const auto* a = std::get_if<Event::RelativePointerMove>(&older.value)) {
    if (const auto* b = std::get_if<Event::RelativePointerMove>(&newer.value)) {
      constexpr double bound = QuorvexProtocolLimits::maximumPointerDelta;
      // Relative deltas add up. For example, older (3, -2) plus newer (4, 5) gives (7, 3), with
      // each axis clamped to plus or minus maximumPointerDelta.
      return Event{Event::RelativePointerMove{clampedSum(a->deltaX, b->deltaX, bound),
                                              clampedSum(a->deltaY, b->deltaY, bound)}};
    }
  } else if (const auto* a = std::get_if<Event::Scroll>(&older.value)) {
    const auto* b = std::get_if<Event::Scroll>(&newer.value);
    // Scrolls merge only when both the precise flag and the phase match and isChange accepts the
    // phase, so other phases remain separate items.
    if (b && a->precise == b->precise && a->phase == b->phase && isChange(a->phase)) {
      constexpr double bound = QuorvexProtocolLimits::maximumScrollDelta;
      return Event{Event::Scroll{clampedSum(a->deltaX, b->deltaX, bound), clampedSum(a->deltaY, b->deltaY, bound),
                                 a->precise, a->phase}};
    }
  } else if (const auto* a = std::get_if<Event::Touch>(&older.value)) {
    const auto* b = std::get_if<Event::Touch>(&newer.value);
    // Touches merge only while the same touch keeps changing on the same display; phases other
    // than changed are never merged.
    if (b && a->phase == InputPhase::changed && b->phase == InputPhase::changed && a->display == b->display &&
        a->id == b->id) {
      return newer;
    }
  }
  return std::nullopt;
}

}  // namespace

ControlOutboundMessageBuffer::ControlOutboundMessageBuffer(std::size_t capacity,
                                                           std::uint64_t maximumMotionAgeNanoseconds)
    : capacity_(capacity), maximumMotionAgeNanoseconds_(maximumMotionAgeNanoseconds) {}

ControlOutboundEnqueueResult ControlOutboundMessageBuffer::enqueue(ControlMessage message, bool requiresEncryption,
                                                                   std::uint64_t nowNanoseconds) {
  ControlOutboundItem item{std::move(message), requiresEncryption, nowNanoseconds};

  // Merging comes before the capacity check: a motion that continues the
  // newest item costs no room.
  if (!items_.empty()) {
    // Only the newest item is tried, so a merge never moves motion ahead of a message queued after
    // it.
    if (auto merged = coalesced(items_.back(), item)) {
      items_.back() = std::move(*merged);
      ++coalescedContinuousCount_;
      return ControlOutboundEnqueueResult::coalesced;
    }
  }

  if (items_.size() < capacity_) {
    items_.push_back(std::move(item));
    peakQueuedCount_ = std::max(peakQueuedCount_, items_.size());
    return ControlOutboundEnqueueResult::enqueued;
  }

  // Full queue and incoming motion: the new event is dropped and the queue is left unchanged.
  if (isContinuousInput(item.message)) {
    ++droppedContinuousCount_;
    return ControlOutboundEnqueueResult::droppedContinuous;
  }

  // A non-continuous message evicts the oldest queued motion and goes to the back. The size stays
  // the same, so the peak needs no update.
  const auto victim = std::find_if(items_.begin(), items_.end(),
                                   [](const ControlOutboundItem& queued) { return isContinuousInput(queued.message); });
  // Full of messages that cannot be dropped: nothing is removed, and the new message is not
  // queued.
  if (victim == items_.end()) {
    ++overflowCount_;
    return ControlOutboundEnqueueResult::overflow;
  }
  items_.erase(victim);
  items_.push_back(std::move(item));
  ++droppedContinuousCount_;
  return ControlOutboundEnqueueResult::enqueued;
}

std::optional<ControlOutboundItem> ControlOutboundMessageBuffer::dequeue(std::uint64_t nowNanoseconds) {
  while (!items_.empty()) {
    ControlOutboundItem item = std::move(items_.front());
    items_.pop_front();
    // A clock reading before the queue time keeps the item rather than
    // wrapping around into a huge age.
    const bool fresh = !isContinuousInput(item.message) || nowNanoseconds < item.enqueuedAtNanoseconds ||
                       nowNanoseconds - item.enqueuedAtNanoseconds <= maximumMotionAgeNanoseconds_;
    if (fresh) return item;
    // Stale items are counted here and the loop moves to the next one, so a single call can
    // discard several.
    ++staleDroppedContinuousCount_;
  }
  return std::nullopt;
}

void ControlOutboundMessageBuffer::purgeContinuousInput() {
  // Removes items without adding to any counter.
  std::erase_if(items_, [](const ControlOutboundItem& item) { return isContinuousInput(item.message); });
}

void ControlOutboundMessageBuffer::removeAll() { items_.clear(); }

bool ControlOutboundMessageBuffer::isContinuousInput(const ControlMessage& message) {
  const auto* envelope = inputEnvelope(message);
  return envelope && envelope->event.isCoalescable();
}

std::optional<ControlOutboundItem> ControlOutboundMessageBuffer::coalesced(const ControlOutboundItem& older,
                                                                           const ControlOutboundItem& newer) {
  // A sealed item and a plain item never merge, because the encoded form depends on the flag.
  if (older.requiresEncryption != newer.requiresEncryption) return std::nullopt;
  const auto* olderEnvelope = inputEnvelope(older.message);
  const auto* newerEnvelope = inputEnvelope(newer.message);
  if (!olderEnvelope || !newerEnvelope) return std::nullopt;
  // Input for a different grant or display is a different stream of motion.
  if (olderEnvelope->grantID != newerEnvelope->grantID || olderEnvelope->displayID != newerEnvelope->displayID) {
    return std::nullopt;
  }
  auto event = mergedEvent(olderEnvelope->event, newerEnvelope->event);
  if (!event) return std::nullopt;

  // The newer envelope's sequence and send time win: the older sequence
  // number is never sent.
  RemoteInputEnvelope envelope = *newerEnvelope;
  envelope.event = std::move(*event);
  return ControlOutboundItem{ControlMessage{ControlMessage::Input{std::move(envelope)}}, newer.requiresEncryption,
                             older.enqueuedAtNanoseconds};
}

ControlOutboundQueueSnapshot ControlOutboundMessageBuffer::snapshot() const {
  // The sizes are converted to the snapshot's signed 64-bit fields.
  return ControlOutboundQueueSnapshot{static_cast<std::int64_t>(items_.size()),
                                      static_cast<std::int64_t>(peakQueuedCount_),
                                      coalescedContinuousCount_,
                                      droppedContinuousCount_,
                                      staleDroppedContinuousCount_,
                                      overflowCount_};
}



QV_RECORD_JSON(ControlOutboundQueueSnapshot)

}  // namespace quorvex
