// label: media-transports
// The warm network video receive path held to no heap allocation per packet:
// parsing into recycled packets, the owner's check and reassembly, alone and
// behind a datagram receiver on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packetizer.h"
#include "fuzz/allocation_meter.h"
#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "tests/transport/video_transport_test_support.h"
#include "transport/video_datagram_receiver.h"
#include "transport/video_packet_admission.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace video_transport_test;
using fuzzing::AllocationMeter;

constexpr std::size_t datagramBytes = 1'400;

// Frames of one stream on the wire, with parity, as a host sends them.
struct WireFrames {
  // `frameBytes` of data per frame; every third frame loses one data packet,
  // which its parity rebuilds.
  WireFrames(const VideoStream& stream, int frameCount, std::size_t frameBytes) {
    const VideoPacketizer packetizer(datagramBytes, true, maximumVideoFrameBytes);
    Bytes frame(frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + 5);
    for (int n = 0; n < frameCount; ++n) {
      const auto sequence = static_cast<std::uint64_t>(n);
      const auto packets = packetizer.packetize(frame, stream.streamID, sequence, sequence * 16'666'667,
                                                VideoCodec::hevc, n == 0, stream.authenticator);
      std::vector<Bytes> wire;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        if (n % 3 == 2 && i == packets.size() / 2) continue;
        wire.push_back(packets[i].serialized());
      }
      frames.push_back(std::move(wire));
    }
  }

  std::vector<std::vector<Bytes>> frames;
};

// What one warm tag check allocates (OpenSSL's own, as each message starts
// again from the stored key); counted apart so that what the path adds shows.
std::int64_t tagCheckAllocations(const VideoStream& stream, const Bytes& wire) {
  const VideoPacket packet = VideoPacket::fromSerialized(wire);
  EXPECT_TRUE(stream.authenticator.verify(packet));
  const AllocationMeter meter;
  EXPECT_TRUE(stream.authenticator.verify(packet));
  return meter.allocationCount();
}

