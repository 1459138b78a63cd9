// label: media-transports
#include "transport/framed_program_audio_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/codec/byte_fields.h"
#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"

#include "tests/transport/media_receiver_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Largest sequence value; the tests use it to seal and forge packets at the top of the 64-bit
// range.
constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
// Wall-clock bound for every runUntil or wait; if a condition is not met within it, the helper
// returns false and the calling assertion fails.
constexpr auto wallLimit = std::chrono::seconds(20);
// One millisecond in the units that ManualExecutor::advanceBy counts, so 3'000 * millisecond is
// three seconds of virtual time.
constexpr std::uint64_t millisecond = 1'000'000;

// Every protector in these tests is built from this same key, so packets sealed by the receiver
// side, by the sender side or per test all authenticate against one another.
platform::SymmetricKey audioKey() {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x3C);
  return platform::SymmetricKey(raw);
}

const Bytes sessionToken(16, 0xC3);

// Four bytes per frame, filled with a fixed pattern so sealed output is repeatable: pcm(1) is 4
// bytes and pcm(240) is 960.
Bytes pcm(std::size_t frames) {
  Bytes samples(frames * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 5 + 1);
  return samples;
}

// Builds the 4-byte big-endian prefix alone, so tests can pair it with arbitrary bodies or send it
// by itself.
Bytes lengthField(std::uint32_t length) {
  Bytes field;
  appendBigEndian(field, length);
  return field;
}

