// The two small datagrams of the input and cursor paths, per operation:
// sealing and opening a cursor datagram (one ChaCha20-Poly1305 run each),
// refusing a forged one, and writing and reading a motion packet. The
// cpp_allocations_per_op counter counts operator new calls of our own code;
// OpenSSL's cipher context comes from malloc and is not in it.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/devices/cursor_datagram.h"
#include "core/devices/relative_pointer_motion_packet.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// GCC warns that the replaced delete frees what the replaced new got from
// malloc, which is exactly the pairing intended here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace quorvex;

CursorPacketProtector protector() {
  std::array<std::uint8_t, 32> key;
  key.fill(0x5A);
  return CursorPacketProtector(platform::SymmetricKey(key), Bytes(16, 0x3C));
}

void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["cpp_allocations_per_op"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_CursorSealAndOpen(benchmark::State& state) {
  const CursorPacketProtector cursor = protector();
  CursorPacket packet(1, 812.5f, 403.25f, CursorPointerType::iBeam, 1234.5);
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    ++packet.sequence;
    const CursorPacketProtector::Sealed sealed = cursor.seal(packet);
    CursorPacketProtector::OpenResult opened = cursor.tryOpen(sealed);
    benchmark::DoNotOptimize(opened);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_CursorSealAndOpen);

void BM_CursorOpenForged(benchmark::State& state) {
  const CursorPacketProtector cursor = protector();
  CursorPacketProtector::Sealed forged = cursor.seal(CursorPacket(7, 1, 1, 0u, 1));
  forged[30] ^= 0x01;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    CursorPacketProtector::OpenResult refused = cursor.tryOpen(forged);
    benchmark::DoNotOptimize(refused);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_CursorOpenForged);

void BM_MotionPacketSerializeAndParse(benchmark::State& state) {
  RemoteInputMotionPacket packet{1, 987'654'321, Uuid::random(), DeviceID::random(), 3.5f, -1.25f};
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    ++packet.sequence;
    const RemoteInputMotionPacket::Serialized bytes = packet.serialized();
    RemoteInputMotionPacket read = RemoteInputMotionPacket::fromSerialized(bytes);
    benchmark::DoNotOptimize(read);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_MotionPacketSerializeAndParse);

}  // namespace
