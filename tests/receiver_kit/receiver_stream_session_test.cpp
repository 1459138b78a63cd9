// label: stream-kit
#include "receiver_kit/receiver_stream_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/video/stream_identifier.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "fixtures/video_fixtures.h"
#include "platform/failure.h"
#include "platform/serial_queue.h"
#include "platform/weak_callback.h"
#include "transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using video_transport_test::keyStartingAt;
using video_transport_test::tokenStartingAt;

// One frame at 60 frames a second, in nanoseconds. Presentation times are the sequence times this,
// so frame 4 shows at 66,666,668.
constexpr std::uint64_t frameInterval = 16'666'667;
constexpr std::uint64_t millisecond = 1'000'000;
constexpr std::uint64_t second = 1'000'000'000;
// The configured bitrate of the tests' streams.
constexpr std::int64_t streamBitrate = 4'000'000;

// Key frame, then three inter frames, each referring to the one before.
const std::vector<EncodedAccessUnit>& h264Units() {
  // Loaded once and shared by every test. SetUp asserts it holds four units, with a key frame
  // first.
  static const auto units = fixtures::loadVideoFixture("h264_320x320.qvau");
  return units;
}
const EncodedAccessUnit& keyUnit() { return h264Units().at(0); }
// The n-th inter frame after a key frame, n from 1 to 3.
const EncodedAccessUnit& interUnit(std::size_t n) { return h264Units().at(n); }

// The host's side of the stream: seals, packetizes and tags frames as the
// sender does.
struct Host {
  platform::SymmetricKey frameKey = keyStartingAt(0x40);
  Bytes token = tokenStartingAt(0x10);
  // The stream ID is derived from the token. A copy of Host therefore tags packets for the same
  // stream unless streamID is overwritten, as the foreign-stream test does.
  std::uint16_t streamID = StreamIdentifier::streamID(token);
  VideoPacketAuthenticator authenticator{keyStartingAt(0x20), token};
  VideoFrameProtector protector{frameKey, streamID};
  // Small datagrams, so that even the fixture's small frames span several.
  VideoPacketizer packetizer{120, true, maximumVideoFrameBytes};

  static std::uint64_t presentationTime(std::uint64_t sequence) { return sequence * frameInterval; }

  // Binds stream ID, sequence, presentation time, codec and key-frame flag into the seal as
  // authenticated data. The faulty-frame cases pass values here that contradict the unit inside,
  // to provoke metadata mismatches.
  Bytes seal(std::uint64_t sequence, ByteView plaintext, VideoCodec codec, bool isKeyFrame) const {
    const Bytes authenticatedData =
        VideoFrameMetadata::authenticatedData(streamID, sequence, presentationTime(sequence), codec, isKeyFrame);
    return protector.seal(plaintext, sequence, authenticatedData);
  }
  // The packets of one frame whose header says `codec` and `isKeyFrame`.
  std::vector<VideoPacket> packetsOfSealed(std::uint64_t sequence, ByteView sealed, VideoCodec codec,
                                           bool isKeyFrame) const {
    // The header's codec and key-frame flag come from the arguments, not from the sealed bytes. A
    // test can therefore send a seal under a header that disagrees with it.
    return packetizer.packetize(sealed, streamID, sequence, presentationTime(sequence), codec, isKeyFrame,
                                authenticator);
  }
  std::vector<VideoPacket> packets(std::uint64_t sequence, const EncodedAccessUnit& unit) const {
    // The common path: header and authenticated data both match the unit that was sealed.
    return packetsOfSealed(sequence, seal(sequence, unit.serialized(), unit.codec, unit.isKeyFrame), unit.codec,
                           unit.isKeyFrame);
  }
};

// start counts each call before it throws the configured network error, so a failed start still
// shows in startCount. stop only counts, letting tests check repeated stops.
class FakeReceiver final : public VideoPacketReceiving {
 public:
  void start() override {
    ++startCount;
    if (startFailure) throw Failure<platform::NetworkError>(*startFailure);
  }
  void stop() override { ++stopCount; }
  void deliver(const VideoPacket& packet) { deliverPacket(packet); }

  std::optional<platform::NetworkError> startFailure;
  int startCount = 0;
  int stopCount = 0;
};

// Runs prepareForConfiguration on another thread, as the owner's thread
// would, while this thread drives the session's queue.
void prepareOn(platform::ManualExecutor& queue, ReceiverStreamSession& session, const Uuid& configurationID) {
  // Atomic because the caller thread writes it while this thread polls it.
  std::atomic<bool> done{false};
  std::thread caller([&] {
    session.prepareForConfiguration(configurationID, streamBitrate);
    done = true;
  });
  // Nothing wakes the runner when the caller returns, so it looks often.
  EXPECT_TRUE(video_transport_test::settle(queue, [&] { return done.load(); }));
  // Joined only after settle has seen done, so the thread never outlives the references it
  // captured.
  caller.join();
}