// Joins the parts in the order given; an empty list gives an empty buffer.
Bytes concatenated(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A record is a 4-byte big-endian length followed by the packet's serialized form; its accepted
// lengths run from 52 to 1012 inclusive.
TEST(FramedProgramAudioRecordForm, IsTheBigEndianLengthThenTheWireForm) {
  ProgramAudioPacketProtector host(audioKey(), sessionToken);
  // pcm(1) serializes to 56 bytes, so each packet carries 52 bytes beyond its samples; pcm(240)
  // gives 960 + 52 = 1012, which is 0x03F4, the largest accepted length.
  const auto smallest = host.seal(pcm(1), 3, 1, 0, {});
  const auto largest = host.seal(pcm(240), 3, 2, 0, {});
  EXPECT_EQ(FramedProgramAudioRecord::encode(smallest), concatenated({Bytes{0, 0, 0, 56}, smallest.serialized()}));
  EXPECT_EQ(FramedProgramAudioRecord::encode(largest), concatenated({Bytes{0, 0, 0x03, 0xF4}, largest.serialized()}));

  struct Case {
    std::uint32_t length;
    bool valid;
  };
  // Checks both bounds and the values just outside them: 51 and 1013 are rejected, 52 and 1012
  // accepted, as are 0 and the largest 32-bit value rejected.
  for (const Case& c :
       std::vector<Case>{{0, false}, {51, false}, {52, true}, {1012, true}, {1013, false}, {0xFFFFFFFF, false}}) {
    EXPECT_EQ(FramedProgramAudioRecord::isValidLength(c.length), c.valid) << c.length;
  }
}

// The receiver, its peers and the sender's peer share one manual executor, so
// every callback runs on the test thread and virtual time moves on request.
class FramedProgramAudioLoopback : public ::testing::Test {
 protected:
  // Client side of a connection to the receiver; ready and closed are set only by the connection's
  // callbacks, which run on the shared queue.
  struct Peer {
    std::shared_ptr<platform::TcpConnection> connection;
    bool ready = false;
    bool closed = false;
  };

  // Two I/O contexts do the socket work, but every handler is posted to the queue below, so test
  // state is touched only on the test thread.
  platform::IoContextPool pool{2};
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<const ProgramAudioPacketProtector> speaker =
      std::make_shared<const ProgramAudioPacketProtector>(audioKey(), sessionToken);

  // Every callback appends to log in arrival order, so one comparison checks both the order and
  // the kind of each report.
  std::vector<std::string> log;
  std::vector<std::uint64_t> delivered;
  std::vector<ProgramAudioTransportFailure> errors;
  std::optional<std::uint16_t> port;
  int droppedCount = 0;

  // Sealing is deterministic, and a protector of its own per packet lets a
  // test seal in any order.
  ProgramAudioPacket seal(std::uint64_t sequence, std::uint16_t streamID = 7) {
    return ProgramAudioPacketProtector(audioKey(), sessionToken).seal(pcm(12), streamID, sequence, 0, {});
  }
  // Length-prefixed record of a stream-7 packet carrying pcm(12), for the given sequence.
  Bytes record(std::uint64_t sequence) { return FramedProgramAudioRecord::encode(seal(sequence)); }

  // Runs queued work until done is true or wallLimit passes, and returns whether done became true.
  bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done, wallLimit); }

  // Only stream 7 passes the validator, so a packet sealed for any other stream is refused after
  // it has been authenticated.
  std::shared_ptr<FramedProgramAudioReceiver> startReceiver() {
    auto receiver = FramedProgramAudioReceiver::create(
        pool, 0, speaker, [](const ProgramAudioPacket& packet) { return packet.header.streamID == 7; }, queue);
    receiver->onPacket = [this](const ProgramAudioPacket& packet) {
      delivered.push_back(packet.header.sequence);
      log.push_back("packet " + std::to_string(packet.header.sequence));
    };
    receiver->onSequenceDisposition = [this](ProgramAudioSequenceDisposition disposition) {
      log.push_back(std::string(caseName(disposition)));
    };
    receiver->onError = [this](const ProgramAudioTransportFailure& failure) {
      errors.push_back(failure);
      log.push_back("error");
    };
    // onReady sets port; tests that restart the receiver reset port first, so the wait below sees
    // the new listening port.
    receiver->onReady = [this](std::uint16_t readyPort) { port = readyPort; };
    receiver->start();
    // Port 0 lets the system pick a free port, which is known only once onReady has run.
    EXPECT_TRUE(runUntil([&] { return port.has_value(); }));
    return receiver;
  }

  // A connected peer that notices when the other end closes or cancels it.
  std::shared_ptr<Peer> connect(std::uint16_t toPort) {
    auto peer = std::make_shared<Peer>();
    platform::NetworkParameters parameters;
    parameters.noDelay = true;
    peer->connection = platform::TcpConnection::create(pool, {"127.0.0.1", toPort}, parameters);
    peer->connection->setStateHandler([raw = peer.get()](const platform::ConnectionState& state) {
      if (state.kind == platform::ConnectionState::Kind::ready) raw->ready = true;
    });
    peer->connection->start(queue);
    // A one-byte read stays pending until the receiver closes this connection or it fails, which
    // turns into the closed flag; the receiver never writes, so no data is expected.
    peer->connection->receive(1, 1,
                              [raw = peer.get()](Bytes, bool isComplete, std::optional<platform::NetworkError> error) {
                                if (isComplete || error) raw->closed = true;
                              });
    EXPECT_TRUE(runUntil([&] { return peer->ready; }));
    // Keeping the peer in the fixture means its handlers' raw pointers stay valid until the
    // fixture is destroyed.
    peers.push_back(peer);
    return peer;
  }

  // writesMade and writesDone let closeOnceWritten wait until every send has completed,
  // successfully or with an error.
  void write(const std::shared_ptr<Peer>& peer, Bytes bytes) {
    ++writesMade;
    peer->connection->send(std::move(bytes), [this](std::optional<platform::NetworkError>) { ++writesDone; });
  }

  // Cancelling a connection drops the sends it has not written yet.
  void closeOnceWritten(const std::shared_ptr<Peer>& peer) {
    EXPECT_TRUE(runUntil([&] { return writesDone == writesMade; }));
    peer->connection->cancel();
  }

  // Waits for a total number of log entries, not for new ones, so the counts passed in grow as a
  // test goes on.
  bool waitForLog(std::size_t count) {
    return runUntil([&] { return log.size() >= count; });
  }

  // Keeps peers until the fixture ends, after the receiver's last callback.
  std::vector<std::shared_ptr<Peer>> peers;
  int writesMade = 0;
  int writesDone = 0;
};

