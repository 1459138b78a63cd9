// label: control-channel
#include "transport/control_outbound_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Event = RemoteInputEvent;
using Result = ControlOutboundEnqueueResult;

// Two distinct grant IDs let the merge cases check that items under different grants never pair.
const Uuid kGrant = *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
const Uuid kOtherGrant = *Uuid::parse("B1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
// Two distinct display IDs serve the same purpose for displays, both in the envelope and inside
// pointer and touch events.
const DeviceID kDisplay{*Uuid::parse("11111111-2222-4333-8444-555555555555")};
const DeviceID kOtherDisplay{*Uuid::parse("21111111-2222-4333-8444-555555555555")};
// kT is the enqueue time used throughout, in nanoseconds. The ageing cases show that the default
// buffer's age limit equals kMaximumAge (100'000'000 ns, 0.1 s): a default buffer sends at exactly
// kT + kMaximumAge and discards one nanosecond later.
constexpr std::uint64_t kT = 5'000'000'000;
constexpr std::uint64_t kMaximumAge = 100'000'000;

// Builds an input message whose send time is 1000 + sequence, so each sequence gets a distinct
// envelope. A merged result therefore shows whose envelope it kept: a merge with a sequence-2
// newer item must carry send time 1002.
ControlMessage input(Event event, std::uint64_t sequence = 1, const Uuid& grant = kGrant,
                     const DeviceID& display = kDisplay) {
  return ControlMessage{ControlMessage::Input{RemoteInputEnvelope{grant, sequence, display, std::move(event), 1000 + sequence}}};
}

Event relative(double x, double y) { return Event::RelativePointerMove{x, y}; }
// The y coordinate is fixed at 0.5, so x alone tells two pointer moves apart.
Event pointer(double x, const DeviceID& display = kDisplay) { return Event::PointerMove{display, x, 0.5}; }
Event scroll(double x, double y, RemoteScrollPhase phase, bool precise = true) {
  return Event::Scroll{x, y, precise, phase};
}
// As with pointer, only x varies, so two touches on the same id and display differ only in x.
Event touch(std::uint32_t id, InputPhase phase, const DeviceID& display = kDisplay, double x = 0.5) {
  return Event::Touch{display, id, phase, x, 0.5};
}
Event key(std::uint16_t code, bool down = true) { return Event::Key{code, down, ModifierKeys{}}; }

// The sequence fills both ping fields, so pings with different sequences are never equal.
ControlMessage ping(std::uint64_t sequence) { return ControlMessage{ControlMessage::Ping{sequence, sequence}}; }

// Keeps only the messages and drops each item's sealed flag and enqueue time, so comparisons check
// content and order alone.
std::vector<ControlMessage> queuedMessages(const ControlOutboundMessageBuffer& buffer) {
  std::vector<ControlMessage> messages;
  for (const auto& item : buffer.items()) messages.push_back(item.message);
  return messages;
}

// Whether a message is continuous depends on event kind and phase. Pointer moves and relative
// moves always count; scrolls and touches count only in a changed phase, including
// momentumChanged. Began and ended phases, buttons, keys, key strokes, text and non-input messages
// do not.
TEST(ControlOutboundQueueContinuity, ClassifiesByEventAndPhase) {
  struct Case {
    std::string name;
    ControlMessage message;
    bool continuous;
  };
  const std::vector<Case> cases = {
      {"pointer move", input(pointer(0.1)), true},
      {"relative move", input(relative(1, 2)), true},
      {"scroll changed", input(scroll(1, 1, RemoteScrollPhase::changed)), true},
      {"scroll momentum changed", input(scroll(1, 1, RemoteScrollPhase::momentumChanged)), true},
      {"scroll began", input(scroll(1, 1, RemoteScrollPhase::began)), false},
      {"scroll ended", input(scroll(1, 1, RemoteScrollPhase::ended)), false},
      {"scroll momentum began", input(scroll(1, 1, RemoteScrollPhase::momentumBegan)), false},
      {"scroll momentum ended", input(scroll(1, 1, RemoteScrollPhase::momentumEnded)), false},
      {"touch changed", input(touch(1, InputPhase::changed)), true},
      {"touch began", input(touch(1, InputPhase::began)), false},
      {"touch ended", input(touch(1, InputPhase::ended)), false},
      {"touch cancelled", input(touch(1, InputPhase::cancelled)), false},
      {"button", input(Event::PointerButtonChange{PointerButton::left, InputPhase::began, 1}), false},
      {"key", input(key(4)), false},
      {"key stroke", input(Event::KeyStroke{4, ModifierKeys{}}), false},
      {"text", input(Event::Text{"a"}), false},
      {"ping", ping(1), false},
  };
  // isContinuousInput is static, so classification needs no buffer state.
  for (const auto& c : cases) {
    EXPECT_EQ(ControlOutboundMessageBuffer::isContinuousInput(c.message), c.continuous) << c.name;
  }
}

// Each case enqueues an older and a newer message into a fresh buffer and checks whether the
// second folds into the first. The pair merges only when grant, envelope display, event kind,
// sealed flag and (for scroll and touch) phase, precision, touch id and event display all match,
// and both are continuous.
TEST(ControlOutboundQueueMerge, PairsOnlyTheSameOngoingMotion) {
  struct Case {
    std::string name;
    ControlMessage older;
    bool olderSealed;
    ControlMessage newer;
    bool newerSealed;
    // The merged queue's single message; none when the two stay apart.
    std::optional<ControlMessage> merged;
  };
  // Relative deltas add and then clamp to ±2000 per axis: 1500 + 900 = 2400 becomes 2000, and
  // -1999 + -2 = -2001 becomes -2000. Scroll deltas add and clamp to ±10'000: 9000 + 2000 = 11'000
  // becomes 10'000. Absolute pointer and touch moves just keep the newer. In every case the merged
  // envelope takes the newer sequence (2).
  const std::vector<Case> cases = {
      {"relative deltas add and clamp", input(relative(1500, 0), 1), true, input(relative(900, -3), 2), true,
       input(relative(2000, -3), 2)},
      {"relative clamps below", input(relative(-1500, -1999), 1), false, input(relative(-600, -2), 2), false,
       input(relative(-2000, -2000), 2)},
      {"pointer moves keep the newer", input(pointer(0.1), 1), false, input(pointer(0.2), 2), false,
       input(pointer(0.2), 2)},
      {"pointer moves on other displays", input(pointer(0.1, kDisplay)), false,
       input(pointer(0.2, kOtherDisplay), 2), false, std::nullopt},
      {"different grants", input(pointer(0.1), 1, kGrant), false, input(pointer(0.2), 2, kOtherGrant), false,
       std::nullopt},
      {"different envelope displays", input(relative(1, 1), 1, kGrant, kDisplay), false,
       input(relative(1, 1), 2, kGrant, kOtherDisplay), false, std::nullopt},
      {"sealed and plain", input(relative(1, 1), 1), true, input(relative(1, 1), 2), false, std::nullopt},
      {"scroll changed then ended", input(scroll(1, 1, RemoteScrollPhase::changed)), false,
       input(scroll(1, 1, RemoteScrollPhase::ended), 2), false, std::nullopt},
      {"scroll precise differs", input(scroll(1, 1, RemoteScrollPhase::changed, true)), false,
       input(scroll(1, 1, RemoteScrollPhase::changed, false), 2), false, std::nullopt},
      {"scroll changed and momentum changed", input(scroll(1, 1, RemoteScrollPhase::changed)), false,
       input(scroll(1, 1, RemoteScrollPhase::momentumChanged), 2), false, std::nullopt},
      {"scroll began twice", input(scroll(1, 1, RemoteScrollPhase::began)), false,
       input(scroll(1, 1, RemoteScrollPhase::began), 2), false, std::nullopt},
      {"scroll changed sums and clamps", input(scroll(9000, -3, RemoteScrollPhase::changed, false), 1), false,
       input(scroll(2000, -4, RemoteScrollPhase::changed, false), 2), false,
       input(scroll(10'000, -7, RemoteScrollPhase::changed, false), 2)},
      {"scroll momentum sums", input(scroll(-9000, 1, RemoteScrollPhase::momentumChanged), 1), false,
       input(scroll(-2000, 2, RemoteScrollPhase::momentumChanged), 2), false,
       input(scroll(-10'000, 3, RemoteScrollPhase::momentumChanged), 2)},
      {"touch same id keeps the newer", input(touch(3, InputPhase::changed, kDisplay, 0.1), 1), false,
       input(touch(3, InputPhase::changed, kDisplay, 0.2), 2), false,
       input(touch(3, InputPhase::changed, kDisplay, 0.2), 2)},
      {"touch other id", input(touch(3, InputPhase::changed)), false, input(touch(4, InputPhase::changed), 2), false,
       std::nullopt},
      {"touch other display", input(touch(3, InputPhase::changed, kDisplay)), false,
       input(touch(3, InputPhase::changed, kOtherDisplay), 2), false, std::nullopt},
      {"touch began then changed", input(touch(3, InputPhase::began)), false, input(touch(3, InputPhase::changed), 2),
       false, std::nullopt},
      {"touch changed then ended", input(touch(3, InputPhase::changed)), false, input(touch(3, InputPhase::ended), 2),
       false, std::nullopt},
      {"pointer then relative", input(pointer(0.1)), false, input(relative(1, 1), 2), false, std::nullopt},
      {"relative then pointer", input(relative(1, 1)), false, input(pointer(0.1), 2), false, std::nullopt},
      {"keys", input(key(4)), false, input(key(4), 2), false, std::nullopt},
      {"pings", ping(1), false, ping(2), false, std::nullopt},
  };
  for (const auto& c : cases) {
    ControlOutboundMessageBuffer buffer;
    // The newer message arrives 7 ns later; the expected merged item still holds kT.
    ASSERT_EQ(buffer.enqueue(c.older, c.olderSealed, kT), Result::enqueued) << c.name;
    // A merge reports coalesced instead of enqueued, and the queue count stays at 1.
    const Result result = buffer.enqueue(c.newer, c.newerSealed, kT + 7);
    if (c.merged) {
      EXPECT_EQ(result, Result::coalesced) << c.name;
      ASSERT_EQ(buffer.queuedCount(), 1u) << c.name;
      // Items compare as {message, sealed, enqueue time}. A merged item keeps the older item's
      // enqueue time, so a merged run ages from its first message.
      EXPECT_EQ(buffer.items().front(), (ControlOutboundItem{*c.merged, c.newerSealed, kT})) << c.name;
      EXPECT_EQ(buffer.coalescedContinuousCount(), 1u) << c.name;
    } else {
      EXPECT_EQ(result, Result::enqueued) << c.name;
      EXPECT_EQ(queuedMessages(buffer), (std::vector<ControlMessage>{c.older, c.newer})) << c.name;
      EXPECT_EQ(buffer.coalescedContinuousCount(), 0u) << c.name;
    }
  }
}

// Only the item at the back can absorb a newcomer. A key between two pointer moves keeps them
// apart, even though the first pointer move could otherwise have merged.
TEST(ControlOutboundQueueMerge, OnlyTheNewestItemIsAPartner) {
  ControlOutboundMessageBuffer buffer;
  EXPECT_EQ(buffer.enqueue(input(pointer(0.1), 1), false, kT), Result::enqueued);
  EXPECT_EQ(buffer.enqueue(input(key(4), 2), false, kT), Result::enqueued);
  EXPECT_EQ(buffer.enqueue(input(pointer(0.3), 3), false, kT), Result::enqueued);
  EXPECT_EQ(buffer.queuedCount(), 3u);
  // peakQueuedCount tracks the highest count reached.
  EXPECT_EQ(buffer.peakQueuedCount(), 3u);
}

// 256 items: key events, with continuous input at the given positions.
ControlOutboundMessageBuffer fullBuffer(const std::vector<std::size_t>& continuousPositions,
                                        const Event& continuous = pointer(0.5)) {
  ControlOutboundMessageBuffer buffer;
  for (std::size_t i = 0; i < ControlOutboundQueueLimits::capacity; ++i) {
    const bool isContinuous = std::find(continuousPositions.begin(), continuousPositions.end(), i) !=
                              continuousPositions.end();
    // Position i holds key(i) with sequence i + 1 unless it is listed as continuous. The index
    // checks below rely on this: after one eviction before it, position 100 holds key(101) with
    // sequence 102.
    EXPECT_EQ(buffer.enqueue(input(isContinuous ? continuous : key(static_cast<std::uint16_t>(i)), i + 1), false, kT),
              Result::enqueued);
  }
  return buffer;
}

// When the queue is full, a non-continuous newcomer evicts the oldest continuous item and takes
// the back, so the count stays at capacity.
TEST(ControlOutboundQueueFull, GivesUpContinuousInputFirst) {
  {
    auto buffer = fullBuffer({100});
    const ControlMessage keyEvent = input(key(999), 1000);
    EXPECT_EQ(buffer.enqueue(keyEvent, false, kT), Result::enqueued);
    EXPECT_EQ(buffer.queuedCount(), 256u);
    EXPECT_EQ(buffer.peakQueuedCount(), 256u);
    EXPECT_EQ(buffer.droppedContinuousCount(), 1u);
    EXPECT_EQ(buffer.items().back().message, keyEvent);
    // The only continuous item was at position 100, so after the eviction none is left.
    for (const auto& item : buffer.items()) EXPECT_FALSE(ControlOutboundMessageBuffer::isContinuousInput(item.message));
    // Order of the rest is kept: position 100 is now the old 101.
    EXPECT_EQ(buffer.items()[100].message, input(key(101), 102));
  }
  {
    // The oldest continuous item goes, whatever its age.
    auto buffer = fullBuffer({10, 200});
    // The dequeue-time age limit plays no part here: with the clock ten limits past kT, eviction
    // still picks by position. Position 10 goes, and the pointer at 200 shifts to 199 with its
    // sequence 201 intact.
    EXPECT_EQ(buffer.enqueue(input(key(999), 1000), false, kT + 10 * kMaximumAge), Result::enqueued);
    EXPECT_EQ(buffer.items()[10].message, input(key(11), 12));
    EXPECT_EQ(buffer.items()[199].message, input(pointer(0.5), 201));
  }
  {
    // A continuous newcomer to a full queue is itself dropped and evicts nothing. The back is a
    // key, so there is no merge partner, and the older pointer at position 100 stays.
    auto buffer = fullBuffer({100});
    EXPECT_EQ(buffer.enqueue(input(pointer(0.7), 1000), false, kT), Result::droppedContinuous);
    EXPECT_EQ(buffer.droppedContinuousCount(), 1u);
    EXPECT_EQ(buffer.items()[100].message, input(pointer(0.5), 101));
    EXPECT_EQ(buffer.items().back().message, input(key(255), 256));
  }
}

// A full queue with no continuous item rejects a non-continuous newcomer as overflow and leaves
// the queue unchanged. A continuous newcomer is still counted as droppedContinuous, not as
// overflow.
TEST(ControlOutboundQueueFull, OverflowsOnlyWithoutContinuousInput) {
  auto buffer = fullBuffer({});
  const auto before = queuedMessages(buffer);
  EXPECT_EQ(buffer.enqueue(ping(1), false, kT), Result::overflow);
  EXPECT_EQ(buffer.overflowCount(), 1u);
  EXPECT_EQ(queuedMessages(buffer), before);
  EXPECT_EQ(buffer.enqueue(input(pointer(0.7), 1000), false, kT), Result::droppedContinuous);
  EXPECT_EQ(buffer.droppedContinuousCount(), 1u);
  EXPECT_EQ(buffer.overflowCount(), 1u);
  EXPECT_EQ(queuedMessages(buffer), before);
}

// A merge is tried before the capacity check. The back item relative(5, 5) absorbs (1, -1) to
// become (6, 4), with the newer sequence 1000 and the original time kT, and nothing is dropped.
TEST(ControlOutboundQueueFull, MergesIntoTheNewestEvenWhenFull) {
  auto buffer = fullBuffer({255}, relative(5, 5));
  EXPECT_EQ(buffer.enqueue(input(relative(1, -1), 1000), false, kT + 1), Result::coalesced);
  EXPECT_EQ(buffer.queuedCount(), 256u);
  EXPECT_EQ(buffer.droppedContinuousCount(), 0u);
  EXPECT_EQ(buffer.items().back(), (ControlOutboundItem{input(relative(6, 4), 1000), false, kT}));
}

// With capacity 0, enqueue follows the same rules as a full queue with no continuous items.
// Dequeue on the empty queue returns nothing.
TEST(ControlOutboundQueueFull, ZeroCapacityNeverCrashes) {
  ControlOutboundMessageBuffer buffer(0, kMaximumAge);
  EXPECT_EQ(buffer.enqueue(ping(1), false, kT), Result::overflow);
  EXPECT_EQ(buffer.enqueue(input(relative(1, 1)), false, kT), Result::droppedContinuous);
  EXPECT_FALSE(buffer.dequeue(kT));
}

// At dequeue, continuous items at the head older than the limit are discarded and counted. An age
// of exactly the limit is still sent. A clock earlier than the enqueue time (kT - 1) does not make
// an item stale. Discrete messages are never aged, however late.
TEST(ControlOutboundQueueAgeing, ContinuousInputOlderThanTheLimitIsDiscardedAtTheHead) {
  struct Case {
    std::string name;
    ControlMessage message;
    std::uint64_t dequeuedAt;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"pointer move exactly at the limit", input(pointer(0.1)), kT + kMaximumAge, true},
      {"pointer move one nanosecond later", input(pointer(0.1)), kT + kMaximumAge + 1, false},
      {"relative move one nanosecond later", input(relative(1, 1)), kT + kMaximumAge + 1, false},
      {"scroll changed late", input(scroll(1, 1, RemoteScrollPhase::changed)), kT + kMaximumAge + 1, false},
      {"touch changed late", input(touch(1, InputPhase::changed)), kT + kMaximumAge + 1, false},
      {"clock before queue time", input(pointer(0.1)), kT - 1, true},
      {"key event never ages", input(key(4)), kT + 1000 * kMaximumAge, true},
      {"scroll ended never ages", input(scroll(1, 1, RemoteScrollPhase::ended)), kT + 1000 * kMaximumAge, true},
      {"ping never ages", ping(1), kT + 1000 * kMaximumAge, true},
  };
  for (const auto& c : cases) {
    ControlOutboundMessageBuffer buffer;
    buffer.enqueue(c.message, false, kT);
    // A ping always follows the case message, so a discarded head shows up as the ping being
    // returned first.
    buffer.enqueue(ping(99), false, kT);
    const auto first = buffer.dequeue(c.dequeuedAt);
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(first->message, c.sent ? c.message : ping(99)) << c.name;
    EXPECT_EQ(buffer.staleDroppedContinuousCount(), c.sent ? 0u : 1u) << c.name;
  }
}

// Both messages are sealed, so they merge. At kT + kMaximumAge + 1 the newer one is only 10 ms + 1
// ns old, yet the run counts from kT and is discarded. Dequeue then finds the queue empty and
// returns nothing.
TEST(ControlOutboundQueueAgeing, MergedRunAgesFromItsFirstMessage) {
  ControlOutboundMessageBuffer buffer;
  buffer.enqueue(input(relative(1, 1), 1), true, kT);
  EXPECT_EQ(buffer.enqueue(input(relative(1, 1), 2), true, kT + 90'000'000), Result::coalesced);
  EXPECT_FALSE(buffer.dequeue(kT + kMaximumAge + 1));
  EXPECT_EQ(buffer.staleDroppedContinuousCount(), 1u);
}

// A single dequeue skips every stale continuous head until it reaches a sendable item. The first
// call drops pointer(0.1) and returns the key. The second drops the last two items and returns
// nothing, for 3 stale drops in all.
TEST(ControlOutboundQueueAgeing, OnlyStaleInputLeavesTheQueueEmpty) {
  ControlOutboundMessageBuffer buffer;
  buffer.enqueue(input(pointer(0.1), 1), false, kT);
  buffer.enqueue(input(key(4), 2), false, kT);
  buffer.enqueue(input(pointer(0.2), 3), false, kT);
  buffer.enqueue(input(touch(1, InputPhase::changed), 4), false, kT);
  const auto now = kT + kMaximumAge + 1;
  EXPECT_EQ(buffer.dequeue(now)->message, input(key(4), 2));
  EXPECT_FALSE(buffer.dequeue(now));
  EXPECT_TRUE(buffer.isEmpty());
  EXPECT_EQ(buffer.staleDroppedContinuousCount(), 3u);
  // A further dequeue on the empty queue returns nothing and changes no counter.
  EXPECT_FALSE(buffer.dequeue(now));
}

TEST(ControlOutboundQueueOrder, LeavesFirstInFirstOut) {
  ControlOutboundMessageBuffer buffer;
  // Alternating sealed flags and distinct times check that each item comes back with all three
  // fields as enqueued. Pings never age, so the kT + 100 clock does not matter.
  for (std::uint64_t i = 1; i <= 5; ++i) buffer.enqueue(ping(i), i % 2 == 0, kT + i);
  for (std::uint64_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(buffer.dequeue(kT + 100), (ControlOutboundItem{ping(i), i % 2 == 0, kT + i}));
  }
  EXPECT_FALSE(buffer.dequeue(kT + 100));
  EXPECT_EQ(buffer.peakQueuedCount(), 5u);
}

// The purge removes every continuous item (the pointer move and the changed touch). The key down
// and the touch end stay in their order.
TEST(ControlOutboundQueuePurge, RemovesContinuousInputKeepingTheRestInOrder) {
  ControlOutboundMessageBuffer buffer;
  const ControlMessage keyDown = input(key(4, true), 2);
  const ControlMessage touchEnd = input(touch(1, InputPhase::ended), 4);
  buffer.enqueue(input(pointer(0.1), 1), false, kT);
  buffer.enqueue(keyDown, false, kT);
  buffer.enqueue(input(touch(1, InputPhase::changed), 3), false, kT);
  buffer.enqueue(touchEnd, false, kT);
  const auto before = buffer.snapshot();
  buffer.purgeContinuousInput();
  EXPECT_EQ(queuedMessages(buffer), (std::vector<ControlMessage>{keyDown, touchEnd}));
  auto after = buffer.snapshot();
  EXPECT_EQ(after.queuedCount, 2);
  // Once queuedCount is aligned, equality shows the purge changed no other counter: peak stays 4,
  // and no dropped or stale counts are added.
  after.queuedCount = before.queuedCount;
  EXPECT_EQ(after, before);
}

TEST(ControlOutboundQueueSnapshot, CountersOutliveRemoveAll) {
  // A trace with capacity 2. The second relative move merges (coalesced 1). Ping 1 fills the queue
  // (peak 2). Ping 2 evicts the merged motion (dropped 1). Ping 3 overflows (overflow 1). The
  // pointer move is dropped (dropped 2). After removeAll, the new pointer move goes stale at
  // dequeue (stale 1).
  ControlOutboundMessageBuffer buffer(2, kMaximumAge);
  buffer.enqueue(input(relative(1, 1), 1), false, kT);
  buffer.enqueue(input(relative(1, 1), 2), false, kT);  // coalesced
  buffer.enqueue(ping(1), false, kT);                    // full now
  buffer.enqueue(ping(2), false, kT);                    // gives up the motion
  buffer.enqueue(ping(3), false, kT);                    // overflow
  buffer.enqueue(input(pointer(0.1)), false, kT);        // dropped
  buffer.removeAll();
  buffer.enqueue(input(pointer(0.1)), false, kT);
  buffer.dequeue(kT + kMaximumAge + 1);  // stale
  // The field order, taken from the JSON case below, is queued, peak, coalesced, dropped, stale,
  // overflow. removeAll clears the items but keeps every counter, including peak.
  EXPECT_EQ(buffer.snapshot(), (ControlOutboundQueueSnapshot{0, 2, 1, 2, 1, 1}));
  // queuedCount takes part in snapshot equality.
  EXPECT_NE(buffer.snapshot(), (ControlOutboundQueueSnapshot{1, 2, 1, 2, 1, 1}));
}

TEST(ControlOutboundQueueSnapshot, JsonFormNamesEveryCounter) {
  const ControlOutboundQueueSnapshot snapshot{3, 9, 4, 5, 6, 7};
  // Fields are written under their names, with keys in alphabetical order, and decoding the text
  // gives back an equal snapshot.
  EXPECT_EQ(json::encode(snapshot),
            R"({"coalescedContinuousCount":4,"droppedContinuousCount":5,"overflowCount":7,"peakQueuedCount":9,)"
            R"("queuedCount":3,"staleDroppedContinuousCount":6})");
  EXPECT_EQ(json::decode<ControlOutboundQueueSnapshot>(json::encode(snapshot)), snapshot);
}

}  // namespace
}  // namespace quorvex
