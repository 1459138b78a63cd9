// The speaker visual meter on the audio path, per stereo frame: `process`
// over 100 ms of music-like audio at 48 kHz, against the floor of any such
// meter, a bare loop of the same ten one-pole filter updates over the same
// samples with nothing else (no clamps, no bands, no sums, no peak).
//
// BM_ProcessOverFloor reports the goal as a counter: process_over_floor (the
// meter's time over the bare loop's, goal ≤ 1.5), from rounds that interleave
// the two so that a busy spell of the machine slows both alike. Feeding
// silence frame by frame after loud audio (zeros) and in one call
// (processSilence) are measured too; BM_ZerosOverMusic holds digital silence
// after music against music, in rounds interleaved the same way:
// zeros_over_music (once the filters have decayed, goal ≤ 1.1) and
// gap_over_music (the first 300 ms of silence, the decay included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/skins/speaker_visual_envelope_follower.h"
#include "core/skins/speaker_visual_signal_meter.h"

namespace {

using namespace quorvex;

constexpr double sampleRate = 48000;
constexpr std::size_t frameCount = 4800;

// A bass line, a melody and a little noise, slightly different per channel.
struct Audio {
  std::vector<float> left;
  std::vector<float> right;

  Audio() : left(frameCount), right(frameCount) {
    std::mt19937 random(34);
    std::normal_distribution<float> noise(0, 0.05f);
    for (std::size_t i = 0; i < frameCount; ++i) {
      const double t = static_cast<double>(i) / sampleRate;
      const double bass = 0.4 * std::sin(2 * std::numbers::pi * 55 * t);
      const double melody = 0.25 * std::sin(2 * std::numbers::pi * 880 * t) * std::sin(std::numbers::pi * 3 * t);
      left[i] = static_cast<float>(bass + melody) + noise(random);
      right[i] = static_cast<float>(bass - 0.5 * melody) + noise(random);
    }
  }
};

// The ten low-pass updates alone, states in registers for the whole run.
struct BareFilters {
  std::array<float, 5> c;
  std::array<float, 5> left{};
  std::array<float, 5> right{};

  explicit BareFilters(const SpeakerVisualFilterCoefficients& k) : c{k.subBass, k.bass, k.lowMid, k.mid, k.highMid} {}

  void run(const Audio& audio) {
    std::array<float, 5> l = left;
    std::array<float, 5> r = right;
    for (std::size_t i = 0; i < frameCount; ++i) {
      const float x = audio.left[i];
      const float y = audio.right[i];
      for (std::size_t k = 0; k < 5; ++k) {
        l[k] = l[k] + c[k] * (x - l[k]);
        r[k] = r[k] + c[k] * (y - r[k]);
      }
    }
    left = l;
    right = r;
  }
};

void runMeter(SpeakerVisualSignalMeter& meter, const Audio& audio) {
  for (std::size_t i = 0; i < frameCount; ++i) meter.process(audio.left[i], audio.right[i]);
}

void perFrame(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frameCount));
}

void BM_Process(benchmark::State& state) {
  const Audio audio;
  SpeakerVisualSignalMeter meter(sampleRate);
  for (auto _ : state) {
    runMeter(meter, audio);
    benchmark::DoNotOptimize(meter);
    if (meter.accumulatedFrameCount() > 48000) benchmark::DoNotOptimize(meter.takeStatistics());
  }
  perFrame(state);
}

void BM_BareFilters(benchmark::State& state) {
  const Audio audio;
  BareFilters bare(SpeakerVisualSignalMeter(sampleRate).coefficients());
  for (auto _ : state) {
    bare.run(audio);
    benchmark::DoNotOptimize(bare);
  }
  perFrame(state);
}

Audio silentAudio() {
  Audio silent;
  std::ranges::fill(silent.left, 0.0f);
  std::ranges::fill(silent.right, 0.0f);
  return silent;
}

// The meter on digital silence after loud audio, once the filters have
// decayed to 0.
void BM_ProcessZeros(benchmark::State& state) {
  const Audio audio;
  const Audio zeros = silentAudio();
  SpeakerVisualSignalMeter meter(sampleRate);
  runMeter(meter, audio);
  // Long enough for every filter to decay as far as it ever will.
  for (int i = 0; i < 200; ++i) runMeter(meter, zeros);
  for (auto _ : state) {
    runMeter(meter, zeros);
    benchmark::DoNotOptimize(meter);
  }
  perFrame(state);
}