// The first peer to send an authentic record becomes the active stream; later records on it pass
// through the receiver's reorder window.
TEST_F(FramedProgramAudioLoopback, ActiveStreamReassemblesRecordsAndReportsThroughTheWindow) {
  auto receiver = startReceiver();
  auto peer = connect(*port);
  write(peer, record(100));
  // Record 100 must be delivered first so that the writes below all arrive on the active stream.
  ASSERT_TRUE(waitForLog(1));

  // A length field in two pieces, a body in many.
  const Bytes split = record(101);
  // Two bytes of the prefix, then two more, then 7-byte slices: the receiver must reassemble
  // records across reads of any size.
  write(peer, Bytes(split.begin(), split.begin() + 2));
  write(peer, Bytes(split.begin() + 2, split.begin() + 4));
  for (std::size_t at = 4; at < split.size(); at += 7) {
    write(peer, Bytes(split.begin() + at, split.begin() + std::min(at + 7, split.size())));
  }
  write(peer, record(101));                                           // duplicate: reported, not delivered
  // A valid length with bytes that fail authentication: on the active stream it is dropped with no
  // log entry and no error, and the stream stays open.
  write(peer, concatenated({lengthField(52), Bytes(52, 0x11)}));      // the smallest length; no packet
  write(peer, concatenated({lengthField(1012), Bytes(1012, 0x22)}));  // the largest length; no packet
  write(peer, FramedProgramAudioRecord::encode(seal(102, 8)));        // refused by the validator
  write(peer, record(104));
  // 104 was delivered before 103 arrived, so the disposition is logged before 103 itself is
  // delivered: "reordered" then "packet 103".
  write(peer, record(103));  // reordered
  write(peer, record(200));
  // Once 200 has been accepted, 105 lies behind the window and is reported tooOld instead of being
  // delivered.
  write(peer, record(105));  // too old
  write(peer, record(201));
  // Nine entries: seven packets plus the duplicate and tooOld reports; the two garbage bodies and
  // the stream-8 packet add nothing.
  ASSERT_TRUE(waitForLog(9));
  EXPECT_EQ(log, (std::vector<std::string>{"packet 100", "packet 101", "duplicate", "packet 104", "reordered",
                                           "packet 103", "packet 200", "tooOld", "packet 201"}));
  EXPECT_TRUE(errors.empty());
  receiver->stop();
}

// A record with a bad tag must not make a new connection the active stream, and must not move the
// active window to its near-maximum sequence.
TEST_F(FramedProgramAudioLoopback, ForgedRecordNeitherTakesOverNorMovesTheWindow) {
  auto receiver = startReceiver();
  auto genuine = connect(*port);
  write(genuine, record(1));
  ASSERT_TRUE(waitForLog(1));

  auto forged = seal(2);
  // Had the forged sequence been accepted, the window would sit near the top of the range and
  // record 3 would be too old; its delivery shows the window stayed at 1.
  forged.header.sequence = maxU64 - 1;
  forged.authenticationTag.assign(16, 0x99);
  auto attacker = connect(*port);
  write(attacker, FramedProgramAudioRecord::encode(forged));
  // From a candidate connection, the failed record closes that connection without a log entry.
  ASSERT_TRUE(runUntil([&] { return attacker->closed; }));
  // On the active stream the same record is dropped silently and the connection stays open, as the
  // check on genuine->closed below confirms.
  write(genuine, FramedProgramAudioRecord::encode(forged));
  write(genuine, record(3));
  ASSERT_TRUE(waitForLog(2));
  EXPECT_EQ(log, (std::vector<std::string>{"packet 1", "packet 3"}));
  EXPECT_FALSE(genuine->closed);
  receiver->stop();
}

struct StreamEnding {
  std::string name;
  Bytes lastBytes;
  std::optional<ProgramAudioTransportError> error;  // none: a platform error
};

TEST_F(FramedProgramAudioLoopback, ActiveStreamEndingsAreReportedByWhereTheyFall) {
  const Bytes body = seal(2).serialized();
  // A prefix outside 52..1012, or an end before a complete prefix (including zero bytes), is
  // reported as invalidRecordLength; an end partway through a body is reported as
  // connectionClosed.
  const std::vector<StreamEnding> cases = {
      {"length below 52", lengthField(51), ProgramAudioTransportError::invalidRecordLength},
      {"length above 1012", lengthField(1013), ProgramAudioTransportError::invalidRecordLength},
      {"closed between records", Bytes{}, ProgramAudioTransportError::invalidRecordLength},
      {"closed inside the length", Bytes{0, 0}, ProgramAudioTransportError::invalidRecordLength},
      {"closed inside a body",
       concatenated({lengthField(static_cast<std::uint32_t>(body.size())), Bytes(body.begin(), body.begin() + 20)}),
       ProgramAudioTransportError::connectionClosed},
  };
  for (const auto& c : cases) {
    log.clear();
    errors.clear();
    auto receiver = startReceiver();
    auto peer = connect(*port);
    write(peer, record(1));
    if (!c.lastBytes.empty()) write(peer, c.lastBytes);
    // An orderly close: what was written arrives first.
    closeOnceWritten(peer);
    // Two entries: the record written before the ending, then exactly one error.
    ASSERT_TRUE(waitForLog(2)) << c.name;
    EXPECT_EQ(log, (std::vector<std::string>{"packet 1", "error"})) << c.name;
    ASSERT_EQ(errors.size(), 1u) << c.name;
    // Every case names an error, so dereferencing c.error is sound here.
    EXPECT_EQ(std::get<ProgramAudioTransportError>(errors[0]), *c.error) << c.name;

    // The receiver keeps listening: the next valid stream takes over.
    auto next = connect(*port);
    // Sequence 5 is above the last delivered 1, so the new active stream's record is delivered as
    // the third log entry.
    write(next, record(5));
    ASSERT_TRUE(waitForLog(3)) << c.name;
    receiver->stop();
    // Clears the port so the next startReceiver waits for its own onReady.
    port.reset();
  }
}

