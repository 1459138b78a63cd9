// label: media-transports
#include "transport/program_audio_datagram_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"
#include "transport/connection_policy.h"

#include "tests/transport/media_receiver_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The top of the unsigned 64-bit range, used to probe the window and the send guard at their upper
// edge.
constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();

using Outcome = ProgramAudioSequenceOutcome;

// One arrival fed to the window and the outcome record must return for it.
struct WindowStep {
  std::uint64_t sequence;
  Outcome outcome;
};

struct WindowCase {
  std::string name;
  std::vector<WindowStep> steps;
};

// The window covers the highest sequence and the 63 below it. With 1000 highest, 937 (1000-63) is
// still reordered, while 936 (1000-64) is tooOld. Jumps of 63 and 64 show the same edge from
// above. No arithmetic wraps: after maxU64 arrives, 0 is far below it and tooOld.
TEST(ProgramAudioSequenceWindowTable, ClassifiesEachArrival) {
  const std::vector<WindowCase> cases = {
      {"first packet, repeats, reorders and the window's lower edge",
       {{1000, Outcome::advanced},
        {1000, Outcome::duplicate},
        {999, Outcome::reordered},
        {999, Outcome::duplicate},
        {937, Outcome::reordered},
        {936, Outcome::tooOld}}},
      {"a jump of 63 keeps the old highest at bit 63",
       {{1000, Outcome::advanced}, {1063, Outcome::advanced}, {1000, Outcome::duplicate}}},
      {"a jump of 64 forgets everything older",
       {{1000, Outcome::advanced}, {1064, Outcome::advanced}, {1000, Outcome::tooOld}, {1001, Outcome::reordered}}},
      {"the top of the range does not wrap to zero",
       {{maxU64, Outcome::advanced},
        {0, Outcome::tooOld},
        {maxU64 - 63, Outcome::reordered},
        {maxU64 - 64, Outcome::tooOld}}},
      {"zero is an ordinary first sequence",
       {{0, Outcome::advanced}, {0, Outcome::duplicate}, {1, Outcome::advanced}, {0, Outcome::duplicate}}},
      {"a jump from zero to the top", {{0, Outcome::advanced}, {maxU64, Outcome::advanced}, {0, Outcome::tooOld}}},
      {"reordered arrivals fill the mask one bit each",
       {{10, Outcome::advanced},
        {8, Outcome::reordered},
        {9, Outcome::reordered},
        {8, Outcome::duplicate},
        {11, Outcome::advanced},
        {9, Outcome::duplicate}}},
  };
  for (const auto& testCase : cases) {
    // Each case starts from a fresh window, so cases do not leak state into each other.
    ProgramAudioSequenceWindow window;
    for (std::size_t i = 0; i < testCase.steps.size(); ++i) {
      const auto& step = testCase.steps[i];
      EXPECT_EQ(window.record(step.sequence), step.outcome) << testCase.name << ", step " << i;
    }
  }
}

// The mask's bit k marks sequence highest-k as seen; bit 0 is the highest itself. From 1000 with
// mask 1: 998 sets bit 2, giving 0b101. 1003 shifts the mask left by 3 and sets bit 0, giving
// 0b101001. 1066 shifts by 63, so only 1003's bit survives, at bit 63. 1130 shifts by 64, clearing
// everything but bit 0.
TEST(ProgramAudioSequenceWindowState, MasksShiftWithTheHighestSequence) {
  ProgramAudioSequenceWindow window;
  // A default window has no highest sequence and an empty mask.
  EXPECT_EQ(window, (ProgramAudioSequenceWindow{std::nullopt, 0}));
  window.record(1000);
  EXPECT_EQ(window, (ProgramAudioSequenceWindow{1000, 1}));
  window.record(998);
  EXPECT_EQ(window, (ProgramAudioSequenceWindow{1000, 0b101}));
  window.record(1003);
  EXPECT_EQ(window, (ProgramAudioSequenceWindow{1003, 0b101001}));
  window.record(1066);
  EXPECT_EQ(window, (ProgramAudioSequenceWindow{1066, (std::uint64_t{1} << 63) | 1}));
  window.record(1130);
  EXPECT_EQ(window, (ProgramAudioSequenceWindow{1130, 1}));

  // Neither a duplicate nor a too-old arrival changes anything.
  const auto before = window;
  window.record(1130);
  // 1130 is a duplicate and 1000 is 130 below the highest; neither may alter highest or mask.
  window.record(1000);
  EXPECT_EQ(window, before);
}

// lastSent is the guard's starting state; a refusal of nullopt means the sequence is admitted.
struct GuardCase {
  std::string name;
  std::optional<std::uint64_t> lastSent;
  std::uint64_t sequence;
  std::optional<ProgramAudioTransportError> refusal;
};

