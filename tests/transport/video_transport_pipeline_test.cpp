// label: media-transports
// The whole network video path on loopback: packetizer → datagram sender →
// an impairing proxy → datagram receiver with the stream kit's check →
// reassembler, with an attacker on the side.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packetizer.h"
#include "platform/serial_queue.h"
#include "tests/transport/media_receiver_test_support.h"
#include "tests/transport/video_transport_test_support.h"
#include "transport/framed_video_sender.h"
#include "transport/framed_video_transport.h"
#include "transport/video_datagram_receiver.h"
#include "transport/video_datagram_sender.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace video_transport_test;
using FrameIndex = std::pair<std::uint64_t, std::uint16_t>;

std::string key(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

// Forwards what the sender sends to the receiver from a socket of its own,
// dropping 1%, duplicating 1%, corrupting 0.5% and holding up to 8 datagrams
// to release them out of order; now and then it slips in a forged packet and
// one of another stream. Seeded, so a failure can be replayed.
class ImpairmentProxy {
 public:
  ImpairmentProxy(std::uint64_t seed, VideoPacket forged, VideoPacket foreign)
      : random_(seed), forged_(forged.serialized()), foreign_(foreign.serialized()) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = loopbackAddress("127.0.0.1", 0);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const int buffer = 8 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
  }
  ~ImpairmentProxy() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
  }

  std::uint16_t port() const { return port_; }
  void start(std::uint16_t receiverPort) {
    target_ = loopbackAddress("127.0.0.1", receiverPort);
    thread_ = std::thread([this] { run(); });
  }
  // Datagrams taken from the sender, and those sent on to the receiver
  // (genuine or not).
  std::uint64_t received() const { return received_.load(); }
  std::uint64_t forwarded() const { return forwarded_.load(); }

 private:
  void run() {
    Bytes datagram(70'000);
    while (!stopping_) {
      pollfd descriptor{socket_, POLLIN, 0};
      if (::poll(&descriptor, 1, 2) != 1) {
        // Idle: let the held datagrams go, in their shuffled order.
        while (!held_.empty()) releaseOne();
        continue;
      }
      const ssize_t count = ::recv(socket_, datagram.data(), datagram.size(), 0);
      if (count <= 0) continue;
      ++received_;
      impair(Bytes(datagram.begin(), datagram.begin() + count));
    }
  }

  void impair(Bytes datagram) {
    std::uniform_real_distribution<double> chance(0, 1);
    const double roll = chance(random_);
    if (roll < 0.01) return;
    if (roll < 0.015) {
      std::uniform_int_distribution<std::size_t> offset(VideoPacketHeader::byteCount, datagram.size() - 1);
      datagram[offset(random_)] ^= 0x20;
    } else if (roll < 0.025) {
      hold(datagram);
    }
    hold(std::move(datagram));
    if (++seen_ % 97 == 0) hold(forged_);
    if (seen_ % 131 == 0) hold(foreign_);
  }

  void hold(Bytes datagram) {
    held_.push_back(std::move(datagram));
    if (held_.size() >= 8) releaseOne();
  }

  void releaseOne() {
    std::uniform_int_distribution<std::size_t> pick(0, held_.size() - 1);
    const std::size_t index = pick(random_);
    const Bytes datagram = std::move(held_[index]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target_),
             sizeof target_);
    ++forwarded_;
  }

  std::mt19937_64 random_;
  const Bytes forged_;
  const Bytes foreign_;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  sockaddr_in target_{};
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> forwarded_{0};
  // On the proxy's thread only.
  std::deque<Bytes> held_;
  std::uint64_t seen_ = 0;
};

