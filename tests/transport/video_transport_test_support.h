// Helpers shared by the tests of the video senders and receivers: tagged
// packets of one stream, and plain sockets that play the other end on
// loopback.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/video/stream_identifier.h"
#include "core/video/video_packet.h"
#include "core/video/video_packet_authenticator.h"
#include "platform/bytes.h"
#include "platform/crypto.h"
#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "tests/transport/media_receiver_test_support.h"
#include "transport/video_packet_freshness_gate.h"
#include "transport/video_packet_receiving.h"

namespace quorvex::video_transport_test {

// Bounded waits for loopback events; a healthy run takes milliseconds.
inline constexpr auto wallLimit = std::chrono::seconds(30);

// Runs the test's queue until `done` holds, while real sockets on the pool's
// threads feed it; false when the wall limit passes first.
inline bool settle(platform::ManualExecutor& queue, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (queue.runUntil(done, std::chrono::milliseconds(5))) return true;
  }
  return false;
}

using media_receiver_test::keyStartingAt;

inline Bytes tokenStartingAt(std::uint8_t first) {
  Bytes token(16);
  for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::uint8_t>(first + i);
  return token;
}

// One stream's key, token and identifier, and packets tagged under them.
struct VideoStream {
  explicit VideoStream(std::uint8_t seed = 1)
      : token(tokenStartingAt(seed)),
        streamID(StreamIdentifier::streamID(token)),
        authenticator(keyStartingAt(seed), token) {}

  // A packet of a 1000-packet frame; payload bytes derived from the position.
  VideoPacket packet(std::uint64_t frameSequence, std::uint16_t packetIndex, bool isKeyFrame = false,
                     std::uint16_t packetCount = 1000, std::size_t payloadSize = 100) const {
    VideoPacketHeader header;
    header.flags = isKeyFrame ? VideoPacketFlags::keyFrame : VideoPacketFlags{};
    header.streamID = streamID;
    header.frameSequence = frameSequence;
    header.packetIndex = packetIndex;
    header.packetCount = packetCount;
    header.presentationTimeNanoseconds = (frameSequence & 0xFFFF'FFFF) * 16'666'667;
    header.payloadLength = static_cast<std::uint16_t>(payloadSize);
    Bytes payload(payloadSize);
    for (std::size_t i = 0; i < payload.size(); ++i) {
      payload[i] = static_cast<std::uint8_t>(frameSequence * 31 + packetIndex * 7 + i);
    }
    return authenticator.authenticate(header, std::move(payload));
  }

  // What the stream kit passes to a receiver: this stream, genuine tag.
  VideoPacketValidator validator() const {
    return [this](const VideoPacket& packet) {
      return packet.header.streamID == streamID && authenticator.verify(packet);
    };
  }

  Bytes token;
  std::uint16_t streamID;
  VideoPacketAuthenticator authenticator;
};

inline sockaddr_in loopbackAddress(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  return address;
}

// A UDP socket bound to a loopback address of the test's choosing.
class PlainUdpSocket {
 public:
  explicit PlainUdpSocket(const std::string& host = "127.0.0.1") : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const sockaddr_in local = loopbackAddress(host, 0);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    const int buffer = 8 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  ~PlainUdpSocket() { ::close(socket_); }
  PlainUdpSocket(const PlainUdpSocket&) = delete;
  PlainUdpSocket& operator=(const PlainUdpSocket&) = delete;

  std::uint16_t port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
  }

  void sendTo(std::uint16_t port, ByteView datagram, const std::string& host = "127.0.0.1") const {
    const sockaddr_in remote = loopbackAddress(host, port);
    EXPECT_EQ(::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
                       sizeof remote),
              static_cast<ssize_t>(datagram.size()));
  }

  // The next datagram, or none within `timeoutMilliseconds`.
  std::optional<Bytes> receive(int timeoutMilliseconds) const {
    pollfd descriptor{socket_, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMilliseconds) != 1) return std::nullopt;
    Bytes datagram(70'000);
    const ssize_t count = ::recv(socket_, datagram.data(), datagram.size(), 0);
    if (count < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(count));
    return datagram;
  }
  // A datagram already waiting, if any.
  std::optional<Bytes> receiveWaiting() const { return receive(0); }

 private:
  int socket_;
};

