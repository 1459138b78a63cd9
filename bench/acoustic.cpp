// Chirp detection at the sizes calibration and room measurement use: 3 s at
// 48 kHz with a 50 ms chirp, over the calibration's search window and over
// the whole capture, and 10 s at 192 kHz with a 200 ms chirp over a 500 ms
// window; then window sweeps around the engines' crossover. Each runs on the
// direct engine, the FFT engine and the detector's own choice.
//
// BM_DetectChoice reports the goals as counters: choice_over_best (the
// choice's time over the faster engine's, goal ≤ 1.10) and fft_over_bare
// (FFT detection over a bare overlap-save FFT cross-correlation of the same
// capture, template and lags, with its best transform size, goal ≤ 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unsupported/Eigen/FFT>

#include "core/acoustic/acoustic_chirp.h"

namespace {

using namespace quorvex;

struct Scenario {
  const char* name;
  double sampleRate;
  std::size_t captureSamples;
  AcousticChirpSpecification chirp;
  std::int64_t windowLags;  // 0: the whole capture
};

const Scenario scenarios[] = {
    {"48k_3s_50ms_window", 48000, 144000, {1000, 4000, 50, -24}, 11521},
    {"48k_3s_50ms_whole", 48000, 144000, {1000, 4000, 50, -24}, 0},
    {"192k_10s_200ms_window500ms", 192000, 1920000, {1000, 8000, 200, -24}, 96000},
    // Sweeps of the searched window across the crossover.
    {"8k_3s_20ms_window1", 8000, 24000, {500, 3000, 20, -24}, 1},
    {"8k_3s_20ms_window64", 8000, 24000, {500, 3000, 20, -24}, 64},
    {"8k_3s_20ms_window512", 8000, 24000, {500, 3000, 20, -24}, 512},
    {"8k_3s_20ms_window4096", 8000, 24000, {500, 3000, 20, -24}, 4096},
    {"48k_3s_50ms_window1", 48000, 144000, {1000, 4000, 50, -24}, 1},
    {"48k_3s_50ms_window16", 48000, 144000, {1000, 4000, 50, -24}, 16},
    {"48k_3s_50ms_window128", 48000, 144000, {1000, 4000, 50, -24}, 128},
    {"48k_3s_50ms_window1024", 48000, 144000, {1000, 4000, 50, -24}, 1024},
    {"192k_10s_200ms_window1", 192000, 1920000, {1000, 8000, 200, -24}, 1},
    {"192k_10s_200ms_window16", 192000, 1920000, {1000, 8000, 200, -24}, 16},
    {"192k_10s_200ms_window128", 192000, 1920000, {1000, 8000, 200, -24}, 128},
};

// The chirp at a third of the capture (inside every window) over white noise
// at −60 dBFS.
struct Fixture {
  AcousticCapture capture;
  std::vector<float> chirp;
  AcousticSearchRange range;

  explicit Fixture(const Scenario& scenario) : capture(scenario.captureSamples) {
    chirp = AcousticChirpSignal::samples(scenario.chirp, scenario.sampleRate);
    std::mt19937 random(2026);
    std::normal_distribution<float> noise(0, 0.001f);
    for (float& sample : capture.samples()) sample = noise(random);
    auto arrival = static_cast<std::int64_t>(scenario.captureSamples / 3);
    for (std::size_t i = 0; i < chirp.size(); ++i) capture[static_cast<std::size_t>(arrival) + i] += chirp[i];
    auto lagCount = static_cast<std::int64_t>(scenario.captureSamples - chirp.size() + 1);
    if (scenario.windowLags == 0) {
      range = {0, lagCount};
    } else {
      std::int64_t lower = arrival - scenario.windowLags / 2;
      range = {lower, lower + scenario.windowLags};
    }
  }
};

enum class Engine { direct, fft, choice };

AcousticChirpDetection detect(const Scenario& scenario, const Fixture& fixture, Engine engine) {
  switch (engine) {
    case Engine::direct:
      return AcousticChirpDetector::detect(fixture.capture, scenario.chirp, scenario.sampleRate, fixture.range,
                                           AcousticCorrelationEngine::direct());
    case Engine::fft:
      return AcousticChirpDetector::detect(fixture.capture, scenario.chirp, scenario.sampleRate, fixture.range,
                                           AcousticCorrelationEngine::fft());
    case Engine::choice: break;
  }
  return AcousticChirpDetector::detect(fixture.capture, scenario.chirp, scenario.sampleRate, fixture.range);
}

// A bare cross-correlation over the same lags: overlap-save over Eigen's
// double FFT, two real blocks per complex transform, and nothing else (no
// window energies, no scoring, no wiping, no precision guard).
class BareCorrelation {
 public:
  BareCorrelation(const Fixture& fixture, std::size_t size) : fixture_(fixture), size_(size) {
    fft_.SetFlag(Eigen::FFT<double>::Unscaled);
  }