// A receiver's per-packet work without the socket, as the stream kit does it:
// each datagram parsed into a recycled packet, checked, and reassembled.
TEST(VideoReceivePathAllocationTest, WarmPathAllocatesOnlyEachDeliveredFrame) {
  if (!AllocationMeter::available()) GTEST_SKIP() << "no sanitizer allocator hooks in this build";
  const VideoStream stream;
  const WireFrames wire(stream, 48, 150 * 1'300);
  const VideoPacketValidator validator = stream.validator();
  VideoFrameReassembler reassembler(4, maximumVideoFrameBytes);
  VideoPacket packet;

  std::int64_t packets = 0;
  std::int64_t delivered = 0;
  const auto receive = [&](const std::vector<Bytes>& frame) {
    for (const Bytes& datagram : frame) {
      ASSERT_TRUE(admitVideoPacketInto(datagram, validator, packet));
      packets += 1;
      if (reassembler.ingest(packet)) delivered += 1;
    }
  };
  // Warm: buffers and tables have grown to what this stream needs.
  for (std::size_t n = 0; n < 8; ++n) receive(wire.frames[n]);
  packets = 0;
  delivered = 0;

  std::int64_t allocations = 0;
  {
    const AllocationMeter meter;
    for (std::size_t n = 8; n < wire.frames.size(); ++n) receive(wire.frames[n]);
    allocations = meter.allocationCount();
  }
  ASSERT_EQ(delivered, 40);
  ASSERT_GT(packets, 40 * 100);
  // A frame's own bytes go to the decoder with it: one allocation a frame.
  EXPECT_EQ(allocations - packets * tagCheckAllocations(stream, wire.frames[0][0]), delivered);
}

// The same behind a VideoDatagramReceiver on loopback, with its queue run by
// the test (the socket's thread hands each run over: a task and the
// executor's entry a run, and the run's vector once the kept ones are all
// out) or a serial queue the socket shares (the run is checked and handed on
// where it is read). Neither allocates per packet. Paced, the host sends two
// datagrams at a time with a pause between, so that many short runs wait on
// the test's queue at once, however the machine schedules the threads.
struct QueueCase {
  const char* name;
  bool manual;
  bool paced;
  std::int64_t allocationsPerRun;
  // The measurement's own few, whatever the number of runs.
  std::int64_t allocationsInAll;
};

class DatagramReceiverAllocation : public ::testing::TestWithParam<QueueCase> {};

TEST_P(DatagramReceiverAllocation, AllocatesNothingPerPacketOnceWarm) {
  if (!AllocationMeter::available()) GTEST_SKIP() << "no sanitizer allocator hooks in this build";
  const VideoStream stream;
  const WireFrames wire(stream, 40, 40 * 1'300);
  platform::IoContextPool pool(1);
  const auto manual = GetParam().manual ? std::make_shared<platform::ManualExecutor>() : nullptr;
  const std::shared_ptr<platform::Executor> queue =
      manual ? std::shared_ptr<platform::Executor>(manual) : std::make_shared<platform::SerialQueue>("video", pool);
  const auto receiver =
      VideoDatagramReceiver::create(pool, ConnectionPolicy::automatic, "127.0.0.1", stream.validator(), queue);
  VideoFrameReassembler reassembler(4, maximumVideoFrameBytes);
  // Written on the receiver's queue, read by the test.
  std::atomic<int> port{0};
  std::atomic<std::int64_t> packets{0};
  std::atomic<std::int64_t> runs{0};
  std::atomic<std::int64_t> delivered{0};
  receiver->onReady = [&](std::uint16_t ready) { port = ready; };
  receiver->onPackets = [&](std::vector<VideoPacket>& run) {
    runs += 1;
    for (const VideoPacket& packet : run) {
      if (reassembler.ingest(packet)) delivered += 1;
    }
    packets += static_cast<std::int64_t>(run.size());
  };
  const auto waitFor = [&](const std::function<bool()>& done) {
    if (manual) return settle(*manual, done);
    const auto deadline = std::chrono::steady_clock::now() + wallLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  receiver->start();
  ASSERT_TRUE(waitFor([&] { return port != 0; }));

  const PlainUdpSocket host;
  // The pool's one thread: the socket's, and the shared queue's.
  platform::SerialQueue poolThread("meter", pool);
  std::int64_t sent = 0;
  const auto send = [&](const std::vector<Bytes>& frame, bool paced) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      host.sendTo(static_cast<std::uint16_t>(port.load()), frame[i]);
      if (paced && i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    sent += static_cast<std::int64_t>(frame.size());
  };
  const auto awaitDelivery = [&] { ASSERT_TRUE(waitFor([&] { return packets == sent; })); };
  // Warm: each frame is whole on the socket before the pool's thread may
  // read it, so the runs are as long as the socket layer makes them, and
  // every packet and vector that such a run needs has been made.
  for (std::size_t n = 0; n < 8; ++n) {
    std::promise<void> reading;
    std::promise<void> held;
    poolThread.post([&held, read = reading.get_future().share()] {
      held.set_value();
      read.wait();
    });
    held.get_future().wait();
    send(wire.frames[n], false);
    reading.set_value();
    awaitDelivery();
  }
  packets = 0;
  sent = 0;
  runs = 0;
  delivered = 0;

  // Counted on both threads that do the work: the pool's (sockets, and the
  // shared queue) and the test's (the manual queue).
  std::unique_ptr<AllocationMeter> poolMeter;
  poolThread.sync([&] { poolMeter = std::make_unique<AllocationMeter>(); });
  std::int64_t allocations = 0;
  {
    const AllocationMeter meter;
    for (std::size_t n = 8; n < wire.frames.size(); ++n) {
      send(wire.frames[n], GetParam().paced);
      awaitDelivery();
    }
    allocations = meter.allocationCount();
  }
  allocations += poolThread.sync([&] {
    const std::int64_t count = poolMeter->allocationCount();
    poolMeter.reset();
    return count;
  });
  receiver->stop();
  if (manual) manual->runUntilIdle();

  ASSERT_EQ(delivered.load(), 32);
  const std::int64_t added = allocations - packets * tagCheckAllocations(stream, wire.frames[0][0]) - delivered;
  EXPECT_LE(added, GetParam().allocationsPerRun * runs + GetParam().allocationsInAll)
      << packets << " packets in " << runs << " runs";
}

INSTANTIATE_TEST_SUITE_P(Queues, DatagramReceiverAllocation,
                         ::testing::Values(QueueCase{"manualExecutor", true, false, 3, 4},
                                           QueueCase{"manualExecutorPaced", true, true, 3, 4},
                                           QueueCase{"sharedSerialQueue", false, false, 0, 4},
                                           QueueCase{"sharedSerialQueuePaced", false, true, 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
