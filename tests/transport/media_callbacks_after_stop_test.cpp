// label: media-transports
// Once a media transport's stop() has returned, none of its callbacks runs:
// a callback already on its way when stop() is called holds stop() until it
// has returned. Each case holds a callback path on a pool thread (in the
// callback itself, or in the packet check just before the delivery), calls
// stop() on another thread, and lets the path go only after a stop that does
// not wait would long have returned.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/devices/cursor_datagram.h"
#include "core/program_audio/program_audio_datagram.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "tests/transport/media_receiver_test_support.h"
#include "tests/transport/video_transport_test_support.h"
#include "transport/connection_policy.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/framed_cursor_transport.h"
#include "transport/framed_program_audio_transport.h"
#include "transport/framed_video_sender.h"
#include "transport/framed_video_transport.h"
#include "transport/program_audio_datagram_transport.h"
#include "transport/video_datagram_receiver.h"
#include "transport/video_datagram_sender.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using video_transport_test::PlainTcpClient;
using video_transport_test::PlainUdpSocket;
using video_transport_test::VideoStream;

constexpr auto wallLimit = std::chrono::seconds(30);
// Far longer than a stop() that does not wait takes to return.
constexpr auto stopGrace = std::chrono::milliseconds(300);

const Bytes sessionToken(16, 0xC3);

platform::SymmetricKey audioKey() {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x3C);
  return platform::SymmetricKey(raw);
}

// A callback path held on its thread until the test lets it go, and the
// callback it leads to.
class HeldPath {
 public:
  // On the path: the first call waits for release(), later ones pass.
  void hold() {
    std::unique_lock lock(mutex_);
    if (std::exchange(held_, true)) return;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // In the callback the test judges.
  void reported() {
    std::lock_guard lock(mutex_);
    reported_ = true;
    if (stopReturned_) reportedAfterStop_ = true;
    changed_.notify_all();
  }

  bool waitHeld() { return waitFor([&] { return held_; }, wallLimit); }
  // Calls `stop` on a thread of its own while the path is held; lets the
  // path go once stop() has returned or the grace has passed, and waits for
  // the callback.
  void stopWhileHeld(const std::function<void()>& stop) {
    std::thread stopper([&] {
      stop();
      std::lock_guard lock(mutex_);
      stopReturned_ = true;
      changed_.notify_all();
    });
    waitFor([&] { return stopReturned_; }, stopGrace);
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    stopper.join();
    waitFor([&] { return reported_; }, wallLimit);
  }
  bool reportedAfterStop() {
    std::lock_guard lock(mutex_);
    return reportedAfterStop_;
  }

 private:
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, condition);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool stopReturned_ = false;
  bool reported_ = false;
  bool reportedAfterStop_ = false;
};

// A started receiver of any medium, as these tests handle it.
struct ReceiverHandle {
  std::function<void()> stop;
};

struct ReadyCase {
  std::string name;
  // Starts a receiver whose onReady is `onReady`.
  std::function<ReceiverHandle(platform::IoContextPool&, std::function<void(std::uint16_t)> onReady)> start;

  friend void PrintTo(const ReadyCase& ready, std::ostream* out) { *out << ready.name; }
};

template <class Receiver>
ReceiverHandle started(std::shared_ptr<Receiver> receiver, std::function<void(std::uint16_t)> onReady) {
  receiver->onReady = std::move(onReady);
  receiver->start();
  return ReceiverHandle{[receiver] { receiver->stop(); }};
}