// What the receiving side saw, from the receiver's queue.
struct ReceivingSide {
  std::mutex mutex;
  std::set<FrameIndex> genuineValidated;
  std::map<std::uint64_t, Bytes> frames;
  std::uint64_t deliveredCount = 0;
  std::uint64_t nonGenuineDelivered = 0;
  std::uint64_t reassemblyFailures = 0;
  // Validator calls for datagrams that came through the proxy.
  std::atomic<std::uint64_t> proxiedValidated{0};
  // Packets the validator accepted, and packets handed to onPacket: a run of
  // datagrams is validated whole before its packets are handed on.
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::uint64_t> handedOn{0};
};

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits until `condition` holds or `progress` has not changed for a second:
// a datagram lost in the kernel must not stall the test, only slow it.
template <class Progress>
void waitWhileProgressing(const std::function<bool()>& condition, Progress progress) {
  auto last = progress();
  auto lastChange = std::chrono::steady_clock::now();
  waitUntil([&] {
    if (condition()) return true;
    const auto now = progress();
    if (now != last) {
      last = now;
      lastChange = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(1);
  });
}

TEST(VideoTransportPipeline, ImpairedLoopbackDeliversEveryRecoverableFrameIntact) {
  constexpr std::uint64_t frameCount = 150;
  constexpr std::uint64_t maximumInFlight = 24;
  VideoStream stream(3);
  VideoStream otherStream(77);
  const VideoPacketizer packetizer(1'448, true, 1 << 20);
  std::mt19937_64 random(20261212);

  // Every frame and its packets, made up front; the genuine packets' bytes
  // are what onPacket may ever see.
  std::vector<Bytes> frames;
  std::vector<std::vector<VideoPacket>> packets;
  std::set<std::string> genuine;
  for (std::uint64_t sequence = 0; sequence < frameCount; ++sequence) {
    const bool isKeyFrame = sequence % 30 == 0;
    std::uniform_int_distribution<std::size_t> size(200, isKeyFrame ? 90'000 : 30'000);
    Bytes frame(size(random));
    for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
    packets.push_back(packetizer.packetize(frame, stream.streamID, sequence, sequence * 16'666'667, VideoCodec::h264,
                                           isKeyFrame, stream.authenticator));
    for (const auto& packet : packets.back()) genuine.insert(key(packet.serialized()));
    frames.push_back(std::move(frame));
  }
  // Far ahead of the stream, to try a takeover; the proxy's and the
  // attacker's differ so that the test can tell them apart.
  auto forgedAt = [&](std::uint64_t sequence) {
    VideoPacket packet = stream.packet(sequence, 0, true, 1);
    packet.authenticationTag.assign(16, 0xA5);
    return packet;
  };
  const VideoPacket proxyForged = forgedAt(1ULL << 41);
  const VideoPacket proxyForeign = otherStream.packet(1ULL << 41, 0, true, 1);
  const VideoPacket forged = forgedAt(1ULL << 40);
  const VideoPacket foreign = otherStream.packet(1ULL << 40, 0, true, 1);
  Bytes corrupted = packets[0][0].serialized();
  corrupted.back() ^= 1;
  const std::set<std::string> attackerBytes = {key(forged.serialized()), key(foreign.serialized()), key(corrupted)};

  ReceivingSide side;
  VideoFrameReassembler reassembler(8, 1 << 20);
  platform::IoContextPool pool(2);
  auto receiver = VideoDatagramReceiver::create(
      pool, ConnectionPolicy::automatic, "127.0.0.1", [&](const VideoPacket& packet) {
        if (!attackerBytes.contains(key(packet.serialized()))) side.proxiedValidated++;
        const bool accepted = packet.header.streamID == stream.streamID && stream.authenticator.verify(packet);
        if (accepted) {
          side.accepted++;
          std::lock_guard lock(side.mutex);
          side.genuineValidated.insert({packet.header.frameSequence, packet.header.packetIndex});
        }
        return accepted;
      });
  std::atomic<int> readyPort{0};
  receiver->onReady = [&](std::uint16_t port) { readyPort = port; };
  receiver->onPacket = [&](VideoPacket packet) {
    std::lock_guard lock(side.mutex);
    ++side.deliveredCount;
    side.handedOn++;
    if (!genuine.contains(key(packet.serialized()))) ++side.nonGenuineDelivered;
    try {
      if (auto frame = reassembler.ingest(packet)) side.frames[frame->frameSequence] = std::move(frame->data);
    } catch (const std::exception&) {
      ++side.reassemblyFailures;
    }
  };
  receiver->start();
  ASSERT_TRUE(waitUntil([&] { return readyPort.load() != 0; }));

  ImpairmentProxy proxy(0x5EED, proxyForged, proxyForeign);
  proxy.start(static_cast<std::uint16_t>(readyPort.load()));
  std::atomic<int> framesDropped{0};
  auto sender = VideoDatagramSender::create(pool, "127.0.0.1", proxy.port(), ConnectionPolicy::automatic,
                                            std::nullopt, 20'000'000);
  sender->onFrameDropped = [&] { framesDropped++; };
  sender->start();

  // An attacker next to the host tries to take the flow over with forged,
  // corrupted and foreign packets far ahead of the stream.
  PlainUdpSocket attacker;

  auto progress = [&] { return std::tuple(proxy.received(), proxy.forwarded(), side.proxiedValidated.load()); };
  std::uint64_t submitted = 0;
  for (std::uint64_t sequence = 0; sequence < frameCount; ++sequence) {
    // One frame at a time, once the previous one is through, so that neither
    // the sender's backlog nor the receiver's socket overflows on a loaded
    // machine: those drops are not the impairments under test.
    waitWhileProgressing(
        [&] {
          return proxy.received() >= submitted &&
                 side.proxiedValidated.load() + maximumInFlight >= proxy.forwarded();
        },
        progress);
    for (const auto& packet : packets[sequence]) sender->send(packet);
    submitted += packets[sequence].size();
    if (sequence % 10 == 5) {
      attacker.sendTo(static_cast<std::uint16_t>(readyPort.load()), forged.serialized());
      attacker.sendTo(static_cast<std::uint16_t>(readyPort.load()), foreign.serialized());
      attacker.sendTo(static_cast<std::uint16_t>(readyPort.load()), corrupted);
    }
  }
  // Everything the proxy forwards is parseable, so the validator sees it
  // all, except what a refused candidate had queued (a corrupted first
  // datagram ends the proxy's flow as a candidate); then progress stops.
  waitWhileProgressing(
      [&] {
        return proxy.received() >= submitted && side.proxiedValidated.load() >= proxy.forwarded() &&
               side.handedOn.load() >= side.accepted.load();
      },
      [&] { return std::tuple(proxy.received(), proxy.forwarded(), side.proxiedValidated.load(), side.handedOn.load()); });
  sender->stop();
  receiver->stop();

  std::lock_guard lock(side.mutex);
  EXPECT_EQ(side.nonGenuineDelivered, 0U) << "forged, foreign or corrupted bytes reached onPacket";
  EXPECT_EQ(side.reassemblyFailures, 0U);
  std::uint64_t recoverable = 0;
  for (std::uint64_t sequence = 0; sequence < frameCount; ++sequence) {
    std::size_t arrived = 0;
    for (const auto& packet : packets[sequence]) {
      arrived += side.genuineValidated.contains({sequence, packet.header.packetIndex}) ? 1 : 0;
    }
    if (arrived + 1 < packets[sequence].size()) continue;
    ++recoverable;
    const auto frame = side.frames.find(sequence);
    ASSERT_NE(frame, side.frames.end()) << "frame " << sequence << " of " << packets[sequence].size()
                                        << " packets missed " << packets[sequence].size() - arrived;
    EXPECT_EQ(frame->second, frames[sequence]) << "frame " << sequence;
  }
  for (const auto& [sequence, data] : side.frames) {
    ASSERT_LT(sequence, frameCount);
    EXPECT_EQ(data, frames[sequence]) << "frame " << sequence;
  }
  EXPECT_GT(recoverable, frameCount * 8 / 10) << "the impairments should leave most frames recoverable";
  if (framesDropped.load() == 0) {
    EXPECT_GT(side.frames.size(), frameCount * 8 / 10);
  }
}

// Starts, traffic, stops and destruction racing one another on real queues:
// run under the sanitizers, any use of a destroyed transport or unguarded
// shared field shows up here. Odd cycles stop before the listener is ready.
TEST(VideoTransportStress, DatagramSendersAndReceiversStartAndStopCleanly) {
  // Outlive the pool, on whose threads the last callbacks may still run.
  VideoStream stream(5);
  std::atomic<std::uint64_t> delivered{0};
  platform::IoContextPool pool(3);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto receiver = VideoDatagramReceiver::create(pool, ConnectionPolicy::automatic, "127.0.0.1", stream.validator());
    auto ready = std::make_shared<media_receiver_test::ReadyPortLatch>();
    receiver->onReady = [ready](std::uint16_t port) { ready->set(port); };
    receiver->onPacket = [&delivered](VideoPacket) { delivered++; };
    receiver->start();
    if (cycle % 2 == 0) {
      const auto port = ready->wait(wallLimit);
      ASSERT_TRUE(port.has_value());
      auto sender = VideoDatagramSender::create(pool, "127.0.0.1", *port, ConnectionPolicy::automatic, std::nullopt,
                                                100'000'000);
      sender->start();
      const std::uint64_t before = delivered.load();
      for (std::uint16_t index = 0; index < 20; ++index) sender->send(stream.packet(cycle, index, true, 20));
      if (cycle % 100 == 0) {
        // Now and then the traffic must really flow before the stop, even
        // when all of it has arrived before the test looks.
        if (cycle % 200 == 100) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(waitUntil([&] { return delivered.load() > before; })) << "cycle " << cycle;
      }
      if (cycle % 4 == 0) sender->stop();
      if (cycle % 3 == 0) receiver->start();  // replaces the listener
    }
    receiver->stop();
  }
}

TEST(VideoTransportStress, FramedSendersAndReceiversStartAndStopCleanly) {
  // Outlive the pool, on whose threads the last callbacks may still run.
  VideoStream stream(6);
  std::atomic<std::uint64_t> delivered{0};
  platform::IoContextPool pool(3);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto receiver = FramedVideoReceiver::create(pool, 0, stream.validator());
    auto ready = std::make_shared<media_receiver_test::ReadyPortLatch>();
    receiver->onReady = [ready](std::uint16_t port) { ready->set(port); };
    receiver->onPacket = [&delivered](VideoPacket) { delivered++; };
    receiver->start();
    if (cycle % 2 == 0) {
      const auto port = ready->wait(wallLimit);
      ASSERT_TRUE(port.has_value());
      auto connection =
          platform::TcpConnection::create(pool, {"127.0.0.1", *port}, platform::NetworkParameters{.noDelay = true});
      auto sender = FramedVideoSender::create(pool, connection, false, 10'000'000);
      sender->start();
      const std::uint64_t before = delivered.load();
      for (std::uint16_t index = 0; index < 5; ++index) sender->send(stream.packet(cycle, index, true, 5));
      if (cycle % 100 == 0) {
        if (cycle % 200 == 100) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(waitUntil([&] { return delivered.load() > before; })) << "cycle " << cycle << " delivered " << before;
      }
      if (cycle % 4 == 0) sender->stop();
      if (cycle % 6 == 0) connection->cancel();  // an orderly close: the grace begins
    }
    receiver->stop();
  }
}

}  // namespace
}  // namespace quorvex
