// label: media-transports
#include "transport/video_datagram_sender.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "tests/transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Outcome = DatagramFrameBacklogOutcome;

// Frames are numbered so that the test can see which ones wait.
struct Frame {
  // Only the number is compared, so a frame's identity is its number.
  int number = 0;
};

// Copies the numbers in the backlog's stored order, front first, so expected vectors read oldest
// to newest.
std::vector<int> numbersOf(const DatagramFrameBacklog<Frame>& backlog) {
  std::vector<int> numbers;
  for (const auto& frame : backlog.frames) numbers.push_back(frame.number);
  return numbers;
}

// The table shows a default capacity of six: frames 1–6 queue, frame 7 overflows and starts an
// episode, frames 8 and 9 are dropped within it, and key frame 10 throws away all six waiting
// frames and ends the episode.
TEST(DatagramFrameBacklog, OverflowDropsUntilAKeyFrameWhichReplacesTheBacklog) {
  DatagramFrameBacklog<Frame> backlog;
  // Each step gives the frame fed in, the outcome `enqueue` must return, the numbers waiting
  // afterwards, and whether the backlog then still awaits a key frame.
  struct Step {
    int number;
    bool isKeyFrame;
    Outcome outcome;
    std::vector<int> waiting;
    bool awaiting;
  };
  const std::vector<Step> steps = {
      {1, false, Outcome::queued, {1}, false},
      {2, false, Outcome::queued, {1, 2}, false},
      {3, false, Outcome::queued, {1, 2, 3}, false},
      {4, false, Outcome::queued, {1, 2, 3, 4}, false},
      {5, false, Outcome::queued, {1, 2, 3, 4, 5}, false},
      {6, false, Outcome::queued, {1, 2, 3, 4, 5, 6}, false},
      {7, false, Outcome::droppedAndAwaitingKeyFrame, {1, 2, 3, 4, 5, 6}, true},
      {8, false, Outcome::droppedWhileAwaitingKeyFrame, {1, 2, 3, 4, 5, 6}, true},
      {9, false, Outcome::droppedWhileAwaitingKeyFrame, {1, 2, 3, 4, 5, 6}, true},
      {10, true, Outcome::resumedWithKeyFrame, {10}, false},
      {11, false, Outcome::queued, {10, 11}, false},
  };
  // All three checks run after every step, so a wrong outcome, a wrong backlog content and a stale
  // flag are each reported against the frame that caused them.
  for (const auto& step : steps) {
    EXPECT_EQ(backlog.enqueue(Frame{step.number}, step.isKeyFrame), step.outcome) << "frame " << step.number;
    EXPECT_EQ(numbersOf(backlog), step.waiting) << "frame " << step.number;
    EXPECT_EQ(backlog.isAwaitingKeyFrame, step.awaiting) << "frame " << step.number;
  }
}

// Frame 1 is a key frame and still only queues, because there is room; frame 7 arrives on a full
// backlog and, being a key frame, takes its place instead of being dropped, so no episode starts.
TEST(DatagramFrameBacklog, KeyFrameOnAFullBacklogReplacesItWithoutAwaiting) {
  DatagramFrameBacklog<Frame> backlog;
  for (int n = 1; n <= 6; ++n) ASSERT_EQ(backlog.enqueue(Frame{n}, n == 1), Outcome::queued);
  EXPECT_EQ(backlog.enqueue(Frame{7}, true), Outcome::replacedByKeyFrame);
  EXPECT_EQ(numbersOf(backlog), std::vector<int>{7});
  EXPECT_FALSE(backlog.isAwaitingKeyFrame);
}

// A capacity of two lets frame 3 overflow. `takeFirst` hands out the oldest frame and returns an
// empty optional once the backlog is drained.
TEST(DatagramFrameBacklog, FramesLeaveOldestFirstAndClearForgetsTheEpisode) {
  DatagramFrameBacklog<Frame> backlog;
  backlog.maximumCount = 2;
  backlog.enqueue(Frame{1}, false);
  backlog.enqueue(Frame{2}, false);
  EXPECT_EQ(backlog.enqueue(Frame{3}, false), Outcome::droppedAndAwaitingKeyFrame);
  EXPECT_EQ(backlog.takeFirst()->number, 1);
  EXPECT_EQ(backlog.takeFirst()->number, 2);
  EXPECT_FALSE(backlog.takeFirst().has_value());
  EXPECT_TRUE(backlog.isAwaitingKeyFrame) << "draining does not end the episode; only a key frame does";
  // `clear` empties the frames and also resets the flag, so the next non-key frame queues
  // normally.
  backlog.clear();
  EXPECT_FALSE(backlog.isAwaitingKeyFrame);
  EXPECT_EQ(backlog.enqueue(Frame{4}, false), Outcome::queued);
}

