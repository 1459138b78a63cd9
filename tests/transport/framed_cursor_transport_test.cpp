// label: media-transports
#include "transport/framed_cursor_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/transport/media_receiver_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::ConnectionState;
using platform::ManualExecutor;
using platform::NetworkError;
using platform::TcpConnection;

// wallLimit bounds real waiting; secondNanoseconds scales values on the manual queue's clock.
constexpr auto wallLimit = std::chrono::seconds(30);
constexpr std::uint64_t secondNanoseconds = 1'000'000'000;

using media_receiver_test::keyStartingAt;

// The token is bound into every record through the shared protector below.
const Bytes sessionToken{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                         0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
// One protector serves the whole file: record() seals with it, the receivers open with it, and
// readRecord opens what the senders wrote. Records made in one place therefore open in the other.
const CursorPacketProtector protector(keyStartingAt(0x20), sessionToken);

// Picks the packet error out of the failure variant; any other alternative gives nullopt.
std::optional<CursorPacketError> packetErrorOf(const CursorTransportFailure& failure) {
  if (const auto* error = std::get_if<CursorPacketError>(&failure)) return *error;
  return std::nullopt;
}

CursorPacket sample(std::uint64_t sequence) {
  // The y coordinate is 20 + sequence, so each sample differs in more than its sequence number.
  return CursorPacket(sequence, 10.0f, 20.0f + static_cast<float>(sequence), CursorPointerType::iBeam, 1.5);
}

Bytes record(std::uint64_t sequence) {
  // The sealed bytes are copied into Bytes so tests can cut or tamper with a single record.
  const auto bytes = protector.seal(sample(sequence));
  return Bytes(bytes.begin(), bytes.end());
}

// Concatenates the parts in order; three 44-byte records give a 132-byte stream.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes result;
  for (const Bytes& part : parts) result.insert(result.end(), part.begin(), part.end());
  return result;
}

platform::NetworkParameters tcpParameters() {
  platform::NetworkParameters parameters;
  // noDelay sends small writes at once instead of letting them wait to be coalesced.
  parameters.noDelay = true;
  return parameters;
}

// A loopback port that was free a moment ago.
std::uint16_t freeLoopbackPort() {
  // Binding to port 0 makes the kernel pick a free port. getsockname reads that port back, and
  // closing the socket releases it for the receiver to claim.
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
  ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t length = sizeof local;
  ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length);
  ::close(descriptor);
  return ntohs(local.sin_port);
}

class FramedCursorTest : public ::testing::Test {
 protected:
  // Every callback, the transports' and the far ends', runs on the test
  // thread inside queue->runUntil. The queue goes before the pool: callbacks
  // it still holds hold sockets.
  platform::IoContextPool pool{2};
  // Deliveries in this file are stamped from this queue's clock. The clock is built at 3 *
  // secondNanoseconds and moves only through advanceBy, so receive times and candidate deadlines
  // are fully determined.
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>(3 * secondNanoseconds);

  bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done, wallLimit); }

  // Drives the queue until the client reports ready. A failed wait is only an EXPECT, so the
  // client is returned either way.
  std::shared_ptr<TcpConnection> connectClient(std::uint16_t port) {
    auto client = TcpConnection::create(pool, platform::HostPortEndpoint{"127.0.0.1", port}, tcpParameters());
    auto ready = std::make_shared<bool>(false);
    client->setStateHandler([ready](const ConnectionState& state) {
      if (state.kind == ConnectionState::Kind::ready) *ready = true;
    });
    client->start(queue);
    EXPECT_TRUE(runUntil([&] { return *ready; }));
    return client;
  }

  void write(TcpConnection& connection, Bytes bytes) {
    // The outer optional marks completion; the inner optional holds the error, if there was one.
    std::optional<std::optional<NetworkError>> result;
    connection.send(std::move(bytes), [&](std::optional<NetworkError> error) { result = error; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
  }

  // Arms a read that notes when the far end closes the stream.
  static std::shared_ptr<bool> watchClose(TcpConnection& connection) {
    auto closed = std::make_shared<bool>(false);
    // The read is armed once and is never rearmed. If data arrives before the close, the flag
    // stays false, so this is used only where the far end sends nothing.
    connection.receive(1, 65'536, [closed](Bytes, bool isComplete, std::optional<NetworkError> error) {
      *closed = isComplete || error.has_value();
    });
    return closed;
  }
};

