// label: media-transports
#include "transport/video_datagram_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "tests/transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace video_transport_test;
using Position = VideoPacketFreshnessGate::Position;

constexpr std::uint64_t second = 1'000'000'000;

// One receiver expecting the host 127.0.0.1, its queue driven by the test.
class VideoDatagramReceiverTest : public VideoReceiverTest<VideoDatagramReceiver> {
 protected:
  std::shared_ptr<VideoDatagramReceiver> makeReceiver(VideoPacketValidator validator) override {
    return VideoDatagramReceiver::create(pool, ConnectionPolicy::automatic, "127.0.0.1", std::move(validator), queue);
  }

  void deliver(const PlainUdpSocket& socket, const VideoPacket& packet) {
    const std::size_t before = delivered.size();
    socket.sendTo(*port, packet.serialized());
    ASSERT_TRUE(settle(*queue, [&] { return delivered.size() > before; }));
    EXPECT_EQ(delivered.back(), Position::of(packet.header));
  }

  // Sends what the validator will see and waits until it has looked at it;
  // whatever the receiver does with it happens in that same step.
  void sendValidated(const PlainUdpSocket& socket, const VideoPacket& packet) {
    const int before = validatorCalls.load();
    socket.sendTo(*port, packet.serialized());
    ASSERT_TRUE(settle(*queue, [&] { return validatorCalls > before; }));
  }

