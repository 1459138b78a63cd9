// label: media-transports
#include "transport/framed_video_transport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "tests/transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace video_transport_test;
using Position = VideoPacketFreshnessGate::Position;

// One second in nanoseconds, the unit that queue->advanceBy() takes here;
// reconnectGraceNanoseconds is passed to it the same way.
constexpr std::uint64_t second = 1'000'000'000;

// The valid range is 48 to 65'583 bytes inclusive. The smallest serialized packet, with an empty
// payload, is 48 bytes. The largest, with a 65'535-byte payload, is 65'583 bytes. The first value
// out of range on each side is rejected, and so is the full 32-bit value.
TEST(FramedVideoRecord, LengthBoundsAreOnePacket) {
  struct Case {
    std::uint32_t length;
    bool valid;
  };
  for (const auto& c : std::vector<Case>{{0, false}, {47, false}, {48, true}, {1'448, true}, {65'583, true},
                                         {65'584, false}, {0xFFFF'FFFF, false}}) {
    EXPECT_EQ(FramedVideoRecord::isValidLength(c.length), c.valid) << c.length;
  }
}

// The leading 0xAA shows that append() adds to the end of the buffer rather than replacing it. The
// record is a 4-byte length followed by the serialized packet, so the buffer grows to 1 + 4 + 348
// = 353 bytes.
TEST(FramedVideoRecord, AppendsTheBigEndianLengthAndThePacket) {
  VideoStream stream;
  const VideoPacket packet = stream.packet(1, 0, true, 1, 300);
  Bytes stream_bytes{0xAA};
  FramedVideoRecord::append(stream_bytes, packet);
  const Bytes wire = packet.serialized();
  ASSERT_EQ(stream_bytes.size(), 1 + 4 + wire.size());
  EXPECT_EQ(stream_bytes[1], 0);
  EXPECT_EQ(stream_bytes[2], 0);
  EXPECT_EQ(stream_bytes[3], 0x01);
  // A 300-byte payload plus the 48 fixed bytes gives 348, which is 0x0000015C in big-endian order.
  EXPECT_EQ(stream_bytes[4], 0x5C);  // 348
  EXPECT_TRUE(std::equal(wire.begin(), wire.end(), stream_bytes.begin() + 5));
}

// One receiver on a free loopback port, its queue driven by the test.
class FramedVideoReceiverTest : public VideoReceiverTest<FramedVideoReceiver> {
 protected:
  // Port 0 lets the system choose a free port; the port actually bound reaches the fixture's
  // `port`, which connect() reads.
  std::shared_ptr<FramedVideoReceiver> makeReceiver(VideoPacketValidator validator) override {
    return FramedVideoReceiver::create(pool, 0, std::move(validator), queue);
  }

  std::unique_ptr<PlainTcpClient> connect() { return std::make_unique<PlainTcpClient>(*port); }

  // Sends a packet's record and waits for its delivery.
  void deliver(const PlainTcpClient& client, const VideoPacket& packet) {
    // Delivery is detected by the count growing past its value before the write, so earlier
    // deliveries are not counted again.
    const std::size_t before = delivered.size();
    client.write(record(packet));
    ASSERT_TRUE(settle(*queue, [&] { return delivered.size() > before; }));
    EXPECT_EQ(delivered.back(), Position::of(packet.header));
  }

  bool closedByReceiver(const PlainTcpClient& client) {
    return settle(*queue, [&] { return client.isClosedByPeer(0); });
  }

  // Nothing may be reported before the grace is over; exactly then one error.
  void expectDeferredClose() {
    // One nanosecond short of the grace must still report nothing; the next nanosecond must bring
    // exactly one connectionClosed.
    queue->advanceBy(FramedVideoReceiver::reconnectGraceNanoseconds - 1);
    EXPECT_TRUE(errors.empty());
    queue->advanceBy(1);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0], VideoReceiveError(FramedVideoError::connectionClosed));
  }
};

