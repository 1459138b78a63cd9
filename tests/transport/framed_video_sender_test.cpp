// label: media-transports
#include "transport/framed_video_sender.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/codec/byte_fields.h"
#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "tests/transport/video_transport_test_support.h"
#include "transport/framed_video_transport.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace video_transport_test;

// A stream that records every write and completes it only when told to.
class RecordingConnection final : public FramedVideoConnection {
 public:
  // Only counts the call, so a test can see whether the sender started the connection.
  void start(std::shared_ptr<platform::Executor>) override { ++startCount; }
  // Holds each completion without calling it, so the sender sees a write as in flight until the
  // test calls complete().
  void send(Bytes content, SendCompletion completion) override {
    writes.push_back(std::move(content));
    completions.push_back(std::move(completion));
  }
  void cancel() override { ++cancelCount; }

  // Completes the oldest outstanding write.
  void complete(std::optional<platform::NetworkError> error = std::nullopt) {
    // Fails the test if there is no outstanding write left to complete.
    ASSERT_LT(completed, completions.size());
    completions[completed++](std::move(error));
  }
  std::size_t outstanding() const { return completions.size() - completed; }

  int startCount = 0;
  int cancelCount = 0;
  std::vector<Bytes> writes;
  std::vector<SendCompletion> completions;
  std::size_t completed = 0;
};

class FramedVideoSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third argument is the target bitrate; SetUp starts the sender and drains the queue, so
    // startCount is already 1 when each test begins.
    sender = FramedVideoSender::create(connection, false, 10'000'000, queue);
    sender->onFrameDropped = [this] { ++framesDropped; };
    sender->onError = [this](const platform::NetworkError& error) { errors.push_back(error); };
    sender->start();
    queue->runUntilIdle();
  }

  // A one-packet frame; its sequence shows up in the written record.
  void sendFrame(std::uint64_t sequence, bool isKeyFrame) {
    // Packet 0 of a one-packet frame, so each call completes a frame and hands it to the sender's
    // queue.
    sender->send(stream.packet(sequence, 0, isKeyFrame, 1));
    queue->runUntilIdle();
  }

  // The frame sequences of the written buffers, in order.
  std::vector<std::uint64_t> writtenSequences() const {
    std::vector<std::uint64_t> sequences;
    // Reads 8 bytes at offset 12 of each write, past the 4-byte length and 8 further bytes, where
    // the test finds the frame sequence.
    for (const auto& write : connection->writes) sequences.push_back(readBigEndianUInt64(write, 4 + 8));
    return sequences;
  }

  void completeWrite() {
    connection->complete();
    queue->runUntilIdle();
  }

  VideoStream stream;
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
  std::shared_ptr<FramedVideoSender> sender;
  int framesDropped = 0;
  std::vector<platform::NetworkError> errors;
};