// What the owner saw, through callbacks that hold it weakly.
struct Owner {
  std::vector<Uuid> firstFrames;
  int keyFrameRequests = 0;
  std::vector<ReceiverStreamSessionError> errors;
  std::vector<ReceiverStatistics> reports;
  std::vector<std::uint16_t> readyPorts;

  // Each callback is wrapped through weakCallback on the owner.
  // NoCallbackReachesAnOwnerOrASessionThatIsGone resets the owner and expects nothing to reach it
  // afterwards.
  static void attach(const std::shared_ptr<Owner>& owner, ReceiverStreamSession& session) {
    session.onFirstFrameEnqueued =
        platform::weakCallback(owner, [](Owner& self, const Uuid& id) { self.firstFrames.push_back(id); });
    // Each frame-drop signal is counted as one key-frame request.
    session.onFrameDropped = platform::weakCallback(owner, [](Owner& self) { ++self.keyFrameRequests; });
    session.onError = platform::weakCallback(
        owner, [](Owner& self, const ReceiverStreamSessionError& error) { self.errors.push_back(error); });
    session.onStatistics = platform::weakCallback(
        owner, [](Owner& self, const ReceiverStatistics& statistics) { self.reports.push_back(statistics); });
    session.onReady =
        platform::weakCallback(owner, [](Owner& self, std::uint16_t port) { self.readyPorts.push_back(port); });
  }
};

class ReceiverStreamSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // These asserts pin the fixture layout every test indexes into: unit 0 is a key frame, units 1
    // to 3 are inter frames.
    ASSERT_EQ(h264Units().size(), 4u);
    ASSERT_TRUE(keyUnit().isKeyFrame);
    for (std::size_t n = 1; n < 4; ++n) ASSERT_FALSE(interUnit(n).isKeyFrame);
    // The session is created with this renderer, already prepared for a 320x320 H.264 stream.
    // Re-preparing it with another size makes frames fail to show, as the renderer-failure test
    // does.
    renderer->prepare(VideoCodec::h264, 320, 320);
    session = ReceiverStreamSession::create(host.frameKey, host.authenticator, host.streamID, renderer, queue,
                                            receiver);
    Owner::attach(owner, *session);
  }

  void start() {
    session->start();
    // Runs whatever start posted before the test goes on.
    queue->runUntilIdle();
  }

  void prepare(const Uuid& configurationID) { prepareOn(*queue, *session, configurationID); }

  // lost lists packet indexes to withhold. After every packet the queue runs and the renderer is
  // sampled, so each picture shown between packets is recorded before a later one replaces it.
  void deliver(const std::vector<VideoPacket>& packets, const std::set<std::size_t>& lost = {}) {
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (lost.contains(i)) continue;
      receiver->deliver(packets[i]);
      queue->runUntilIdle();
      noteShownFrame();
    }
  }
  void send(std::uint64_t sequence, const EncodedAccessUnit& unit, const std::set<std::size_t>& lost = {}) {
    deliver(host.packets(sequence, unit), lost);
  }

  // The presentation times of the pictures the renderer showed, in order.
  void noteShownFrame() {
    const auto latest = renderer->displayLayer()->latest();
    // An unchanged generation means no new picture, so nothing is recorded twice. A change with no
    // frame, as after a flush, moves the generation without adding a time.
    if (latest.generation == shownGeneration) return;
    shownGeneration = latest.generation;
    if (latest.frame) shown.push_back(latest.frame->presentationTimeNanoseconds());
  }

  // Closes the statistics window that is running and returns its report.
  ReceiverStatistics closeWindow() {
    const std::size_t before = owner->reports.size();
    // One virtual second fires the statistics timer exactly once. The check catches a missing or
    // extra report, and an empty list yields a default report so the caller's checks still run.
    queue->advanceBy(second);
    EXPECT_EQ(owner->reports.size(), before + 1);
    return owner->reports.empty() ? ReceiverStatistics{} : owner->reports.back();
  }

  Host host;
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>(5 * second);
  std::shared_ptr<FakeReceiver> receiver = std::make_shared<FakeReceiver>();
  std::shared_ptr<SampleBufferVideoRenderer> renderer = std::make_shared<SampleBufferVideoRenderer>();
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<ReceiverStreamSession> session;
  std::vector<std::uint64_t> shown;
  std::uint64_t shownGeneration = 0;
};