// A gap in the audio, fed in one call whatever its length.
void BM_ProcessSilence(benchmark::State& state) {
  const Audio audio;
  SpeakerVisualSignalMeter meter(sampleRate);
  runMeter(meter, audio);
  const auto count = static_cast<std::int64_t>(state.range(0));
  for (auto _ : state) {
    meter.process(audio.left[0], audio.right[0]);  // something left in the filters to decay
    meter.processSilence(count);
    benchmark::DoNotOptimize(meter);
  }
}

// One visual frame: the block's statistics into display levels.
void BM_TakeStatisticsAndFollow(benchmark::State& state) {
  const Audio audio;
  SpeakerVisualSignalMeter meter(sampleRate);
  SpeakerVisualEnvelopeFollower follower;
  runMeter(meter, audio);
  for (auto _ : state) {
    meter.process(audio.left[0], audio.right[0]);
    benchmark::DoNotOptimize(follower.update(meter.takeStatistics(), 1, 1.0 / 60));
  }
}

struct Fastest {
  double seconds = std::numeric_limits<double>::infinity();

  template <class F>
  void time(F run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    seconds = std::min(seconds, elapsed.count());
  }
};

void BM_ProcessOverFloor(benchmark::State& state) {
  const Audio audio;
  SpeakerVisualSignalMeter meter(sampleRate);
  BareFilters bare(meter.coefficients());
  Fastest metered;
  Fastest floor;
  for (auto _ : state) {
    for (int round = 0; round < 2000; ++round) {
      metered.time([&] {
        runMeter(meter, audio);
        benchmark::DoNotOptimize(meter);
      });
      floor.time([&] {
        bare.run(audio);
        benchmark::DoNotOptimize(bare);
      });
      if (meter.accumulatedFrameCount() > 48000) benchmark::DoNotOptimize(meter.takeStatistics());
    }
  }
  state.counters["process_ns_per_frame"] = metered.seconds * 1e9 / frameCount;
  state.counters["floor_ns_per_frame"] = floor.seconds * 1e9 / frameCount;
  state.counters["process_over_floor"] = metered.seconds / floor.seconds;
}

void BM_ZerosOverMusic(benchmark::State& state) {
  const Audio audio;
  const Audio zeros = silentAudio();
  SpeakerVisualSignalMeter music(sampleRate);
  SpeakerVisualSignalMeter afterMusic(sampleRate);
  runMeter(afterMusic, audio);
  SpeakerVisualSignalMeter silence = afterMusic;
  // Long enough for every filter to decay as far as it ever will.
  for (int i = 0; i < 200; ++i) runMeter(silence, zeros);
  constexpr int gapBlocks = 3;
  Fastest musicBlock;
  Fastest silentBlock;
  Fastest musicGap;
  Fastest silentGap;
  for (auto _ : state) {
    for (int round = 0; round < 1000; ++round) {
      musicBlock.time([&] {
        runMeter(music, audio);
        benchmark::DoNotOptimize(music);
      });
      silentBlock.time([&] {
        runMeter(silence, zeros);
        benchmark::DoNotOptimize(silence);
      });
      SpeakerVisualSignalMeter gap = afterMusic;
      musicGap.time([&] {
        for (int block = 0; block < gapBlocks; ++block) runMeter(music, audio);
        benchmark::DoNotOptimize(music);
      });
      silentGap.time([&] {
        for (int block = 0; block < gapBlocks; ++block) runMeter(gap, zeros);
        benchmark::DoNotOptimize(gap);
      });
      if (music.accumulatedFrameCount() > 48000) benchmark::DoNotOptimize(music.takeStatistics());
      if (silence.accumulatedFrameCount() > 48000) benchmark::DoNotOptimize(silence.takeStatistics());
    }
  }
  state.counters["music_ns_per_frame"] = musicBlock.seconds * 1e9 / frameCount;
  state.counters["zeros_ns_per_frame"] = silentBlock.seconds * 1e9 / frameCount;
  state.counters["zeros_over_music"] = silentBlock.seconds / musicBlock.seconds;
  state.counters["gap_over_music"] = silentGap.seconds / musicGap.seconds;
}

BENCHMARK(BM_Process);
BENCHMARK(BM_BareFilters);
BENCHMARK(BM_ProcessZeros);
BENCHMARK(BM_ProcessSilence)
    ->Arg(480)
    ->Arg(std::numeric_limits<int>::max())
    ->Arg(std::numeric_limits<std::int64_t>::max());
BENCHMARK(BM_TakeStatisticsAndFollow);
BENCHMARK(BM_ProcessOverFloor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerosOverMusic)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