// A sequence is admitted only if it exceeds the last one sent and is not maxU64. Once maxU64-1 has
// gone, every later request is sequenceExhausted, even one that is not increasing. maxU64 itself
// is refused even as the first packet.
TEST(ProgramAudioSendSequenceGuardTable, NeverLetsASequenceGoTwice) {
  using Error = ProgramAudioTransportError;
  const std::vector<GuardCase> cases = {
      {"first packet at zero", std::nullopt, 0, std::nullopt},
      {"first packet anywhere", std::nullopt, 77, std::nullopt},
      {"the next sequence", 5, 6, std::nullopt},
      {"a gap", 5, 900, std::nullopt},
      {"the same sequence again", 5, 5, Error::sequenceNotIncreasing},
      {"an older sequence", 5, 4, Error::sequenceNotIncreasing},
      {"up to the last sendable sequence", maxU64 - 2, maxU64 - 1, std::nullopt},
      {"after the last sendable sequence", maxU64 - 1, 0, Error::sequenceExhausted},
      {"the last sendable sequence again", maxU64 - 1, maxU64 - 1, Error::sequenceExhausted},
      {"the one sequence that never parses", 3, maxU64, Error::sequenceExhausted},
      {"the one sequence that never parses, first", std::nullopt, maxU64, Error::sequenceExhausted},
  };
  for (const auto& testCase : cases) {
    ProgramAudioSendSequenceGuard guard{testCase.lastSent};
    EXPECT_EQ(guard.admit(testCase.sequence), testCase.refusal) << testCase.name;
    // A refusal leaves lastSentSequence untouched; an admission moves it to the admitted sequence.
    const auto expectedLast = testCase.refusal ? testCase.lastSent : std::optional<std::uint64_t>(testCase.sequence);
    EXPECT_EQ(guard.lastSentSequence, expectedLast) << testCase.name;
  }
}

// A 32-byte key with every byte equal to fill. Equal fills give equal keys, so sealing and opening
// sides can be paired by fill alone.
platform::SymmetricKey audioKey(std::uint8_t fill) {
  std::array<std::uint8_t, 32> raw;
  raw.fill(fill);
  return platform::SymmetricKey(raw);
}

const Bytes sessionToken(16, 0x5A);