// ---------------------------------------------------------------------------
// Receiver

class FramedCursorReceiverTest : public FramedCursorTest {
 protected:
  // Sequences in delivery order; receiveTimes runs in parallel with this vector.
  std::vector<std::uint64_t> delivered;
  std::vector<double> receiveTimes;
  std::vector<CursorTransportFailure> errors;
  // Every port reported by onReady; back() belongs to the latest start.
  std::vector<std::uint16_t> readyPorts;
  int dropped = 0;

  std::shared_ptr<FramedCursorReceiver> makeReceiver(std::uint16_t port = 0) {
    auto receiver = FramedCursorReceiver::create(pool, port, protector, queue);
    receiver->onPacket = [this](const CursorPacket& packet, double receiveTime) {
      delivered.push_back(packet.sequence);
      receiveTimes.push_back(receiveTime);
    };
    receiver->onError = [this](const CursorTransportFailure& failure) { errors.push_back(failure); };
    receiver->onReady = [this](std::uint16_t readyPort) { readyPorts.push_back(readyPort); };
    receiver->onPacketDropped = [this] { ++dropped; };
    return receiver;
  }

  std::uint16_t startAndWait(FramedCursorReceiver& receiver) {
    receiver.start();
    EXPECT_TRUE(runUntil([&] { return !readyPorts.empty(); }));
    // 0 when the wait timed out.
    return readyPorts.empty() ? 0 : readyPorts.back();
  }

  bool runUntilDelivered(std::size_t count) {
    // The check is >= so that extra deliveries cannot stall the wait.
    return runUntil([&] { return delivered.size() >= count; });
  }

  // A client whose record `sequence` the receiver has delivered.
  std::shared_ptr<TcpConnection> connectDelivering(std::uint16_t port, std::uint64_t sequence) {
    // The receiver must deliver one record from this client, which makes it the active connection
    // before it is returned.
    auto client = connectClient(port);
    const std::size_t before = delivered.size();
    write(*client, record(sequence));
    EXPECT_TRUE(runUntilDelivered(before + 1));
    return client;
  }
};

TEST_F(FramedCursorReceiverTest, OnReadyReportsTheFixedPort) {
  const std::uint16_t port = freeLoopbackPort();
  auto receiver = makeReceiver(port);
  // With a port given, onReady reports that port instead of one the receiver picked.
  EXPECT_EQ(startAndWait(*receiver), port);
}

struct SplitCase {
  const char* name;
  // The counts must add up to 132, the three joined records.
  std::vector<std::size_t> pieces;  // byte counts written one after another
};

class FramedCursorSplit : public FramedCursorReceiverTest, public ::testing::WithParamInterface<SplitCase> {};

// However the stream cuts the bytes, records are counted off 44 at a time.
TEST_P(FramedCursorSplit, RecordsAreAssembledFromAnyCut) {
  auto receiver = makeReceiver();
  // Port 0: the receiver picks a port and reports it through onReady.
  const std::uint16_t port = startAndWait(*receiver);
  auto client = connectClient(port);
  const Bytes stream = joined({record(1), record(2), record(3)});
  std::size_t offset = 0;
  for (std::size_t piece : GetParam().pieces) {
    // Each piece is its own send, completed before the next one starts.
    write(*client, Bytes(stream.begin() + offset, stream.begin() + offset + piece));
    offset += piece;
  }
  ASSERT_EQ(offset, stream.size());
  ASSERT_TRUE(runUntilDelivered(3));
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{1, 2, 3}));
  // The clock is never advanced in this test, so the first delivery is stamped with the starting 3
  // seconds.
  EXPECT_DOUBLE_EQ(receiveTimes[0], 3.0);
  EXPECT_EQ(dropped, 0);
}

