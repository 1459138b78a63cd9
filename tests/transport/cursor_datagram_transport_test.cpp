// label: media-transports
#include "transport/cursor_datagram_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/transport/media_receiver_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::ManualExecutor;

// Bounds every wait and is the receive timeout of the raw sockets, so a missing datagram fails a
// check instead of hanging.
constexpr auto wallLimit = std::chrono::seconds(30);
constexpr std::uint64_t secondNanoseconds = 1'000'000'000;

using media_receiver_test::keyStartingAt;

// Both protectors share this token and differ only in key, so datagrams sealed by otherProtector
// fail to open under protector.
const Bytes sessionToken{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                         0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const CursorPacketProtector protector(keyStartingAt(0x10), sessionToken);
const CursorPacketProtector otherProtector(keyStartingAt(0x60), sessionToken);

std::optional<CursorPacketError> packetErrorOf(const CursorTransportFailure& failure) {
  if (const auto* error = std::get_if<CursorPacketError>(&failure)) return *error;
  return std::nullopt;
}

// x grows with the sequence and the timestamp is sequence / 60, so samples differ by sequence.
CursorPacket sample(std::uint64_t sequence) {
  return CursorPacket(sequence, 100.5f + static_cast<float>(sequence), 200.25f, CursorPointerType::arrow,
                      static_cast<double>(sequence) / 60.0);
}

Bytes sealed(std::uint64_t sequence, const CursorPacketProtector& with = protector) {
  const auto bytes = with.seal(sample(sequence));
  return Bytes(bytes.begin(), bytes.end());
}

// A plain socket on one loopback address, standing in for the far end.
class RawUdpSocket {
 public:
  // Binds to the given address with port 0, so the system picks a free port. A wallLimit receive
  // timeout makes receive() give up instead of blocking forever.
  explicit RawUdpSocket(const char* address = "127.0.0.1") : descriptor_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(::bind(descriptor_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    timeval timeout{static_cast<time_t>(wallLimit.count()), 0};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawUdpSocket() { ::close(descriptor_); }
  RawUdpSocket(const RawUdpSocket&) = delete;
  RawUdpSocket& operator=(const RawUdpSocket&) = delete;

  // Reads back the port the system assigned at bind.
  std::uint16_t port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
  }
  void sendTo(std::uint16_t port, const Bytes& datagram) const {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    EXPECT_EQ(::sendto(descriptor_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target),
                       sizeof target),
              static_cast<ssize_t>(datagram.size()));
  }
  // The next datagram if one is waiting.
  std::optional<Bytes> tryReceive() const {
    Bytes buffer(65'536);
    // MSG_DONTWAIT makes an empty socket return at once with a negative count, which becomes
    // nothing.
    const ssize_t count = ::recv(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (count < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
  }
  // The next datagram, or none after the wall limit.
  std::optional<Bytes> receive() const {
    Bytes buffer(65'536);
    const ssize_t count = ::recv(descriptor_, buffer.data(), buffer.size(), 0);
    if (count < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
  }

 private:
  int descriptor_;
};

std::optional<std::uint64_t> sequenceOf(const std::optional<Bytes>& datagram) {
  if (!datagram) return std::nullopt;
  // Opens with protector, so it is only meant for datagrams sealed under that key.
  return protector.open(*datagram).sequence;
}

// Waits, without running anything, until `count` tasks are queued: the test
// then runs handlers that were posted together as one batch.
bool waitForPending(const ManualExecutor& queue, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  // Spins with yield until socket completions have posted enough tasks, and returns false once
  // wallLimit passes.
  while (queue.pendingCount() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Sender

class CursorDatagramSenderTest : public ::testing::Test {
 protected:
  // The queue goes before the pool: callbacks it still holds hold sockets.
  platform::IoContextPool pool{2};
  // Handlers run only when the test drives this executor, which fixes when completions and
  // callbacks happen relative to each send.
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  RawUdpSocket receiverEnd;
  std::vector<CursorTransportFailure> errors;
  int dropped = 0;

  // Runs the queue (completions trigger the next send) until `count`
  // datagrams have reached the receiving end; their sequences.
  std::vector<std::uint64_t> collect(std::size_t count) {
    std::vector<std::uint64_t> sequences;
    // Each check drains every waiting datagram before comparing, so a burst is counted at once.
    queue->runUntil(
        [&] {
          while (auto datagram = receiverEnd.tryReceive()) sequences.push_back(*sequenceOf(datagram));
          return sequences.size() >= count;
        },
        wallLimit);
    return sequences;
  }

  std::shared_ptr<CursorDatagramSender> makeSender(
      const std::optional<platform::NetworkInterface>& requiredInterface = std::nullopt) {
    // The queue is passed as the executor, so sender callbacks and completions wait for the test
    // to run them.
    auto sender = CursorDatagramSender::create(pool, "127.0.0.1", receiverEnd.port(), protector,
                                               ConnectionPolicy::automatic, requiredInterface, queue);
    sender->onError = [this](const CursorTransportFailure& failure) { errors.push_back(failure); };
    sender->onPacketDropped = [this] { ++dropped; };
    return sender;
  }
};

// At most one datagram is in flight, and a newer waiting sample replaces an older one. Sample 2 is
// superseded by 3 before 1 completes, giving one drop, and the receiver sees 1 then 3.
TEST_F(CursorDatagramSenderTest, OnlyTheNewestWaitingSampleFollowsTheOneInFlight) {
  auto sender = makeSender();
  sender->start();
  sender->send(sample(1));
  sender->send(sample(2));
  sender->send(sample(3));
  // The three enqueue steps run before the first send can complete.
  queue->runUntilIdle();
  EXPECT_EQ(dropped, 1) << "the second sample was superseded while the first was in flight";
  EXPECT_EQ(collect(2), (std::vector<std::uint64_t>{1, 3}));
  // Once the third completes the sender is idle and the next goes at once.
  sender->send(sample(4));
  EXPECT_EQ(collect(1), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(errors.empty());
}

// A NaN coordinate fails sealing with invalidCoordinate through onError, with no drop. The failure
// does not leave the sender stuck, because sample 2 goes out next.
TEST_F(CursorDatagramSenderTest, ASampleThatCannotBeSealedIsReportedAndTheNextGoesAtOnce) {
  auto sender = makeSender();
  sender->start();
  CursorPacket invalid = sample(1);
  invalid.x = std::numeric_limits<float>::quiet_NaN();
  sender->send(invalid);
  queue->runUntilIdle();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(packetErrorOf(errors[0]), CursorPacketError::invalidCoordinate);
  sender->send(sample(2));
  EXPECT_EQ(collect(1), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(dropped, 0);
}

TEST_F(CursorDatagramSenderTest, AfterStopNothingIsSentOrReported) {
  auto sender = makeSender();
  sender->start();
  sender->send(sample(1));
  queue->runUntilIdle();
  EXPECT_EQ(sequenceOf(receiverEnd.receive()), 1u);
  // The repeated stop must be harmless. Samples sent while stopped never go out, even after start
  // is called again.
  sender->stop();
  sender->stop();
  sender->send(sample(2));
  sender->send(sample(3));
  sender->start();
  queue->runUntil([&] { return queue->pendingCount() == 0; }, wallLimit);
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(errors.empty());
  // A datagram sent after the stop would be queued ahead of this one.
  RawUdpSocket probe;
  // Datagrams from one loopback sender arrive in order, so receiving the probe's byte first shows
  // that nothing else reached the receiver.
  probe.sendTo(receiverEnd.port(), Bytes{0x01});
  EXPECT_EQ(receiverEnd.receive(), Bytes{0x01});
}

TEST_F(CursorDatagramSenderTest, AConnectionThatCannotBeBuiltIsReported) {
  // An interface name that does not exist makes connection setup fail, and the failure reaches
  // onError as a NetworkError.
  auto sender = makeSender(platform::NetworkInterface{"nosuchif0", platform::InterfaceType::other, 0});
  sender->start();
  ASSERT_TRUE(queue->runUntil([&] { return !errors.empty(); }, wallLimit));
  EXPECT_TRUE(std::holds_alternative<platform::NetworkError>(errors[0]));
}

// ---------------------------------------------------------------------------
// Receiver

struct Delivery {
  std::uint64_t sequence;
  double receiveTime;
};

class CursorDatagramReceiverTest : public ::testing::Test {
 protected:
  platform::IoContextPool pool{2};
  // The executor's clock starts at 7 s, and the first delivery's receive time is 7.0. So receive
  // times come from this clock, in seconds.
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>(7 * secondNanoseconds);
  std::vector<Delivery> delivered;
  std::vector<CursorTransportFailure> errors;
  std::vector<std::uint16_t> readyPorts;
  int dropped = 0;

  // With an expected host set, datagrams from other source addresses are ignored. Without it, any
  // source can become a flow.
  std::shared_ptr<CursorDatagramReceiver> makeReceiver(std::optional<std::string> expectedHost = std::nullopt) {
    auto receiver =
        CursorDatagramReceiver::create(pool, ConnectionPolicy::automatic, protector, std::move(expectedHost), queue);
    receiver->onPacket = [this](const CursorPacket& packet, double receiveTime) {
      delivered.push_back({packet.sequence, receiveTime});
    };
    receiver->onError = [this](const CursorTransportFailure& failure) { errors.push_back(failure); };
    receiver->onReady = [this](std::uint16_t port) { readyPorts.push_back(port); };
    receiver->onPacketDropped = [this] { ++dropped; };
    return receiver;
  }

  // Returns the port reported by onReady, or 0 if no ready call arrives within the limit.
  std::uint16_t startAndWait(CursorDatagramReceiver& receiver) {
    const std::size_t before = readyPorts.size();
    receiver.start();
    EXPECT_TRUE(queue->runUntil([&] { return readyPorts.size() > before; }, wallLimit));
    return readyPorts.empty() ? 0 : readyPorts.back();
  }

  bool runUntilDelivered(std::size_t count) {
    return queue->runUntil([&] { return delivered.size() >= count; }, wallLimit);
  }
  bool runUntilDropped(int count) {
    return queue->runUntil([&] { return dropped >= count; }, wallLimit);
  }

  std::vector<std::uint64_t> sequences() const {
    std::vector<std::uint64_t> result;
    for (const Delivery& delivery : delivered) result.push_back(delivery.sequence);
    return result;
  }
};

// Sequence 0 is accepted as the first sample, and gaps such as 1 to 5 are fine as long as the
// sequence increases.
TEST_F(CursorDatagramReceiverTest, DeliversNewerSamplesWithTheirReceiveTime) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  ASSERT_NE(port, 0);
  RawUdpSocket host;
  for (std::uint64_t sequence : {0, 1, 5}) host.sendTo(port, sealed(sequence));
  ASSERT_TRUE(runUntilDelivered(3));
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{0, 1, 5}));
  EXPECT_DOUBLE_EQ(delivered[0].receiveTime, 7.0);
  EXPECT_EQ(dropped, 0);
}

// Each case yields one refused datagram and how many onPacketDropped calls it must cause.
struct ActiveDatagramCase {
  const char* name;
  std::function<Bytes()> datagram;
  int drops;
};

class CursorDatagramActiveFlow : public CursorDatagramReceiverTest,
                                 public ::testing::WithParamInterface<ActiveDatagramCase> {};

// The active flow keeps being read after each of these; a later newer sample
// is delivered.
TEST_P(CursorDatagramActiveFlow, RefusedDatagramsAreCountedAndReadingGoesOn) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket host;
  host.sendTo(port, sealed(10));
  ASSERT_TRUE(runUntilDelivered(1));
  // The refused datagram comes from the active flow's own endpoint, between two accepted samples.
  host.sendTo(port, GetParam().datagram());
  host.sendTo(port, sealed(11));
  ASSERT_TRUE(runUntilDelivered(2));
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(dropped, GetParam().drops);
  EXPECT_TRUE(errors.empty());
}

Bytes withFlippedByte(Bytes bytes, std::size_t index) {
  bytes[index] ^= 0x01;
  return bytes;
}

// Overwrites the first eight bytes of a datagram sealed for 12 with the given value, most
// significant byte first, leaving the rest untouched.
Bytes forgedWithSequence(std::uint64_t sequence) {
  Bytes bytes = sealed(12);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
  return bytes;
}

// An empty datagram is refused without a drop report. Older or repeated sequences, truncation,
// flipped bytes, another key and the forged largest value each count one drop.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorDatagramActiveFlow,
    ::testing::Values(ActiveDatagramCase{"empty", [] { return Bytes{}; }, 0},
                      ActiveDatagramCase{"olderSequence", [] { return sealed(9); }, 1},
                      ActiveDatagramCase{"repeatedSequence", [] { return sealed(10); }, 1},
                      ActiveDatagramCase{"shortByOne",
                                         [] {
                                           Bytes bytes = sealed(12);
                                           bytes.pop_back();
                                           return bytes;
                                         },
                                         1},
                      ActiveDatagramCase{"tamperedTag", [] { return withFlippedByte(sealed(12), 43); }, 1},
                      ActiveDatagramCase{"tamperedBody", [] { return withFlippedByte(sealed(12), 20); }, 1},
                      ActiveDatagramCase{"otherKey", [] { return sealed(12, otherProtector); }, 1},
                      ActiveDatagramCase{"maximumSequence",
                                         [] { return forgedWithSequence(std::numeric_limits<std::uint64_t>::max()); },
                                         1}),
    [](const auto& info) { return std::string(info.param.name); });

// An endpoint whose sample is newer than the last delivered one takes over. The old endpoint's
// lagging sample 1 is then dropped, and the new flow goes on with 3.
TEST_F(CursorDatagramReceiverTest, ANewerCandidateTakesOverAndTheOldFlowIsLeftBehind) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket first;
  RawUdpSocket second;
  first.sendTo(port, sealed(1));
  ASSERT_TRUE(runUntilDelivered(1));
  second.sendTo(port, sealed(2));
  ASSERT_TRUE(runUntilDelivered(2));
  // The displaced flow's endpoint can only come back as a new candidate, and
  // a lagging sample from it cannot take over.
  first.sendTo(port, sealed(1));
  ASSERT_TRUE(runUntilDropped(1));
  second.sendTo(port, sealed(3));
  ASSERT_TRUE(runUntilDelivered(3));
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(errors.empty());
}

// Another endpoint repeating the last delivered sequence is dropped. The live flow stays active
// and its 41 is delivered.
TEST_F(CursorDatagramReceiverTest, ACandidateRepeatingTheLastSequenceIsRefusedAndTheActiveFlowStays) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket live;
  RawUdpSocket replay;
  live.sendTo(port, sealed(40));
  ASSERT_TRUE(runUntilDelivered(1));
  replay.sendTo(port, sealed(40));
  ASSERT_TRUE(runUntilDropped(1));
  live.sendTo(port, sealed(41));
  ASSERT_TRUE(runUntilDelivered(2));
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{40, 41}));
  EXPECT_EQ(dropped, 1);
}

// The foreign datagram is sent first and carries sequence 100. Delivering 1 afterwards shows that
// it neither raised the last delivered sequence nor counted as a drop.
TEST_F(CursorDatagramReceiverTest, AForeignHostIsRefusedWithoutAnyCallback) {
  auto receiver = makeReceiver("127.0.0.1");
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket foreign("127.0.0.2");
  RawUdpSocket host("127.0.0.1");
  foreign.sendTo(port, sealed(100));
  host.sendTo(port, sealed(1));
  ASSERT_TRUE(runUntilDelivered(1));
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1}))
      << "the foreign sample came first and newer, yet never counted";
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CursorDatagramReceiverTest, WithoutAnExpectedHostEveryFlowIsAdmitted) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket a("127.0.0.2");
  RawUdpSocket b("127.0.0.3");
  a.sendTo(port, sealed(1));
  ASSERT_TRUE(runUntilDelivered(1));
  b.sendTo(port, sealed(2));
  ASSERT_TRUE(runUntilDelivered(2));
}