// Four bytes per frame, filled with i*7+3 truncated to a byte, so the payload is deterministic but
// not uniform.
Bytes pcm(std::size_t frames) {
  Bytes samples(frames * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return samples;
}

// admitProgramAudioPacket parses and opens the datagram with the given protector before asking the
// validator. A changed tag, header sequence or ciphertext must fail the open, as must another
// session token, a wrong length, or an empty datagram.
TEST(ProgramAudioPacketAdmission, PassesOnlyGenuineValidatedPackets) {
  ProgramAudioPacketProtector host(audioKey(1), sessionToken);
  const ProgramAudioPacketProtector speaker(audioKey(1), sessionToken);
  const ProgramAudioPacketProtector otherSession(audioKey(1), Bytes(16, 0x11));
  const auto genuine = host.seal(pcm(48), 9, 41, 1'000, {});
  const auto acceptAll = [](const ProgramAudioPacket&) { return true; };

  auto admitted = admitProgramAudioPacket(genuine.serialized(), speaker, acceptAll);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(*admitted, genuine);

  // Each variant is a copy of the genuine packet with one change, so a refusal can only come from
  // that change.
  auto forgedTag = genuine;
  forgedTag.authenticationTag[3] ^= 0x40;
  auto forgedSequence = genuine;
  forgedSequence.header.sequence = maxU64 - 1;
  auto forgedPayload = genuine;
  forgedPayload.encryptedPayload[0] ^= 1;
  Bytes truncated = genuine.serialized();
  truncated.pop_back();
  Bytes oversized(1013, 0);

  struct Refusal {
    std::string name;
    Bytes wire;
    const ProgramAudioPacketProtector* opener;
  };
  const std::vector<Refusal> refusals = {
      {"changed tag", forgedTag.serialized(), &speaker},
      {"sequence moved to 2^64-2 under the old tag", forgedSequence.serialized(), &speaker},
      {"changed ciphertext", forgedPayload.serialized(), &speaker},
      {"another session's key", genuine.serialized(), &otherSession},
      {"one byte short", truncated, &speaker},
      {"above the largest datagram", oversized, &speaker},
      {"empty", Bytes{}, &speaker},
  };
  for (const auto& refusal : refusals) {
    bool validatorCalled = false;
    // The spy returns the value it assigns, true. Any call would therefore let the packet through,
    // and the flag records that it happened.
    const auto spy = [&](const ProgramAudioPacket&) { return validatorCalled = true; };
    EXPECT_FALSE(admitProgramAudioPacket(refusal.wire, *refusal.opener, spy).has_value()) << refusal.name;
    // The creator's validator sees only packets that proved their origin.
    EXPECT_FALSE(validatorCalled) << refusal.name;
  }

  // A validator that returns false refuses a packet that otherwise opens correctly.
  EXPECT_FALSE(admitProgramAudioPacket(genuine.serialized(), speaker, [](const ProgramAudioPacket&) { return false; }));
}

// Without copies the gap is 5 ms, and with copies 2 ms, while fewer than 8 packets wait. From 8
// waiting on, the gap is 1 ms either way. So 7 waiting gives 5 ms, but 8 gives 1 ms.
TEST(ProgramAudioDatagramSenderPacing, IntervalDependsOnBacklogAndRedundancy) {
  struct Case {
    std::size_t pending;
    bool redundant;
    std::uint64_t interval;
  };
  const std::vector<Case> cases = {
      {0, false, 5'000'000}, {7, false, 5'000'000}, {8, false, 1'000'000}, {63, false, 1'000'000},
      {0, true, 2'000'000},  {7, true, 2'000'000},  {8, true, 1'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramAudioDatagramSender::pacingIntervalNanoseconds(c.pending, c.redundant), c.interval)
        << c.pending << (c.redundant ? " with copies" : " without copies");
  }
}

// A datagram from a chosen loopback source address.
void sendFrom(const char* sourceAddress, std::uint16_t port, const Bytes& datagram) {
  // A fresh socket per call means a fresh ephemeral source port, so each call appears to the
  // receiver as a new flow.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
  // sin_port stays zero, so bind picks the port while fixing the source address. An ASSERT here
  // returns from this void helper, not from the test.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
  EXPECT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
            static_cast<ssize_t>(datagram.size()));
  ::close(fd);
}

// Bounded waits for loopback events; a healthy run takes milliseconds.
constexpr auto wallLimit = std::chrono::seconds(20);
// One millisecond in nanoseconds, the unit of the executor's virtual clock.
constexpr std::uint64_t millisecond = 1'000'000;

// The receiver and the test's own sockets share one manual executor, so every
// callback runs on the test thread and virtual time moves only on request.
class ProgramAudioDatagramLoopback : public ::testing::Test {
 protected:
  struct Arrival {
    std::uint64_t sequence;
    std::uint64_t atNanoseconds;
    Bytes wire;
  };

  // The pool's threads do the socket I/O, while callbacks are posted to the manual queue, which
  // runs only inside runUntil and its relatives.
  platform::IoContextPool pool{2};
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<const ProgramAudioPacketProtector> speaker =
      std::make_shared<const ProgramAudioPacketProtector>(audioKey(7), sessionToken);
  // seal reads this at call time, so a test can change it around one seal to produce a packet of
  // another stream.
  std::uint16_t streamID = 0x2A;

  // What the receiver reported, in order: "packet N", "reordered", ...
  std::vector<std::string> log;
  std::vector<std::uint64_t> delivered;
  std::vector<ProgramAudioTransportFailure> errors;
  std::vector<std::uint16_t> readyPorts;

  // What the test's own listener received from a sender.
  std::vector<Arrival> arrivals;
  // Keeps each accepted connection alive; receiveFrom holds only a weak reference.
  std::vector<std::shared_ptr<platform::UdpConnection>> inbound;

  // Sealing is deterministic, and a protector of its own per packet lets a
  // test seal in any order.
  ProgramAudioPacket seal(std::uint64_t sequence) {
    return ProgramAudioPacketProtector(audioKey(7), sessionToken)
        .seal(pcm(12), streamID, sequence, (sequence % 1000) * 250'000, {});
  }

  // Drains the manual queue until done holds or wallLimit of real time passes. It returns false on
  // timeout, which the tests assert against.
  bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done, wallLimit); }

  // Callbacks are set before start so the first ready report is not missed. The wait compares
  // against the earlier count of ready reports, so the helper also works for a receiver that has
  // already started before.
  std::shared_ptr<ProgramAudioDatagramReceiver> startReceiver(
      std::optional<std::string> expectedHost = std::nullopt,
      ProgramAudioPacketValidator validator = [](const ProgramAudioPacket&) { return true; }) {
    auto receiver = ProgramAudioDatagramReceiver::create(pool, ConnectionPolicy::automatic, std::move(expectedHost),
                                                         speaker, std::move(validator), queue);
    receiver->onPacket = [this](const ProgramAudioPacket& packet) {
      delivered.push_back(packet.header.sequence);
      log.push_back("packet " + std::to_string(packet.header.sequence));
    };
    receiver->onSequenceDisposition = [this](ProgramAudioSequenceDisposition disposition) {
      log.push_back(std::string(caseName(disposition)));
    };
    receiver->onError = [this](const ProgramAudioTransportFailure& failure) { errors.push_back(failure); };
    receiver->onReady = [this](std::uint16_t port) { readyPorts.push_back(port); };
    const std::size_t readyBefore = readyPorts.size();
    receiver->start();
    EXPECT_TRUE(runUntil([&] { return readyPorts.size() > readyBefore; }));
    return receiver;
  }

  // The port from the most recent ready report, that of the latest start.
  std::uint16_t receiverPort() const { return readyPorts.back(); }

  // A flow of its own: a fresh local port, so a separate candidate.
  std::shared_ptr<platform::UdpConnection> flow(std::uint16_t port) {
    platform::NetworkParameters parameters;
    parameters.transport = platform::TransportProtocol::udp;
    auto connection = platform::UdpConnection::create(pool, {"127.0.0.1", port}, parameters);
    connection->start(queue);
    return connection;
  }

  // The send completion is ignored; tests observe only what the receiver reports.
  void sendRaw(const std::shared_ptr<platform::UdpConnection>& connection, Bytes datagram) {
    connection->send(std::move(datagram), [](const std::optional<platform::NetworkError>&) {});
  }

  // The count is cumulative over the whole test, not since the last call.
  bool waitForDelivery(std::size_t count) {
    return runUntil([&] { return delivered.size() >= count; });
  }

  // A listener standing in for the speaker, recording each datagram with the
  // virtual time at which it was handled.
  std::uint16_t listenForSender() {
    platform::NetworkParameters parameters;
    parameters.transport = platform::TransportProtocol::udp;
    // Port 0 lets the system choose; the chosen port is read back once the listener reports ready.
    testListener = platform::UdpListener::create(pool, parameters, 0);
    bool ready = false;
    testListener->setStateHandler(
        [&ready](const platform::ListenerState& state) { ready = state.kind == platform::ListenerState::Kind::ready; });
    // Every new connection from the sender is kept and read in a loop, so copies and paced packets
    // on one flow all arrive in arrivals.
    testListener->setNewConnectionHandler([this](std::shared_ptr<platform::UdpConnection> connection) {
      inbound.push_back(connection);
      connection->start(queue);
      receiveFrom(connection);
    });
    testListener->start(queue);
    EXPECT_TRUE(runUntil([&] { return ready; }));
    return *testListener->port();
  }

  // Receives one datagram and re-arms itself. The loop ends on an error or once the connection has
  // been released.
  void receiveFrom(const std::shared_ptr<platform::UdpConnection>& connection) {
    connection->receiveMessage(
        [this, weak = std::weak_ptr(connection)](Bytes datagram, bool, std::optional<platform::NetworkError> error) {
          if (error) return;
          // The virtual time is recorded as the datagram is handled, which is what the pacing
          // tests compare against.
          arrivals.push_back(
              {ProgramAudioPacket::fromSerialized(datagram).header.sequence, queue->nowNanoseconds(), datagram});
          if (auto connection = weak.lock()) receiveFrom(connection);
        });
  }

  // Copies and drops are reported into the fixture. The delay value controls copies: 0 means none,
  // and 3 gives copies from 3 ms on, as the tests below show.
  std::shared_ptr<ProgramAudioDatagramSender> makeSender(std::uint16_t port, std::optional<std::uint64_t> delay) {
    auto sender = ProgramAudioDatagramSender::create(pool, "127.0.0.1", port, ConnectionPolicy::automatic, std::nullopt,
                                                     delay, queue);
    sender->onError = [this](const ProgramAudioTransportFailure& failure) { errors.push_back(failure); };
    sender->onPacketDropped = [this] { ++droppedCount; };
    return sender;
  }

  std::vector<std::uint64_t> arrivedSequences() const {
    std::vector<std::uint64_t> sequences;
    for (const auto& arrival : arrivals) sequences.push_back(arrival.sequence);
    return sequences;
  }

  // Held here so the listener outlives listenForSender for the rest of the test.
  std::shared_ptr<platform::UdpListener> testListener;
  int droppedCount = 0;
};

// The validator also counts calls and refuses any packet from another stream. The redundant 101
// and the oversized datagram produce no log entry, and neither does the packet refused by the
// validator. Once 200 is highest, 107 is 93 below and 108 is 92 below, both beyond the 63 the
// window keeps. That gives 11 entries in all.
TEST_F(ProgramAudioDatagramLoopback, ActiveFlowDeliversThroughTheWindow) {
  int validatorCalls = 0;
  auto receiver = startReceiver(std::nullopt, [&](const ProgramAudioPacket& packet) {
    ++validatorCalls;
    return packet.header.streamID == streamID;
  });
  auto source = flow(receiverPort());
  const auto p100 = seal(100);
  const auto p101 = seal(101);
  const auto p102 = seal(102);
  const auto p104 = seal(104);
  const auto p105 = seal(105);
  const auto p103 = seal(103);
  // The foreign packet is the only one sealed under stream 0x2B; the ID is restored right after.
  streamID = 0x2B;
  const auto foreignStream = seal(106);
  streamID = 0x2A;
  const auto p107 = seal(107);
  const auto p200 = seal(200);
  const auto p108 = seal(108);

  sendRaw(source, p100.serialized());
  sendRaw(source, p101.serialized());
  sendRaw(source, p101.serialized());  // a redundant copy: dropped without a report
  sendRaw(source, p104.serialized());
  sendRaw(source, p102.serialized());           // late but in the window
  sendRaw(source, Bytes(1013, 0x51));           // too large to be a packet
  sendRaw(source, foreignStream.serialized());  // refused by the validator
  sendRaw(source, p105.serialized());
  sendRaw(source, p103.serialized());
  sendRaw(source, p200.serialized());
  sendRaw(source, p107.serialized());  // now 93 below the highest
  sendRaw(source, p108.serialized());
  // Waits for the exact number of log entries the expected list holds, not for deliveries, since
  // tooOld entries deliver nothing.
  ASSERT_TRUE(runUntil([&] { return log.size() >= 11; }));

  EXPECT_EQ(log, (std::vector<std::string>{"packet 100", "packet 101", "packet 104", "reordered", "packet 102",
                                           "packet 105", "reordered", "packet 103", "packet 200", "tooOld", "tooOld"}));
  EXPECT_TRUE(errors.empty());
  receiver->stop();
}

TEST_F(ProgramAudioDatagramLoopback, ForgedPacketNeitherTakesOverNorMovesTheWindow) {
  // The validator accepts everything: only the tag check stands in the way.
  auto receiver = startReceiver();
  auto genuine = flow(receiverPort());
  auto attacker = flow(receiverPort());

  sendRaw(genuine, seal(1).serialized());
  ASSERT_TRUE(waitForDelivery(1));

  // A well-formed packet at the top of the sequence range whose tag was not
  // made with the session key, first as a new flow, then on the active one.
  auto forged = seal(2);
  // Both the sequence and the tag are rewritten, so the tag no longer matches the packet under the
  // session key.
  forged.header.sequence = maxU64 - 1;
  forged.authenticationTag.assign(16, 0xEE);
  sendRaw(attacker, forged.serialized());
  sendRaw(genuine, forged.serialized());
  // And a genuine packet replayed under a moved-up sequence.
  auto replayed = seal(3);
  // Packet 3's tag was made for sequence 3, so moving the sequence invalidates it. The packet is
  // sent on both a new flow and the active one.
  replayed.header.sequence = maxU64 - 1;
  sendRaw(attacker, replayed.serialized());
  sendRaw(genuine, replayed.serialized());

  sendRaw(genuine, seal(4).serialized());
  sendRaw(genuine, seal(5).serialized());
  ASSERT_TRUE(waitForDelivery(3));

  // Had the window recorded 2^64-2, 4 and 5 would have been too old.
  EXPECT_EQ(log, (std::vector<std::string>{"packet 1", "packet 4", "packet 5"}));
  EXPECT_TRUE(errors.empty());
  receiver->stop();
}

// A candidate flow that repeats a delivered sequence ends silently. One whose packet is in the
// window but unseen becomes the active flow, with its reordered disposition logged before
// delivery.
TEST_F(ProgramAudioDatagramLoopback, CandidatesProveThemselvesAgainstTheSharedWindow) {
  // New flows of one listener are read in the order they arrived, so each
  // later flow's outcome orders the earlier flow's silent one.
  auto receiver = startReceiver();
  const auto p11 = seal(11);
  auto first = flow(receiverPort());
  sendRaw(first, seal(10).serialized());
  sendRaw(first, seal(12).serialized());
  ASSERT_TRUE(waitForDelivery(2));

  // Repeating a delivered sequence ends the candidate without a report; a
  // packet in the window but unseen takes over, reordered reported first.
  sendFrom("127.0.0.1", receiverPort(), seal(10).serialized());
  auto second = flow(receiverPort());
  sendRaw(second, p11.serialized());
  ASSERT_TRUE(waitForDelivery(3));
  EXPECT_EQ(log, (std::vector<std::string>{"packet 10", "packet 12", "reordered", "packet 11"}));

  // On the new active flow the highest moves on; a candidate 64 or more
  // below it reports tooOld and ends.
  for (std::uint64_t s = 13; s <= 80; ++s) sendRaw(second, seal(s).serialized());
  ASSERT_TRUE(waitForDelivery(3 + 68));
  // 11 is now 69 below the highest, 80, so this candidate logs tooOld and ends. The next flow's 81
  // advances and is delivered as the 72nd.
  sendFrom("127.0.0.1", receiverPort(), p11.serialized());
  sendFrom("127.0.0.1", receiverPort(), seal(81).serialized());
  ASSERT_TRUE(waitForDelivery(72));
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"packet 80", "tooOld", "packet 81"}));
  EXPECT_TRUE(errors.empty());
  receiver->stop();
}

