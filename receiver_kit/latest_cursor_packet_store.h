// The newest cursor sample from the host and the local time it arrived: one
// slot written at datagram rate by the cursor channel and read once per
// display refresh by whoever draws the cursor, neither side ever waiting for
// the other. No history and no ordering: the cursor receivers upstream order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/devices/cursor_datagram.h"

namespace quorvex {

struct LatestCursorPacketSnapshot {
  CursorPacket packet;
  // System uptime in seconds when the datagram arrived.
  double receivedAt = 0;

  // Floats compare as numbers, so a snapshot holding NaN equals nothing.
  friend bool operator==(const LatestCursorPacketSnapshot&, const LatestCursorPacketSnapshot&) = default;
};

// Any thread may call any operation at any time. An update whose receive time
// is negative, infinite or NaN is dropped (±0 are kept); the packet itself is
// stored as it came, whatever it holds.
class LatestCursorPacketStorage {
 public:
  virtual ~LatestCursorPacketStorage() = default;
  virtual void update(const CursorPacket& packet, double receivedAt) = 0;
  virtual void reset() = 0;
  virtual std::optional<LatestCursorPacketSnapshot> latestSnapshot() const = 0;
};

// A sequence lock over atomic words: writers take the slot by moving the
// generation from even to odd and publish by moving it to the next even
// value; readers keep a copy only when the generation was even and unchanged
// around it. Nothing allocates, locks or waits on the read side; a reader that
// finds the slot being written on all of its attempts gets absent for that call.
class AtomicLatestCursorPacketStorage final : public LatestCursorPacketStorage {
 public:
  static constexpr int maximumReadAttempts = 4;

  void update(const CursorPacket& packet, double receivedAt) override;
  void reset() override;
  std::optional<LatestCursorPacketSnapshot> latestSnapshot() const override;

  // Advances by 2 with every completed update or reset.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  // Spins while another writer holds the slot; returns the even generation taken.
  std::uint64_t acquireSlot();
  void publish(std::uint64_t takenGeneration);

  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::uint32_t> xBits_{0};
  std::atomic<std::uint32_t> yBits_{0};
  std::atomic<std::uint32_t> cursorType_{0xFFFF'FFFF};
  std::atomic<std::uint64_t> timestampBits_{0};
  std::atomic<std::uint64_t> receivedAtBits_{0};
  std::atomic<bool> containsValue_{false};
};

// The same contract behind one mutex.
class LockedLatestCursorPacketStorage final : public LatestCursorPacketStorage {
 public:
  void update(const CursorPacket& packet, double receivedAt) override;
  void reset() override;
  std::optional<LatestCursorPacketSnapshot> latestSnapshot() const override;

 private:
  mutable std::mutex lock_;
  std::optional<LatestCursorPacketSnapshot> snapshot_;
};

// Shared by reference between the cursor channel, the application model and
// the view that draws the cursor; always over the atomic storage.
class LatestCursorPacketStore final {
 public:
  LatestCursorPacketStore() : storage_(std::make_unique<AtomicLatestCursorPacketStorage>()) {}

  void update(const CursorPacket& packet, double receivedAt) { storage_->update(packet, receivedAt); }
  void reset() { storage_->reset(); }
  std::optional<LatestCursorPacketSnapshot> latestSnapshot() const { return storage_->latestSnapshot(); }

 private:
  const std::unique_ptr<LatestCursorPacketStorage> storage_;
};

}  // namespace quorvex
