// The sequence-locked and the mutex-guarded cursor slot.
#include "receiver_kit/latest_cursor_packet_store.h"

#include <bit>
#include <cmath>

namespace quorvex {
namespace {

// Matches the initial value of cursorType_, so a slot that has been reset carries the same type as
// a fresh one.
constexpr std::uint32_t hiddenCursorType = 0xFFFF'FFFF;

// Written as !(receivedAt < 0) so that -0.0 passes while -1 fails. NaN and infinities are already
// turned away by isfinite.
bool isUsableReceiveTime(double receivedAt) { return std::isfinite(receivedAt) && !(receivedAt < 0); }

}  // namespace

std::uint64_t AtomicLatestCursorPacketStorage::acquireSlot() {
  for (;;) {
    std::uint64_t current = generation_.load(std::memory_order_acquire);
    if (current & 1) continue;
    // Moves even to odd, for example 4 to 5. A failed exchange, whether another writer got in
    // first or the weak form failed spuriously, reloads and retries.
    if (generation_.compare_exchange_weak(current, current | 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      // Keeps the value stores below from becoming visible before the odd
      // generation: a reader that sees any of them then sees the generation move.
      std::atomic_thread_fence(std::memory_order_release);
      return current;
    }
  }
}

void AtomicLatestCursorPacketStorage::publish(std::uint64_t takenGeneration) {
  // Moves the odd value on to the next even one, for example 4 then 5 then 6. The release store
  // makes every field store visible before a reader can see 6.
  generation_.store(takenGeneration + 2, std::memory_order_release);
}

void AtomicLatestCursorPacketStorage::update(const CursorPacket& packet, double receivedAt) {
  if (!isUsableReceiveTime(receivedAt)) return;
  const std::uint64_t taken = acquireSlot();
  // The fields are stored one at a time with relaxed order. Only the generation around them makes
  // the set consistent for readers.
  sequence_.store(packet.sequence, std::memory_order_relaxed);
  xBits_.store(std::bit_cast<std::uint32_t>(packet.x), std::memory_order_relaxed);
  yBits_.store(std::bit_cast<std::uint32_t>(packet.y), std::memory_order_relaxed);
  cursorType_.store(packet.cursorType, std::memory_order_relaxed);
  timestampBits_.store(std::bit_cast<std::uint64_t>(packet.timestamp), std::memory_order_relaxed);
  receivedAtBits_.store(std::bit_cast<std::uint64_t>(receivedAt), std::memory_order_relaxed);
  containsValue_.store(true, std::memory_order_relaxed);
  publish(taken);
}

void AtomicLatestCursorPacketStorage::reset() {
  const std::uint64_t taken = acquireSlot();
  // The other fields keep their old values. They are never handed out, because readers answer
  // absent while containsValue_ is false.
  containsValue_.store(false, std::memory_order_relaxed);
  cursorType_.store(hiddenCursorType, std::memory_order_relaxed);
  publish(taken);
}

std::optional<LatestCursorPacketSnapshot> AtomicLatestCursorPacketStorage::latestSnapshot() const {
  for (int attempt = 0; attempt < maximumReadAttempts; ++attempt) {
    const std::uint64_t before = generation_.load(std::memory_order_acquire);
    // A write is in progress. The attempt is used up without copying anything.
    if (before & 1) continue;
    if (!containsValue_.load(std::memory_order_relaxed)) return std::nullopt;
    LatestCursorPacketSnapshot snapshot;
    snapshot.packet.sequence = sequence_.load(std::memory_order_relaxed);
    snapshot.packet.x = std::bit_cast<float>(xBits_.load(std::memory_order_relaxed));
    snapshot.packet.y = std::bit_cast<float>(yBits_.load(std::memory_order_relaxed));
    snapshot.packet.cursorType = cursorType_.load(std::memory_order_relaxed);
    snapshot.packet.timestamp = std::bit_cast<double>(timestampBits_.load(std::memory_order_relaxed));
    snapshot.receivedAt = std::bit_cast<double>(receivedAtBits_.load(std::memory_order_relaxed));
    // Keeps the value loads above ahead of the second generation load, so a
    // copy that overlapped a write is always caught by the comparison.
    std::atomic_thread_fence(std::memory_order_acquire);
    // An unchanged generation means no writer started between the two loads, so the copy is one
    // whole update. A change uses up this attempt.
    if (generation_.load(std::memory_order_relaxed) == before) return snapshot;
  }
  // Every attempt overlapped a write. The answer is absent for this call, even though the slot may
  // hold a value.
  return std::nullopt;
}

void LockedLatestCursorPacketStorage::update(const CursorPacket& packet, double receivedAt) {
  if (!isUsableReceiveTime(receivedAt)) return;
  // The receive-time check runs before locking, so a dropped update never takes the mutex.
  std::lock_guard guard(lock_);
  snapshot_ = LatestCursorPacketSnapshot{packet, receivedAt};
}

void LockedLatestCursorPacketStorage::reset() {
  std::lock_guard guard(lock_);
  snapshot_.reset();
}

std::optional<LatestCursorPacketSnapshot> LockedLatestCursorPacketStorage::latestSnapshot() const {
  std::lock_guard guard(lock_);
  // The optional is copied out while the lock is held.
  return snapshot_;
}

}  // namespace quorvex