// Only a connection's first record is held to the freshness gate. Once a stream is active, an
// older position such as (3, 0) after (10, 6) is still delivered.
TEST_F(FramedVideoReceiverTest, FirstValidRecordTakesOverAndLaterOnesFollow) {
  auto client = connect();
  deliver(*client, stream.packet(10, 5));
  deliver(*client, stream.packet(10, 6));
  deliver(*client, stream.packet(3, 0));  // older, still delivered on the active stream
  EXPECT_TRUE(errors.empty());
}

// These are the two bounds from LengthBoundsAreOnePacket, 48 and 65'583 bytes, sent as real
// records through the socket.
TEST_F(FramedVideoReceiverTest, ExtremeLengthsAreReadAndParsed) {
  auto client = connect();
  const VideoPacket smallest = stream.packet(1, 0, true, 1, 0);
  const VideoPacket largest = stream.packet(2, 0, true, 1, 65'535);
  ASSERT_EQ(smallest.serialized().size(), 48U);
  ASSERT_EQ(largest.serialized().size(), 65'583U);
  deliver(*client, smallest);
  deliver(*client, largest);
}

// With no active stream, a bad length closes the connection before any body is read. The validator
// is never called and nothing is reported. The 64 body bytes are not used.
TEST_F(FramedVideoReceiverTest, OutOfRangeLengthEndsACandidateSilently) {
  for (const std::uint32_t length : {47U, 65'584U}) {
    auto client = connect();
    client->write(recordWithLength(length, Bytes(64, 0)));
    EXPECT_TRUE(closedByReceiver(*client)) << length;
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(validatorCalls.load(), 0);
}

// On the active stream, a bad length is reported as invalidFrameLength at once. The frame sequence
// 10 + length (57, then 65'594) makes the second round's first record newer than the first
// round's.
TEST_F(FramedVideoReceiverTest, OutOfRangeLengthOnTheActiveStreamIsReportedAtOnce) {
  for (const std::uint32_t length : {47U, 65'584U}) {
    auto client = connect();
    deliver(*client, stream.packet(10 + length, 0));
    client->write(recordWithLength(length, Bytes(64, 0)));
    ASSERT_TRUE(settle(*queue, [&] { return !errors.empty(); })) << length;
    EXPECT_EQ(errors[0], VideoReceiveError(FramedVideoError::invalidFrameLength));
    EXPECT_TRUE(closedByReceiver(*client));
    errors.clear();
  }
  // Ten seconds covers the reconnect grace; an immediate report must not be followed by a deferred
  // connectionClosed.
  queue->advanceBy(10 * second);
  EXPECT_TRUE(errors.empty()) << "no deferred report follows an immediate one";
}

// Each record is 4 + 748 = 752 bytes. The cuts split the length field (at 2), end exactly after it
// (at 4), then split the packet several times. Frame 1 is read while the connection is a candidate
// and frame 2 once it is active, so reassembly is checked in both states.
TEST_F(FramedVideoReceiverTest, SplitLengthFieldsAndBodiesAreReassembled) {
  auto client = connect();
  for (std::uint64_t frame = 1; frame <= 2; ++frame) {  // as a candidate, then active
    const Bytes bytes = record(stream.packet(frame, 0, frame == 1, 1, 700));
    const std::vector<std::size_t> cuts = {2, 4, 5, 40, 41, 400, bytes.size()};
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
      client->write(ByteView(bytes).subspan(from, to - from));
      from = to;
      if (to < bytes.size()) {
        // The predicate never holds, so this just runs the queue for 2 ms, letting any early
        // delivery happen if the receiver made one.
        queue->runUntil([] { return false; }, std::chrono::milliseconds(2));
        EXPECT_EQ(delivered.size(), frame - 1) << "nothing before the record is whole";
      }
    }
    ASSERT_TRUE(settle(*queue, [&] { return delivered.size() == frame; }));
  }
}

// A flipped tag bit, a packet from another stream's key and 100 unparsable bytes with an in-range
// length are each dropped silently. The active connection stays open, and the next good packet is
// delivered.
TEST_F(FramedVideoReceiverTest, BadPacketsOnTheActiveStreamAreSkipped) {
  auto client = connect();
  deliver(*client, stream.packet(1, 0));
  VideoPacket forged = stream.packet(2, 0);
  forged.authenticationTag[0] ^= 1;
  VideoStream other(9);
  Bytes garbage(100, 0x51);
  client->write(record(forged));
  client->write(record(other.packet(2, 1)));
  client->write(recordWithLength(static_cast<std::uint32_t>(garbage.size()), garbage));
  deliver(*client, stream.packet(2, 2));
  EXPECT_EQ(delivered, (std::vector<Position>{{1, 0}, {2, 2}}));
  EXPECT_TRUE(errors.empty());
}

// The active stream sits at (10, 5). A candidate whose first record is strictly newer takes over:
// it is delivered and the old stream is closed. Afterwards even (1, 0) is delivered on the new
// stream. Any other candidate is closed, and the old stream goes on.
TEST_F(FramedVideoReceiverTest, TakeoverNeedsAStrictlyNewerFirstRecord) {
  for (const auto& c : takeoverCases) {
    SCOPED_TRACE(std::to_string(c.candidate.frameSequence) + "/" + std::to_string(c.candidate.packetIndex));
    restartReceiver();
    auto active = connect();
    deliver(*active, stream.packet(10, 5));
    auto candidate = connect();
    candidate->write(record(stream.packet(c.candidate.frameSequence, c.candidate.packetIndex)));
    if (c.takesOver) {
      ASSERT_TRUE(settle(*queue, [&] { return delivered.size() == 2; }));
      EXPECT_EQ(delivered.back(), c.candidate);
      EXPECT_TRUE(closedByReceiver(*active)) << "the displaced stream is cancelled";
      deliver(*candidate, stream.packet(1, 0));
    } else {
      EXPECT_TRUE(closedByReceiver(*candidate));
      deliver(*active, stream.packet(10, 7));
    }
    EXPECT_TRUE(errors.empty());
  }
}

// An orderly close is deferred by the grace, whether it falls between records, inside the 4-byte
// length (2 bytes sent) or inside a packet (60 bytes sent). A partial record left behind raises no
// error of its own.
TEST_F(FramedVideoReceiverTest, OrderlyCloseIsReportedAfterTheGrace) {
  struct Case {
    std::string name;
    std::size_t tailBytes;  // of the next record, before the close
  };
  for (const auto& c : std::vector<Case>{{"between records", 0}, {"inside the length", 2}, {"inside a packet", 60}}) {
    SCOPED_TRACE(c.name);
    errors.clear();
    auto client = connect();
    deliver(*client, stream.packet(1, 0));
    const Bytes next = record(stream.packet(2, 0));
    client->write(ByteView(next).first(c.tailBytes));
    client->finish();
    ASSERT_TRUE(closedByReceiver(*client));
    expectDeferredClose();
  }
}

// After the first stream closes at (10, 5), a connection arriving 4 s into the grace takes over
// with (2, 0), which is older. No freshness test applies because nothing is active, and the
// pending close report is dropped. The gate then holds (2, 0): an equal first record is refused,
// and (2, 1) is accepted.
TEST_F(FramedVideoReceiverTest, NewStreamWithinTheGraceTakesOverWithoutFreshnessOrError) {
  auto first = connect();
  deliver(*first, stream.packet(10, 5));
  first->finish();
  ASSERT_TRUE(closedByReceiver(*first));
  queue->advanceBy(4 * second);
  auto second_ = connect();
  deliver(*second_, stream.packet(2, 0));  // older than the gate: no active stream, no test
  queue->advanceBy(10 * second);
  EXPECT_TRUE(errors.empty());
  auto third = connect();
  third->write(record(stream.packet(2, 0)));
  EXPECT_TRUE(closedByReceiver(*third)) << "the gate now holds exactly (2, 0)";
  auto fourth = connect();
  deliver(*fourth, stream.packet(2, 1));
}

// A stop() during the grace cancels the deferred connectionClosed.
TEST_F(FramedVideoReceiverTest, StopDuringTheGraceReportsNothing) {
  auto client = connect();
  deliver(*client, stream.packet(1, 0));
  client->finish();
  ASSERT_TRUE(closedByReceiver(*client));
  queue->advanceBy(2 * second);
  receiver->stop();
  queue->advanceBy(10 * second);
  EXPECT_TRUE(errors.empty());
}

// After a restart, the waiting relies on onReady setting `port` again, which shows the callbacks
// set before stop() still apply. The deferred report from before the stop never arrives.
TEST_F(FramedVideoReceiverTest, RestartDuringTheGraceReportsNothing) {
  auto client = connect();
  deliver(*client, stream.packet(1, 0));
  client->finish();
  ASSERT_TRUE(closedByReceiver(*client));
  receiver->stop();
  port.reset();
  receiver->start();
  ASSERT_TRUE(settle(*queue, [&] { return port.has_value(); })) << "callbacks keep their values";
  queue->advanceBy(10 * second);
  EXPECT_TRUE(errors.empty());
}

// A reset, unlike an orderly close, is reported at once as a NetworkError with ECONNRESET.
// Advancing past the grace shows that no second, deferred report follows.
TEST_F(FramedVideoReceiverTest, ResetOfTheActiveStreamIsReportedAtOnce) {
  auto client = connect();
  deliver(*client, stream.packet(1, 0));
  client->reset();
  ASSERT_TRUE(settle(*queue, [&] { return !errors.empty(); }));
  ASSERT_EQ(errors.size(), 1U);
  const auto* network = std::get_if<platform::NetworkError>(&errors[0]);
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->code, ECONNRESET);
  queue->advanceBy(10 * second);
  EXPECT_EQ(errors.size(), 1U);
}

// At most four connections may wait as candidates: a fifth is closed at once, and the four are
// left open. Those four, having sent nothing, are closed once candidateDeadlineNanoseconds has
// passed. That frees the slots, so a later connection can still take over.
TEST_F(FramedVideoReceiverTest, FifthCandidateIsRefusedAndSilentOnesExpireAtThreeSeconds) {
  std::vector<std::unique_ptr<PlainTcpClient>> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(connect());
  auto fifth = connect();
  EXPECT_TRUE(closedByReceiver(*fifth));
  for (const auto& client : silent) EXPECT_FALSE(client->isClosedByPeer(0));
  queue->advanceBy(FramedVideoReceiver::candidateDeadlineNanoseconds);
  for (const auto& client : silent) EXPECT_TRUE(closedByReceiver(*client));
  auto later = connect();
  deliver(*later, stream.packet(1, 0));
  EXPECT_TRUE(errors.empty());
}

// The candidate deadline applies only until a connection takes over; an active stream outlives it.
TEST_F(FramedVideoReceiverTest, CandidateThatTookOverOutlivesItsDeadline) {
  auto client = connect();
  deliver(*client, stream.packet(1, 0));
  queue->advanceBy(FramedVideoReceiver::candidateDeadlineNanoseconds + second);
  deliver(*client, stream.packet(1, 1));
}

// Frame 1'000 would be far newer than (10, 5). Even so, a record failing the validator, either by
// a flipped tag bit or by another stream's key, never takes over and is closed.
TEST_F(FramedVideoReceiverTest, ForgedOrForeignFirstRecordsNeverTakeOver) {
  auto active = connect();
  deliver(*active, stream.packet(10, 5));
  VideoPacket forged = stream.packet(1'000, 0);
  forged.authenticationTag.back() ^= 0x80;
  VideoStream foreign(42);
  for (const Bytes& bytes : {record(forged), record(foreign.packet(1'000, 0))}) {
    auto candidate = connect();
    candidate->write(bytes);
    EXPECT_TRUE(closedByReceiver(*candidate));
  }
  deliver(*active, stream.packet(10, 6));
  EXPECT_EQ(delivered.size(), 2U);
}

}  // namespace
}  // namespace quorvex
