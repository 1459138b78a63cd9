// label: hardening
// The stream session against a sender faster than its frame path or one that
// replays old packets: the hop between the receiver and the frame path stays
// bounded, replayed packets never take the place of live ones, a new
// configuration never makes the caller wait, and a step that throws ends the
// session with a clear error. A warm hop hands packets over without
// allocating for each.
#include "receiver_kit/receiver_stream_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/video/stream_identifier.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "fixtures/video_fixtures.h"
#include "fuzz/allocation_meter.h"
#include "platform/failure.h"
#include "transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;
using fuzzing::AllocationMeter;
using video_transport_test::keyStartingAt;
using video_transport_test::tokenStartingAt;

constexpr std::uint64_t second = 1'000'000'000;
// The lowest bitrate a configuration may name: the hop then holds its least,
// and these packets, smaller than a packet's least charge, fill it at this
// many.
constexpr std::int64_t lowBitrate = 500'000;
const std::size_t hopPackets = ReceiverStreamSessionLimits::queuedPacketBytes(lowBitrate) /
                               ReceiverStreamSessionLimits::minimumChargedPacketBytes;

const std::vector<EncodedAccessUnit>& units() {
  static const auto loaded = fixtures::loadVideoFixture("h264_320x320.qvau");
  return loaded;
}

// The host's side: seals, packetizes and tags frames as the sender does.
struct StreamHost {
  platform::SymmetricKey frameKey = keyStartingAt(0x40);
  Bytes token = tokenStartingAt(0x10);
  std::uint16_t streamID = StreamIdentifier::streamID(token);
  VideoPacketAuthenticator authenticator{keyStartingAt(0x20), token};
  VideoFrameProtector protector{frameKey, streamID};
  VideoPacketizer packetizer{120, true, maximumVideoFrameBytes};

  std::vector<VideoPacket> packets(std::uint64_t sequence, const EncodedAccessUnit& unit) const {
    const std::uint64_t time = sequence * 16'666'667;
    const Bytes sealed = protector.seal(
        unit.serialized(), sequence,
        VideoFrameMetadata::authenticatedData(streamID, sequence, time, unit.codec, unit.isKeyFrame));
    return packetizer.packetize(sealed, streamID, sequence, time, unit.codec, unit.isKeyFrame, authenticator);
  }
};

class HandOverReceiver final : public VideoPacketReceiving {
 public:
  void start() override {}
  void stop() override {}
  std::uint64_t droppedDatagramCount() const override { return socketDrops; }
  void deliver(const VideoPacket& packet) { deliverPacket(packet); }
  // A run as the datagram receiver hands it over; the session may exchange
  // its packets for spent ones, which the next run is parsed into.
  void deliverRun(std::vector<VideoPacket>& run) { deliverPackets(run); }

  // What the system dropped at the socket, as a datagram receiver counts it.
  std::atomic<std::uint64_t> socketDrops{0};
};

class ReceiverStreamSessionHardening : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer->prepare(VideoCodec::h264, 320, 320);
    session = ReceiverStreamSession::create(host.frameKey, host.authenticator, host.streamID, renderer, queue,
                                            receiver);
    session->onStatistics = [this](const ReceiverStatistics& statistics) { reports.push_back(statistics); };
    session->onLosses = [this](const ReceiverStreamLosses& window) { losses.push_back(window); };
    session->onError = [this](const ReceiverStreamSessionError& error) { errors.push_back(error); };
    session->start();
    queue->runUntilIdle();
    session->prepareForConfiguration(Uuid::random(), lowBitrate);
    queue->runUntilIdle();
  }
  void send(std::uint64_t sequence, const EncodedAccessUnit& unit) {
    for (const VideoPacket& packet : host.packets(sequence, unit)) receiver->deliver(packet);
    queue->runUntilIdle();
  }

  StreamHost host;
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>(5 * second);
  std::shared_ptr<HandOverReceiver> receiver = std::make_shared<HandOverReceiver>();
  std::shared_ptr<SampleBufferVideoRenderer> renderer = std::make_shared<SampleBufferVideoRenderer>();
  std::shared_ptr<ReceiverStreamSession> session;
  std::vector<ReceiverStatistics> reports;
  std::vector<ReceiverStreamLosses> losses;
  std::vector<ReceiverStreamSessionError> errors;
};

