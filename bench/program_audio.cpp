// The per-packet costs of program audio at the smallest block (one frame,
// 4 bytes: up to 48000 packets a second) and the largest (240 frames,
// 960 bytes: 200 packets a second per speaker): sealing on the host, reading
// and opening on the speaker, and refusing a forged datagram.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "core/program_audio/program_audio_datagram.h"

namespace {

using namespace quorvex;

platform::SymmetricKey sessionKey() {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x42);
  return platform::SymmetricKey(raw);
}

const Bytes token(16, 0xA5);

Bytes samples(std::size_t bytes) {
  Bytes pcm(bytes);
  for (std::size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<std::uint8_t>(i * 31);
  return pcm;
}

void BM_Seal(benchmark::State& state) {
  ProgramAudioPacketProtector host(sessionKey(), token);
  const Bytes pcm = samples(static_cast<std::size_t>(state.range(0)));
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    Bytes datagram = host.seal(pcm, 1, sequence, sequence * 5'000'000, {}).serialized();
    ++sequence;
    benchmark::DoNotOptimize(datagram);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Seal)->Arg(4)->Arg(960);

void BM_Open(benchmark::State& state) {
  ProgramAudioPacketProtector host(sessionKey(), token);
  ProgramAudioPacketProtector speaker(sessionKey(), token);
  const Bytes datagram = host.seal(samples(static_cast<std::size_t>(state.range(0))), 1, 7, 0, {}).serialized();
  for (auto _ : state) {
    Bytes pcm = speaker.open(ProgramAudioPacket::fromSerialized(datagram));
    benchmark::DoNotOptimize(pcm);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Open)->Arg(4)->Arg(960);

// Hostile input must stay as cheap as honest input.
void BM_RefuseForged(benchmark::State& state) {
  ProgramAudioPacketProtector host(sessionKey(), token);
  ProgramAudioPacketProtector speaker(sessionKey(), token);
  Bytes datagram = host.seal(samples(static_cast<std::size_t>(state.range(0))), 1, 7, 0, {}).serialized();
  datagram.back() ^= 1;
  for (auto _ : state) {
    try {
      speaker.open(ProgramAudioPacket::fromSerialized(datagram));
    } catch (const Failure<ProgramAudioError>& failure) {
      benchmark::DoNotOptimize(failure.error());
    }
  }
}
BENCHMARK(BM_RefuseForged)->Arg(4)->Arg(960);

void BM_ReadHeader(benchmark::State& state) {
  ProgramAudioPacketProtector host(sessionKey(), token);
  const Bytes datagram = host.seal(samples(960), 1, 7, 0, {}).serialized();
  for (auto _ : state) {
    ProgramAudioPacketHeader header = ProgramAudioPacketHeader::fromSerialized(datagram);
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK(BM_ReadHeader);

}  // namespace