TEST_F(ProgramAudioDatagramLoopback, FifthSimultaneousFlowIsCancelled) {
  auto receiver = startReceiver();
  // Five flows offered before the queue runs: five candidates at once, none
  // of them read yet.
  const std::size_t pendingBefore = queue->pendingCount();
  for (std::uint64_t s = 1; s <= 5; ++s) sendFrom("127.0.0.1", receiverPort(), seal(s).serialized());
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  while (queue->pendingCount() < pendingBefore + 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // Four of the five candidates deliver; the fifth is cancelled unread, and a sixth flow
  // afterwards still delivers.
  ASSERT_TRUE(waitForDelivery(4));
  sendFrom("127.0.0.1", receiverPort(), seal(6).serialized());
  ASSERT_TRUE(waitForDelivery(5));
  // Each candidate took over from the one before; the fifth was never read.
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{1, 2, 3, 4, 6}));
  receiver->stop();
}

TEST_F(ProgramAudioDatagramLoopback, FlowsFromAnotherHostAreRefused) {
  // The expected host in two spellings of one address; the port is not compared.
  for (const char* expected : {"127.0.0.2", "::ffff:127.0.0.2"}) {
    delivered.clear();
    log.clear();
    auto receiver = startReceiver(expected);
    sendFrom("127.0.0.1", receiverPort(), seal(1).serialized());
    sendFrom("127.0.0.2", receiverPort(), seal(2).serialized());
    sendFrom("127.0.0.1", receiverPort(), seal(3).serialized());
    sendFrom("127.0.0.2", receiverPort(), seal(4).serialized());
    ASSERT_TRUE(waitForDelivery(2)) << expected;
    EXPECT_EQ(log, (std::vector<std::string>{"packet 2", "packet 4"})) << expected;
    receiver->stop();
  }
}