// Turns sequences into the presentation times expected in shown.
std::vector<std::uint64_t> presentationTimes(std::initializer_list<std::uint64_t> sequences) {
  std::vector<std::uint64_t> times;
  for (const std::uint64_t sequence : sequences) times.push_back(Host::presentationTime(sequence));
  return times;
}

TEST_F(ReceiverStreamSessionTest, FramesReachTheRendererInOrderAndEachConfigurationReportsItsFirstFrameOnce) {
  start();
  const Uuid first = Uuid::random();
  prepare(first);
  for (std::uint64_t sequence = 1; sequence <= 8; ++sequence) {
    const std::size_t position = (sequence - 1) % 4;
    // Positions 0 to 3 map to the key unit and inter units 1 to 3, so frames 1 and 5 are key
    // frames, matching the fixture's reference chain.
    send(sequence, position == 0 ? keyUnit() : interUnit(position));
  }
  EXPECT_EQ(shown, presentationTimes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(owner->firstFrames, std::vector<Uuid>{first});

  // A new configuration waits for its key frame: the inter frame before it
  // is dropped, with a key-frame request that goes out at once.
  const Uuid second = Uuid::random();
  prepare(second);
  const int requestsBefore = owner->keyFrameRequests;
  send(9, interUnit(1));
  // Frame 9 is an inter frame arriving before the new configuration's key frame. It is dropped and
  // raises exactly one request.
  EXPECT_EQ(owner->keyFrameRequests, requestsBefore + 1);
  send(10, keyUnit());
  send(11, interUnit(1));
  EXPECT_EQ(shown, presentationTimes({1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
  EXPECT_EQ(owner->firstFrames, (std::vector<Uuid>{first, second}));
  EXPECT_TRUE(owner->errors.empty());

  const ReceiverStatistics report = closeWindow();
  // 1 to 8, 10 and 11.
  EXPECT_EQ(report.framesEnqueued, 10u);
  EXPECT_EQ(report.framesDropped, 1u);  // 9, skipped by the key frame 10
  EXPECT_EQ(report.packetsLost, 0u);
  EXPECT_EQ(report.decodeMilliseconds, 0);  // virtual time stands still while decoding
  EXPECT_EQ(report.renderQueueDepth, 0);
}

TEST_F(ReceiverStreamSessionTest, OneLostPacketIsRebuiltFromParity) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  const auto packets = host.packets(2, interUnit(1));
  ASSERT_GE(packets.size(), 3u);
  // Packet 0 of frame 2 is withheld, and at least two more remain to rebuild it from. The frame
  // completes, so nothing is dropped and no key frame is requested.
  deliver(packets, {0});
  send(3, interUnit(2));
  EXPECT_EQ(shown, presentationTimes({1, 2, 3}));
  EXPECT_EQ(owner->keyFrameRequests, 0);
  EXPECT_EQ(closeWindow().framesDropped, 0u);
}

TEST_F(ReceiverStreamSessionTest, AFrameArrivingLateIsWaitedForAndTheHeldFramesFollowIt) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  const auto late = host.packets(2, interUnit(1));
  send(3, interUnit(2));
  send(4, interUnit(3));
  // Frames 3 and 4 are held behind the missing 2 rather than shown.
  EXPECT_EQ(shown, presentationTimes({1}));
  deliver(late);
  // Once 2 completes, 2, 3 and 4 are released in a row. Only the picture left on the renderer is
  // checked here.
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), Host::presentationTime(4));
  EXPECT_EQ(owner->keyFrameRequests, 0);
  const ReceiverStatistics report = closeWindow();
  EXPECT_EQ(report.framesEnqueued, 4u);
  EXPECT_EQ(report.framesDropped, 0u);
}

TEST_F(ReceiverStreamSessionTest, ALostFrameIsSkippedAtTheNextKeyFrame) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  send(2, interUnit(1));
  // 3 never comes; 4 and 5 wait for it until the key frame 6 jumps the gap.
  send(4, interUnit(3));
  send(5, interUnit(1));
  EXPECT_EQ(shown, presentationTimes({1, 2}));
  send(6, keyUnit());
  send(7, interUnit(1));
  // Skipping the held frames at a key frame raises no request. The skipped frames count as
  // dropped.
  EXPECT_EQ(shown, presentationTimes({1, 2, 6, 7}));
  EXPECT_EQ(owner->keyFrameRequests, 0);
  const ReceiverStatistics report = closeWindow();
  EXPECT_EQ(report.framesDropped, 3u);  // 3, 4 and 5
  EXPECT_EQ(report.framesEnqueued, 4u);
}