TEST_F(ReceiverStreamSessionHardening, AFastSenderFillsABoundedHopWhoseOldestPacketsAreCountedLost) {
  std::vector<VideoPacket> flood;
  for (std::uint64_t sequence = 1; flood.size() < 3 * hopPackets; ++sequence) {
    for (const VideoPacket& packet : host.packets(sequence, units().at(0))) flood.push_back(packet);
  }
  // The frame path does not get to run while the receiver hands over.
  const std::size_t pendingBefore = queue->pendingCount();
  for (const VideoPacket& packet : flood) receiver->deliver(packet);
  EXPECT_EQ(queue->pendingCount(), pendingBefore + 1) << "one task per packet: the hop grows with the sender";
  queue->runUntilIdle();
  queue->advanceBy(second);
  ASSERT_FALSE(reports.empty());
  EXPECT_GE(reports.back().packetsLost, flood.size() - hopPackets);
  EXPECT_TRUE(errors.empty());
  // Each stage's losses in the same window: the hop dropped exactly what did
  // not fit, and the statistics count the hop's and the reassembler's.
  ASSERT_EQ(losses.size(), reports.size());
  EXPECT_EQ(losses.back().hopPackets, flood.size() - hopPackets);
  EXPECT_EQ(reports.back().packetsLost, losses.back().hopPackets + losses.back().reassemblyPackets);
  EXPECT_EQ(losses.back().decodeQueueFrames, reports.back().framesDropped);
  EXPECT_EQ(losses.back().socketDatagrams, 0u);

  // The stream goes on with the next frames.
  const std::uint64_t next = flood.back().header.frameSequence + 1;
  send(next, units().at(0));
  send(next + 1, units().at(1));
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), (next + 1) * 16'666'667);
}

TEST_F(ReceiverStreamSessionHardening, AWarmHopTakesRunsOfPacketsWithoutAllocatingForEach) {
  if (!AllocationMeter::available()) GTEST_SKIP() << "no sanitizer allocator hooks in this build";
  constexpr std::uint64_t frameCount = 40;
  std::vector<Bytes> datagrams;
  for (std::uint64_t sequence = 1; sequence <= frameCount; ++sequence) {
    for (const VideoPacket& packet : host.packets(sequence, units().at(0))) datagrams.push_back(packet.serialized());
  }
  constexpr std::size_t runLength = 8;
  std::vector<VideoPacket> run(runLength);
  std::int64_t runs = 0;
  std::int64_t allocations = 0;
  for (std::size_t first = 0; first < datagrams.size(); first += runLength) {
    run.resize(std::min(runLength, datagrams.size() - first));
    const bool warm = first >= datagrams.size() / 4 && run.size() == runLength;
    {
      // The receiver's side only: parsing into the run and handing it over.
      const AllocationMeter meter;
      for (std::size_t i = 0; i < run.size(); ++i) run[i].assignSerialized(datagrams[first + i]);
      receiver->deliverRun(run);
      if (warm) {
        allocations += meter.allocationCount();
        runs += 1;
      }
    }
    queue->runUntilIdle();
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), frameCount * 16'666'667);
  ASSERT_GT(runs, 20);
  // What remains is the request to drain, posted once a run.
  EXPECT_LE(allocations, 2 * runs) << runs << " runs of " << runLength << " packets";
}

TEST_F(ReceiverStreamSessionHardening, ReplayedPacketsOfRetiredFramesNeverReachTheHop) {
  for (std::uint64_t sequence = 1; sequence <= 8; ++sequence) send(sequence, units().at((sequence - 1) % 4));
  ASSERT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), 8 * 16'666'667u);
  // Frames 1 to 4 lie a whole reassembly window behind the last decoded one.
  const std::size_t pendingBefore = queue->pendingCount();
  for (int replay = 0; replay < 100; ++replay) {
    for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
      for (const VideoPacket& packet : host.packets(sequence, units().at(sequence - 1))) receiver->deliver(packet);
    }
  }
  EXPECT_EQ(queue->pendingCount(), pendingBefore) << "replayed packets were queued for the frame path";
  send(9, units().at(0));
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), 9 * 16'666'667u);
  queue->advanceBy(second);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().packetsLost, 0u) << "a late parity packet was dropped as if its frame were retired";
}

TEST_F(ReceiverStreamSessionHardening, ANewConfigurationDoesNotMakeTheCallerWait) {
  // Nobody runs the session's queue: a caller that waited for it would hang.
  auto prepared =
      std::async(std::launch::async, [&] { session->prepareForConfiguration(Uuid::random(), lowBitrate); });
  const bool returned = prepared.wait_for(5s) == std::future_status::ready;
  if (!returned) queue->runUntil([&] { return prepared.wait_for(0s) == std::future_status::ready; }, 20s);
  EXPECT_TRUE(returned);

  // The change takes effect in order: behind the packets handed over before it.
  std::vector<Uuid> firstFrames;
  session->onFirstFrameEnqueued = [&](const Uuid& id) { firstFrames.push_back(id); };
  const Uuid awaited = Uuid::random();
  for (const VideoPacket& packet : host.packets(1, units().at(0))) receiver->deliver(packet);
  session->prepareForConfiguration(awaited, lowBitrate);
  for (const VideoPacket& packet : host.packets(2, units().at(0))) receiver->deliver(packet);
  queue->runUntilIdle();
  EXPECT_EQ(firstFrames.size(), 2u);
  EXPECT_EQ(firstFrames.back(), awaited);
}