// Before a connection becomes the active stream, an out-of-range prefix closes it without any
// callback.
TEST_F(FramedProgramAudioLoopback, CandidateLengthOutOfRangeEndsSilently) {
  auto receiver = startReceiver();
  for (std::uint32_t length : {51u, 1013u}) {
    auto peer = connect(*port);
    write(peer, lengthField(length));
    // The log stays empty through both lengths, as the comparison after record 4 shows.
    ASSERT_TRUE(runUntil([&] { return peer->closed; })) << length;
  }
  auto candidate = connect(*port);
  write(candidate, record(4));
  ASSERT_TRUE(waitForLog(1));
  EXPECT_EQ(log, (std::vector<std::string>{"packet 4"}));
  // A candidate that repeats a delivered sequence reports it and ends.
  auto repeater = connect(*port);
  write(repeater, record(4));
  // The candidate's record 4 repeats a delivered sequence: the receiver logs "duplicate" and
  // closes that connection, still with no error.
  ASSERT_TRUE(runUntil([&] { return repeater->closed; }));
  EXPECT_EQ(log, (std::vector<std::string>{"packet 4", "duplicate"}));
  EXPECT_TRUE(errors.empty());
  receiver->stop();
}

// Four connections can wait as candidates at once; a fifth is closed on arrival, and silent
// candidates are closed after three seconds of virtual time.
TEST_F(FramedProgramAudioLoopback, FifthConnectionIsRefusedAndSilentCandidatesExpire) {
  auto receiver = startReceiver();
  std::vector<std::shared_ptr<Peer>> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(connect(*port));
  auto fifth = connect(*port);
  ASSERT_TRUE(runUntil([&] { return fifth->closed; }));
  for (const auto& peer : silent) EXPECT_FALSE(peer->closed);

  // One unit short of three seconds nobody has been closed yet; the next unit reaches the limit,
  // which pins the timeout to exactly three seconds.
  queue->advanceBy(3'000 * millisecond - 1);
  for (const auto& peer : silent) EXPECT_FALSE(peer->closed);
  queue->advanceBy(1);
  ASSERT_TRUE(runUntil([&] {
    for (const auto& peer : silent) {
      if (!peer->closed) return false;
    }
    return true;
  }));
  EXPECT_TRUE(log.empty());
  receiver->stop();
}

// stop() closes both the active stream and the waiting candidate and reports nothing; calling it
// again changes nothing.
TEST_F(FramedProgramAudioLoopback, StopDuringAStreamCancelsItWithoutReport) {
  auto receiver = startReceiver();
  auto peer = connect(*port);
  auto waiting = connect(*port);
  write(peer, record(1));
  ASSERT_TRUE(waitForLog(1));
  receiver->stop();
  ASSERT_TRUE(runUntil([&] { return peer->closed && waiting->closed; }));
  receiver->stop();
  // Drains anything stop() queued, so a late packet or error callback would show up in the log.
  queue->runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"packet 1"}));
}

// What the sender's peer reads: records parsed back into sequences.
class FramedProgramAudioSenderLoopback : public FramedProgramAudioLoopback {
 protected:
  // The listener and the accepted server side stand in for whatever reads the sender's records.
  std::shared_ptr<platform::TcpListener> listener;
  std::shared_ptr<platform::TcpConnection> server;
  Bytes received;