TEST_F(FramedVideoSenderTest, WritesAWholeFrameAsOneBufferOfRecords) {
  const std::vector<std::size_t> payloadSizes = {1'000, 1'200, 300};
  Bytes expected;
  for (std::uint16_t index = 0; index < 3; ++index) {
    const VideoPacket packet = stream.packet(5, index, true, 3, payloadSizes[index]);
    // expected is built by the same record encoder the sender uses, so the comparison below checks
    // framing and order, not a second encoder.
    FramedVideoRecord::append(expected, packet);
    sender->send(packet);
    queue->runUntilIdle();
    EXPECT_EQ(connection->writes.size(), index < 2 ? 0U : 1U) << "nothing goes out before the last packet";
  }
  ASSERT_EQ(connection->writes.size(), 1U);
  // 2'656 = 2'500 payload bytes + three 4-byte prefixes + three 48-byte packet headers; the first
  // prefix, 1'048, is 1'000 + 48.
  EXPECT_EQ(connection->writes[0].size(), 2'656U);
  EXPECT_EQ(connection->writes[0], expected);
  EXPECT_EQ(readBigEndianUInt32(connection->writes[0], 0), 1'048U);
}

TEST_F(FramedVideoSenderTest, PacketsOfANewFrameDiscardTheUnfinishedOne) {
  // Frame 7 packet 0 is gathered; packet 0 of frame 8 starts a new frame, which throws it away,
  // and frame 8, being complete, is written at once.
  sender->send(stream.packet(7, 0, false, 2));
  sender->send(stream.packet(8, 0, false, 1));
  sender->send(stream.packet(7, 1, false, 2));
  queue->runUntilIdle();
  EXPECT_EQ(writtenSequences(), std::vector<std::uint64_t>{8});
  // Frame 7's last packet was held as a complete frame of its own while frame 8 was in flight;
  // this completion lets it be written.
  completeWrite();
  // The late last packet completes a "frame" of its own; the gathered
  // packet 0 of frame 7 is gone.
  ASSERT_EQ(connection->writes.size(), 2U);
  Bytes lastOnly;
  FramedVideoRecord::append(lastOnly, stream.packet(7, 1, false, 2));
  EXPECT_EQ(connection->writes[1], lastOnly);
}

TEST_F(FramedVideoSenderTest, OverflowDropsUntilAKeyFrameWhichReplacesTheQueue) {
  // Frame 1 stays in flight; frames 2 through 7 fill the six waiting slots.
  sendFrame(1, true);  // outstanding
  for (std::uint64_t sequence = 2; sequence <= 7; ++sequence) sendFrame(sequence, false);
  EXPECT_EQ(framesDropped, 0);
  // Frame 8 finds the queue full and is itself dropped; the sender then drops the frames that
  // follow until a key frame arrives.
  sendFrame(8, false);
  EXPECT_EQ(framesDropped, 1) << "the first drop is reported";
  sendFrame(9, false);
  sendFrame(10, false);
  EXPECT_EQ(framesDropped, 1) << "later drops of the episode are silent";
  // Key frame 11 replaces everything waiting and ends the drop episode, so 12 is queued normally
  // after it.
  sendFrame(11, true);
  sendFrame(12, false);
  for (int i = 0; i < 3; ++i) completeWrite();
  EXPECT_EQ(writtenSequences(), (std::vector<std::uint64_t>{1, 11, 12}));
  EXPECT_EQ(framesDropped, 1);
}

TEST_F(FramedVideoSenderTest, KeyFrameOnAFullQueueReplacesItSilently) {
  sendFrame(1, false);
  for (std::uint64_t sequence = 2; sequence <= 7; ++sequence) sendFrame(sequence, false);
  // A key frame arriving on a full queue replaces the waiting frames 2 through 7 without counting
  // a drop, since nothing was being dropped before it.
  sendFrame(8, true);
  sendFrame(9, false);
  for (int i = 0; i < 3; ++i) completeWrite();
  EXPECT_EQ(writtenSequences(), (std::vector<std::uint64_t>{1, 8, 9}));
  EXPECT_EQ(framesDropped, 0);
}

TEST_F(FramedVideoSenderTest, KeyFrameAfterADropIsWrittenAtOnceWhenIdle) {
  sendFrame(1, false);
  // Frames 2 through 7 fill the queue and 8 is dropped; completing seven writes sends 1 through 7
  // and leaves the connection idle.
  for (std::uint64_t sequence = 2; sequence <= 8; ++sequence) sendFrame(sequence, false);
  for (int i = 0; i < 7; ++i) completeWrite();
  EXPECT_EQ(connection->outstanding(), 0U);
  sendFrame(9, false);
  EXPECT_EQ(connection->outstanding(), 0U) << "still waiting for a key frame, even though idle";
  sendFrame(10, true);
  EXPECT_EQ(connection->outstanding(), 1U);
  EXPECT_EQ(writtenSequences().back(), 10U);
}

TEST_F(FramedVideoSenderTest, WriteErrorTerminatesOnceAndCancels) {
  sendFrame(1, false);
  sendFrame(2, false);
  // The second frame is still waiting when the first write fails, so it must not be written
  // afterwards.
  connection->complete(platform::NetworkError::posix(EPIPE));
  queue->runUntilIdle();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].code, EPIPE);
  EXPECT_EQ(connection->cancelCount, 1);
  sendFrame(3, true);
  sender->stop();
  queue->runUntilIdle();
  EXPECT_EQ(connection->writes.size(), 1U) << "neither the waiting frame nor later ones are written";
  EXPECT_EQ(connection->cancelCount, 1) << "stop() after termination does nothing";
  EXPECT_EQ(errors.size(), 1U);
}