// All five datagrams are sent and their read tasks queued before any task runs. The first four are
// delivered in order, and the fifth flow is cancelled silently.
TEST_F(CursorDatagramReceiverTest, AFifthSimultaneousFlowIsCancelledAtOnce) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  std::vector<std::unique_ptr<RawUdpSocket>> hosts;
  for (int i = 0; i < 5; ++i) hosts.push_back(std::make_unique<RawUdpSocket>());
  // All five flows are presented before any of them is read.
  for (int i = 0; i < 5; ++i) hosts[i]->sendTo(port, sealed(static_cast<std::uint64_t>(i + 1)));
  ASSERT_TRUE(waitForPending(*queue, 5));
  queue->runUntilIdle();
  ASSERT_TRUE(runUntilDelivered(4));
  queue->runUntilIdle();
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(dropped, 0) << "the fifth is cancelled without a report";
}

TEST_F(CursorDatagramReceiverTest, TheDeadlineLeavesACandidateThatTookOverAlone) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket host;
  host.sendTo(port, sealed(1));
  ASSERT_TRUE(runUntilDelivered(1));
  // The clock jumps just over three seconds between two samples from the same host. The flow that
  // took over stays alone, and its next sample is delivered without a drop.
  queue->advanceBy(3 * secondNanoseconds + 1);
  host.sendTo(port, sealed(2));
  ASSERT_TRUE(runUntilDelivered(2));
  EXPECT_EQ(dropped, 0);
}