// For acrossBoundaries, the cut points fall at 43, 45, 131 and 132 against record ends at 44, 88
// and 132. Record 1 is one byte short, then complete with one byte of record 2, then record 2 is
// complete, and the last byte finishes record 3.
INSTANTIATE_TEST_SUITE_P(Cuts, FramedCursorSplit,
                         ::testing::Values(SplitCase{"whole", {132}}, SplitCase{"tenThenRest", {10, 34, 88}},
                                           SplitCase{"acrossBoundaries", {43, 2, 86, 1}},
                                           SplitCase{"byteAtATimeFirst", {1, 1, 1, 41, 88}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramedCursorReceiverTest, AStreamEndingMidRecordIsADroppedPacketNotAnError) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  auto client = connectDelivering(port, 1);
  const Bytes next = record(2);
  // Only 20 of the 44 bytes are sent before the client cancels.
  write(*client, Bytes(next.begin(), next.begin() + 20));
  client->cancel();
  ASSERT_TRUE(runUntil([&] { return dropped == 1; }));
  // The cut-off record counts as a drop, never as an error.
  EXPECT_TRUE(errors.empty());

  // The listener keeps accepting.
  auto replacement = connectDelivering(port, 3);
  // Record 3 is delivered because its sequence is newer than the 1 already delivered.
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(FramedCursorReceiverTest, ARecordThatDoesNotOpenEndsItsConnection) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  auto client = connectClient(port);
  Bytes forged = record(1);
  // Flipping one byte of the sealed record makes opening it fail.
  forged[30] ^= 0xFF;
  auto closed = watchClose(*client);
  write(*client, forged);
  // The record is counted as dropped, and the receiver closes the connection that sent it.
  ASSERT_TRUE(runUntil([&] { return dropped == 1 && *closed; }));
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(FramedCursorReceiverTest, AStaleCandidateStaysAndTakesOverWithANewerRecord) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  auto live = connectDelivering(port, 5);

  auto newcomer = connectClient(port);
  auto liveClosed = watchClose(*live);
  // Sequence 5 is no newer than the 5 already delivered, so it is dropped, but the newcomer stays
  // on as a candidate.
  write(*newcomer, record(5));
  ASSERT_TRUE(runUntil([&] { return dropped == 1; }));
  // Sequence 6 is newer: the newcomer becomes the active connection and the old one is cancelled.
  write(*newcomer, record(6));
  ASSERT_TRUE(runUntilDelivered(2));
  ASSERT_TRUE(runUntil([&] { return *liveClosed; })) << "the displaced connection is cancelled";

  // Bytes still coming from the displaced connection count for nothing.
  TcpConnection& old = *live;
  // Sequence 50 would be the newest seen so far, yet it must not be delivered. Its completion is
  // ignored because the connection is already cancelled.
  old.send(record(50), [](std::optional<NetworkError>) {});
  write(*newcomer, record(7));
  ASSERT_TRUE(runUntilDelivered(3));
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{5, 6, 7}));
  // Still 1: record 50 was neither delivered nor counted as a drop.
  EXPECT_EQ(dropped, 1);
}

TEST_F(FramedCursorReceiverTest, AStaleCandidateIsCancelledSilentlyAtItsDeadline) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  auto live = connectDelivering(port, 5);
  auto newcomer = connectClient(port);
  auto closed = watchClose(*newcomer);
  // Sequence 4 is older than the active 5, so it is dropped and the newcomer becomes a stale
  // candidate.
  write(*newcomer, record(4));
  ASSERT_TRUE(runUntil([&] { return dropped == 1; }));
  // Advancing the manual clock by the deadline fires the candidate's timer.
  queue->advanceBy(FramedCursorReceiver::candidateDeadlineNanoseconds);
  ASSERT_TRUE(runUntil([&] { return *closed; }));
  // Cancelling a candidate at its deadline is not counted as another drop.
  EXPECT_EQ(dropped, 1);
  write(*live, record(6));
  ASSERT_TRUE(runUntilDelivered(2)) << "the active connection is untouched";
}