TEST_F(FramedVideoSenderTest, StopIsFinalAndIdempotent) {
  sendFrame(1, false);
  sendFrame(2, false);
  sender->stop();
  sender->stop();
  queue->runUntilIdle();
  EXPECT_EQ(connection->cancelCount, 1);
  completeWrite();
  sendFrame(3, true);
  EXPECT_EQ(connection->writes.size(), 1U);
  EXPECT_TRUE(errors.empty());
}

TEST_F(FramedVideoSenderTest, StartsTheConnectionOnItsQueueUnlessAlreadyStarted) {
  EXPECT_EQ(connection->startCount, 1);
  auto started = std::make_shared<RecordingConnection>();
  // alreadyStarted = true: the sender must never call start on this connection.
  auto other = FramedVideoSender::create(started, true, 10'000'000, queue);
  other->start();
  queue->runUntilIdle();
  EXPECT_EQ(started->startCount, 0);
  auto stopped = std::make_shared<RecordingConnection>();
  auto third = FramedVideoSender::create(stopped, false, 10'000'000, queue);
  // stop() before start() is final: the later start() does not start the connection either.
  third->stop();
  third->start();
  queue->runUntilIdle();
  EXPECT_EQ(stopped->startCount, 0);
}

TEST_F(FramedVideoSenderTest, TargetBitrateIsClampedAndOnlyStored) {
  struct Case {
    std::int64_t requested;
    std::int64_t stored;
  };
  // Requests are clamped to 500'000..100'000'000, so 1'000 and -1 store 500'000, 1'000'000'000
  // stores 100'000'000, and 30'000'000 is kept as is.
  for (const auto& c : std::vector<Case>{{1'000, 500'000}, {-1, 500'000}, {30'000'000, 30'000'000},
                                         {1'000'000'000, 100'000'000}}) {
    sender->updateTargetBitrate(c.requested);
    queue->runUntilIdle();
    EXPECT_EQ(sender->targetBitrate(), c.stored) << c.requested;
  }
  // Frame 2 waits only for frame 1's completion; the stored bitrate does not delay it.
  sendFrame(1, false);
  sendFrame(2, false);
  EXPECT_EQ(connection->writes.size(), 1U);
  completeWrite();
  EXPECT_EQ(connection->writes.size(), 2U) << "the next frame follows the completion without pacing";
}

TEST(FramedVideoSenderLoopback, FrameArrivesAsRecordsOnARealStream) {
  VideoStream stream;
  platform::IoContextPool pool(1);
  auto queue = std::make_shared<platform::ManualExecutor>();
  std::vector<std::shared_ptr<platform::TcpConnection>> accepted;
  platform::NetworkParameters parameters;
  parameters.noDelay = true;
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
  auto listener = platform::TcpListener::create(pool, parameters, 0);
  listener->setNewConnectionHandler([&](std::shared_ptr<platform::TcpConnection> c) { accepted.push_back(c); });
  listener->start(queue);
  ASSERT_TRUE(queue->runUntil([&] { return listener->port().has_value(); }, wallLimit));

  auto connection = platform::TcpConnection::create(pool, {"127.0.0.1", *listener->port()},
                                                    platform::NetworkParameters{.noDelay = true});
  // The overload taking the pool; this sender starts the connection itself because alreadyStarted
  // is false.
  auto sender = FramedVideoSender::create(pool, connection, false, 10'000'000, queue);
  sender->start();
  ASSERT_TRUE(queue->runUntil([&] { return !accepted.empty(); }, wallLimit));
  Bytes expected;
  for (std::uint16_t index = 0; index < 3; ++index) {
    const VideoPacket packet = stream.packet(5, index, true, 3, 1'000);
    FramedVideoRecord::append(expected, packet);
    sender->send(packet);
  }
  // The server side is started only after all three sends, so the bytes must already be in flight
  // or buffered by the time it reads.
  accepted[0]->start(queue);
  Bytes received;
  bool done = false;
  // Asking for exactly expected.size() bytes as both minimum and maximum delivers the whole frame
  // in a single callback.
  accepted[0]->receive(expected.size(), expected.size(), [&](Bytes data, bool, std::optional<platform::NetworkError>) {
    received = std::move(data);
    done = true;
  });
  ASSERT_TRUE(queue->runUntil([&] { return done; }, wallLimit));
  EXPECT_EQ(received, expected);
  sender->stop();
  accepted[0]->cancel();
  listener->cancel();
  queue->runUntilIdle();
}

}  // namespace
}  // namespace quorvex
