// The receiver's frame path over real loopback UDP: a paced socket sends 60
// sealed frames a second into a ReceiverStreamSession on its own
// VideoDatagramReceiver (two pool threads in all).
//
// ReceiverStreamSessionLoopback reports the latency from the packet that
// completes a frame arriving at the receiver to the renderer's enqueue
// returning, as p50/p99/max in microseconds, per frame size. Decoding is left
// out: the renderer is never prepared, so each enqueue returns at its first
// check and the path measured is the hop to the session queue, the tag check,
// reassembly, ordering, seal opening and parsing. Every frame is a key frame,
// so each refused enqueue costs the stream nothing.
//
// ReceiverStreamSession1080p60 streams a real 1920x1080 H.264 stream at
// 20 Mbit/s (one two-second group of pictures of a noisy picture, encoded
// once with libx264 and sent over and over) and decodes every frame, and
// reports where packets and frames were lost: the socket, the hop to the
// session's queue, reassembly, the way to the decoder. The host is another
// machine in life: --sender_cpu=C keeps the sending thread on CPU C, away from
// the receiver's busy ones. For example, with the receiver on CPUs 0 and 1
// and programs that keep those busy beside it:
//
//   taskset -c 0,1 bench_receiver_stream_session --benchmark_filter=1080p60 --duration_seconds=60 --sender_cpu=2
//
//   bench_receiver_stream_session [--duration_seconds=N] [--sender_cpu=C] [benchmark flags]   (N default 3)
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "core/video/encoded_access_unit.h"
#include "core/video/stream_identifier.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "platform/serial_queue.h"
#include "receiver_kit/receiver_stream_session.h"
#include "receiver_kit/signposter.h"
#include "transport/connection_policy.h"
#include "transport/transport_queues.h"
#include "transport/video_datagram_receiver.h"

namespace quorvex {
namespace {

int durationSeconds = 3;
std::optional<int> senderCpu;

constexpr int framesPerSecond = 60;
constexpr std::uint64_t frameInterval = 16'666'667;
constexpr std::int64_t datagramBytes = 1'400;

const platform::MonotonicClock& clock() {
  static const platform::SystemMonotonicClock system;
  return system;
}

// Pairs the arrival of each frame's completing packet (on the receiver's
// queue) with the end of that frame's decode interval (on the session queue,
// right after the renderer's enqueue has returned). Frames are opened in the
// order they complete, so a first-in, first-out list pairs them.
class LatencyRecorder final : public SignpostSink {
 public:
  void packetArrived(const VideoPacketHeader& header) {
    const std::uint64_t now = clock().nowNanoseconds();
    Progress& progress = frames_[header.frameSequence];
    if (progress.completed) return;
    const bool withParity = header.flags.contains(VideoPacketFlags::forwardErrorCorrection);
    const int dataPackets = header.packetCount - (withParity ? 1 : 0);
    if (header.flags.contains(VideoPacketFlags::parity)) {
      progress.parity = true;
    } else {
      ++progress.dataPackets;
    }
    if (progress.dataPackets == dataPackets || (progress.parity && progress.dataPackets == dataPackets - 1)) {
      progress.completed = true;
      std::lock_guard guard(mutex_);
      completions_.push_back(now);
    }
  }

  void record(const SignpostInterval& interval) override {
    std::lock_guard guard(mutex_);
    if (completions_.empty()) return;
    latencies_.push_back(interval.endNanoseconds - completions_.front());
    completions_.pop_front();
  }

  std::vector<std::uint64_t> latencies() const {
    std::lock_guard guard(mutex_);
    return latencies_;
  }

 private:
  struct Progress {
    int dataPackets = 0;
    bool parity = false;
    bool completed = false;
  };
  // On the receiver's queue only.
  std::unordered_map<std::uint64_t, Progress> frames_;
  mutable std::mutex mutex_;
  std::deque<std::uint64_t> completions_;
  std::vector<std::uint64_t> latencies_;
};

// Sends each frame's packets spread over three quarters of the frame
// interval, as a paced link delivers them. (The stream kit's own sender tops
// out at 100 Mbit/s, a quarter of what 1 MB frames at 60 fps need.)
class PacedUdpSender {
 public:
  explicit PacedUdpSender(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    address_.sin_family = AF_INET;
    address_.sin_port = htons(port);
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~PacedUdpSender() { ::close(socket_); }
  PacedUdpSender(const PacedUdpSender&) = delete;
  PacedUdpSender& operator=(const PacedUdpSender&) = delete;

  void sendFrame(const std::vector<VideoPacket>& packets) const {
    constexpr std::size_t batch = 8;
    const auto begin = std::chrono::steady_clock::now();
    const auto spread = std::chrono::nanoseconds(frameInterval * 3 / 4);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (i % batch == 0) std::this_thread::sleep_until(begin + spread * i / packets.size());
      const Bytes datagram = packets[i].serialized();
      ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address_),
               sizeof address_);
    }
  }