TEST_F(ProgramAudioDatagramLoopback, StopEndsDeliveryAndARestartBeginsAFreshWindow) {
  auto receiver = startReceiver();
  auto source = flow(receiverPort());
  sendRaw(source, seal(50).serialized());
  ASSERT_TRUE(waitForDelivery(1));
  // A second stop must be harmless.
  receiver->stop();
  receiver->stop();

  receiver->start();
  // The restart is seen as a second ready report.
  ASSERT_TRUE(runUntil([&] { return readyPorts.size() == 2; }));
  // Below the old highest, yet advanced: the window began again.
  auto next = flow(receiverPort());
  sendRaw(next, seal(3).serialized());
  ASSERT_TRUE(waitForDelivery(2));
  EXPECT_EQ(log, (std::vector<std::string>{"packet 50", "packet 3"}));
  EXPECT_TRUE(errors.empty());
  receiver->stop();
}

// Starting again without a stop opens a new listener on a different port.
TEST_F(ProgramAudioDatagramLoopback, RepeatedStartReleasesTheEarlierListener) {
  auto receiver = startReceiver();
  const std::uint16_t firstPort = receiverPort();
  receiver->start();
  ASSERT_TRUE(runUntil([&] { return readyPorts.size() == 2; }));
  EXPECT_NE(receiverPort(), firstPort);

  // The first socket closes once its cancel has run; until then the port is taken.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(firstPort);
  bool bound = false;
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  while (!bound && std::chrono::steady_clock::now() < deadline) {
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!bound) std::this_thread::yield();
  }
  ::close(fd);
  EXPECT_TRUE(bound);
  receiver->stop();
}