std::vector<ReadyCase> readyCases() {
  static const VideoStream stream;
  return {
      {"VideoDatagramReceiver",
       [](platform::IoContextPool& pool, std::function<void(std::uint16_t)> onReady) {
         return started(VideoDatagramReceiver::create(pool, ConnectionPolicy::automatic, "127.0.0.1",
                                                      stream.validator()),
                        std::move(onReady));
       }},
      {"FramedVideoReceiver",
       [](platform::IoContextPool& pool, std::function<void(std::uint16_t)> onReady) {
         return started(FramedVideoReceiver::create(pool, 0, stream.validator()), std::move(onReady));
       }},
      {"CursorDatagramReceiver",
       [](platform::IoContextPool& pool, std::function<void(std::uint16_t)> onReady) {
         return started(CursorDatagramReceiver::create(pool, ConnectionPolicy::automatic,
                                                       CursorPacketProtector(audioKey(), sessionToken), std::nullopt),
                        std::move(onReady));
       }},
      {"FramedCursorReceiver",
       [](platform::IoContextPool& pool, std::function<void(std::uint16_t)> onReady) {
         return started(FramedCursorReceiver::create(pool, 0, CursorPacketProtector(audioKey(), sessionToken)),
                        std::move(onReady));
       }},
      {"ProgramAudioDatagramReceiver",
       [](platform::IoContextPool& pool, std::function<void(std::uint16_t)> onReady) {
         return started(ProgramAudioDatagramReceiver::create(
                            pool, ConnectionPolicy::automatic, std::nullopt,
                            std::make_shared<const ProgramAudioPacketProtector>(audioKey(), sessionToken),
                            [](const ProgramAudioPacket&) { return true; }),
                        std::move(onReady));
       }},
      {"FramedProgramAudioReceiver",
       [](platform::IoContextPool& pool, std::function<void(std::uint16_t)> onReady) {
         return started(FramedProgramAudioReceiver::create(
                            pool, 0, std::make_shared<const ProgramAudioPacketProtector>(audioKey(), sessionToken),
                            [](const ProgramAudioPacket&) { return true; }),
                        std::move(onReady));
       }},
  };
}

class ReceiverReadyAfterStop : public ::testing::TestWithParam<ReadyCase> {};

// The receiver reported ready and its owner's onReady is still running when
// stop() is called: the stop returns only after it. (The reported race: an
// old receiver's onReady wrote into the next cycle's variables.)
TEST_P(ReceiverReadyAfterStop, AReadyReportUnderWayFinishesBeforeStopReturns) {
  HeldPath path;
  platform::IoContextPool pool(2);
  const ReceiverHandle receiver = GetParam().start(pool, [&path](std::uint16_t) {
    path.hold();
    path.reported();
  });
  ASSERT_TRUE(path.waitHeld());
  path.stopWhileHeld(receiver.stop);
  EXPECT_FALSE(path.reportedAfterStop()) << "onReady ran on after stop() had returned";
}

INSTANTIATE_TEST_SUITE_P(EveryMediaReceiver, ReceiverReadyAfterStop, ::testing::ValuesIn(readyCases()),
                         [](const auto& info) { return info.param.name; });

// A candidate's first packet has passed the role check and waits in the
// packet check (the owner's validator) when stop() is called: the packet it
// proves reaches onPacket before stop() returns, or never.
TEST(VideoReceiverPacketAfterStop, APacketBetweenItsCheckAndItsDeliveryNeverArrivesAfterStop) {
  const VideoStream stream;
  HeldPath path;
  platform::IoContextPool pool(2);
  auto receiver = VideoDatagramReceiver::create(pool, ConnectionPolicy::automatic, "127.0.0.1",
                                                [&path, inner = stream.validator()](const VideoPacket& packet) {
                                                  path.hold();
                                                  return inner(packet);
                                                });
  media_receiver_test::ReadyPortLatch ready;
  receiver->onReady = ready.recorder();
  receiver->onPacket = [&path](VideoPacket) { path.reported(); };
  receiver->start();
  const auto port = ready.wait(wallLimit);
  ASSERT_TRUE(port);
  const PlainUdpSocket host;
  host.sendTo(*port, stream.packet(1, 0, true, 1).serialized());
  ASSERT_TRUE(path.waitHeld());
  path.stopWhileHeld([&] { receiver->stop(); });
  EXPECT_FALSE(path.reportedAfterStop()) << "the packet reached onPacket after stop() had returned";
}

struct SenderCase {
  std::string name;
  // Makes a sender whose onError is held on `path`, gets it to report an
  // error, and returns its stop().
  std::function<std::function<void()>(platform::IoContextPool&, HeldPath&)> reportAnError;

  friend void PrintTo(const SenderCase& sender, std::ostream* out) { *out << sender.name; }
};

template <class Sender>
std::function<void()> heldOnError(const std::shared_ptr<Sender>& sender, HeldPath& path) {
  sender->onError = [&path](const auto&) {
    path.hold();
    path.reported();
  };
  return [sender] { sender->stop(); };
}

