// label: media-transports
#include "transport/transport_queues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Any connection type will do; the slot must never cancel what it holds.
struct FakeConnection {
  // Only names the fake in failure messages; two fakes may share it and still be different
  // connections.
  std::string endpoint;
  // Set by cancel(), so the tests can show that the slot never calls it.
  bool cancelled = false;
  void cancel() { cancelled = true; }
};
using Slot = ActiveVideoConnectionSlot<FakeConnection>;

// Each call allocates a fresh object, so equal endpoints never make two fakes the same pointer.
std::shared_ptr<FakeConnection> fake(std::string endpoint = "127.0.0.1:5000") {
  return std::make_shared<FakeConnection>(FakeConnection{std::move(endpoint)});
}

// Neither a live connection nor null matches an empty slot, and the failed take stores nothing.
TEST(TransportQueuesSlot, TakeIfCurrentOnAnEmptySlotLeavesItEmpty) {
  Slot slot;
  EXPECT_EQ(slot.takeIfCurrent(fake()), nullptr);
  EXPECT_EQ(slot.takeIfCurrent(nullptr), nullptr);
  EXPECT_EQ(slot.current(), nullptr);
}

// held and twin share an endpoint but not an address; takeIfCurrent removes only the exact pointer
// the slot holds.
TEST(TransportQueuesSlot, TakeIfCurrentComparesByIdentityNotByEndpoint) {
  Slot slot;
  auto held = fake("10.0.0.2:7000");
  auto twin = fake("10.0.0.2:7000");
  slot.replace(held);
  EXPECT_EQ(slot.takeIfCurrent(twin), nullptr) << "a connection to the same endpoint is another connection";
  EXPECT_EQ(slot.current(), held);
  EXPECT_EQ(slot.takeIfCurrent(held), held);
  EXPECT_EQ(slot.current(), nullptr);
}

TEST(TransportQueuesSlot, ReplaceReturnsThePreviousConnectionUncancelled) {
  Slot slot;
  auto first = fake();
  auto second = fake();
  // replace hands back the connection it displaced, null the first time, and leaves cancelling it
  // to the caller.
  EXPECT_EQ(slot.replace(first), nullptr);
  EXPECT_EQ(slot.replace(second), first);
  EXPECT_FALSE(first->cancelled);
  EXPECT_EQ(slot.current(), second);
}

TEST(TransportQueuesSlot, TakeEmptiesTheSlotOnce) {
  Slot slot;
  auto held = fake();
  slot.replace(held);
  EXPECT_EQ(slot.take(), held);
  // The first take emptied the slot, so a second has nothing to return.
  EXPECT_EQ(slot.take(), nullptr);
  EXPECT_FALSE(held->cancelled);
}

TEST(TransportQueuesSlot, DestroyingTheSlotReleasesWithoutCancelling) {
  auto held = fake();
  {
    Slot slot;
    slot.replace(held);
  }
  // A count of one means the slot's copy of the shared_ptr was dropped along with the slot.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(held->cancelled);
}