  std::shared_ptr<platform::TcpConnection> connectedClient() {
    platform::NetworkParameters parameters;
    parameters.noDelay = true;
    // Binding the listener to loopback port 0 lets the system choose the port, read back through
    // listener->port().
    parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
    listener = platform::TcpListener::create(pool, parameters, 0);
    bool ready = false;
    listener->setStateHandler(
        [&ready](const platform::ListenerState& state) { ready = state.kind == platform::ListenerState::Kind::ready; });
    // Only the most recent accepted connection is kept; each test here makes one client.
    listener->setNewConnectionHandler([this](std::shared_ptr<platform::TcpConnection> connection) {
      server = connection;
      server->start(queue);
      readMore();
    });
    listener->start(queue);
    EXPECT_TRUE(runUntil([&] { return ready; }));
    return platform::TcpConnection::create(pool, {"127.0.0.1", *listener->port()}, parameters);
  }

  // Reads up to 65536 bytes at a time and re-arms itself until the stream completes or fails,
  // appending everything to received.
  void readMore() {
    server->receive(1, 65536, [this](Bytes data, bool isComplete, std::optional<platform::NetworkError> error) {
      received.insert(received.end(), data.begin(), data.end());
      if (!isComplete && !error) readMore();
    });
  }

  // Walks length-prefixed records in received and stops at the first incomplete one: with 60 bytes
  // and a first prefix of 56, it parses one record and stops at offset 60.
  std::vector<std::uint64_t> receivedSequences() const {
    std::vector<std::uint64_t> sequences;
    std::size_t at = 0;
    while (received.size() - at >= 4) {
      const std::uint32_t length = readBigEndianUInt32(received, static_cast<std::int64_t>(at));
      // Written as a subtraction so that a large prefix cannot overflow at + 4 + length.
      if (received.size() - at - 4 < length) break;
      const ByteView wire(received.data() + at + 4, length);
      sequences.push_back(ProgramAudioPacket::fromSerialized(wire).header.sequence);
      at += 4 + length;
    }
    return sequences;
  }

  // alreadyStarted tells the sender whether the connection is already started, so that it does not
  // start it itself.
  std::shared_ptr<FramedProgramAudioSender> makeSender(std::shared_ptr<platform::TcpConnection> connection,
                                                       bool alreadyStarted,
                                                       std::shared_ptr<platform::Executor> senderQueue) {
    auto sender = FramedProgramAudioSender::create(pool, std::move(connection), alreadyStarted, senderQueue);
    sender->onError = [this](const ProgramAudioTransportFailure& failure) { errors.push_back(failure); };
    sender->onPacketDropped = [this] { ++droppedCount; };
    return sender;
  }
};