TEST_F(ReceiverStreamSessionTest, AGapWiderThanTheReorderWindowWaitsForAKeyFrame) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  send(2, interUnit(1));
  // 3 is lost; 4 ... 15 are held (12 frames), 16 overflows the window.
  for (std::uint64_t sequence = 4; sequence <= 15; ++sequence) send(sequence, interUnit(1 + sequence % 3));
  // Twelve held frames still fit the reorder window, so no request yet.
  EXPECT_EQ(owner->keyFrameRequests, 0);
  send(16, interUnit(1));
  // Frame 16 is the thirteenth held and overflows the window. The held frames are dropped and a
  // key frame is requested.
  EXPECT_EQ(owner->keyFrameRequests, 1);
  ReceiverStatistics report = closeWindow();
  EXPECT_EQ(report.framesDropped, 14u);  // 3 ... 16
  EXPECT_EQ(report.framesEnqueued, 2u);

  // Inter frames while waiting are dropped before the reorder buffer.
  send(17, interUnit(2));
  // The second that closeWindow advanced lifts the quarter-second limit, so frame 17 raises
  // another request while the session waits.
  EXPECT_EQ(owner->keyFrameRequests, 2);
  send(18, keyUnit());
  send(19, interUnit(1));
  // Frame 19 follows key frame 18, so it is shown.
  EXPECT_EQ(shown, presentationTimes({1, 2, 18, 19}));
}

TEST_F(ReceiverStreamSessionTest, KeyFrameRequestsGoOutAtMostOncePerQuarterSecondAndAtOnceAfterANewConfiguration) {
  start();
  prepare(Uuid::random());
  send(1, interUnit(1));
  EXPECT_EQ(owner->keyFrameRequests, 1);
  // No key frame has come, so each inter frame asks for one. The first request goes out at virtual
  // time zero.
  queue->advanceBy(100 * millisecond);
  send(2, interUnit(2));
  EXPECT_EQ(owner->keyFrameRequests, 1);
  queue->advanceBy(149 * millisecond);
  send(3, interUnit(3));
  EXPECT_EQ(owner->keyFrameRequests, 1);
  // 100 + 149 + 1 ms reaches the full 250 ms since the first request, so frame 4 raises the second
  // request.
  queue->advanceBy(1 * millisecond);
  send(4, interUnit(1));
  EXPECT_EQ(owner->keyFrameRequests, 2);
  queue->advanceBy(10 * millisecond);
  prepare(Uuid::random());
  send(5, interUnit(1));
  // Only 10 ms after the last request, yet the new configuration lets frame 5's request go out at
  // once.
  EXPECT_EQ(owner->keyFrameRequests, 3);
  // Every frame sent is an inter frame without a key frame before it, so none is shown.
  EXPECT_TRUE(shown.empty());
}

TEST_F(ReceiverStreamSessionTest, PacketsOfAnotherStreamOrWithAWrongTagChangeNothing) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  const auto genuine = host.packets(2, interUnit(1));

  Host foreign;
  // The protector captured the original stream ID when it was built, so it is rebuilt here.
  // Changing streamID alone would leave it sealing for the old stream.
  foreign.streamID = static_cast<std::uint16_t>(host.streamID + 1);
  foreign.protector = VideoFrameProtector(foreign.frameKey, foreign.streamID);
  std::vector<VideoPacket> forged = genuine;
  // Genuine header and payload, with one bit of the tag flipped.
  for (VideoPacket& packet : forged) packet.authenticationTag[3] ^= 0x01;
  std::vector<VideoPacket> otherKey;
  Host stranger;
  stranger.authenticator = VideoPacketAuthenticator(keyStartingAt(0x77), host.token);
  for (const VideoPacket& packet : genuine) {
    // The genuine header and payload, tagged under a key the session does not hold.
    otherKey.push_back(stranger.authenticator.authenticate(packet.header, packet.payload));
  }

  deliver(foreign.packets(2, interUnit(1)));
  deliver(forged);
  deliver(otherKey);
  EXPECT_EQ(shown, presentationTimes({1}));
  EXPECT_EQ(owner->keyFrameRequests, 0);
  EXPECT_TRUE(owner->errors.empty());
  // The genuine frame still completes: nothing of the others was taken in.
  deliver(genuine);
  EXPECT_EQ(shown, presentationTimes({1, 2}));
  const ReceiverStatistics report = closeWindow();
  // Refused packets count neither as lost packets nor as dropped frames.
  EXPECT_EQ(report.packetsLost, 0u);
  EXPECT_EQ(report.framesDropped, 0u);
  EXPECT_EQ(report.framesEnqueued, 2u);
}

