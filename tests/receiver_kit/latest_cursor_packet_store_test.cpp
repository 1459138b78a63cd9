// label: stream-kit
#include "receiver_kit/latest_cursor_packet_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Tests the latest-cursor-packet storages. Each storage holds at most one snapshot, a packet plus
// the time it was received. update replaces the snapshot, latestSnapshot returns it or nullopt,
// and reset clears it. The contract tests run against both the atomic and the locked storage
// through a test parameter. Further tests check the atomic storage's generation counter and that
// LatestCursorPacketStore forwards to its storage. They also run concurrent writers and readers to
// show that no snapshot ever mixes two writes.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// The packet timestamp is fixed at 1.5, so two packets differ only by sequence, position or type.
CursorPacket packet(std::uint64_t sequence, float x = 10, float y = 20, std::uint32_t type = 0) {
  return CursorPacket(sequence, x, y, type, 1.5);
}

struct StorageKind {
  const char* name;
  std::function<std::unique_ptr<LatestCursorPacketStorage>()> make;
};

class LatestCursorPacketStorageContract : public testing::TestWithParam<StorageKind> {
 protected:
  // A new storage is built for each test from the parameter's factory, so no state carries over
  // between tests.
  std::unique_ptr<LatestCursorPacketStorage> storage = GetParam().make();
};

// reset on an already empty storage is allowed and leaves it empty.
TEST_P(LatestCursorPacketStorageContract, IsEmptyBeforeAnyUpdateAndAfterAReset) {
  EXPECT_EQ(storage->latestSnapshot(), std::nullopt);
  storage->update(packet(1), 2.0);
  storage->reset();
  EXPECT_EQ(storage->latestSnapshot(), std::nullopt);
  storage->reset();
  EXPECT_EQ(storage->latestSnapshot(), std::nullopt);
}

// A receive time that is negative (even −1e-300), infinite or NaN is refused. The refusal leaves
// whatever snapshot was stored before in place.
TEST_P(LatestCursorPacketStorageContract, AnUnusableReceiveTimeChangesNothing) {
  for (const double bad : {-1.0, -1e-300, infinity, -infinity, quietNaN}) {
    storage->update(packet(1), bad);
    EXPECT_EQ(storage->latestSnapshot(), std::nullopt) << bad;
  }
  storage->update(packet(1), 5.0);
  for (const double bad : {-1.0, infinity, quietNaN}) {
    storage->update(packet(2), bad);
    EXPECT_EQ(storage->latestSnapshot(), (LatestCursorPacketSnapshot{packet(1), 5.0})) << bad;
  }
}

TEST_P(LatestCursorPacketStorageContract, ZeroOfEitherSignIsAUsableReceiveTime) {
  storage->update(packet(1), 0.0);
  EXPECT_EQ(storage->latestSnapshot(), (LatestCursorPacketSnapshot{packet(1), 0.0}));
  // EXPECT_EQ would treat −0.0 as equal to 0.0, so signbit checks that the stored time keeps its
  // sign, and the sequence shows that the update took effect.
  storage->update(packet(2), -0.0);
  const auto snapshot = storage->latestSnapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->packet.sequence, 2u);
  EXPECT_TRUE(std::signbit(snapshot->receivedAt));
}

// Storage keeps the newest call, not the highest sequence, so packet 3 replaces packet 9.
TEST_P(LatestCursorPacketStorageContract, TheNewestUpdateWinsWhateverItsSequence) {
  storage->update(packet(9), 1.0);
  storage->update(packet(3), 2.0);
  EXPECT_EQ(storage->latestSnapshot(), (LatestCursorPacketSnapshot{packet(3), 2.0}));
}