TEST_F(CursorDatagramReceiverTest, StartingAgainClearsTheFilterAndReplacesTheListener) {
  auto receiver = makeReceiver();
  const std::uint16_t firstPort = startAndWait(*receiver);
  RawUdpSocket host;
  host.sendTo(firstPort, sealed(50));
  ASSERT_TRUE(runUntilDelivered(1));
  // Starting again opens a new listener on a new port and resets the sequence filter, so sequence
  // 1 is accepted after 50.
  const std::uint16_t secondPort = startAndWait(*receiver);
  EXPECT_NE(secondPort, 0);
  RawUdpSocket newHost;
  newHost.sendTo(secondPort, sealed(1));
  ASSERT_TRUE(runUntilDelivered(2));
  EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{50, 1}));
}

TEST_F(CursorDatagramReceiverTest, StopEndsDeliveryAndKeepsTheCallbacks) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  RawUdpSocket host;
  host.sendTo(port, sealed(1));
  ASSERT_TRUE(runUntilDelivered(1));
  receiver->stop();
  // A second stop is harmless, and stop leaves the callbacks set. After a restart, sequence 1 is
  // delivered again because the filter was reset.
  receiver->stop();
  queue->runUntilIdle();
  EXPECT_TRUE(receiver->onPacket);
  const std::uint16_t newPort = startAndWait(*receiver);
  host.sendTo(newPort, sealed(1));
  ASSERT_TRUE(runUntilDelivered(2)) << "the stop reset the filter";
}