TEST_F(ProgramAudioDatagramLoopback, SenderWithoutCopiesPacesAtFiveMilliseconds) {
  // With no copies, pacing is 5 ms. Virtual time is advanced by 0 first so the first packet leaves
  // at once.
  auto sender = makeSender(listenForSender(), 0);  // a delay of 0 means no copies
  sender->start();
  const auto first = seal(1);
  sender->send(first);
  for (std::uint64_t s = 2; s <= 3; ++s) sender->send(seal(s));
  for (std::uint64_t step = 0; step < 3; ++step) {
    // Each step moves virtual time by one pacing interval and waits for exactly one more arrival.
    queue->advanceBy(step == 0 ? 0 : 5 * millisecond);
    ASSERT_TRUE(runUntil([&] { return arrivals.size() >= step + 1; }));
  }
  // A final packet well later flushes anything else the sender had out.
  queue->advanceBy(100 * millisecond);
  sender->send(seal(4));
  ASSERT_TRUE(runUntil([&] { return arrivals.size() >= 4; }));

  ASSERT_EQ(arrivedSequences(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(arrivals[0].atNanoseconds, 0u);
  EXPECT_EQ(arrivals[1].atNanoseconds, 5 * millisecond);
  EXPECT_EQ(arrivals[2].atNanoseconds, 10 * millisecond);
  EXPECT_EQ(arrivals[0].wire, first.serialized());
  EXPECT_EQ(droppedCount, 0);
  EXPECT_TRUE(errors.empty());
  sender->stop();
}

// With a delay, the pacing gap is 2 ms. The copy of 1 comes due at 3 ms but leaves at the next
// slot, 4 ms, and the copy of 2 leaves at 6 ms. Each copy must equal the original's bytes.
TEST_F(ProgramAudioDatagramLoopback, SenderSendsByteIdenticalCopiesAfterTheDelay) {
  auto sender = makeSender(listenForSender(), 3);
  sender->start();
  const auto p1 = seal(1);
  const auto p2 = seal(2);
  sender->send(p1);
  sender->send(p2);
  // 1 at once, 2 after the 2 ms interval, the copies from 3 ms on, 2 ms apart.
  const std::vector<std::uint64_t> times = {0, 2 * millisecond, 4 * millisecond, 6 * millisecond};
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Time advances to each absolute target, so the arrival times can be compared directly.
    queue->advanceBy(times[i] - queue->nowNanoseconds());
    ASSERT_TRUE(runUntil([&] { return arrivals.size() >= i + 1; })) << i;
  }
  ASSERT_EQ(arrivedSequences(), (std::vector<std::uint64_t>{1, 2, 1, 2}));
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(arrivals[i].atNanoseconds, times[i]) << i;
  EXPECT_EQ(arrivals[2].wire, p1.serialized());
  EXPECT_EQ(arrivals[3].wire, p2.serialized());
  sender->stop();
}

TEST_F(ProgramAudioDatagramLoopback, SenderBurstDropsTheOldestWaitingPacket) {
  auto sender = makeSender(listenForSender(), std::nullopt);
  sender->start();
  for (std::uint64_t s = 1; s <= 66; ++s) sender->send(seal(s));
  // Sending itself needs no time advance; running the queue idle lets the first packet go and the
  // overflow drop happen.
  queue->runUntilIdle();
  // 1 left at once and 64 waited; the 66th pushed out 2.
  EXPECT_EQ(droppedCount, 1);

  // 1 left alone, so the next waits 5 ms; then 1 ms apart while more than 7
  // still wait, and 5 ms apart again for the last 7.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> schedule = {{1, 0}};
  std::uint64_t at = 5 * millisecond;
  // After packet s leaves, 66-s packets still wait. While that is 8 or more the next follows 1 ms
  // later, otherwise 5 ms later. So 3 leaves at 5 ms, 59 at 61 ms, and 60 at 66 ms.
  for (std::uint64_t s = 3; s <= 66; ++s) {
    schedule.emplace_back(s, at);
    at += (66 - s > 7 ? 1 : 5) * millisecond;
  }
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    queue->advanceBy(schedule[i].second - queue->nowNanoseconds());
    ASSERT_TRUE(runUntil([&] { return arrivals.size() >= i + 1; })) << i;
    EXPECT_EQ(arrivals[i].sequence, schedule[i].first) << i;
    EXPECT_EQ(arrivals[i].atNanoseconds, schedule[i].second) << i;
  }
  EXPECT_EQ(arrivals.size(), schedule.size());
  sender->stop();
}

