// The network video path at its design limit: 100 Mbit/s of 1,400-byte
// packets (60 frames a second, parity on) from a VideoDatagramSender over
// loopback into a VideoDatagramReceiver whose packets are checked and
// reassembled as the stream kit does. Reports the receiving thread's CPU time
// per packet and how many frames came out whole.
//
//   bench_video_transport [--duration_seconds=N] [benchmark flags]   (N default 2)
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/video/stream_identifier.h"
#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "platform/serial_queue.h"
#include "transport/transport_queues.h"
#include "transport/video_datagram_receiver.h"
#include "transport/video_datagram_sender.h"

namespace quorvex {
namespace {

int durationSeconds = 2;

constexpr std::int64_t bitsPerSecond = 100'000'000;
constexpr int framesPerSecond = 60;
constexpr std::int64_t datagramBytes = 1'400;

std::uint64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(now.tv_nsec);
}

void VideoTransportLoopback(benchmark::State& state) {
  std::array<std::uint8_t, 32> keyBytes{};
  keyBytes.fill(7);
  const Bytes token(16, 9);
  const VideoPacketAuthenticator authenticator(platform::SymmetricKey(keyBytes), token);
  const std::uint16_t streamID = StreamIdentifier::streamID(token);
  const VideoPacketizer packetizer(datagramBytes, true, maximumVideoFrameBytes);
  // Frames fill 95% of the rate with packets (headers, tags and parity
  // included): the sender's pacing allows no more than 100 Mbit/s either.
  const auto payloadBytes = bitsPerSecond / 8 / framesPerSecond * (datagramBytes - 48) / datagramBytes;
  Bytes frame(static_cast<std::size_t>(payloadBytes * 95 / 100));
  std::mt19937 random(1);
  for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());

  // One thread each, so that the receiving thread's CPU time is the
  // receiver's alone: its socket, its queue, the checks and reassembly.
  platform::IoContextPool receiverPool(1);
  platform::IoContextPool senderPool(1);
  auto receiverQueue = TransportQueues::make(TransportQueues::videoReceiver, receiverPool);
  VideoFrameReassembler reassembler(8, maximumVideoFrameBytes);
  std::atomic<std::uint64_t> packetsReceived{0};
  std::atomic<std::uint64_t> framesDelivered{0};
  auto receiver = VideoDatagramReceiver::create(
      receiverPool, ConnectionPolicy::automatic, "127.0.0.1",
      [&](const VideoPacket& packet) { return packet.header.streamID == streamID && authenticator.verify(packet); },
      receiverQueue);
  std::atomic<int> port{0};
  receiver->onReady = [&](std::uint16_t ready) { port = ready; };
  receiver->onPacket = [&](VideoPacket packet) {
    packetsReceived++;
    // The stream kit checks the tag again before reassembly.
    try {
      if (authenticator.verify(packet) && reassembler.ingest(packet)) framesDelivered++;
    } catch (const std::exception&) {
    }
  };
  receiver->start();
  while (port.load() == 0) std::this_thread::yield();
  auto sender = VideoDatagramSender::create(senderPool, "127.0.0.1", static_cast<std::uint16_t>(port.load()),
                                            ConnectionPolicy::automatic, std::nullopt, bitsPerSecond);
  std::atomic<std::uint64_t> framesDropped{0};
  sender->onFrameDropped = [&] { framesDropped++; };
  sender->start();

  std::uint64_t framesSent = 0;
  std::uint64_t packetsSent = 0;
  std::uint64_t cpuNanoseconds = 0;
  for (auto _ : state) {
    const std::uint64_t cpuBefore = receiverQueue->sync(threadCpuNanoseconds);
    const auto begin = std::chrono::steady_clock::now();
    const int frameCount = durationSeconds * framesPerSecond;
    for (int n = 0; n < frameCount; ++n) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(1'000'000LL * n / framesPerSecond));
      const auto packets = packetizer.packetize(frame, streamID, framesSent, framesSent * 16'666'667,
                                                VideoCodec::hevc, n % framesPerSecond == 0, authenticator);
      for (const auto& packet : packets) sender->send(packet);
      packetsSent += packets.size();
      ++framesSent;
    }
    // Let the last frame's batches and their pacing drain.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cpuNanoseconds += receiverQueue->sync(threadCpuNanoseconds) - cpuBefore;
  }
  sender->stop();
  receiver->stop();

  const double received = static_cast<double>(packetsReceived.load());
  state.counters["packetsSent"] = static_cast<double>(packetsSent);
  state.counters["packetsReceived"] = received;
  state.counters["framesSent"] = static_cast<double>(framesSent);
  state.counters["framesDelivered"] = static_cast<double>(framesDelivered.load());
  state.counters["framesDroppedBySender"] = static_cast<double>(framesDropped.load());
  state.counters["receiverCpuNsPerPacket"] = received > 0 ? static_cast<double>(cpuNanoseconds) / received : 0;
  state.counters["receiverCpuShare"] =
      static_cast<double>(cpuNanoseconds) / (1e9 * durationSeconds * static_cast<double>(state.iterations()));
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  // Our own flag first; the rest belongs to Google Benchmark.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    constexpr const char* flag = "--duration_seconds=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      quorvex::durationSeconds = std::max(1, std::atoi(argv[i] + std::strlen(flag)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::RegisterBenchmark("VideoTransportLoopback/100Mbps", quorvex::VideoTransportLoopback)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
