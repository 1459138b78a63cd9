// The room-measurement analyzer over the longest capture a request allows,
// 10 s, at 48 kHz and at 192 kHz, with a 200 ms 300→12000 Hz chirp that
// arrives 7 ms after its emission. Each run analyses a fresh copy of the
// capture, since the analyzer wipes the one it is given; the copy is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/acoustic/acoustic_chirp.h"
#include "core/room_measurement/room_acoustic_measurement_analyzer.h"

namespace {

using namespace quorvex;

RoomAcousticMeasurementRequest request() {
  Uuid session = Uuid::random();
  Uuid challenge = Uuid::random();
  return {1,        session, challenge, DeviceID::random(), DeviceID::random(), Bytes(16, 0x5A), 1, Bytes{1, 2, 3},
          ListenerOptimizationMode::personal, 10000, {300, 12000, 200, -24}, true, true, false};
}

// The chirp over white noise at −80 dBFS.
std::vector<float> capture(const RoomAcousticMeasurementRequest& r, double sampleRate, std::int64_t emission) {
  std::vector<float> samples(static_cast<std::size_t>(sampleRate * 10));
  std::mt19937_64 engine(7);
  std::normal_distribution<float> noise(0, 1e-4f);
  for (float& sample : samples) sample = noise(engine);
  std::vector<float> chirp = AcousticChirpSignal::samples(r.signal, sampleRate);
  auto arrival = static_cast<std::size_t>(emission + static_cast<std::int64_t>(sampleRate * 0.007));
  for (std::size_t i = 0; i < chirp.size(); ++i) samples[arrival + i] += chirp[i];
  return samples;
}

void BM_RoomAnalyze(benchmark::State& state) {
  const auto sampleRate = static_cast<double>(state.range(0));
  const RoomAcousticMeasurementRequest r = request();
  const auto emission = static_cast<std::int64_t>(sampleRate * 2);
  const std::vector<float> recorded = capture(r, sampleRate, emission);
  for (auto _ : state) {
    state.PauseTiming();
    AcousticCapture samples(recorded.size());
    std::copy(recorded.begin(), recorded.end(), samples.data());
    state.ResumeTiming();
    RoomAcousticMeasurementReport report = RoomAcousticMeasurementAnalyzer::analyze(samples, emission, r, sampleRate);
    benchmark::DoNotOptimize(report);
  }
  state.counters["capture_samples"] = static_cast<double>(recorded.size());
}
BENCHMARK(BM_RoomAnalyze)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

}  // namespace