  // Waits, without running them, until `count` tasks wait on the queue.
  bool awaitPendingTasks(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + wallLimit;
    while (queue->pendingCount() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(VideoDatagramReceiverTest, FirstValidPacketTakesOverAndTheFlowKeepsDelivering) {
  PlainUdpSocket host;
  deliver(host, stream.packet(10, 5));
  deliver(host, stream.packet(10, 6));
  deliver(host, stream.packet(3, 0));  // older, still delivered on the active flow
  EXPECT_TRUE(errors.empty());
}

TEST_F(VideoDatagramReceiverTest, TakeoverNeedsAStrictlyNewerFirstPacket) {
  for (const auto& c : takeoverCases) {
    SCOPED_TRACE(std::to_string(c.candidate.frameSequence) + "/" + std::to_string(c.candidate.packetIndex));
    restartReceiver();
    PlainUdpSocket active;
    PlainUdpSocket candidate;
    deliver(active, stream.packet(10, 5));
    sendValidated(candidate, stream.packet(c.candidate.frameSequence, c.candidate.packetIndex));
    if (c.takesOver) {
      EXPECT_EQ(delivered, (std::vector<Position>{{10, 5}, c.candidate}));
      // The displaced flow was cancelled: its next datagram starts a new
      // candidate, which a stale packet cannot carry through.
      sendValidated(active, stream.packet(10, 4));
      EXPECT_EQ(delivered.size(), 2U);
      deliver(candidate, stream.packet(1, 0));
    } else {
      EXPECT_EQ(delivered, (std::vector<Position>{{10, 5}}));
      deliver(active, stream.packet(10, 7));
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(VideoDatagramReceiverTest, ForeignSourceAddressIsRefusedUnheard) {
  PlainUdpSocket foreign("127.0.0.2");
  PlainUdpSocket host;
  foreign.sendTo(*port, stream.packet(50, 0).serialized());
  deliver(host, stream.packet(1, 0));
  EXPECT_EQ(validatorCalls.load(), 1) << "the foreign flow's datagram is never looked at";
  EXPECT_EQ(delivered, (std::vector<Position>{{1, 0}}));
}

TEST_F(VideoDatagramReceiverTest, FifthSimultaneousCandidateIsRefused) {
  std::vector<std::unique_ptr<PlainUdpSocket>> sources;
  for (std::uint16_t i = 0; i < 5; ++i) {
    sources.push_back(std::make_unique<PlainUdpSocket>());
    sources.back()->sendTo(*port, stream.packet(1, i).serialized());
  }
  // The five arrivals are queued before any of them is handled, so the
  // first four are candidates at once when the fifth is looked at.
  ASSERT_TRUE(awaitPendingTasks(5));
  ASSERT_TRUE(settle(*queue, [&] { return delivered.size() == 4; }));
  queue->runUntilIdle();
  EXPECT_EQ(delivered, (std::vector<Position>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(validatorCalls.load(), 4) << "the fifth was cancelled unheard";
  deliver(*sources[4], stream.packet(1, 5));
}

TEST_F(VideoDatagramReceiverTest, CandidateThatTookOverOutlivesItsDeadline) {
  PlainUdpSocket host;
  deliver(host, stream.packet(1, 0));
  queue->advanceBy(VideoDatagramReceiver::candidateDeadlineNanoseconds + second);
  deliver(host, stream.packet(1, 1));
}

TEST_F(VideoDatagramReceiverTest, BadDatagramsOnTheActiveFlowAreSkipped) {
  PlainUdpSocket host;
  deliver(host, stream.packet(1, 0));
  VideoPacket forged = stream.packet(2, 0);
  forged.authenticationTag[3] ^= 4;
  VideoStream foreign(7);
  Bytes corrupted = stream.packet(2, 1).serialized();
  corrupted[40] ^= 0xFF;  // payload changed under the old tag
  host.sendTo(*port, Bytes{});
  host.sendTo(*port, Bytes(20, 0x51));
  host.sendTo(*port, forged.serialized());
  host.sendTo(*port, foreign.packet(2, 0).serialized());
  host.sendTo(*port, corrupted);
  deliver(host, stream.packet(2, 2));
  EXPECT_EQ(delivered, (std::vector<Position>{{1, 0}, {2, 2}}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(VideoDatagramReceiverTest, ForgedOrForeignFirstPacketsNeverTakeOver) {
  PlainUdpSocket host;
  deliver(host, stream.packet(10, 5));
  VideoPacket forged = stream.packet(1'000, 0);
  forged.authenticationTag.back() ^= 0x80;
  VideoStream foreign(42);
  for (const VideoPacket& packet : {forged, foreign.packet(1'000, 0)}) {
    PlainUdpSocket attacker;
    sendValidated(attacker, packet);
  }
  deliver(host, stream.packet(10, 6));
  EXPECT_EQ(delivered, (std::vector<Position>{{10, 5}, {10, 6}}));
}

// A refused first packet cancels only that flow: the host's genuine packets
// that follow from the same address and port still take over.
TEST_F(VideoDatagramReceiverTest, RefusedFirstPacketDoesNotShutOutItsEndpoint) {
  PlainUdpSocket host;
  VideoPacket forged = stream.packet(1, 0);
  forged.authenticationTag.back() ^= 0x80;
  sendValidated(host, forged);
  sendValidated(host, forged);
  deliver(host, stream.packet(1, 1));
  deliver(host, stream.packet(1, 2));
  EXPECT_EQ(delivered, (std::vector<Position>{{1, 1}, {1, 2}}));
}

TEST_F(VideoDatagramReceiverTest, StopEndsDeliveryAndStartListensAgain) {
  PlainUdpSocket host;
  deliver(host, stream.packet(1, 0));
  const std::uint16_t firstPort = *port;
  receiver->stop();
  queue->runUntilIdle();
  port.reset();
  receiver->start();
  ASSERT_TRUE(settle(*queue, [&] { return port.has_value(); })) << "callbacks keep their values";
  deliver(host, stream.packet(0, 0));
  host.sendTo(firstPort, stream.packet(5, 0).serialized());
  deliver(host, stream.packet(0, 1));
  EXPECT_EQ(delivered, (std::vector<Position>{{1, 0}, {0, 0}, {0, 1}}));
}

TEST_F(VideoDatagramReceiverTest, RepeatedStartReleasesTheReplacedPort) {
  const std::uint16_t firstPort = *port;
  port.reset();
  receiver->start();
  ASSERT_TRUE(settle(*queue, [&] { return port.has_value(); }));
  EXPECT_NE(*port, firstPort);
  // Only a cancelled listener gives its port back.
  const bool released = settle(*queue, [&] {
    const int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(firstPort);
    address.sin6_addr = in6addr_any;
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
  });
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace quorvex