 private:
  int socket_;
  sockaddr_in address_{};
};

// The host's side of one H.264 stream: its keys, and each frame sealed and
// cut into authenticated packets as the host sends it.
struct HostStream {
  static platform::SymmetricKey keyOf(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return platform::SymmetricKey(bytes);
  }

  const platform::SymmetricKey frameKey = keyOf(7);
  const Bytes token = Bytes(16, 9);
  const VideoPacketAuthenticator authenticator{keyOf(8), token};
  const std::uint16_t streamID = StreamIdentifier::streamID(token);
  const VideoFrameProtector protector{frameKey, streamID};
  const VideoPacketizer packetizer{datagramBytes, true, maximumVideoFrameBytes};

  std::vector<VideoPacket> packets(const Bytes& plaintext, std::uint64_t sequence, std::uint64_t presentationTime,
                                   bool isKeyFrame) const {
    const Bytes sealed = protector.seal(
        plaintext, sequence,
        VideoFrameMetadata::authenticatedData(streamID, sequence, presentationTime, VideoCodec::h264, isKeyFrame));
    return packetizer.packetize(sealed, streamID, sequence, presentationTime, VideoCodec::h264, isKeyFrame,
                                authenticator);
  }
};

EncodedAccessUnit syntheticKeyFrame(std::int64_t byteCount) {
  std::mt19937 random(1);
  EncodedAccessUnit unit;
  unit.codec = VideoCodec::h264;
  unit.isKeyFrame = true;
  unit.parameterSets = {Bytes{0x67, 0x42, 0x00, 0x1F}, Bytes{0x68, 0xCE, 0x3C, 0x80}};
  const auto nalBytes = static_cast<std::uint32_t>(byteCount - 4);
  unit.sampleData = {static_cast<std::uint8_t>(nalBytes >> 24), static_cast<std::uint8_t>(nalBytes >> 16),
                     static_cast<std::uint8_t>(nalBytes >> 8), static_cast<std::uint8_t>(nalBytes)};
  unit.sampleData.resize(static_cast<std::size_t>(byteCount));
  for (std::size_t i = 4; i < unit.sampleData.size(); ++i) unit.sampleData[i] = static_cast<std::uint8_t>(random());
  unit.sampleData[4] = 0x65;
  return unit;
}

double percentile(const std::vector<std::uint64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return static_cast<double>(sorted[index]) / 1'000.0;
}

void ReceiverStreamSessionLoopback(benchmark::State& state) {
  const std::int64_t frameBytes = state.range(0);
  const HostStream host;
  const Bytes plaintext = syntheticKeyFrame(frameBytes).serialized();

  platform::IoContextPool pool(2);
  auto recorder = std::make_shared<LatencyRecorder>();
  installSignpostSink(recorder);

  auto receiver = VideoDatagramReceiver::create(
      pool, ConnectionPolicy::automatic, "127.0.0.1",
      [&](const VideoPacket& packet) {
        return packet.header.streamID == host.streamID && host.authenticator.verify(packet);
      },
      TransportQueues::make(TransportQueues::videoReceiver, pool));
  auto queue = std::make_shared<platform::SerialQueue>(std::string(ReceiverStreamSession::queueLabel), pool);
  auto session = ReceiverStreamSession::create(host.frameKey, host.authenticator, host.streamID,
                                               std::make_shared<SampleBufferVideoRenderer>(), queue, receiver);
  std::atomic<int> port{0};
  session->onReady = [&](std::uint16_t ready) { port = ready; };
  // Stamps each packet before the session's own handler hops to its queue.
  receiver->onPackets = [deliver = receiver->onPackets, recorder](std::vector<VideoPacket>& packets) {
    for (const VideoPacket& packet : packets) recorder->packetArrived(packet.header);
    deliver(packets);
  };
  session->start();
  while (port.load() == 0) std::this_thread::yield();
  const PacedUdpSender sender(static_cast<std::uint16_t>(port.load()));

  std::uint64_t framesSent = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (int n = 0; n < durationSeconds * framesPerSecond; ++n) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(1'000'000LL * n / framesPerSecond));
      const std::uint64_t sequence = ++framesSent;
      const std::uint64_t presentationTime = sequence * frameInterval;
      sender.sendFrame(host.packets(plaintext, sequence, presentationTime, true));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  session->stop();
  queue->sync([] {});
  installSignpostSink(nullptr);

  std::vector<std::uint64_t> latencies = recorder->latencies();
  std::sort(latencies.begin(), latencies.end());
  state.counters["framesSent"] = static_cast<double>(framesSent);
  state.counters["framesMeasured"] = static_cast<double>(latencies.size());
  state.counters["p50_us"] = percentile(latencies, 0.50);
  state.counters["p99_us"] = percentile(latencies, 0.99);
  state.counters["max_us"] = percentile(latencies, 1.0);
}

