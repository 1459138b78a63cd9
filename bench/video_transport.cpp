// The network video path at its design limit: 100 Mbit/s of 1,400-byte
// packets (60 frames a second, parity on) from a VideoDatagramSender over
// loopback into a VideoDatagramReceiver whose packets are checked and
// reassembled as the stream kit does. Reports the receiving thread's CPU time
// and heap allocations per packet and how many frames came out whole, on a
// quiet machine and with
// six busy threads competing for the cores, beside two floors: one tag check
// over a packet, and a bare loop that takes the same datagrams by recvmmsg
// and checks each tag once.
//
//   bench_video_transport [--duration_seconds=N] [benchmark flags]   (N default 2)
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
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

// Every allocation through operator new counts on the thread that makes it,
// so the receiver's thread can be read on its own however busy the others
// are. Every plain form is replaced, so that no block crosses from one
// allocator to another; the aligned forms are left alone and go uncounted.
namespace {
thread_local std::uint64_t allocationsOnThisThread = 0;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocationsOnThisThread += 1;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace quorvex {
namespace {

int durationSeconds = 2;

constexpr std::int64_t bitsPerSecond = 100'000'000;
constexpr int framesPerSecond = 60;
constexpr std::int64_t datagramBytes = 1'400;
constexpr int competingThreads = 6;

std::uint64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(now.tv_nsec);
}

// The stream's key, token and frames, as a host would send them.
struct Stream {
  Bytes token = Bytes(16, 9);
  VideoPacketAuthenticator authenticator{platform::SymmetricKey([] {
                                           std::array<std::uint8_t, 32> key{};
                                           key.fill(7);
                                           return key;
                                         }()),
                                         token};
  std::uint16_t streamID = StreamIdentifier::streamID(token);
  VideoPacketizer packetizer{datagramBytes, true, maximumVideoFrameBytes};
  Bytes frame;

  Stream() {
    // Frames fill 95% of the rate with packets (headers, tags and parity
    // included): the sender's pacing allows no more than 100 Mbit/s either.
    const auto payloadBytes = bitsPerSecond / 8 / framesPerSecond * (datagramBytes - 48) / datagramBytes;
    frame.resize(static_cast<std::size_t>(payloadBytes * 95 / 100));
    std::mt19937 random(1);
    for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
  }

  bool accepts(const VideoPacket& packet) const {
    return packet.header.streamID == streamID && authenticator.verify(packet);
  }

  // The CPU time of one tag check over one full-size packet of this stream.
  double tagCheckNanoseconds() const {
    const auto packets = packetizer.packetize(frame, streamID, 0, 0, VideoCodec::hevc, true, authenticator);
    const VideoPacket& packet = packets.front();
    constexpr int rounds = 20'000;
    const std::uint64_t before = threadCpuNanoseconds();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(authenticator.verify(packet));
    return static_cast<double>(threadCpuNanoseconds() - before) / rounds;
  }
};

// Threads that spin for as long as they live, as other busy processes would.
class CompetingThreads {
 public:
  explicit CompetingThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        std::uint64_t work = 0;
        while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(work += 1);
      });
    }
  }
  ~CompetingThreads() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct SendCounts {
  std::uint64_t frames = 0;
  std::uint64_t packets = 0;
  std::atomic<std::uint64_t> droppedFrames{0};
};