// The float and double fields are compared through bit_cast, because a NaN never compares equal
// and −0.0 equals 0.0. This shows that the packet is stored bit for bit.
TEST_P(LatestCursorPacketStorageContract, ThePacketIsKeptBitForBitWhateverItHolds) {
  const float oddNaN = std::bit_cast<float>(0x7FC0'1234u);
  const CursorPacket unusual(std::numeric_limits<std::uint64_t>::max(), oddNaN, -0.0f, 0xDEAD'BEEFu, -quietNaN);
  storage->update(unusual, 3.25);
  const auto snapshot = storage->latestSnapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->packet.sequence, unusual.sequence);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(snapshot->packet.x), 0x7FC0'1234u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(snapshot->packet.y), std::bit_cast<std::uint32_t>(-0.0f));
  EXPECT_EQ(snapshot->packet.cursorType, 0xDEAD'BEEFu);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(snapshot->packet.timestamp), std::bit_cast<std::uint64_t>(-quietNaN));
  EXPECT_EQ(snapshot->receivedAt, 3.25);
}

INSTANTIATE_TEST_SUITE_P(
    Storages, LatestCursorPacketStorageContract,
    testing::Values(StorageKind{"atomic", [] { return std::make_unique<AtomicLatestCursorPacketStorage>(); }},
                    StorageKind{"locked", [] { return std::make_unique<LockedLatestCursorPacketStorage>(); }}),
    [](const testing::TestParamInfo<StorageKind>& info) { return std::string(info.param.name); });

// Five accepted updates and three resets, one of them on the empty store, give 2 × 8 = 16. The two
// refused receive times add nothing.
TEST(LatestCursorPacketStoreGeneration, AdvancesByTwoForEachUpdateAndResetButNotForARejectedUpdate) {
  AtomicLatestCursorPacketStorage storage;
  EXPECT_EQ(storage.generation(), 0u);
  storage.reset();  // on an empty store too
  for (std::uint64_t i = 0; i < 5; ++i) storage.update(packet(i), 1.0);
  storage.update(packet(6), quietNaN);
  storage.update(packet(7), -2.0);
  storage.reset();
  storage.reset();
  EXPECT_EQ(storage.generation(), 2u * (5 + 3));
}

// The store answers like the storages: an accepted update, a refused NaN time that keeps the old
// snapshot, and a reset.
TEST(LatestCursorPacketStoreGeneration, TheStoreForwardsToItsStorage) {
  LatestCursorPacketStore store;
  EXPECT_EQ(store.latestSnapshot(), std::nullopt);
  store.update(packet(4), 8.0);
  EXPECT_EQ(store.latestSnapshot(), (LatestCursorPacketSnapshot{packet(4), 8.0}));
  store.update(packet(5), quietNaN);
  EXPECT_EQ(store.latestSnapshot(), (LatestCursorPacketSnapshot{packet(4), 8.0}));
  store.reset();
  EXPECT_EQ(store.latestSnapshot(), std::nullopt);
}

// Every word of the packet derives from its sequence, so a snapshot that
// mixed two writes shows at once.
CursorPacket selfConsistentPacket(std::uint64_t sequence) {
  // Every field, and the receive time checked by isConsistent, is derived from the sequence, so
  // isConsistent can rebuild the expected snapshot from its sequence alone.
  const auto coordinate = static_cast<float>(sequence % 4096);
  return CursorPacket(sequence, coordinate, -coordinate, static_cast<std::uint32_t>(sequence % 7),
                      static_cast<double>(sequence) * 0.25);
}

bool isConsistent(const LatestCursorPacketSnapshot& snapshot) {
  return snapshot.packet == selfConsistentPacket(snapshot.packet.sequence) &&
         snapshot.receivedAt == static_cast<double>(snapshot.packet.sequence);
}

// A writer updating back to back (far above the cursor channel's datagram
// rate), a resetter standing for the main thread, and three readers standing
// for display refreshes, all on the same store.
TEST(LatestCursorPacketStoreConcurrency, ReadersNeverSeeASnapshotMixingTwoWrites) {
  constexpr std::uint64_t updates = 40'000;
  constexpr int resets = 2'000;
  LatestCursorPacketStore store;
  // Counts the writer and the resetter. The readers spin until both have finished.
  std::atomic<int> writersLeft{2};
  std::atomic<std::uint64_t> tornSnapshots{0};

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (std::uint64_t sequence = 1; sequence <= updates; ++sequence) {
      store.update(selfConsistentPacket(sequence), static_cast<double>(sequence));
    }
    writersLeft.fetch_sub(1);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < resets; ++i) store.reset();
    writersLeft.fetch_sub(1);
  });
  for (int reader = 0; reader < 3; ++reader) {
    threads.emplace_back([&] {
      while (writersLeft.load() > 0) {
        const auto snapshot = store.latestSnapshot();
        // An empty snapshot, seen right after a reset, is allowed. Only a snapshot whose fields
        // disagree with its sequence counts as torn.
        if (snapshot && !isConsistent(*snapshot)) tornSnapshots.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(tornSnapshots.load(), 0u);
  // After all threads have joined, the store must still accept updates and return exactly what was
  // written last.
  store.update(selfConsistentPacket(updates + 1), static_cast<double>(updates + 1));
  EXPECT_EQ(store.latestSnapshot(),
            (LatestCursorPacketSnapshot{selfConsistentPacket(updates + 1), static_cast<double>(updates + 1)}));
}

}  // namespace
}  // namespace quorvex