constexpr int streamWidth = 1920;
constexpr int streamHeight = 1080;
constexpr std::int64_t streamBitrate = 20'000'000;
constexpr int groupOfPictures = 2 * framesPerSecond;

// One group of pictures of a 1080p60 H.264 stream at 20 Mbit/s, from a key
// frame on. The picture is moving noise over a gradient, so that the encoder
// spends its whole budget and the decoder has real work.
std::vector<EncodedAccessUnit> encodedGroupOfPictures() {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (encoder == nullptr) return {};
  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->width = streamWidth;
  context->height = streamHeight;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, framesPerSecond};
  context->framerate = AVRational{framesPerSecond, 1};
  context->gop_size = groupOfPictures;
  context->max_b_frames = 0;
  context->bit_rate = streamBitrate;
  context->rc_max_rate = streamBitrate;
  context->rc_buffer_size = static_cast<int>(streamBitrate / 2);
  context->thread_count = 0;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context->priv_data, "x264-params", "scenecut=0", 0);
  std::vector<EncodedAccessUnit> units;
  if (avcodec_open2(context, encoder, nullptr) < 0) {
    avcodec_free_context(&context);
    return units;
  }
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = streamWidth;
  picture->height = streamHeight;
  av_frame_get_buffer(picture, 0);
  AVPacket* packet = av_packet_alloc();
  std::mt19937 random(5);
  const auto receive = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      units.push_back(EncodedAccessUnit::fromAnnexB(VideoCodec::h264, (packet->flags & AV_PKT_FLAG_KEY) != 0,
                                                    ByteView(packet->data, static_cast<std::size_t>(packet->size))));
      av_packet_unref(packet);
    }
  };
  for (int index = 0; index < groupOfPictures; ++index) {
    av_frame_make_writable(picture);
    for (int plane = 0; plane < 3; ++plane) {
      const int width = plane == 0 ? streamWidth : streamWidth / 2;
      const int height = plane == 0 ? streamHeight : streamHeight / 2;
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture->data[plane] + static_cast<std::ptrdiff_t>(y) * picture->linesize[plane];
        for (int x = 0; x < width; ++x) {
          row[x] = static_cast<std::uint8_t>(((x + y + 4 * index) & 0x7F) + (random() & 0x3F));
        }
      }
    }
    picture->pts = index;
    avcodec_send_frame(context, picture);
    receive();
  }
  avcodec_send_frame(context, nullptr);
  receive();
  av_packet_free(&packet);
  av_frame_free(&picture);
  avcodec_free_context(&context);
  return units;
}