// Frame 6 of a delivered run 5, 6, 7 is faulty in one way or another.
struct FaultyFrameCase {
  std::string name;
  std::function<std::vector<VideoPacket>(const Host&)> packets;
  // reported is the one error the owner should hear of, or nullopt when none. dropped is the frame
  // count expected for the window.
  std::optional<ReceiverStreamSessionError> reported;
  std::uint64_t dropped;
};

class ReceiverStreamSessionFaultyFrame : public ReceiverStreamSessionTest,
                                         public testing::WithParamInterface<FaultyFrameCase> {};

// Frames 6 and 7 wait behind 5. When 5 completes, the run 5, 6, 7 is delivered, the fault in 6
// ends it, and the session waits for a key frame. Frame 8 is then dropped and key frame 9 is
// shown.
TEST_P(ReceiverStreamSessionFaultyFrame, EndsTheDeliveredRunAndWaitsForAKeyFrame) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  send(2, interUnit(1));
  send(3, interUnit(2));
  send(4, keyUnit());
  // 6 and 7 are held until 5 arrives; then all three are delivered together.
  deliver(GetParam().packets(host));
  send(7, interUnit(3));
  const int requestsBefore = owner->keyFrameRequests;
  send(5, interUnit(1));

  // The run stopped at 6, so the renderer ends on 5, not 7.
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), Host::presentationTime(5));
  if (GetParam().reported) {
    EXPECT_EQ(owner->errors, std::vector<ReceiverStreamSessionError>{*GetParam().reported});
  } else {
    EXPECT_TRUE(owner->errors.empty());
  }
  // Exactly one request, raised by the fault in frame 6.
  EXPECT_EQ(owner->keyFrameRequests, requestsBefore + 1);
  // The wait holds: an inter frame is not shown, the next key frame is.
  send(8, interUnit(1));
  send(9, keyUnit());
  const ReceiverStatistics report = closeWindow();
  // 1 to 5, then 9.
  EXPECT_EQ(report.framesEnqueued, 6u);  // 1 ... 5 and 9
  EXPECT_EQ(report.framesDropped, GetParam().dropped);
  EXPECT_EQ(renderer->displayLayer()->latest().frame->presentationTimeNanoseconds(), Host::presentationTime(9));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverStreamSessionFaultyFrame,
    testing::Values(
        // The rest of the run (7) goes uncounted; the key frame 9 then skips
        // from the last decoded frame 5: 6, 7 and 8.
        FaultyFrameCase{"MalformedAccessUnit",
                        [](const Host& host) {
                          // Sealed correctly and so opens, but the plaintext does not parse as a
                          // whole access unit, giving AccessUnitError::malformed.
                          const Bytes garbage{'Q', 'V', 'A', 'U', 1, 0, 0};
                          return host.packetsOfSealed(6, host.seal(6, garbage, VideoCodec::h264, false),
                                                      VideoCodec::h264, false);
                        },
                        ReceiverStreamSessionError(AccessUnitError::malformed), 3},
        FaultyFrameCase{"UnsupportedAccessUnitVersion",
                        [](const Host& host) {
                          Bytes plaintext = interUnit(2).serialized();
                          // A real inter unit with the byte at index 4 set to 9, which the session
                          // is expected to refuse as an unsupported version.
                          plaintext[4] = 9;
                          return host.packetsOfSealed(6, host.seal(6, plaintext, VideoCodec::h264, false),
                                                      VideoCodec::h264, false);
                        },
                        ReceiverStreamSessionError(AccessUnitError::unsupportedVersion), 3},
        FaultyFrameCase{"KeyFrameInsideAnInterFrameHeader",
                        [](const Host& host) {
                          const EncodedAccessUnit unit = keyUnit();
                          // A key unit sealed and headed as an inter frame. The seal opens, but
                          // the unit contradicts the authenticated key-frame flag.
                          return host.packetsOfSealed(6, host.seal(6, unit.serialized(), VideoCodec::h264, false),
                                                      VideoCodec::h264, false);
                        },
                        ReceiverStreamSessionError(ReceiverStreamError::authenticatedMetadataMismatch), 3},
        FaultyFrameCase{"CodecDiffersFromTheHeader",
                        [](const Host& host) {
                          const EncodedAccessUnit unit = interUnit(2);
                          // The header and authenticated data say HEVC, while the unit inside is
                          // H.264.
                          return host.packetsOfSealed(6, host.seal(6, unit.serialized(), VideoCodec::hevc, false),
                                                      VideoCodec::hevc, false);
                        },
                        ReceiverStreamSessionError(ReceiverStreamError::authenticatedMetadataMismatch), 3},
        FaultyFrameCase{"SealShorterThanItsTag",
                        [](const Host& host) {
                          // Eight bytes are handed over as the whole seal, too short to hold its
                          // tag, so it fails as a malformed envelope.
                          return host.packetsOfSealed(6, Bytes(8, 0x5A), VideoCodec::h264, false);
                        },
                        ReceiverStreamSessionError(SessionCryptoError::malformedEnvelope), 3},
        // Not reported to the owner, but counted as dropped itself (1), and
        // then 6, 7 and 8 skipped by the key frame.
        FaultyFrameCase{"SealThatDoesNotOpen",
                        [](const Host& host) {
                          Bytes sealed = host.seal(6, interUnit(2).serialized(), VideoCodec::h264, false);
                          // Flipping one bit in the middle makes the seal fail to open. The owner
                          // is not told, but frame 6 itself counts as dropped, giving 4.
                          sealed[sealed.size() / 2] ^= 0x80;
                          return host.packetsOfSealed(6, sealed, VideoCodec::h264, false);
                        },
                        std::nullopt, 4}),
    [](const testing::TestParamInfo<FaultyFrameCase>& info) { return info.param.name; });