TEST_F(FramedProgramAudioSenderLoopback, OneRecordInFlightAndEightWaiting) {
  auto sender = makeSender(connectedClient(), false, queue);
  sender->start();
  // The connection is not yet ready when these run, so 1 is taken as the one in flight, 2 through
  // 9 fill the eight waiting slots and 10 pushes out 2.
  for (std::uint64_t s = 1; s <= 10; ++s) sender->send(seal(s));
  queue->runUntilIdle();
  // Exactly one drop, reported through onPacketDropped; the received order below shows the oldest
  // waiting packet, 2, was the one removed.
  EXPECT_EQ(droppedCount, 1);
  ASSERT_TRUE(runUntil([&] { return receivedSequences().size() >= 9; }));
  EXPECT_EQ(receivedSequences(), (std::vector<std::uint64_t>{1, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(errors.empty());
  sender->stop();
}

TEST_F(FramedProgramAudioSenderLoopback, AlreadyStartedConnectionIsLeftToItsCreator) {
  // A queue of the sender's own, separate from the creator's queue that runs the connection's
  // handlers.
  auto senderQueue = std::make_shared<platform::ManualExecutor>();
  auto connection = connectedClient();
  bool readyOnCreatorsQueue = false;
  // Records whether the connection became ready while running on the creator's queue;
  // readyOnCreatorsQueue stays false until ready arrives on that queue.
  connection->setStateHandler([&](const platform::ConnectionState& state) {
    if (state.kind == platform::ConnectionState::Kind::ready) readyOnCreatorsQueue = queue->isCurrent();
  });
  auto sender = makeSender(connection, true, senderQueue);
  // Had the sender started the connection, its queue would carry the handlers.
  sender->start();
  connection->start(queue);
  ASSERT_TRUE(runUntil([&] { return readyOnCreatorsQueue; }));

  // Completions arrive on the creator's queue and hop to the sender's.
  sender->send(seal(1));
  sender->send(seal(2));
  senderQueue->runUntilIdle();
  // The sender's queue is pumped inside the wait because completions from the creator's queue only
  // finish once they have hopped onto it.
  ASSERT_TRUE(runUntil([&] {
    senderQueue->runUntilIdle();
    return receivedSequences().size() >= 2;
  }));
  EXPECT_EQ(receivedSequences(), (std::vector<std::uint64_t>{1, 2}));
  sender->stop();
  senderQueue->runUntilIdle();
}

// A sequence equal to the last one sent is refused with sequenceNotIncreasing; after maxU64 - 1
// has gone out, sequence 0 is refused with sequenceExhausted.
TEST_F(FramedProgramAudioSenderLoopback, NeverReusesASequenceAndRefusesAfterTheLast) {
  auto sender = makeSender(connectedClient(), false, queue);
  sender->start();
  // Started near the end of the range; each packet from a protector of its
  // own, as from a caller that seals under the same key again.
  sender->send(seal(maxU64 - 3));
  sender->send(seal(maxU64 - 3));
  sender->send(seal(maxU64 - 1));
  // Zero after maxU64 - 1 is reported as sequenceExhausted, not as sequenceNotIncreasing.
  sender->send(seal(0));
  queue->runUntilIdle();

  using Error = ProgramAudioTransportError;
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(std::get<Error>(errors[0]), Error::sequenceNotIncreasing);
  EXPECT_EQ(std::get<Error>(errors[1]), Error::sequenceExhausted);
  ASSERT_TRUE(runUntil([&] { return receivedSequences().size() >= 2; }));
  EXPECT_EQ(receivedSequences(), (std::vector<std::uint64_t>{maxU64 - 3, maxU64 - 1}));
  sender->stop();
}

TEST_F(FramedProgramAudioSenderLoopback, StopIsFinal) {
  auto sender = makeSender(connectedClient(), false, queue);
  sender->start();
  sender->send(seal(1));
  ASSERT_TRUE(runUntil([&] { return receivedSequences().size() == 1; }));
  sender->stop();
  sender->stop();
  // A send after stop() is neither written, reported as an error nor counted as a drop.
  sender->send(seal(2));
  queue->runUntilIdle();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(droppedCount, 0);
}

// Real queues on a thread pool: start, a stream and stop from the test thread
// race the receiver's and sender's own work, cycle after cycle.
TEST(FramedProgramAudioStress, StartStreamStopCycles) {
  // What the pool's threads report into outlives the pool.
  media_receiver_test::ReadyPortLatch ready;
  // Atomic because onPacket runs on the pool's threads while the test thread reads the count at
  // the end.
  std::atomic<int> packets{0};
  platform::IoContextPool pool(3);
  auto speaker = std::make_shared<const ProgramAudioPacketProtector>(audioKey(), sessionToken);
  // No executor argument here, unlike the fixture, so callbacks run on the receiver's own queues
  // and race the test thread.
  auto receiver = FramedProgramAudioReceiver::create(pool, 0, speaker, [](const ProgramAudioPacket&) { return true; });
  receiver->onPacket = [&](const ProgramAudioPacket&) { ++packets; };
  receiver->onReady = ready.recorder();
  platform::NetworkParameters parameters;
  parameters.noDelay = true;

  // Each cycle restarts the same receiver and waits for a fresh onReady port before connecting.
  for (std::uint64_t cycle = 0; cycle < 1000; ++cycle) {
    ready.reset();
    receiver->start();
    const auto readyPort = ready.wait(wallLimit);
    ASSERT_TRUE(readyPort) << cycle;
    const std::uint16_t port = *readyPort;
    auto sender = FramedProgramAudioSender::create(
        pool, platform::TcpConnection::create(pool, {"127.0.0.1", port}, parameters), false);
    sender->start();
    ProgramAudioPacketProtector host(audioKey(), sessionToken);
    for (std::uint64_t s = 1; s <= 3; ++s) sender->send(host.seal(pcm(12), 7, s, 0, {}));
    // Every third cycle stops the sender explicitly; in the others the sender is released while
    // its connection may still be open.
    if (cycle % 3 == 0) sender->stop();
    receiver->stop();
  }
  // Three packets in each of 1000 cycles is the upper bound; the stops may cut any stream short,
  // so only the bound is checked.
  EXPECT_LE(packets.load(), 3000);
}

}  // namespace
}  // namespace quorvex
