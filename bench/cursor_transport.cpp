// How long a cursor sample takes from the host's datagram leaving a socket to
// the receiver's onPacket running on its queue, over loopback: the part of the
// pointer's delay that the receiving transport adds. Reports p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/monotonic_clock.h"
#include "platform/serial_queue.h"
#include "transport/cursor_datagram_transport.h"

namespace {

using namespace quorvex;

// Both the receiver and the sending loop use this protector, so the receiver can open each
// datagram the loop seals.
CursorPacketProtector makeProtector() {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x33);
  return CursorPacketProtector(platform::SymmetricKey(raw), Bytes(16, 0x5A));
}

// Takes values by copy because nth_element reorders them; the index is floor(fraction × n) clamped
// to the last, so 20,000 samples give p99 at index 19,800, and empty input gives 0.
double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

void BM_CursorArrivalToHandler(benchmark::State& state) {
  const CursorPacketProtector protector = makeProtector();
  const platform::SystemMonotonicClock clock;
  platform::IoContextPool pool(2);
  // Zero until onReady reports the bound port; the loop below yields until then.
  std::atomic<std::uint16_t> port{0};
  std::atomic<std::uint64_t> deliveredSequence{0};
  std::atomic<std::uint64_t> deliveredAt{0};
  auto receiver = CursorDatagramReceiver::create(pool, ConnectionPolicy::automatic, protector, "127.0.0.1");
  receiver->onReady = [&](std::uint16_t readyPort) { port = readyPort; };
  // The time is stored before the sequence, the sequence with release order, so once the acquire
  // load sees this sequence it also sees its time.
  receiver->onPacket = [&](const CursorPacket& packet, double) {
    deliveredAt.store(clock.nowNanoseconds(), std::memory_order_relaxed);
    deliveredSequence.store(packet.sequence, std::memory_order_release);
  };
  receiver->start();
  while (port == 0) std::this_thread::yield();

  const int host = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);

  std::vector<double> latenciesMicroseconds;
  std::uint64_t sequence = 0;
  // The thread spins until the handler reports this iteration's sequence, then uses the
  // send-to-handler time from the same clock as the iteration's manual time.
  for (auto _ : state) {
    ++sequence;
    const auto sealed = protector.seal(CursorPacket(sequence, 1.0f, 2.0f, CursorPointerType::arrow, 0.0));
    const std::uint64_t sentAt = clock.nowNanoseconds();
    ::sendto(host, sealed.data(), sealed.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    while (deliveredSequence.load(std::memory_order_acquire) != sequence) {
    }
    const double seconds = static_cast<double>(deliveredAt.load(std::memory_order_relaxed) - sentAt) / 1e9;
    state.SetIterationTime(seconds);
    latenciesMicroseconds.push_back(seconds * 1e6);
  }
  ::close(host);
  // Stopped while the locals its handlers capture are still alive.
  receiver->stop();
  state.counters["p50_us"] = percentile(latenciesMicroseconds, 0.50);
  state.counters["p99_us"] = percentile(latenciesMicroseconds, 0.99);
}
// Manual time makes each iteration count only the measured delivery, over a fixed 20,000 samples.
BENCHMARK(BM_CursorArrivalToHandler)->UseManualTime()->Iterations(20'000);

}  // namespace