  double run() {
    using Complex = std::complex<double>;
    const auto& h = fixture_.chirp;
    std::size_t lagCount = static_cast<std::size_t>(fixture_.range.upper - fixture_.range.lower);
    std::size_t lagsPerBlock = size_ - h.size() + 1;
    std::size_t segmentLength = lagCount + h.size() - 1;
    const float* segment = fixture_.capture.data() + fixture_.range.lower;
    std::vector<Complex> block(size_), spectrum(size_), templateSpectrum(size_);
    std::vector<double> out(lagCount);
    for (std::size_t p = 0; p < h.size(); ++p) block[p] = {h[p], 0};
    auto n = static_cast<Eigen::Index>(size_);
    fft_.fwd(templateSpectrum.data(), block.data(), n);
    for (auto& v : templateSpectrum) v = std::conj(v) / static_cast<double>(size_);
    for (std::size_t first = 0; first < lagCount; first += 2 * lagsPerBlock) {
      std::size_t second = first + lagsPerBlock;
      for (std::size_t i = 0; i < size_; ++i) {
        double re = first + i < segmentLength ? segment[first + i] : 0.0;
        double im = second < lagCount && second + i < segmentLength ? segment[second + i] : 0.0;
        block[i] = {re, im};
      }
      fft_.fwd(spectrum.data(), block.data(), n);
      for (std::size_t k = 0; k < size_; ++k) spectrum[k] *= templateSpectrum[k];
      fft_.inv(block.data(), spectrum.data(), n);
      for (std::size_t t = 0; t < lagsPerBlock && first + t < lagCount; ++t) out[first + t] = block[t].real();
      for (std::size_t t = 0; t < lagsPerBlock && second + t < lagCount; ++t) out[second + t] = block[t].imag();
    }
    return out[lagCount / 2];
  }

 private:
  const Fixture& fixture_;
  std::size_t size_;
  Eigen::FFT<double> fft_;
};

// The fastest run seen, in seconds.
struct Fastest {
  double seconds = std::numeric_limits<double>::infinity();

  template <class F>
  double time(F run) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run());
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    seconds = std::min(seconds, elapsed.count());
    return elapsed.count();
  }
};

// The transform size at which the bare correlation runs fastest.
std::size_t fastestBareSize(const Fixture& fixture) {
  std::size_t lagCount = static_cast<std::size_t>(fixture.range.upper - fixture.range.lower);
  std::size_t smallest = std::bit_ceil(fixture.chirp.size());
  std::size_t largest = std::min(std::max(std::bit_ceil(lagCount + fixture.chirp.size() - 1), smallest),
                                 std::size_t{1} << 22);
  std::size_t best = smallest;
  double bestSeconds = std::numeric_limits<double>::infinity();
  for (std::size_t size = smallest; size <= largest; size *= 2) {
    BareCorrelation bare(fixture, size);
    Fastest fastest;
    for (int i = 0; i < 3; ++i) fastest.time([&] { return bare.run(); });
    if (fastest.seconds < bestSeconds) {
      bestSeconds = fastest.seconds;
      best = size;
    }
  }
  return best;
}

void BM_Detect(benchmark::State& state, const Scenario& scenario, Engine engine) {
  Fixture fixture(scenario);
  for (auto _ : state) benchmark::DoNotOptimize(detect(scenario, fixture, engine));
  state.counters["lags"] = static_cast<double>(fixture.range.upper - fixture.range.lower);
  state.counters["template"] = static_cast<double>(fixture.chirp.size());
}

// Rounds that interleave the engines and the bare correlation, so that a
// busy spell of the machine slows all of them alike; each keeps its fastest.
void BM_DetectChoice(benchmark::State& state, const Scenario& scenario) {
  Fixture fixture(scenario);
  BareCorrelation bare(fixture, fastestBareSize(fixture));
  Fastest direct, viaTransform, choice, bareRuns;
  double roundSeconds = 0;
  for (int round = 0; round < 40 && (round < 3 || roundSeconds * round < 1.0); ++round) {
    // The direct engine takes seconds on the largest capture: three runs do.
    if (round < 3 || direct.seconds < 0.05) direct.time([&] { return detect(scenario, fixture, Engine::direct); });
    double seconds = viaTransform.time([&] { return detect(scenario, fixture, Engine::fft); });
    seconds += choice.time([&] { return detect(scenario, fixture, Engine::choice); });
    seconds += bareRuns.time([&] { return bare.run(); });
    roundSeconds = std::max(roundSeconds, seconds);
  }
  for (auto _ : state) benchmark::DoNotOptimize(detect(scenario, fixture, Engine::choice));
  auto lags = static_cast<std::size_t>(fixture.range.upper - fixture.range.lower);
  bool choseTransform = &AcousticCorrelationEngine::cheapest(lags, fixture.chirp.size()) ==
                        &AcousticCorrelationEngine::fft();
  state.counters["direct_ms"] = direct.seconds * 1e3;
  state.counters["fft_ms"] = viaTransform.seconds * 1e3;
  state.counters["choice_ms"] = choice.seconds * 1e3;
  state.counters["bare_fft_ms"] = bareRuns.seconds * 1e3;
  state.counters["chose_fft"] = choseTransform ? 1 : 0;
  state.counters["choice_over_best"] = choice.seconds / std::min(direct.seconds, viaTransform.seconds);
  state.counters["fft_over_bare"] = viaTransform.seconds / bareRuns.seconds;
}

const bool registered = [] {
  for (const Scenario& scenario : scenarios) {
    std::string name = scenario.name;
    benchmark::RegisterBenchmark(("BM_Detect/" + name + "/direct").c_str(), BM_Detect, scenario, Engine::direct)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Detect/" + name + "/fft").c_str(), BM_Detect, scenario, Engine::fft)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Detect/" + name + "/choice").c_str(), BM_Detect, scenario, Engine::choice)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_DetectChoice/" + name).c_str(), BM_DetectChoice, scenario)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