TEST_F(FramedCursorReceiverTest, AFifthSimultaneousConnectionIsCancelledAtOnce) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  std::vector<std::shared_ptr<TcpConnection>> clients;
  std::vector<std::shared_ptr<bool>> closed;
  // Five clients connect and none of them sends anything.
  for (int i = 0; i < 5; ++i) {
    clients.push_back(connectClient(port));
    closed.push_back(watchClose(*clients.back()));
  }
  auto closedCount = [&] {
    int count = 0;
    for (const auto& flag : closed) count += *flag ? 1 : 0;
    return count;
  };
  // Exactly one connection closes right away, and that one is the fifth.
  ASSERT_TRUE(runUntil([&] { return closedCount() == 1; }));
  EXPECT_TRUE(*closed.back()) << "the fifth, not one of the first four";
  // The four silent candidates last until their deadline, and go without a report.
  queue->advanceBy(FramedCursorReceiver::candidateDeadlineNanoseconds - 1);
  queue->runUntilIdle();
  EXPECT_EQ(closedCount(), 1);
  // Crossing the deadline cancels the four candidates; with the fifth, five connections are now
  // closed.
  queue->advanceBy(1);
  ASSERT_TRUE(runUntil([&] { return closedCount() == 5; }));
  // Connections that never sent a record count as neither drops nor errors.
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(FramedCursorReceiverTest, StopCancelsEverythingAndAStartAfterItListensAgain) {
  auto receiver = makeReceiver();
  const std::uint16_t port = startAndWait(*receiver);
  auto active = connectDelivering(port, 9);
  auto candidate = connectClient(port);
  auto activeClosed = watchClose(*active);
  auto candidateClosed = watchClose(*candidate);
  receiver->stop();
  // Calling stop a second time in a row is accepted as well.
  receiver->stop();
  ASSERT_TRUE(runUntil([&] { return *activeClosed && *candidateClosed; }));

  readyPorts.clear();
  // The port after the restart may differ, so it is read from onReady again.
  const std::uint16_t again = startAndWait(*receiver);
  auto client = connectClient(again);
  write(*client, record(1));
  // Sequence 1 is lower than the 9 delivered earlier. Its delivery shows that stop reset the
  // newest-sequence filter.
  ASSERT_TRUE(runUntilDelivered(2)) << "the stop reset the filter";
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{9, 1}));
  EXPECT_TRUE(errors.empty());
}

// ---------------------------------------------------------------------------
// Sender

class FramedCursorSenderTest : public FramedCursorTest {
 protected:
  std::shared_ptr<platform::TcpListener> listener;
  std::shared_ptr<TcpConnection> farEnd;
  std::vector<CursorTransportFailure> errors;
  int dropped = 0;

  void SetUp() override {
    platform::NetworkParameters parameters = tcpParameters();
    parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
    // Stands in for the receiving side on a loopback port; farEnd holds the connection it accepts.
    listener = platform::TcpListener::create(pool, parameters, 0);
    listener->setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
      farEnd = std::move(connection);
      farEnd->start(queue);
    });
    bool ready = false;
    // Any state report is taken as ready. The handler is cleared after the wait because it
    // captures the local ready flag, which does not outlive SetUp.
    listener->setStateHandler([&ready](const platform::ListenerState&) { ready = true; });
    listener->start(queue);
    ASSERT_TRUE(runUntil([&] { return ready; }));
    listener->setStateHandler({});
  }

  std::shared_ptr<FramedCursorSender> makeSender(std::shared_ptr<TcpConnection> connection, bool alreadyStarted) {
    // alreadyStarted tells the sender whether it must start the connection itself.
    auto sender = FramedCursorSender::create(pool, std::move(connection), protector, alreadyStarted, queue);
    sender->onError = [this](const CursorTransportFailure& failure) { errors.push_back(failure); };
    sender->onPacketDropped = [this] { ++dropped; };
    return sender;
  }

  std::shared_ptr<TcpConnection> unstartedConnection() {
    return TcpConnection::create(pool, platform::HostPortEndpoint{"127.0.0.1", *listener->port()}, tcpParameters());
  }

  // The next record's sequence as the far end reads it.
  std::uint64_t readRecord() {
    std::optional<Bytes> bytes;
    // ASSERT needs a function that returns void, so it is wrapped in a lambda. A failure returns
    // only from the lambda.
    [&] { ASSERT_TRUE(runUntil([&] { return farEnd != nullptr; })); }();
    // Exactly 44 bytes are read, one record, which is then opened with the shared protector.
    farEnd->receive(44, 44, [&](Bytes data, bool, std::optional<NetworkError>) { bytes = std::move(data); });
    EXPECT_TRUE(runUntil([&] { return bytes.has_value(); }));
    // Gives 0 when no bytes arrived in time.
    return bytes ? protector.open(*bytes).sequence : 0;
  }
};