// A key-frame header jumps any gap, so this frame is delivered on its own.
TEST_F(ReceiverStreamSessionTest, AnInterFrameSealedUnderAKeyFrameHeaderIsRefused) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  const EncodedAccessUnit unit = interUnit(1);
  // The header and the authenticated data both say key frame while the unit is an inter frame. The
  // frame is checked at once, the mismatch is reported, and one request goes out.
  deliver(host.packetsOfSealed(2, host.seal(2, unit.serialized(), VideoCodec::h264, true), VideoCodec::h264, true));
  EXPECT_EQ(owner->errors,
            std::vector<ReceiverStreamSessionError>{ReceiverStreamError::authenticatedMetadataMismatch});
  EXPECT_EQ(owner->keyFrameRequests, 1);
  send(3, interUnit(2));
  send(4, keyUnit());
  // Frame 3 is dropped while waiting, and key frame 4 resumes the stream.
  EXPECT_EQ(shown, presentationTimes({1, 4}));
}

TEST_F(ReceiverStreamSessionTest, RendererFailuresAreCountedAndOnlyTheUnrecoverableOnesReported) {
  start();
  prepare(Uuid::random());
  // The announced size differs from the stream's: counted only.
  renderer->prepare(VideoCodec::h264, 640, 640);
  send(1, keyUnit());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(owner->errors.empty());
  // The frame that failed to show still raises a key-frame request.
  EXPECT_EQ(owner->keyFrameRequests, 1);
  ReceiverStatistics report = closeWindow();
  EXPECT_EQ(report.framesDropped, 1u);
  EXPECT_EQ(report.framesEnqueued, 0u);

  // Parameter sets that describe no picture: the owner hears of it.
  renderer->prepare(VideoCodec::h264, 320, 320);
  EncodedAccessUnit broken = keyUnit();
  // Each parameter set keeps its first byte, and the rest is overwritten with 0xFF. The format
  // description then fails, which reaches the owner as a VideoRendererError.
  for (Bytes& set : broken.parameterSets) std::fill(set.begin() + 1, set.end(), 0xFF);
  send(2, broken);
  ASSERT_EQ(owner->errors.size(), 1u);
  const auto* rendererError = std::get_if<VideoRendererError>(&owner->errors[0]);
  ASSERT_NE(rendererError, nullptr);
  EXPECT_EQ(rendererError->kind, VideoRendererError::Kind::formatDescriptionFailed);

  send(3, keyUnit());
  // A sound key frame afterwards is shown, so the failure did not end the session.
  EXPECT_EQ(shown, presentationTimes({3}));
}

TEST_F(ReceiverStreamSessionTest, StatisticsCloseOnceASecondWithTheCountsOfTheirOwnWindow) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  send(2, interUnit(1));
  queue->advanceBy(999 * millisecond);
  // 999 ms is short of the window, so nothing is reported yet.
  EXPECT_TRUE(owner->reports.empty());
  ReceiverStatistics report = closeWindow();
  EXPECT_EQ(report.framesEnqueued, 2u);
  // The next window starts from zero.
  send(3, interUnit(2));
  report = closeWindow();
  // Only frame 3 counts: the previous window's counts did not carry over.
  EXPECT_EQ(report.framesEnqueued, 1u);
  report = closeWindow();
  EXPECT_EQ(report.framesEnqueued, 0u);
  EXPECT_EQ(report.decodeMilliseconds, 0);
}