// The host's side: durationSeconds of frames at 60 a second through a paced
// VideoDatagramSender to `port`, then a pause for the last batches to drain.
void sendFrames(const Stream& stream, std::uint16_t port, SendCounts& counts) {
  platform::IoContextPool senderPool(1);
  auto sender = VideoDatagramSender::create(senderPool, "127.0.0.1", port, ConnectionPolicy::automatic, std::nullopt,
                                            bitsPerSecond);
  sender->onFrameDropped = [&counts] { counts.droppedFrames++; };
  sender->start();
  const auto begin = std::chrono::steady_clock::now();
  const int frameCount = durationSeconds * framesPerSecond;
  for (int n = 0; n < frameCount; ++n) {
    std::this_thread::sleep_until(begin + std::chrono::microseconds(1'000'000LL * n / framesPerSecond));
    const auto packets = stream.packetizer.packetize(stream.frame, stream.streamID, counts.frames,
                                                     counts.frames * 16'666'667, VideoCodec::hevc,
                                                     n % framesPerSecond == 0, stream.authenticator);
    for (const auto& packet : packets) sender->send(packet);
    counts.packets += packets.size();
    ++counts.frames;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sender->stop();
}

void reportCounts(benchmark::State& state, const Stream& stream, const SendCounts& sent, double received,
                  std::uint64_t cpuNanoseconds) {
  const double tagCheck = stream.tagCheckNanoseconds();
  const double perPacket = received > 0 ? static_cast<double>(cpuNanoseconds) / received : 0;
  state.counters["packetsSent"] = static_cast<double>(sent.packets);
  state.counters["packetsReceived"] = received;
  state.counters["packetsLost"] = static_cast<double>(sent.packets) - received;
  state.counters["framesSent"] = static_cast<double>(sent.frames);
  state.counters["framesDroppedBySender"] = static_cast<double>(sent.droppedFrames.load());
  state.counters["receiverCpuNsPerPacket"] = perPacket;
  state.counters["receiverCpuShare"] =
      static_cast<double>(cpuNanoseconds) / (1e9 * durationSeconds * static_cast<double>(state.iterations()));
  state.counters["tagCheckNs"] = tagCheck;
  state.counters["perPacketOverTagCheck"] = tagCheck > 0 ? perPacket / tagCheck : 0;
}

// Our receiver, as the stream kit uses it: the filter checks stream and tag
// on the receiver's queue, and every run of accepted packets goes on to the
// reassembler without a second check.
void VideoTransportLoopback(benchmark::State& state, int busyThreads) {
  const Stream stream;
  // One thread for the receiver, so that its CPU time is the receiver's
  // alone: its socket, its queue, the checks and reassembly.
  platform::IoContextPool receiverPool(1);
  auto receiverQueue = TransportQueues::make(TransportQueues::videoReceiver, receiverPool);
  VideoFrameReassembler reassembler(8, maximumVideoFrameBytes);
  std::atomic<std::uint64_t> packetsReceived{0};
  std::atomic<std::uint64_t> framesDelivered{0};
  std::atomic<std::uint64_t> runsReceived{0};
  // Per frame sent, the packets of it that arrived: the sender drops whole
  // frames when it falls behind (until the next key frame), and those are
  // the host's losses, not the receiver's.
  std::vector<std::atomic<std::uint32_t>> arrivedOfFrame(static_cast<std::size_t>(durationSeconds) * framesPerSecond *
                                                         4);
  auto receiver = VideoDatagramReceiver::create(
      receiverPool, ConnectionPolicy::automatic, "127.0.0.1",
      [&stream](const VideoPacket& packet) { return stream.accepts(packet); }, receiverQueue);
  std::atomic<int> port{0};
  receiver->onReady = [&](std::uint16_t ready) { port = ready; };
  receiver->onPackets = [&](std::vector<VideoPacket>& packets) {
    packetsReceived += packets.size();
    runsReceived++;
    for (const VideoPacket& packet : packets) {
      if (packet.header.frameSequence < arrivedOfFrame.size()) {
        arrivedOfFrame[packet.header.frameSequence].fetch_add(1, std::memory_order_relaxed);
      }
      try {
        if (reassembler.ingest(packet)) framesDelivered++;
      } catch (const std::exception&) {
      }
    }
  };
  receiver->start();
  while (port.load() == 0) std::this_thread::yield();

  SendCounts sent;
  std::uint64_t cpuNanoseconds = 0;
  std::uint64_t allocations = 0;
  const auto receiverAllocations = [] { return allocationsOnThisThread; };
  for (auto _ : state) {
    const CompetingThreads competing(busyThreads);
    const std::uint64_t allocationsBefore = receiverQueue->sync(receiverAllocations);
    const std::uint64_t cpuBefore = receiverQueue->sync(threadCpuNanoseconds);
    sendFrames(stream, static_cast<std::uint16_t>(port.load()), sent);
    // A receiver that fell behind is still catching up: what it takes late
    // is late, not lost.
    for (std::uint64_t seen = packetsReceived.load(), quietRounds = 0; quietRounds < 5;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::uint64_t now = packetsReceived.load();
      quietRounds = now == seen ? quietRounds + 1 : 0;
      seen = now;
    }
    cpuNanoseconds += receiverQueue->sync(threadCpuNanoseconds) - cpuBefore;
    allocations += receiverQueue->sync(receiverAllocations) - allocationsBefore;
  }
  receiver->stop();
  reportCounts(state, stream, sent, static_cast<double>(packetsReceived.load()), cpuNanoseconds);
  state.counters["framesDelivered"] = static_cast<double>(framesDelivered.load());
  // Datagrams per read of the socket that found any: each run is parsed,
  // checked and handed on in one go where it is read.
  state.counters["packetsPerRun"] =
      runsReceived.load() > 0 ? static_cast<double>(packetsReceived.load()) / static_cast<double>(runsReceived.load())
                              : 0;
  // Everything the receiver's one thread allocated through operator new
  // (socket, queue, checks, reassembly), spread over the packets it took:
  // once warm, a few a frame (the reassembled frame's buffer and its entry).
  // The tag check's own blocks come from OpenSSL's malloc and are not seen.
  state.counters["receiverAllocationsPerPacket"] =
      packetsReceived.load() > 0 ? static_cast<double>(allocations) / static_cast<double>(packetsReceived.load()) : 0;
  const auto packetsPerFrame = static_cast<double>(
      stream.packetizer.packetize(stream.frame, stream.streamID, 0, 0, VideoCodec::hevc, false, stream.authenticator)
          .size());
  double framesReached = 0;
  double receivedOfFramesReached = 0;
  for (const auto& arrived : arrivedOfFrame) {
    if (arrived.load() == 0) continue;
    ++framesReached;
    receivedOfFramesReached += arrived.load();
  }
  // Of the frames that left the sender (at least one packet of theirs came),
  // the packets that never came.
  state.counters["framesNeverSent"] = static_cast<double>(sent.frames) - framesReached;
  state.counters["packetsLostInReceive"] = framesReached * packetsPerFrame - receivedOfFramesReached;
}

// The floor: a thread of its own that takes the same datagrams 16 at a time
// by recvmmsg and checks each tag once, and does nothing else.
void VideoReceiveFloor(benchmark::State& state) {
  const Stream stream;
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int bufferBytes = 4 << 20;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  const timeval timeout{0, 20'000};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> cpuNanoseconds{0};
  std::thread receiving([&] {
    constexpr std::size_t batch = 16;
    std::vector<std::array<std::uint8_t, 2048>> buffers(batch);
    std::array<iovec, batch> pieces{};
    std::array<mmsghdr, batch> messages{};
    const std::uint64_t before = threadCpuNanoseconds();
    while (!stop.load()) {
      for (std::size_t i = 0; i < batch; ++i) {
        pieces[i] = iovec{buffers[i].data(), buffers[i].size()};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      const int count = ::recvmmsg(socket, messages.data(), batch, MSG_WAITFORONE, nullptr);
      for (int i = 0; i < count; ++i) {
        try {
          const VideoPacket packet = VideoPacket::fromSerialized(ByteView(buffers[i].data(), messages[i].msg_len));
          if (stream.accepts(packet)) received++;
        } catch (const std::exception&) {
        }
      }
    }
    cpuNanoseconds = threadCpuNanoseconds() - before;
  });

  SendCounts sent;
  for (auto _ : state) sendFrames(stream, ntohs(address.sin_port), sent);
  stop = true;
  receiving.join();
  ::close(socket);
  reportCounts(state, stream, sent, static_cast<double>(received.load()), cpuNanoseconds.load());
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
  const auto once = [](benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  once(benchmark::RegisterBenchmark("VideoReceiveFloor/100Mbps", quorvex::VideoReceiveFloor));
  once(benchmark::RegisterBenchmark("VideoTransportLoopback/100Mbps", quorvex::VideoTransportLoopback, 0));
  once(benchmark::RegisterBenchmark("VideoTransportLoopback/100Mbps/busy", quorvex::VideoTransportLoopback,
                                    quorvex::competingThreads));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