TEST_F(FramedCursorSenderTest, WritesRecordsBackToBackKeepingOnlyTheNewestWaiting) {
  auto sender = makeSender(unstartedConnection(), false);
  sender->start();
  sender->send(sample(1));
  sender->send(sample(2));
  sender->send(sample(3));
  queue->runUntilIdle();
  // Record 1 is already being written when 2 and 3 arrive. Sample 3 replaces 2 as the single
  // waiting record, which counts one drop.
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(readRecord(), 1u);
  EXPECT_EQ(readRecord(), 3u);
  sender->send(sample(4));
  EXPECT_EQ(readRecord(), 4u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(FramedCursorSenderTest, AConnectionStartedByItsOwnerIsUsedAsItIsAndCancelledAtStop) {
  // A separate queue stands in for the connection's owner and receives its state reports.
  auto owners = std::make_shared<ManualExecutor>();
  auto connection = unstartedConnection();
  std::vector<ConnectionState::Kind> states;
  connection->setStateHandler([&](const ConnectionState& state) { states.push_back(state.kind); });
  connection->start(owners);
  ASSERT_TRUE(owners->runUntil([&] { return !states.empty() && states.back() == ConnectionState::Kind::ready; },
                               wallLimit));

  auto sender = makeSender(connection, true);
  sender->start();
  sender->send(sample(8));
  // Completions arrive on the owner's queue and step over to the sender's.
  std::thread ownersThread([&] {
    // Runs until the sender's stop cancels the connection.
    owners->runUntil([&] { return states.back() == ConnectionState::Kind::cancelled; }, wallLimit);
  });
  EXPECT_EQ(readRecord(), 8u);
  sender->stop();
  ownersThread.join();
  EXPECT_EQ(states.back(), ConnectionState::Kind::cancelled);
  // Exactly one ready report shows that the sender used the running connection as it was.
  EXPECT_EQ(std::count(states.begin(), states.end(), ConnectionState::Kind::ready), 1)
      << "start() did not start it again";
}

TEST_F(FramedCursorSenderTest, ASampleThatCannotBeSealedIsReported) {
  auto sender = makeSender(unstartedConnection(), false);
  sender->start();
  CursorPacket invalid = sample(1);
  // An infinite timestamp cannot be sealed.
  invalid.timestamp = std::numeric_limits<double>::infinity();
  sender->send(invalid);
  queue->runUntilIdle();
  ASSERT_EQ(errors.size(), 1u);
  // Reported as invalidTimestamp and not sent; the next sample still goes through.
  EXPECT_EQ(packetErrorOf(errors[0]), CursorPacketError::invalidTimestamp);
  sender->send(sample(2));
  EXPECT_EQ(readRecord(), 2u);
}

TEST(FramedCursorStress, ThousandStartStopCyclesStayClean) {
  // No queue is passed in this test. port is written from onReady and polled by this thread, so it
  // is atomic.
  platform::IoContextPool pool(3);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto receiver = FramedCursorReceiver::create(pool, 0, protector);
    std::atomic<std::uint16_t> port{0};
    receiver->onReady = [&](std::uint16_t readyPort) { port = readyPort; };
    receiver->onPacket = [](const CursorPacket&, double) {};
    receiver->start();
    std::shared_ptr<FramedCursorSender> sender;
    // One cycle in ten also connects a sender and sends one sample, so some stops meet a live
    // connection.
    if (cycle % 10 == 0) {
      const auto deadline = std::chrono::steady_clock::now() + wallLimit;
      while (port == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      auto connection =
          TcpConnection::create(pool, platform::HostPortEndpoint{"127.0.0.1", port.load()}, tcpParameters());
      sender = FramedCursorSender::create(pool, connection, protector, false);
      sender->start();
      sender->send(sample(static_cast<std::uint64_t>(cycle)));
    }
    // The receiver's stop runs on another thread at the same time as the sender's stop on this
    // one.
    std::thread stopper([&] { receiver->stop(); });
    if (sender) sender->stop();
    stopper.join();
  }
}

}  // namespace
}  // namespace quorvex