// The rate is twice the target, kept between 40 and 100 Mbit/s. For example, 20,000,001 doubles to
// 40,000,002, just above the floor, and 30,000,000 gives 60,000,000. Both int64 extremes must
// still land on the clamps.
TEST(VideoDatagramSenderPacing, RateIsTwiceTheTargetWithinFortyToOneHundredMegabits) {
  struct Case {
    std::int64_t target;
    std::int64_t rate;
  };
  for (const auto& c : std::vector<Case>{{std::numeric_limits<std::int64_t>::min(), 40'000'000},
                                         {0, 40'000'000},
                                         {1'000, 40'000'000},
                                         {10'000'000, 40'000'000},
                                         {20'000'000, 40'000'000},
                                         {20'000'001, 40'000'002},
                                         {30'000'000, 60'000'000},
                                         {50'000'000, 100'000'000},
                                         {100'000'000, 100'000'000},
                                         {std::numeric_limits<std::int64_t>::max(), 100'000'000}}) {
    EXPECT_EQ(VideoDatagramSender::pacingRate(c.target), c.rate) << c.target;
  }
}

// The delay is the bits divided by the rate, rounded up to whole nanoseconds, minus the time
// already elapsed, and never below zero. For example, 14,400 bytes is 115,200 bits, which at 40
// Mbit/s takes 2,880,000 ns. Here the rate is clamped to 0.5–100 Mbit/s: 1,000 bytes is 8,000
// bits, which takes 16 ms at 500,000 bit/s.
TEST(VideoDatagramSenderPacing, DelayIsTheRemainingTransmissionTime) {
  constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string name;
    std::int64_t bytes;
    std::int64_t rate;
    std::uint64_t elapsed;
    std::uint64_t delay;
  };
  // 150,000,001 bytes is 1,200,000,008 bits, which at 100 Mbit/s is 12 s plus 80 ns, so the
  // remainder must not be lost. A time too large for uint64 saturates, and the elapsed time is
  // still subtracted from the saturated value.
  const std::vector<Case> cases = {
      {"twelve 1200-byte datagrams at 40 Mbit/s", 14'400, 40'000'000, 0, 2'880'000},
      {"the same, processed 0.5 ms after t0", 14'400, 40'000'000, 500'000, 2'380'000},
      {"no bytes", 0, 40'000'000, 0, 0},
      {"negative bytes", -5, 40'000'000, 0, 0},
      {"transmission already over", 14'400, 40'000'000, 2'880'000, 0},
      {"transmission long over", 14'400, 40'000'000, 9'000'000, 0},
      {"rounds up to the next nanosecond", 1, 3'000'000, 0, 2'667},
      {"rate clamped up to 0.5 Mbit/s", 1'000, 1, 0, 16'000'000},
      {"rate clamped down to 100 Mbit/s", 1'000, 1'000'000'000, 0, 80'000},
      {"quotient and remainder both count", 150'000'001, 100'000'000, 0, 12'000'000'080},
      {"saturates", std::numeric_limits<std::int64_t>::max(), 500'000, 0, max64},
      {"saturated time still subtracts", std::numeric_limits<std::int64_t>::max(), 500'000, 1, max64 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VideoDatagramSender::pacingDelayNanoseconds(c.bytes, c.rate, c.elapsed), c.delay) << c.name;
  }
}

using namespace video_transport_test;

// Big-endian fields of a received header. (core/byte_fields.h cannot be
// included next to connection_policy.h: both claim the name `detail`.)
std::uint64_t bigEndianAt(const Bytes& bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  // Folds in the most significant byte first. `at` throws on a datagram too short for the field
  // instead of reading past its end.
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes.at(offset + i);
  return value;
}

// A sender to a plain socket on loopback, its queue driven by the test: the
// virtual clock reads no time passing while a batch goes out, so each pacing
// wait is the batch's whole transmission time, capped at 2 ms.
class VideoDatagramSenderTest : public ::testing::Test {
 protected:
  // A 10 Mbit/s target falls below the floor, so every fixture sender paces at 40 Mbit/s.
  void SetUp() override { makeSender(10'000'000); }
  void TearDown() override {
    // Running the queue after `stop` lets whatever `stop` queued finish while the fixture's
    // members still exist.
    sender->stop();
    queue->runUntilIdle();
  }

  void makeSender(std::int64_t targetBitrate) {
    // No interface is given, and the fixture's manual queue drives every task the sender
    // schedules.
    sender = VideoDatagramSender::create(pool, "127.0.0.1", sink.port(), ConnectionPolicy::automatic, std::nullopt,
                                         targetBitrate, queue);
    // Drops and errors are only counted here, so each test can check how many reports an episode
    // produced.
    sender->onFrameDropped = [this] { ++framesDropped; };
    sender->onError = [this](const platform::NetworkError& error) { errors.push_back(error); };
    sender->start();
  }

  // The packets of one frame; payloads of 1,152 bytes make 1,200-byte datagrams.
  std::vector<VideoPacket> frame(std::uint64_t sequence, std::uint16_t count, bool isKeyFrame) const {
    std::vector<VideoPacket> packets;
    // Every packet carries the frame's total count and the key-frame flag, so the sender can tell
    // when a frame is complete and whether to pace it.
    for (std::uint16_t index = 0; index < count; ++index) {
      packets.push_back(stream.packet(sequence, index, isKeyFrame, count, 1'152));
    }
    return packets;
  }

  void send(const std::vector<VideoPacket>& packets) {
    for (const auto& packet : packets) sender->send(packet);
  }

  // Receives `count` datagrams (in order) and returns their (frame, index).
  // With `advancing`, virtual time moves on by 1 ms between looks, so that
  // pacing waits pass; otherwise only what is due now runs.
  std::vector<std::pair<std::uint64_t, std::uint16_t>> receive(std::size_t count, bool advancing = false) {
    std::vector<std::pair<std::uint64_t, std::uint16_t>> positions;
    const auto deadline = std::chrono::steady_clock::now() + wallLimit;
    // The wall-clock deadline bounds a stalled sender. The vector returned may then be short, and
    // the caller's comparison reports the shortfall.
    while (positions.size() < count && std::chrono::steady_clock::now() < deadline) {
      queue->runUntilIdle();
      if (auto datagram = sink.receive(5)) {
        // Bytes 8–15 of the header hold the frame sequence and bytes 16–17 the packet index.
        positions.emplace_back(bigEndianAt(*datagram, 8, 8), static_cast<std::uint16_t>(bigEndianAt(*datagram, 16, 2)));
      } else if (advancing) {
        // Virtual time moves on only when nothing has arrived, so pacing waits expire one
        // millisecond step at a time.
        queue->advanceBy(1'000'000);
      }
    }
    return positions;
  }

  // Waits until the batch on its way out has completed and its pacing wait is
  // armed on the queue.
  void awaitPacingWait() {
    // Exactly one pending task means the batch has finished and only its pacing wait remains.
    ASSERT_TRUE(settle(*queue, [&] { return queue->pendingCount() == 1; }));
  }

  // Builds the half-open range [from, to) of packet indices within one frame.
  static std::vector<std::pair<std::uint64_t, std::uint16_t>> positions(std::uint64_t sequence,
                                                                        std::uint16_t from, std::uint16_t to) {
    std::vector<std::pair<std::uint64_t, std::uint16_t>> result;
    for (std::uint16_t index = from; index < to; ++index) result.emplace_back(sequence, index);
    return result;
  }

  VideoStream stream;
  PlainUdpSocket sink;
  platform::IoContextPool pool{2};
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<VideoDatagramSender> sender;
  int framesDropped = 0;
  std::vector<platform::NetworkError> errors;
};

// Thirty 1,200-byte packets go out as 12, 12 and 6. Advancing one nanosecond short of the wait
// releases nothing, and the last nanosecond releases the next batch.
TEST_F(VideoDatagramSenderTest, ThirtyPacketsLeaveAsTwelveTwelveAndSixWithPacingWaits) {
  const auto packets = frame(1, 30, false);
  send(packets);
  EXPECT_EQ(receive(12), positions(1, 0, 12));
  awaitPacingWait();
  EXPECT_FALSE(sink.receiveWaiting()) << "the second batch waits for the pacing";
  // 14,400 bytes at 40 Mbit/s take 2.88 ms: the wait is capped at 2 ms.
  queue->advanceBy(2'000'000 - 1);
  EXPECT_FALSE(sink.receiveWaiting());
  queue->advanceBy(1);
  EXPECT_EQ(receive(12), positions(1, 12, 24));
  awaitPacingWait();
  queue->advanceBy(2'000'000);
  EXPECT_EQ(receive(6), positions(1, 24, 30));
  EXPECT_TRUE(errors.empty());
}

TEST_F(VideoDatagramSenderTest, TheWaitIsTheBatchTransmissionTimeAtThePacingRate) {
  // At 100 Mbit/s, 14,400 bytes take 115,200 / 10^8 s = 1.152 ms. This is below the 2 ms cap, so
  // the wait is the full transmission time.
  sender->updateTargetBitrate(50'000'000);  // paces at 100 Mbit/s: 14,400 bytes take 1.152 ms
  send(frame(1, 13, false));
  EXPECT_EQ(receive(12).size(), 12U);
  awaitPacingWait();
  queue->advanceBy(1'152'000 - 1);
  EXPECT_FALSE(sink.receiveWaiting());
  queue->advanceBy(1);
  EXPECT_EQ(receive(1), positions(1, 12, 13));
}

TEST_F(VideoDatagramSenderTest, KeyFramesAreNeverPaced) {
  // All thirty packets arrive without any virtual time advancing.
  send(frame(1, 30, true));
  EXPECT_EQ(receive(30), positions(1, 0, 30));
}

TEST_F(VideoDatagramSenderTest, OnePacketFrameIsCompleteAtOnce) {
  send(frame(4, 1, false));
  EXPECT_EQ(receive(1), positions(4, 0, 1));
}

TEST_F(VideoDatagramSenderTest, NewFrameDiscardsTheUnfinishedOne) {
  // Frame 7 is left incomplete when frame 8 begins, and frame 8, being complete, goes out first.
  auto seven = frame(7, 3, true);
  sender->send(seven[0]);
  sender->send(seven[1]);
  send(frame(8, 2, true));
  sender->send(seven[2]);
  // The late last packet goes out alone; frame 7's gathered packets never do.
  EXPECT_EQ(receive(3), (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{8, 0}, {8, 1}, {7, 2}}));
  // After the three expected datagrams the queue holds no more work that sends.
  queue->runUntilIdle();
  EXPECT_FALSE(sink.receiveWaiting());
}

// Frame 1's second batch holds the link, so frames 2–7 fill the six backlog slots and frame 8
// overflows. Only that first drop is reported. Key frame 10 then replaces the backlog, and frame
// 11 queues behind it.
TEST_F(VideoDatagramSenderTest, BacklogOverflowDropsUntilAKeyFrameReplacesIt) {
  send(frame(1, 13, false));  // in flight: its second batch waits for pacing
  EXPECT_EQ(receive(12).size(), 12U);
  awaitPacingWait();
  for (std::uint64_t sequence = 2; sequence <= 7; ++sequence) send(frame(sequence, 1, false));
  queue->runUntilIdle();
  EXPECT_EQ(framesDropped, 0);
  send(frame(8, 1, false));
  queue->runUntilIdle();
  EXPECT_EQ(framesDropped, 1);
  send(frame(9, 1, false));
  queue->runUntilIdle();
  EXPECT_EQ(framesDropped, 1) << "later drops of the episode are silent";
  send(frame(10, 1, true));
  send(frame(11, 1, false));
  const auto sent = receive(3, true);
  EXPECT_EQ(sent, (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{1, 12}, {10, 0}, {11, 0}}));
}

// The key frame takes the place of the six waiting frames, and nothing counts as dropped.
TEST_F(VideoDatagramSenderTest, KeyFrameOnAFullBacklogReplacesItSilently) {
  send(frame(1, 13, false));
  EXPECT_EQ(receive(12).size(), 12U);
  awaitPacingWait();
  for (std::uint64_t sequence = 2; sequence <= 7; ++sequence) send(frame(sequence, 1, false));
  send(frame(8, 1, true));
  EXPECT_EQ(receive(2, true), (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{1, 12}, {8, 0}}));
  EXPECT_EQ(framesDropped, 0);
}

// Draining the backlog does not end the episode, just as `takeFirst` leaves the flag set in the
// unit test above, so frame 9 is still dropped until key frame 10 arrives.
TEST_F(VideoDatagramSenderTest, AfterADropAnIdleLinkStillWaitsForAKeyFrame) {
  send(frame(1, 13, false));
  EXPECT_EQ(receive(12).size(), 12U);
  awaitPacingWait();
  for (std::uint64_t sequence = 2; sequence <= 8; ++sequence) send(frame(sequence, 1, false));
  EXPECT_EQ(receive(7, true).size(), 7U) << "the rest of frame 1 and the six waiting frames";
  ASSERT_EQ(framesDropped, 1);
  send(frame(9, 1, false));  // refers to the dropped frame 8
  send(frame(10, 1, true));
  EXPECT_EQ(receive(1, true), positions(10, 0, 1));
  queue->runUntilIdle();
  EXPECT_FALSE(sink.receiveWaiting()) << "frame 9 was never sent";
}

TEST_F(VideoDatagramSenderTest, OversizedPacketsAreRefusedWithoutSending) {
  // A 65,535-byte payload makes a datagram larger than the UDP limit.
  VideoPacket huge = stream.packet(1, 0, true, 1, 65'535);
  ASSERT_GT(huge.serialized().size(), platform::UdpLimits::maximumDatagramBytes);
  sender->send(huge);
  queue->runUntilIdle();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].code, EMSGSIZE);
  // After the refusal the sender keeps working: the next frame goes out and no second error is
  // reported.
  send(frame(2, 1, true));
  EXPECT_EQ(receive(1), positions(2, 0, 1));
  EXPECT_EQ(errors.size(), 1U);
}

TEST_F(VideoDatagramSenderTest, FailedBatchIsReportedAndTheNextFrameStillGoes) {
  // A connection bound to an interface that does not exist cannot be built,
  // so every batch fails.
  auto failing = VideoDatagramSender::create(pool, "127.0.0.1", sink.port(), ConnectionPolicy::automatic,
                                             platform::NetworkInterface{"qvnone0", platform::InterfaceType::other, 0},
                                             10'000'000, queue);
  std::vector<platform::NetworkError> failures;
  failing->onError = [&](const platform::NetworkError& error) { failures.push_back(error); };
  failing->start();
  for (const auto& packet : frame(1, 30, false)) failing->send(packet);
  for (const auto& packet : frame(2, 1, true)) failing->send(packet);
  // Frame 1 produces one report, and the rest of its packets are abandoned rather than retried.
  ASSERT_TRUE(settle(*queue, [&] { return failures.size() == 2; }))
      << "one report for frame 1 (the rest of it abandoned), one for frame 2";
  EXPECT_EQ(failures[0], failures[1]);
  EXPECT_EQ(failures[0].code, ENODEV);
  // Moving 10 ms past any pacing wait brings no further report, so nothing of frame 1 is still
  // scheduled.
  queue->advanceBy(10'000'000);
  EXPECT_EQ(failures.size(), 2U);
  failing->stop();
  queue->runUntilIdle();
}

TEST_F(VideoDatagramSenderTest, StopIsFinalAndIdempotent) {
  send(frame(1, 13, false));
  EXPECT_EQ(receive(12).size(), 12U);
  awaitPacingWait();
  // Calling `stop` a second time must have no further effect.
  sender->stop();
  sender->stop();
  // Advancing 10 ms passes the armed pacing wait, yet the rest of frame 1 does not go out, and
  // neither does a key frame sent later.
  queue->advanceBy(10'000'000);
  send(frame(2, 1, true));
  queue->runUntilIdle();
  EXPECT_FALSE(sink.receive(20));
}

}  // namespace
}  // namespace quorvex