CursorPacket unsealableSample() {
  return CursorPacket(1, 10.0f, 20.0f, CursorPointerType::arrow, std::numeric_limits<double>::infinity());
}

ProgramAudioPacket audioPacket(std::uint64_t sequence) {
  return ProgramAudioPacketProtector(audioKey(), sessionToken).seal(Bytes(48, 1), 7, sequence, 0, {});
}

// A connection nobody starts: the senders' reports here come before any byte
// would be written.
std::shared_ptr<platform::TcpConnection> idleConnection(platform::IoContextPool& pool) {
  return platform::TcpConnection::create(pool, {"127.0.0.1", 9}, platform::NetworkParameters{});
}

// A stream that breaks at its first write.
class BrokenFramedVideoConnection final : public FramedVideoConnection {
 public:
  void start(std::shared_ptr<platform::Executor>) override {}
  void send(Bytes, SendCompletion completion) override { completion(platform::NetworkError::posix(EPIPE)); }
  void cancel() override {}
};

std::vector<SenderCase> senderCases() {
  return {
      {"CursorDatagramSender",
       [](platform::IoContextPool& pool, HeldPath& path) {
         auto sender = CursorDatagramSender::create(pool, "127.0.0.1", 9, CursorPacketProtector(audioKey(), sessionToken),
                                                    ConnectionPolicy::automatic, std::nullopt);
         auto stop = heldOnError(sender, path);
         sender->send(unsealableSample());
         return stop;
       }},
      {"FramedCursorSender",
       [](platform::IoContextPool& pool, HeldPath& path) {
         auto sender =
             FramedCursorSender::create(pool, idleConnection(pool), CursorPacketProtector(audioKey(), sessionToken), false);
         auto stop = heldOnError(sender, path);
         sender->send(unsealableSample());
         return stop;
       }},
      {"ProgramAudioDatagramSender",
       [](platform::IoContextPool& pool, HeldPath& path) {
         auto sender = ProgramAudioDatagramSender::create(pool, "127.0.0.1", 9, ConnectionPolicy::automatic,
                                                          std::nullopt, std::nullopt);
         auto stop = heldOnError(sender, path);
         // A sequence that does not rise is refused.
         sender->send(audioPacket(5));
         sender->send(audioPacket(5));
         return stop;
       }},
      {"FramedProgramAudioSender",
       [](platform::IoContextPool& pool, HeldPath& path) {
         auto sender = FramedProgramAudioSender::create(pool, idleConnection(pool), false);
         auto stop = heldOnError(sender, path);
         sender->send(audioPacket(5));
         sender->send(audioPacket(5));
         return stop;
       }},
      {"VideoDatagramSender",
       [](platform::IoContextPool& pool, HeldPath& path) {
         static const VideoStream stream;
         auto sender = VideoDatagramSender::create(pool, "127.0.0.1", 9, ConnectionPolicy::automatic, std::nullopt,
                                                   20'000'000);
         auto stop = heldOnError(sender, path);
         // One packet larger than a datagram can carry.
         sender->send(stream.packet(1, 0, true, 1, 65'500));
         return stop;
       }},
      // The failure ends the sender by itself; the stop that follows still
      // waits for its report.
      {"FramedVideoSender",
       [](platform::IoContextPool& pool, HeldPath& path) {
         static const VideoStream stream;
         auto sender = FramedVideoSender::create(std::make_shared<BrokenFramedVideoConnection>(), true, 20'000'000,
                                                 std::make_shared<platform::SerialQueue>("framed video", pool));
         auto stop = heldOnError(sender, path);
         sender->send(stream.packet(1, 0, true, 1));
         return stop;
       }},
  };
}

class SenderErrorAfterStop : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderErrorAfterStop, AnErrorReportUnderWayFinishesBeforeStopReturns) {
  HeldPath path;
  platform::IoContextPool pool(2);
  const std::function<void()> stop = GetParam().reportAnError(pool, path);
  ASSERT_TRUE(path.waitHeld());
  path.stopWhileHeld(stop);
  EXPECT_FALSE(path.reportedAfterStop()) << "onError ran on after stop() had returned";
}

INSTANTIATE_TEST_SUITE_P(EveryMediaSender, SenderErrorAfterStop, ::testing::ValuesIn(senderCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace LUMETRA_FILE_LOCAL
}  // namespace quorvex