TEST_F(ReceiverStreamSessionHardening, AConfigurationChangeKeepsItsPlaceWhileAFullHopDropsThePacketsAroundIt) {
  std::vector<Uuid> firstFrames;
  session->onFirstFrameEnqueued = [&](const Uuid& id) { firstFrames.push_back(id); };
  const Uuid awaited = Uuid::random();
  // Nobody runs the session's queue: the flood behind the change pushes out
  // the packets before it and then its own oldest ones.
  for (const VideoPacket& packet : host.packets(1, units().at(0))) receiver->deliver(packet);
  session->prepareForConfiguration(awaited, lowBitrate);
  std::uint64_t sequence = 2;
  for (std::size_t delivered = 0; delivered < 2 * hopPackets; ++sequence) {
    for (const VideoPacket& packet : host.packets(sequence, units().at(0))) {
      receiver->deliver(packet);
      delivered += 1;
    }
  }
  queue->runUntilIdle();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(firstFrames, std::vector<Uuid>{awaited});
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), (sequence - 1) * 16'666'667);
}

TEST_F(ReceiverStreamSessionHardening, AFramePathStepThatThrowsEndsTheSessionWithAClearError) {
  bool thrown = false;
  session->onFirstFrameEnqueued = [&](const Uuid&) {
    thrown = true;
    throw std::runtime_error("a future check that throws");
  };
  for (const VideoPacket& packet : host.packets(1, units().at(0))) receiver->deliver(packet);
  EXPECT_NO_THROW(queue->runUntilIdle());
  EXPECT_TRUE(thrown);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], ReceiverStreamSessionError(ReceiverStreamError::framePathFailed));
  EXPECT_STREQ(Failure<ReceiverStreamError>(ReceiverStreamError::framePathFailed).what(),
               "영상 처리 중 내부 오류가 발생했습니다.");
}

// The hop is sized by time: about two seconds of the stream at the bitrate
// its configuration names, within a floor that still takes a key frame's
// burst and a ceiling that no configuration, however hostile, passes.
TEST(ReceiverStreamSessionHopSize, TheHopHoldsTwoSecondsOfTheConfiguredBitrateWithinItsBounds) {
  struct Case {
    std::int64_t bitrate;
    std::size_t bytes;
  };
  const Case cases[] = {
      {20'000'000, 5'000'000},  {8'000'000, 2'000'000},  {100'000'000, 25'000'000},
      {500'000, 1 << 20},       {0, 1 << 20},           {-1, 1 << 20},
      {std::numeric_limits<std::int64_t>::max(), 25'000'000},
  };
  for (const Case& sized : cases) {
    EXPECT_EQ(ReceiverStreamSessionLimits::queuedPacketBytes(sized.bitrate), sized.bytes) << sized.bitrate;
  }
}

// A 1080p60 stream at 20 Mbit/s sends some 1,900 datagrams a second: a hop
// of 1,024 packets held half a second of it, so a frame path held up for
// longer than that (decoding on a busy machine) lost packets in the hop.
TEST_F(ReceiverStreamSessionHardening, AtTwentyMegabitsTheHopHoldsASecondAndAHalfOfDatagramsWithoutLoss) {
  constexpr std::int64_t bitrate = 20'000'000;
  session->prepareForConfiguration(Uuid::random(), bitrate);
  queue->runUntilIdle();
  const VideoPacketizer datagrams{1'400, true, maximumVideoFrameBytes};
  const Bytes frame(bitrate / 8 / 60, 0x5A);
  std::size_t delivered = 0;
  const auto deliverFrames = [&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t sequence = first; sequence < first + count; ++sequence) {
      const std::uint64_t time = sequence * 16'666'667;
      const Bytes sealed = host.protector.seal(
          frame, sequence, VideoFrameMetadata::authenticatedData(host.streamID, sequence, time, VideoCodec::h264, true));
      for (const VideoPacket& packet :
           datagrams.packetize(sealed, host.streamID, sequence, time, VideoCodec::h264, true, host.authenticator)) {
        receiver->deliver(packet);
        delivered += 1;
      }
    }
  };
  // The frame path gets no turn while a second and a half of the stream arrives.
  deliverFrames(1, 90);
  ASSERT_GT(delivered, 2'000u);
  queue->runUntilIdle();
  queue->advanceBy(second);
  ASSERT_FALSE(losses.empty());
  EXPECT_EQ(losses.back().hopPackets, 0u) << delivered << " packets handed over";

  // Bounded all the same: three seconds do not fit.
  deliverFrames(91, 180);
  queue->runUntilIdle();
  queue->advanceBy(second);
  EXPECT_GT(losses.back().hopPackets, 0u);
}

// The socket's drops reach the window in which the receiver counted them.
TEST_F(ReceiverStreamSessionHardening, TheSocketsDropsAreReportedByTheWindowThatSawThem) {
  queue->advanceBy(second);
  receiver->socketDrops = 7;
  queue->advanceBy(second);
  receiver->socketDrops = 10;
  queue->advanceBy(second);
  queue->advanceBy(second);
  std::vector<std::uint64_t> socketDatagrams;
  for (const ReceiverStreamLosses& window : losses) socketDatagrams.push_back(window.socketDatagrams);
  EXPECT_EQ(socketDatagrams, (std::vector<std::uint64_t>{0, 7, 3, 0}));
}

}  // namespace
}  // namespace quorvex
