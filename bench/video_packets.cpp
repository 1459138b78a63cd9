// What the receiver spends per 1,400-byte video packet: checking its tag and
// feeding it to the reassembler, against the raw HMAC-SHA256 over the same
// bytes in the same run. The ratio (VerifyAndIngestOverRawHmac's counter) is
// the figure: reassembly should cost less than the authentication it needs,
// so the goal is at most 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"

namespace quorvex {
namespace {

constexpr std::int64_t payloadBytes = 1400;
constexpr std::int64_t datagramBytes = payloadBytes + static_cast<std::int64_t>(VideoPacket::minimumByteCount);
// About one frame of a 100 Mbit/s stream at 60 frames per second.
constexpr std::size_t frameBytes = 150 * payloadBytes;
constexpr std::uint64_t frameCount = 64;

const VideoPacketAuthenticator& authenticator() {
  static const VideoPacketAuthenticator instance(platform::SymmetricKey(std::array<std::uint8_t, 32>{7}),
                                                 Bytes(16, 0x3C));
  return instance;
}

// Frames with a parity packet each, in sending order, as they arrive.
const std::vector<VideoPacket>& stream() {
  static const std::vector<VideoPacket> packets = [] {
    std::vector<VideoPacket> all;
    std::mt19937_64 random(1);
    const VideoPacketizer packetizer(datagramBytes, true, maximumVideoFrameBytes);
    for (std::uint64_t sequence = 0; sequence < frameCount; ++sequence) {
      Bytes frame(frameBytes);
      for (auto& b : frame) b = static_cast<std::uint8_t>(random());
      auto packets = packetizer.packetize(frame, 1, sequence, sequence * 16'666'667, VideoCodec::hevc,
                                          sequence == 0, authenticator());
      for (auto& p : packets) all.push_back(std::move(p));
    }
    return all;
  }();
  return packets;
}

void RawHmacSha256(benchmark::State& state) {
  const platform::KeyedHmacSha256 mac(Bytes(32, 0x42));
  const auto& packets = stream();
  std::size_t next = 0;
  for (auto _ : state) {
    const VideoPacket& p = packets[next];
    const auto header = p.header.serialized();
    benchmark::DoNotOptimize(mac.authenticate({header, p.payload}));
    next = next + 1 == packets.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * payloadBytes);
}

// The stream kit's per-packet work: the tag check, then reassembly. Each pass
// over the prepared frames starts a fresh reassembler, since their sequences
// are behind the old one's window by then.
void VerifyAndIngest(benchmark::State& state) {
  const auto& packets = stream();
  std::optional<VideoFrameReassembler> reassembler;
  reassembler.emplace(4, maximumVideoFrameBytes);
  std::size_t next = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const VideoPacket& p = packets[next];
    if (!authenticator().verify(p)) state.SkipWithError("a packet failed its tag check");
    if (reassembler->ingest(p)) ++frames;
    if (++next == packets.size()) {
      state.PauseTiming();
      next = 0;
      reassembler.emplace(4, maximumVideoFrameBytes);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * payloadBytes);
  state.counters["frames"] = static_cast<double>(frames);
}

// The same with the datagram's parse in front, as a receiver runs it.
void ParseVerifyAndIngest(benchmark::State& state) {
  std::vector<Bytes> datagrams;
  for (const VideoPacket& p : stream()) datagrams.push_back(p.serialized());
  std::optional<VideoFrameReassembler> reassembler;
  reassembler.emplace(4, maximumVideoFrameBytes);
  std::size_t next = 0;
  for (auto _ : state) {
    const VideoPacket p = VideoPacket::fromSerialized(datagrams[next]);
    if (!authenticator().verify(p)) state.SkipWithError("a packet failed its tag check");
    benchmark::DoNotOptimize(reassembler->ingest(p));
    if (++next == datagrams.size()) {
      state.PauseTiming();
      next = 0;
      reassembler.emplace(4, maximumVideoFrameBytes);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * payloadBytes);
}

// Both measurements in one loop, a frame's packets at a time and in
// alternating order, so that both see the same machine and the same caches.
void VerifyAndIngestOverRawHmac(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const platform::KeyedHmacSha256 mac(Bytes(32, 0x42));
  const auto& packets = stream();
  const std::size_t perFrame = packets.size() / frameCount;
  std::optional<VideoFrameReassembler> reassembler;
  reassembler.emplace(4, maximumVideoFrameBytes);
  Clock::duration hmacTime{}, receiveTime{};
  std::int64_t measured = 0;
  std::size_t next = 0;
  bool hmacFirst = true;
  for (auto _ : state) {
    const std::size_t begin = next, end = begin + perFrame;
    const auto hmac = [&] {
      const auto start = Clock::now();
      for (std::size_t i = begin; i < end; ++i) {
        const auto header = packets[i].header.serialized();
        benchmark::DoNotOptimize(mac.authenticate({header, packets[i].payload}));
      }
      hmacTime += Clock::now() - start;
    };
    const auto receive = [&] {
      const auto start = Clock::now();
      for (std::size_t i = begin; i < end; ++i) {
        if (!authenticator().verify(packets[i])) state.SkipWithError("a packet failed its tag check");
        benchmark::DoNotOptimize(reassembler->ingest(packets[i]));
      }
      receiveTime += Clock::now() - start;
    };
    if (hmacFirst) {
      hmac();
      receive();
    } else {
      receive();
      hmac();
    }
    hmacFirst = !hmacFirst;
    measured += static_cast<std::int64_t>(end - begin);
    next = end == packets.size() ? 0 : end;
    if (next == 0) reassembler.emplace(4, maximumVideoFrameBytes);
  }
  const auto perPacket = [&](Clock::duration total) {
    return std::chrono::duration<double, std::nano>(total).count() / static_cast<double>(measured);
  };
  state.counters["hmac_ns"] = perPacket(hmacTime);
  state.counters["verify_ingest_ns"] = perPacket(receiveTime);
  state.counters["ratio"] = perPacket(receiveTime) / perPacket(hmacTime);
}

BENCHMARK(RawHmacSha256);
BENCHMARK(VerifyAndIngest);
BENCHMARK(ParseVerifyAndIngest);
BENCHMARK(VerifyAndIngestOverRawHmac);

}  // namespace
}  // namespace quorvex