// Start, traffic and stop from several threads, over and over, on real
// queues; run under the sanitizers this finds races and use after free.
TEST(CursorDatagramStress, ThousandStartStopCyclesStayClean) {
  // Real pool threads with no manual executor, so callbacks run concurrently with start and stop.
  platform::IoContextPool pool(3);
  RawUdpSocket host;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto receiver = CursorDatagramReceiver::create(pool, ConnectionPolicy::automatic, protector, std::nullopt);
    std::atomic<int> ready{0};
    std::atomic<std::uint16_t> port{0};
    receiver->onReady = [&](std::uint16_t readyPort) {
      port = readyPort;
      ++ready;
    };
    receiver->onPacket = [](const CursorPacket&, double) {};
    receiver->start();
    auto sender = CursorDatagramSender::create(pool, "127.0.0.1", host.port(), protector,
                                               ConnectionPolicy::automatic, std::nullopt);
    sender->start();
    sender->send(sample(static_cast<std::uint64_t>(cycle)));
    // Every tenth cycle waits for the listener to be ready and sends it a datagram, so some stops
    // happen with traffic being read.
    if (cycle % 10 == 0) {
      const auto deadline = std::chrono::steady_clock::now() + wallLimit;
      while (ready == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (port != 0) host.sendTo(port, sealed(static_cast<std::uint64_t>(cycle)));
    }
    // The receiver stops on another thread while the sender stops here.
    std::thread stopper([&] { receiver->stop(); });
    sender->stop();
    stopper.join();
  }
}

}  // namespace
}  // namespace quorvex