// With a delay of 1 ms, the copies come due while the queue is full of waiting packets. Sending 65
// must then give up a copy rather than a packet, without a drop report.
TEST_F(ProgramAudioDatagramLoopback, SenderFullOfCopiesGivesUpACopyWithoutReport) {
  auto sender = makeSender(listenForSender(), 1);
  sender->start();
  for (std::uint64_t s = 1; s <= 64; ++s) sender->send(seal(s));
  queue->runUntilIdle();
  // The copies come due while 63 packets still wait.
  queue->advanceBy(1 * millisecond);
  sender->send(seal(65));
  queue->runUntilIdle();
  EXPECT_EQ(droppedCount, 0);

  // A long advance lets everything drain. Every sequence from 1 to 66 must have arrived at least
  // once, which shows no original was lost.
  queue->advanceBy(1'000 * millisecond);
  sender->send(seal(66));
  ASSERT_TRUE(runUntil([&] { return !arrivals.empty() && arrivals.back().sequence == 66; }));
  // Indexed directly by sequence, so the size is one more than the largest sequence, 66.
  std::vector<bool> seen(67, false);
  for (const auto& arrival : arrivals) seen[arrival.sequence] = true;
  for (std::uint64_t s = 1; s <= 66; ++s) EXPECT_TRUE(seen[s]) << s;
  sender->stop();
}

// The refused sends report errors synchronously through onError and never reach the wire. The
// accepted ones, 5, maxU64-2 and maxU64-1, need virtual time to pass before they arrive.
TEST_F(ProgramAudioDatagramLoopback, SenderNeverReusesASequence) {
  auto sender = makeSender(listenForSender(), std::nullopt);
  sender->start();
  // Each packet comes from a protector of its own, as from a caller that
  // seals under the same key again: a repeated sequence would reuse a nonce.
  sender->send(seal(5));
  ProgramAudioPacketProtector again(audioKey(7), sessionToken);
  sender->send(again.seal(pcm(4), streamID, 5, 0, {}));
  sender->send(seal(4));
  // Started near the end of the range: the last sendable sequence goes, and
  // nothing after it.
  sender->send(seal(maxU64 - 2));
  sender->send(seal(maxU64 - 1));
  ProgramAudioPacket beyond = seal(7);
  beyond.header.sequence = maxU64;
  sender->send(beyond);
  queue->runUntilIdle();

  using Error = ProgramAudioTransportError;
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(std::get<Error>(errors[0]), Error::sequenceNotIncreasing);
  EXPECT_EQ(std::get<Error>(errors[1]), Error::sequenceNotIncreasing);
  EXPECT_EQ(std::get<Error>(errors[2]), Error::sequenceExhausted);

  queue->advanceBy(100 * millisecond);
  ASSERT_TRUE(runUntil([&] { return arrivals.size() >= 3; }));
  EXPECT_EQ(arrivedSequences(), (std::vector<std::uint64_t>{5, maxU64 - 2, maxU64 - 1}));
  sender->stop();
}

// After stop, neither a second stop nor a new start resumes sending. A later send produces no
// arrival, no drop and no error.
TEST_F(ProgramAudioDatagramLoopback, SenderStopIsFinal) {
  auto sender = makeSender(listenForSender(), 2);
  sender->start();
  sender->send(seal(1));
  ASSERT_TRUE(runUntil([&] { return arrivals.size() == 1; }));
  sender->stop();
  sender->stop();
  sender->start();
  sender->send(seal(2));
  queue->advanceBy(100 * millisecond);
  EXPECT_EQ(droppedCount, 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(arrivedSequences(), (std::vector<std::uint64_t>{1}));
}

// Real queues on a thread pool: start, traffic and stop from the test thread
// race the receiver's and sender's own work, cycle after cycle.
TEST(ProgramAudioDatagramStress, StartTrafficStopCycles) {
  // What the pool's threads report into outlives the pool.
  media_receiver_test::ReadyPortLatch ready;
  // Atomic because onPacket runs on the pool's threads, not the test thread.
  std::atomic<int> packets{0};
  platform::IoContextPool pool(3);
  auto speaker = std::make_shared<const ProgramAudioPacketProtector>(audioKey(9), sessionToken);
  // No queue is passed here, unlike the fixture.
  auto receiver = ProgramAudioDatagramReceiver::create(pool, ConnectionPolicy::automatic, std::nullopt, speaker,
                                                       [](const ProgramAudioPacket&) { return true; });
  receiver->onPacket = [&](const ProgramAudioPacket&) { ++packets; };
  receiver->onReady = ready.recorder();

  // Cycles alternate between copies and none. Every third cycle stops its sender explicitly; the
  // others just release it as the scope ends.
  for (std::uint64_t cycle = 0; cycle < 1000; ++cycle) {
    ready.reset();
    receiver->start();
    const auto readyPort = ready.wait(wallLimit);
    ASSERT_TRUE(readyPort) << cycle;
    const std::uint16_t port = *readyPort;
    auto sender = ProgramAudioDatagramSender::create(pool, "127.0.0.1", port, ConnectionPolicy::automatic, std::nullopt,
                                                     cycle % 2 == 0 ? std::optional<std::uint64_t>(1) : std::nullopt);
    sender->start();
    ProgramAudioPacketProtector host(audioKey(9), sessionToken);
    for (std::uint64_t s = 1; s <= 3; ++s) sender->send(host.seal(pcm(12), 5, s, 0, {}));
    if (cycle % 3 == 0) sender->stop();
    receiver->stop();
  }
  // Only an upper bound holds, because the receiver may stop before anything arrives. Each cycle
  // has three distinct sequences, and copies are duplicates in the window, so 1000 cycles give at
  // most 3000.
  EXPECT_LE(packets.load(), 3000);
}

}  // namespace
}  // namespace quorvex
