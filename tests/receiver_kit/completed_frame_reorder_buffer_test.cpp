// label: stream-kit
#include "receiver_kit/completed_frame_reorder_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Frames are their own sequence numbers, so a delivery reads as a list of
// sequences.
using Buffer = CompletedFrameReorderBuffer<std::uint64_t>;
using Decision = Buffer::Decision;
using Deliver = Buffer::Deliver;
using AwaitKeyFrame = Buffer::AwaitKeyFrame;
using Ignored = Buffer::Ignored;
using Buffered = Buffer::Buffered;

// Tests CompletedFrameReorderBuffer. The buffer is offered completed frames, each with a sequence,
// a key-frame flag, a byte count and the last delivered sequence. It answers Deliver, with the
// frames in order and a count, AwaitKeyFrame with a count, Ignored, or Buffered. A table of
// scenarios first loads frames that must be buffered, then offers one more frame and checks the
// decision and the held frame and byte counts. Separate tests cover refilling after an abandoned
// gap, sequences at the top of the range, dropEntries and reset.
constexpr std::int64_t mebibyte = 1'048'576;
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

struct Offer {
  std::uint64_t sequence;
  bool isKeyFrame = false;
  std::int64_t byteCount = 1000;
  // By default the last delivered sequence is 10, so 11 is the next frame in order.
  std::optional<std::uint64_t> lastDelivered = 10;
};

Decision offer(Buffer& buffer, const Offer& frame) {
  // Each frame's payload is its own sequence number, so a Deliver compares as a list of sequences.
  return buffer.accept(frame.sequence, frame.sequence, frame.isKeyFrame, frame.byteCount, frame.lastDelivered);
}

struct Scenario {
  std::string name;
  std::vector<Offer> held;  // offered first, each expected to be buffered
  Offer offered;
  Decision expected;
  std::int64_t framesAfter;
  std::int64_t bytesAfter;
  // Most scenarios run with the buffer's default limits. A few pass their own limits to reach an
  // edge case.
  std::int64_t maximumFrameCount = Buffer::defaultMaximumFrameCount;
  std::int64_t maximumByteCount = Buffer::defaultMaximumByteCount;
};

class CompletedFrameReorderBufferScenarios : public testing::TestWithParam<Scenario> {};

TEST_P(CompletedFrameReorderBufferScenarios, DecidesAndKeepsItsCounts) {
  const Scenario& scenario = GetParam();
  Buffer buffer(scenario.maximumFrameCount, scenario.maximumByteCount);
  // ASSERT stops the scenario if a setup frame is not buffered, because the final offer would then
  // be tested against the wrong state.
  for (const Offer& held : scenario.held) ASSERT_EQ(offer(buffer, held), Decision(Buffered{})) << held.sequence;
  EXPECT_EQ(offer(buffer, scenario.offered), scenario.expected);
  EXPECT_EQ(buffer.bufferedFrameCount(), scenario.framesAfter);
  EXPECT_EQ(buffer.bufferedByteCount(), scenario.bytesAfter);
}