// Handlers displace and fail connections while a stop takes them from another
// thread: every connection put in comes out exactly once (to be cancelled by
// whoever took it) or is still held at the end.
TEST(TransportQueuesSlot, EveryConnectionComesOutExactlyOnceUnderContention) {
  Slot slot;
  constexpr int threadCount = 4;
  constexpr int perThread = 2000;
  // One list per replacing thread plus a last one for the stopping thread; each thread appends
  // only to its own list, so the vectors need no lock.
  std::vector<std::vector<std::shared_ptr<FakeConnection>>> takenBy(threadCount + 1);
  std::vector<std::thread> threads;
  // Threads spin on go until all have started, so the replaces and takes overlap as much as
  // possible.
  std::atomic<bool> go{false};
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < perThread; ++i) {
        auto connection = fake(std::to_string(t) + ":" + std::to_string(i));
        if (auto displaced = slot.replace(connection)) takenBy[t].push_back(displaced);
        // Every third connection fails: i = 0, 3, ..., 1998 gives 667 attempts per thread, and
        // each succeeds only if no other thread has replaced or taken that connection in the
        // meantime.
        if (i % 3 == 0) {
          if (auto failed = slot.takeIfCurrent(connection)) takenBy[t].push_back(failed);
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < perThread; ++i) {
      // Each take here stands for a stop; an empty slot returns null and adds nothing.
      if (auto stopped = slot.take()) takenBy[threadCount].push_back(stopped);
    }
  });
  go = true;
  for (auto& thread : threads) thread.join();

  // Keyed by raw pointer, so a failed insert means one object came out twice. The shared_ptrs in
  // takenBy keep every object alive, so no address can be reused by a later allocation.
  std::set<FakeConnection*> seen;
  std::size_t outCount = 0;
  for (const auto& taken : takenBy) {
    for (const auto& connection : taken) {
      EXPECT_TRUE(seen.insert(connection.get()).second) << "taken twice: " << connection->endpoint;
      ++outCount;
    }
  }
  // Whatever the slot still holds at the end counts as out too.
  if (auto last = slot.take()) {
    EXPECT_TRUE(seen.insert(last.get()).second);
    ++outCount;
  }
  // 4 threads times 2000 connections: all 8000 must be counted, so none was lost either.
  EXPECT_EQ(outCount, static_cast<std::size_t>(threadCount * perThread));
}

TEST(TransportQueuesLabels, EveryTransportObjectHasItsExactLabelAndQuality) {
  using Q = TransportQueueQuality;
  // Each constant is compared as a whole, label and quality together; only the discovery, pairing
  // and USB control objects are unspecified.
  const std::vector<std::pair<TransportQueueLabel, TransportQueueLabel>> table{
      {TransportQueues::discoveryBrowser, {"app.quorvex.discovery.browser", Q::unspecified}},
      {TransportQueues::discoveryAdvertiser, {"app.quorvex.discovery.advertiser", Q::unspecified}},
      {TransportQueues::cursorSender, {"app.quorvex.cursor.sender", Q::userInteractive}},
      {TransportQueues::cursorReceiver, {"app.quorvex.cursor.receiver", Q::userInteractive}},
      {TransportQueues::framedCursorSender, {"app.quorvex.cursor.usb.sender", Q::userInteractive}},
      {TransportQueues::framedCursorReceiver, {"app.quorvex.cursor.usb.receiver", Q::userInteractive}},
      {TransportQueues::audioSender, {"app.quorvex.audio.sender", Q::userInteractive}},
      {TransportQueues::audioReceiver, {"app.quorvex.audio.receiver", Q::userInteractive}},
      {TransportQueues::framedAudioSender, {"app.quorvex.audio.usb.sender", Q::userInteractive}},
      {TransportQueues::framedAudioReceiver, {"app.quorvex.audio.usb.receiver", Q::userInteractive}},
      {TransportQueues::hostPairing, {"app.quorvex.pairing.host", Q::unspecified}},
      {TransportQueues::receiverPairing, {"app.quorvex.pairing.receiver", Q::unspecified}},
      {TransportQueues::usbControlReceiver, {"app.quorvex.usb.receiver", Q::unspecified}},
      {TransportQueues::videoSender, {"app.quorvex.video.sender", Q::userInteractive}},
      {TransportQueues::videoReceiver, {"app.quorvex.video.receiver", Q::userInteractive}},
      {TransportQueues::framedVideoSender, {"app.quorvex.video.usb.sender", Q::userInteractive}},
      {TransportQueues::framedVideoReceiver, {"app.quorvex.video.usb.receiver", Q::userInteractive}},
  };
  for (const auto& [actual, expected] : table) EXPECT_EQ(actual, expected) << expected.label;
}

TEST(TransportQueuesLabels, TwoObjectsOfOneClassGetDistinctQueuesWithOneLabel) {
  platform::IoContextPool pool(1);
  auto first = TransportQueues::make(TransportQueues::cursorReceiver, pool);
  auto second = TransportQueues::make(TransportQueues::cursorReceiver, pool);
  // Two calls with one label give two distinct queues that report the same label.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->label(), "app.quorvex.cursor.receiver");
  EXPECT_EQ(second->label(), first->label());
}

}  // namespace
}  // namespace quorvex