void ReceiverStreamSession1080p60(benchmark::State& state) {
  static const std::vector<EncodedAccessUnit> group = encodedGroupOfPictures();
  if (group.empty() || !group.front().isKeyFrame) {
    state.SkipWithError("libx264 is not available");
    return;
  }
  const HostStream host;
  std::vector<Bytes> plaintexts;
  for (const EncodedAccessUnit& unit : group) plaintexts.push_back(unit.serialized());

  // The pool's threads start from this one's CPUs, before it moves.
  platform::IoContextPool pool(2);
  cpu_set_t ownCpus;
  pthread_getaffinity_np(pthread_self(), sizeof ownCpus, &ownCpus);
  if (senderCpu) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(*senderCpu, &cpus);
    pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
  }
  auto renderer = std::make_shared<SampleBufferVideoRenderer>();
  renderer->prepare(VideoCodec::h264, streamWidth, streamHeight);
  auto queue = std::make_shared<platform::SerialQueue>(std::string(ReceiverStreamSession::queueLabel), pool);
  auto session = ReceiverStreamSession::createOnNetwork(host.frameKey, host.authenticator, host.streamID, renderer, queue,
                                                        pool, ConnectionPolicy::automatic, "127.0.0.1");
  std::atomic<int> port{0};
  session->onReady = [&](std::uint16_t ready) { port = ready; };
  std::mutex countsLock;
  ReceiverStreamLosses losses;
  std::uint64_t framesEnqueued = 0;
  session->onStatistics = [&](const ReceiverStatistics& statistics) {
    const std::lock_guard guard(countsLock);
    framesEnqueued += statistics.framesEnqueued;
  };
  session->onLosses = [&](const ReceiverStreamLosses& window) {
    const std::lock_guard guard(countsLock);
    losses.socketDatagrams += window.socketDatagrams;
    losses.hopPackets += window.hopPackets;
    losses.reassemblyPackets += window.reassemblyPackets;
    losses.decodeQueueFrames += window.decodeQueueFrames;
  };
  session->start();
  session->prepareForConfiguration(Uuid::random(), streamBitrate);
  while (port.load() == 0) std::this_thread::yield();
  const PacedUdpSender sender(static_cast<std::uint16_t>(port.load()));

  std::uint64_t framesSent = 0;
  std::uint64_t packetsSent = 0;
  std::uint64_t bytesSent = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (int n = 0; n < durationSeconds * framesPerSecond; ++n) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(1'000'000LL * n / framesPerSecond));
      const std::uint64_t sequence = ++framesSent;
      const std::size_t index = (sequence - 1) % group.size();
      const bool isKeyFrame = group[index].isKeyFrame;
      const std::uint64_t presentationTime = sequence * frameInterval;
      const std::vector<VideoPacket> packets = host.packets(plaintexts[index], sequence, presentationTime, isKeyFrame);
      packetsSent += packets.size();
      for (const VideoPacket& packet : packets) bytesSent += VideoPacket::minimumByteCount + packet.payload.size();
      sender.sendFrame(packets);
    }
    // The last windows close: every frame has had its chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
  }
  session->stop();
  queue->sync([] {});
  pthread_setaffinity_np(pthread_self(), sizeof ownCpus, &ownCpus);

  const std::lock_guard guard(countsLock);
  state.counters["framesSent"] = static_cast<double>(framesSent);
  state.counters["framesEnqueued"] = static_cast<double>(framesEnqueued);
  state.counters["packetsSent"] = static_cast<double>(packetsSent);
  state.counters["sentMbitPerSecond"] =
      static_cast<double>(bytesSent) * 8 / (static_cast<double>(framesSent) / framesPerSecond) / 1e6;
  state.counters["lostAtSocket"] = static_cast<double>(losses.socketDatagrams);
  state.counters["lostInHop"] = static_cast<double>(losses.hopPackets);
  state.counters["lostInReassembly"] = static_cast<double>(losses.reassemblyPackets);
  state.counters["framesDroppedBeforeDecoder"] = static_cast<double>(losses.decodeQueueFrames);
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  // Our own flag first; the rest belongs to Google Benchmark.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    constexpr const char* flag = "--duration_seconds=";
    constexpr const char* cpuFlag = "--sender_cpu=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      quorvex::durationSeconds = std::max(1, std::atoi(argv[i] + std::strlen(flag)));
    } else if (std::strncmp(argv[i], cpuFlag, std::strlen(cpuFlag)) == 0) {
      quorvex::senderCpu = std::max(0, std::atoi(argv[i] + std::strlen(cpuFlag)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::RegisterBenchmark("ReceiverStreamSessionLoopback", quorvex::ReceiverStreamSessionLoopback)
      ->Arg(64 << 10)
      ->Arg(256 << 10)
      ->Arg(1 << 20)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReceiverStreamSession1080p60", quorvex::ReceiverStreamSession1080p60)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