// Counts can be traced from the numbers. With last 10, offering 24 gives AwaitKeyFrame{14}
// (sequences 11 to 24), and key frame 15 gives Deliver{…, 4} (11 to 14 skipped). With defaults, 40
// + 8 MiB is buffered while 40 + 9 MiB abandons the gap. Offering 23 is buffered, and offering 24
// abandons the gap. A negative byte count drops only the offered frame and keeps 13. Key frames
// are delivered even with no gap window.
INSTANTIATE_TEST_SUITE_P(
    Table, CompletedFrameReorderBufferScenarios,
    testing::Values(
        Scenario{"nothingDecodedYetInterFrame", {{13}}, {7, false, 1000, std::nullopt}, AwaitKeyFrame{0}, 1, 1000},
        Scenario{"nothingDecodedYetKeyFrameEmptiesTheBuffer",
                 {{13}},
                 {7, true, 1000, std::nullopt},
                 Deliver{{7}, 0},
                 0,
                 0},
        Scenario{"currentSequenceIsStale", {}, {10}, Ignored{}, 0, 0},
        Scenario{"olderKeyFrameIsStale", {}, {9, true}, Ignored{}, 0, 0},
        Scenario{"nextFrameGoesOut", {}, {11}, Deliver{{11}, 0}, 0, 0},
        Scenario{"nextFrameDrainsTheFramesBehindIt", {{13}, {12}}, {11}, Deliver{{11, 12, 13}, 0}, 0, 0},
        Scenario{"drainStopsAtTheNextGap", {{12}, {14}}, {11}, Deliver{{11, 12}, 0}, 1, 1000},
        Scenario{"heldDuplicateIsIgnored", {{13}}, {13}, Ignored{}, 1, 1000},
        Scenario{"twelveMissingIsBridged", {}, {23}, Buffered{}, 1, 1000},
        Scenario{"thirteenMissingAbandonsTheGap", {{23}}, {24}, AwaitKeyFrame{14}, 0, 0},
        Scenario{"thirteenthWaitingFrameAbandonsTheGap",
                 {{12}, {13}, {14}, {15}, {16}, {17}, {18}, {19}, {20}, {21}, {22}, {23}},
                 {24},
                 AwaitKeyFrame{14},
                 0,
                 0},
        Scenario{"keyFrameJumpsTheGapDroppingWhatIsBelowIt", {{13}, {16}}, {15, true}, Deliver{{15, 16}, 4}, 0, 0},
        Scenario{"byteLimitAbandonsTheGap",
                 {{12, false, 40 * mebibyte}},
                 {13, false, 9 * mebibyte},
                 AwaitKeyFrame{3},
                 0,
                 0},
        Scenario{"byteLimitIsInclusive",
                 {{12, false, 40 * mebibyte}},
                 {13, false, 8 * mebibyte},
                 Buffered{},
                 2,
                 48 * mebibyte},
        Scenario{"negativeByteCountCountsOneDropAndKeepsTheBuffer", {{13}}, {14, false, -1}, AwaitKeyFrame{1}, 1, 1000},
        Scenario{"byteSumThatWouldOverflowAbandonsTheGap",
                 {{12, false, std::numeric_limits<std::int64_t>::max() - 10}},
                 {13, false, 11},
                 AwaitKeyFrame{3},
                 0,
                 0,
                 Buffer::defaultMaximumFrameCount,
                 std::numeric_limits<std::int64_t>::max()},
        Scenario{"noWindowRefusesEveryGap", {}, {12}, AwaitKeyFrame{2}, 0, 0, 0},
        Scenario{"noWindowStillDeliversInOrder", {}, {11}, Deliver{{11}, 0}, 0, 0, 0},
        Scenario{"noWindowStillTakesKeyFrames", {}, {30, true}, Deliver{{30}, 19}, 0, 0, 0},
        Scenario{"lastFrameBeforeTheEndDeliversWithoutWrapping",
                 {},
                 {largest, false, 1000, largest - 1},
                 Deliver{{largest}, 0},
                 0,
                 0},
        Scenario{"afterTheLastSequenceEverythingIsStale", {}, {0, true, 1000, largest}, Ignored{}, 0, 0},
        Scenario{"gapAtTheEndCountsWithoutWrapping", {}, {largest, false, 1000, 0}, AwaitKeyFrame{largest}, 0, 0}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

TEST(CompletedFrameReorderBufferHeld, AnAbandonedGapLeavesNoBytesBehind) {
  // The limits are 12 frames and 2000 bytes. 1500 + 501 exceeds 2000, so the gap is dropped, and
  // 11 to 13 gives 3. Offering the same frames with 1500 + 500 then fits exactly, which shows that
  // abandoning the gap left no bytes counted.
  Buffer buffer(12, 2000);
  EXPECT_EQ(offer(buffer, {12, false, 1500}), Decision(Buffered{}));
  EXPECT_EQ(offer(buffer, {13, false, 501}), Decision(AwaitKeyFrame{3}));
  EXPECT_EQ(offer(buffer, {12, false, 1500}), Decision(Buffered{}));
  EXPECT_EQ(offer(buffer, {13, false, 500}), Decision(Buffered{}));
  EXPECT_EQ(buffer.bufferedByteCount(), 2000);
}

TEST(CompletedFrameReorderBufferHeld, TheLastSequenceHeldIsDrainedWithoutWrappingToZero) {
  Buffer buffer;
  // With last = largest − 3, offering largest − 2 drains largest − 1 and largest. The drain stops
  // there instead of going on to sequence 0.
  const std::uint64_t last = largest - 3;
  EXPECT_EQ(offer(buffer, {largest, false, 1000, last}), Decision(Buffered{}));
  EXPECT_EQ(offer(buffer, {largest - 1, false, 1000, last}), Decision(Buffered{}));
  EXPECT_EQ(offer(buffer, {largest - 2, false, 1000, last}), Decision(Deliver{{largest - 2, largest - 1, largest}, 0}));
  EXPECT_EQ(buffer.bufferedFrameCount(), 0);
}

TEST(CompletedFrameReorderBufferHeld, DroppingEntriesSubtractsTheirBytesAndKeepsTheRest) {
  Buffer buffer;
  offer(buffer, {12, false, 100});
  offer(buffer, {14, false, 200});
  offer(buffer, {16, false, 400});
  // dropEntries(14) removes the held 12 and 14 and keeps 16, leaving one frame of 400 bytes.
  // Offering 15 with last 14 then drains 16.
  buffer.dropEntries(14);
  EXPECT_EQ(buffer.bufferedFrameCount(), 1);
  EXPECT_EQ(buffer.bufferedByteCount(), 400);
  EXPECT_EQ(offer(buffer, {15, false, 1000, 14}), Decision(Deliver{{15, 16}, 0}));
  buffer.reset();
  EXPECT_EQ(buffer.bufferedFrameCount(), 0);
  EXPECT_EQ(buffer.bufferedByteCount(), 0);
}

}  // namespace
}  // namespace quorvex