// A TCP client of a loopback listener.
class PlainTcpClient {
 public:
  explicit PlainTcpClient(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in remote = loopbackAddress("127.0.0.1", port);
    EXPECT_EQ(::connect(socket_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0);
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~PlainTcpClient() {
    if (socket_ >= 0) ::close(socket_);
  }
  PlainTcpClient(const PlainTcpClient&) = delete;
  PlainTcpClient& operator=(const PlainTcpClient&) = delete;

  void write(ByteView bytes) const {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t count = ::send(socket_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      ASSERT_GT(count, 0);
      written += static_cast<std::size_t>(count);
    }
  }
  // An orderly end of the stream.
  void finish() const { ::shutdown(socket_, SHUT_WR); }
  // Closes with a reset, so that the peer's receive fails.
  void reset() {
    const linger abort{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket_);
    socket_ = -1;
  }
  // Whether the peer has closed the stream (a read sees its end or an error)
  // within `timeoutMilliseconds`.
  bool isClosedByPeer(int timeoutMilliseconds) const {
    pollfd descriptor{socket_, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMilliseconds) != 1) return false;
    std::uint8_t byte = 0;
    return ::recv(socket_, &byte, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int socket_;
};

// The framed record of a packet, or of any bytes under a given length field.
inline Bytes recordWithLength(std::uint32_t length, ByteView body) {
  Bytes record{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}
inline Bytes record(const VideoPacket& packet) {
  const Bytes wire = packet.serialized();
  return recordWithLength(static_cast<std::uint32_t>(wire.size()), wire);
}

// A video receiver of either transport, with what it reports recorded and its
// queue driven by the test.
template <class Receiver>
class VideoReceiverTest : public ::testing::Test {
 protected:
  using Position = VideoPacketFreshnessGate::Position;

  void SetUp() override { startReceiver(); }
  void TearDown() override {
    receiver->stop();
    queue->runUntilIdle();
  }

  virtual std::shared_ptr<Receiver> makeReceiver(VideoPacketValidator validator) = 0;

  void startReceiver() {
    receiver = makeReceiver(countingValidator());
    receiver->onPacket = [this](VideoPacket packet) { delivered.push_back(Position::of(packet.header)); };
    receiver->onError = [this](const VideoReceiveError& error) { errors.push_back(error); };
    receiver->onReady = [this](std::uint16_t readyPort) { port = readyPort; };
    receiver->start();
    ASSERT_TRUE(settle(*queue, [&] { return port.has_value(); }));
  }

  // A fresh receiver in place of the running one, nothing delivered yet.
  void restartReceiver() {
    receiver->stop();
    queue->runUntilIdle();
    delivered.clear();
    port.reset();
    startReceiver();
  }

  VideoPacketValidator countingValidator() {
    return [this, inner = stream.validator()](const VideoPacket& packet) {
      ++validatorCalls;
      return inner(packet);
    };
  }

  VideoStream stream;
  platform::IoContextPool pool{2};
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<Receiver> receiver;
  std::optional<std::uint16_t> port;
  std::vector<Position> delivered;
  std::vector<VideoReceiveError> errors;
  // Counted where the receiver checks packets, which may be its socket's thread.
  std::atomic<int> validatorCalls{0};
};

// A candidate's first packet while the active flow has delivered {10, 5}:
// only a strictly newer one takes over.
struct TakeoverCase {
  VideoPacketFreshnessGate::Position candidate;
  bool takesOver;
};
inline const std::vector<TakeoverCase> takeoverCases = {
    {{10, 5}, false}, {{9, 900}, false}, {{10, 6}, true}, {{11, 0}, true}};

}  // namespace quorvex::video_transport_test
