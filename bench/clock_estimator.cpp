// The cost of one clock fit over the most exchanges a fit takes: the
// synchronization service runs it after every accepted reply.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/clock/distributed_audio_clock_estimator.h"

namespace {

using quorvex::DistributedAudioClockExchange;

// 64 exchanges over 60 s from a receiver drifting by 100 ppm, with 1–3 ms
// round trips split unevenly and one late reply in ten.
std::vector<DistributedAudioClockExchange> jitteredExchanges() {
  std::mt19937_64 generator(1);
  auto unit = [&] { return static_cast<double>(generator() >> 11) * 0x1.0p-53; };
  const std::uint64_t hostStart = 1'000'000'000'000;
  const std::uint64_t receiverStart = 5'000'000'000'000;
  std::vector<DistributedAudioClockExchange> exchanges;
  for (std::uint64_t i = 0; i < 64; ++i) {
    std::uint64_t hostSent = hostStart + i * 60'000'000'000 / 63;
    double roundTrip = 1e6 + 2e6 * unit();
    double outbound = roundTrip * (0.35 + 0.3 * unit());
    double inbound = roundTrip - outbound + (unit() < 0.1 ? 20e6 : 0.0);
    double elapsed = static_cast<double>(hostSent - hostStart) + outbound;
    auto received = receiverStart + static_cast<std::uint64_t>(std::llround(3e6 + elapsed * 1.0001));
    std::uint64_t sent = received + 200'000;
    std::uint64_t hostReceived = hostSent + static_cast<std::uint64_t>(outbound + inbound) + 200'000;
    exchanges.push_back({i + 1, hostSent, received, sent, hostReceived});
  }
  return exchanges;
}

void BM_EstimateFromSixtyFourExchanges(benchmark::State& state) {
  const auto exchanges = jitteredExchanges();
  for (auto _ : state) {
    auto estimation = quorvex::DistributedAudioClockEstimator::estimate(exchanges);
    benchmark::DoNotOptimize(estimation);
  }
}
BENCHMARK(BM_EstimateFromSixtyFourExchanges);

}  // namespace