TEST_F(ReceiverStreamSessionTest, RoundTripTimesOutsideZeroToSixtySecondsAreIgnored) {
  start();
  struct Case {
    double offered;
    double reported;
  };
  // Values from 0 to 60,000 are kept. Values above that, negative values, NaN and infinities are
  // ignored, so the window reports the last accepted value. -0.0 compares equal to 0 and is kept;
  // -infinity is then ignored, leaving 0.
  const Case cases[] = {
      {12.5, 12.5},
      {60'000, 60'000},
      {60'000.5, 60'000},
      {-1, 60'000},
      {std::nan(""), 60'000},
      {std::numeric_limits<double>::infinity(), 60'000},
      {-0.0, 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {0, 0},
  };
  for (const Case& c : cases) {
    session->updateRoundTripMilliseconds(c.offered);
    EXPECT_EQ(closeWindow().roundTripMilliseconds, c.reported) << c.offered;
  }
}

TEST_F(ReceiverStreamSessionTest, ACountingWindowWithoutListenerStillRestartsTheCounts) {
  // Without a listener the window still closes and restarts its counts. After reattaching, only
  // frame 2 counts.
  session->onStatistics = nullptr;
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  queue->advanceBy(second);
  Owner::attach(owner, *session);
  send(2, interUnit(1));
  EXPECT_EQ(closeWindow().framesEnqueued, 1u);
}

TEST_F(ReceiverStreamSessionTest, AnInactiveSessionReportsNothingAndShowsNothing) {
  prepare(Uuid::random());
  // Before start, frames show nothing and no statistics timer reports.
  send(1, keyUnit());
  queue->advanceBy(3 * second);
  EXPECT_TRUE(owner->reports.empty());
  EXPECT_TRUE(shown.empty());

  start();
  send(2, keyUnit());
  EXPECT_EQ(closeWindow().framesEnqueued, 1u);
  session->stop();
  send(3, interUnit(1));
  queue->advanceBy(3 * second);
  // Only the window closed above reported. After stop, frame 3 and three more seconds produced no
  // report.
  EXPECT_EQ(owner->reports.size(), 1u);
  // The stop flushed the renderer: the picture is gone.
  EXPECT_EQ(renderer->displayLayer()->latest().frame, nullptr);
}

TEST_F(ReceiverStreamSessionTest, AReceiverThatCannotStartLeavesTheSessionInactive) {
  receiver->startFailure = platform::NetworkError{platform::NetworkError::Kind::posix, 98, "in use"};
  // The receiver's failure reaches the caller of start. The session then behaves as if never
  // started: no pictures, no reports.
  EXPECT_THROW(session->start(), Failure<platform::NetworkError>);
  queue->runUntilIdle();
  prepare(Uuid::random());
  send(1, keyUnit());
  queue->advanceBy(3 * second);
  EXPECT_TRUE(owner->reports.empty());
  EXPECT_TRUE(shown.empty());
}

TEST_F(ReceiverStreamSessionTest, ReceiverEventsReachTheOwnerUnchanged) {
  // Raised straight on the receiver with no queue run, these reach the owner unchanged. Network
  // errors and framed-video errors alike are carried as a ReceiverStreamSessionError.
  receiver->onReady(50'123);
  const platform::NetworkError failure{platform::NetworkError::Kind::posix, 104, "reset"};
  receiver->onError(failure);
  receiver->onError(FramedVideoError::invalidFrameLength);
  EXPECT_EQ(owner->readyPorts, std::vector<std::uint16_t>{50'123});
  EXPECT_EQ(owner->errors, (std::vector<ReceiverStreamSessionError>{failure, FramedVideoError::invalidFrameLength}));
}

TEST_F(ReceiverStreamSessionTest, StoppingTwiceIsHarmlessAndAStartAfterwardsStreamsAgain) {
  start();
  prepare(Uuid::random());
  send(1, keyUnit());
  session->stop();
  session->stop();
  queue->runUntilIdle();
  // Each stop is passed on to the receiver.
  EXPECT_EQ(receiver->stopCount, 2);
  EXPECT_EQ(queue->pendingCount(), 0u);  // the statistics timer is gone

  start();
  prepare(Uuid::random());
  send(2, keyUnit());
  EXPECT_EQ(shown, presentationTimes({1, 2}));
  // Each prepared configuration reports its own first frame, so the restarted session counts as a
  // new one.
  EXPECT_EQ(owner->firstFrames.size(), 2u);
}

TEST_F(ReceiverStreamSessionTest, AFrameSequenceNotAboveTheLastDecodedOneStaysStaleAfterANewConfiguration) {
  start();
  prepare(Uuid::random());
  send(5, keyUnit());
  prepare(Uuid::random());
  // Frame 5 was already decoded, so a second 5 and an earlier 4 stay stale even as key frames
  // under a new configuration. The second configuration reports no first frame.
  send(5, keyUnit());
  send(4, keyUnit());
  EXPECT_EQ(shown, presentationTimes({5}));
  EXPECT_EQ(owner->firstFrames.size(), 1u);
}

TEST_F(ReceiverStreamSessionTest, NoCallbackReachesAnOwnerOrASessionThatIsGone) {
  start();
  prepare(Uuid::random());
  // With the owner gone, frames, windows and receiver events still run without reaching it.
  owner.reset();
  send(1, keyUnit());
  send(3, interUnit(1));
  queue->advanceBy(2 * second);
  receiver->onReady(1);
  receiver->onError(FramedVideoError::connectionClosed);

  // Packets handed over before the session went, and after.
  const auto packets = host.packets(4, interUnit(2));
  receiver->deliver(packets[0]);
  session.reset();
  receiver->deliver(packets[1]);
  queue->advanceBy(2 * second);
  // Packets handed over before and after the session is destroyed leave no task behind, and no
  // statistics timer stays pending.
  EXPECT_EQ(queue->pendingCount(), 0u);
}

// The change is queued, never waited for: asking for it on the session's
// own queue neither deadlocks nor is refused, and it takes effect afterwards.
TEST_F(ReceiverStreamSessionTest, PreparingOnTheSessionQueueTakesEffectAfterTheCurrentTask) {
  start();
  const Uuid configuration = Uuid::random();
  // prepareForConfiguration runs inside a task on the session's own queue. The key frame sent
  // afterwards shows the change had taken effect by then.
  queue->post([&] { session->prepareForConfiguration(configuration, streamBitrate); });
  queue->runUntilIdle();
  send(1, keyUnit());
  EXPECT_EQ(owner->firstFrames, std::vector<Uuid>{configuration});
}

constexpr ConnectionPolicy automaticPolicy = ConnectionPolicy::automatic;

TEST(ReceiverStreamSessionNetwork, FramesSentOverLoopbackReachTheRendererAndForgedOnesDoNot) {
  // Real UDP on loopback. Socket work runs on a pool of two, while the session's queue is still
  // driven by hand through settle.
  platform::IoContextPool pool(2);
  const auto queue = std::make_shared<platform::ManualExecutor>();
  const auto renderer = std::make_shared<SampleBufferVideoRenderer>();
  renderer->prepare(VideoCodec::h264, 320, 320);
  const Host host;
  const auto session = ReceiverStreamSession::createOnNetwork(host.frameKey, host.authenticator, host.streamID,
                                                              renderer, queue, pool, automaticPolicy, "127.0.0.1");
  std::atomic<std::uint16_t> port{0};
  session->onReady = [&](std::uint16_t ready) { port = ready; };
  int errors = 0;
  session->onError = [&](const ReceiverStreamSessionError&) { ++errors; };
  session->start();
  // The port is only known once onReady fires, so the test waits for it before sending.
  ASSERT_TRUE(video_transport_test::settle(*queue, [&] { return port.load() != 0; }));
  const Uuid configuration = Uuid::random();
  prepareOn(*queue, *session, configuration);
  std::optional<Uuid> firstFrame;
  session->onFirstFrameEnqueued = [&](const Uuid& id) { firstFrame = id; };

  const video_transport_test::PlainUdpSocket socket;
  const auto sendFrame = [&](const std::vector<VideoPacket>& packets) {
    // Each packet goes to the ready port as a datagram of its own.
    for (const VideoPacket& packet : packets) socket.sendTo(port, packet.serialized());
  };
  sendFrame(host.packets(1, keyUnit()));
  // Forged copies of frame 2 ahead of the genuine one, whose packets they
  // must not displace.
  auto forged = host.packets(2, interUnit(1));
  // Forged copies differ in one tag bit and arrive before the genuine packets of frame 2.
  for (VideoPacket& packet : forged) packet.authenticationTag[0] ^= 0x01;
  sendFrame(forged);
  for (std::uint64_t sequence = 2; sequence <= 4; ++sequence) sendFrame(host.packets(sequence, interUnit(sequence - 1)));
  // Frame 4 can only be shown once 2 and 3 completed from genuine packets, so the forged copies
  // did not displace them.
  ASSERT_TRUE(video_transport_test::settle(*queue, [&] {
    const auto latest = renderer->displayLayer()->latest();
    return latest.frame && latest.frame->presentationTimeNanoseconds() == Host::presentationTime(4);
  }));
  EXPECT_EQ(firstFrame, configuration);
  EXPECT_EQ(errors, 0);
  // Stopped and drained before the pool, queue and session go out of scope.
  session->stop();
  queue->runUntilIdle();
}

}  // namespace
}  // namespace quorvex
