// Listener localization at the sizes a run uses: the localizer's position
// search with three and five microphones, and the onset detector over the
// longest capture a device sends, 3 s at 192 kHz, with the clap late in it
// and with no clap at all (a full pass). Then the checks of lists whose length
// a peer decides, up to the 25,000 identifiers a 1 MiB sealed frame holds:
// the trial summary's and the geometry compensation's duplicate and set
// checks; the fitted complexity (BigO) must stay N log N or below, not N^2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/localization/listener_acoustic_localizer.h"
#include "core/localization/listener_cue_profile.h"
#include "core/localization/listener_geometry_compensation.h"
#include "core/localization/listener_transient_onset.h"

namespace {

using namespace quorvex;

const Uuid kSession = *Uuid::parse("0D1E2F30-4152-4637-8899-AABBCCDDEEFF");
const Uuid kChallenge = *Uuid::parse("C0FFEE00-1234-4567-89AB-CDEF01234567");

DeviceID microphone(int n) {
  return DeviceID{*Uuid::parse("A0000000-0000-4000-8000-00000000000" + std::to_string(n))};
}

struct Run {
  ListenerLocalizationRequest request;
  std::vector<ListenerMicrophonePlacement> placements;
  std::vector<ListenerArrivalObservation> observations;
};

Run runWith(std::size_t microphones) {
  const AcousticPoint2D positions[] = {{0, 0}, {4, 0}, {0, 3}, {4, 3}, {2, 4}};
  const AcousticPoint2D listener{1.3, 1.7};
  Run run{{kSession, kChallenge, ListenerAcousticCue::handClap, {-1, 5, -1, 5}, true}, {}, {}};
  for (std::size_t i = 0; i < microphones; ++i) {
    DeviceID id = microphone(static_cast<int>(i) + 1);
    run.placements.push_back({id, positions[i], 3, 8});
    auto travel = static_cast<std::uint64_t>(std::llround(listener.distance(positions[i]) / 343.2 * 1e9));
    run.observations.push_back({kSession, kChallenge, *Uuid::parse("7A8B9C0D-1E2F-4031-8425-36475869708A"),
                                *Uuid::parse("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"), id,
                                10'000'000'000 + travel + 5'000'000, AcousticAudioRouteKind::builtIn, 8, 5, 40,
                                0.95, -12, 0.9, 0.1});
  }
  return run;
}

void BM_Localize(benchmark::State& state) {
  const Run run = runWith(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ListenerLocalizationEstimate estimate = ListenerAcousticLocalizer::localize(run.request, run.placements,
                                                                                run.observations);
    benchmark::DoNotOptimize(estimate);
  }
}
BENCHMARK(BM_Localize)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

// 3 s at 192 kHz of Gaussian background at −60 dBFS, with a decaying clap
// at 2.5 s when asked for.
AcousticCapture captureAt192Kilohertz(bool withClap) {
  constexpr double rate = 192000;
  AcousticCapture capture(static_cast<std::size_t>(3 * rate));
  std::mt19937 random(2026);
  std::normal_distribution<double> noise(0, 1);
  for (float& sample : capture.samples()) sample = static_cast<float>(0.001 * noise(random));
  if (withClap) {
    auto start = static_cast<std::size_t>(2.5 * rate);
    for (std::size_t i = start; i < capture.size(); ++i) {
      double decay = std::exp(-static_cast<double>(i - start) / (0.008 * rate));
      capture[i] = static_cast<float>(std::clamp(0.25 * noise(random) * decay, -1.0, 1.0));
    }
    capture[start] = 0.3f;
  }
  return capture;
}

void BM_DetectOnset(benchmark::State& state) {
  const bool withClap = state.range(0) != 0;
  const AcousticCapture capture = captureAt192Kilohertz(withClap);
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(ListenerTransientOnsetDetector::detect(capture, 192000, ListenerAcousticCue::handClap));
    } catch (const Failure<ListenerTransientDetectionError>&) {
      // No clap: the search reads the whole capture and finds nothing.
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(capture.size()));
  state.SetLabel(withClap ? "clap at 2.5 s" : "no clap");
}
BENCHMARK(BM_DetectOnset)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Device n of many, all different.
DeviceID numberedDevice(std::int64_t n) {
  Uuid id = *Uuid::parse("B0000000-0000-4000-8000-000000000000");
  id.bytes[12] = static_cast<std::uint8_t>(n >> 16);
  id.bytes[13] = static_cast<std::uint8_t>(n >> 8);
  id.bytes[14] = static_cast<std::uint8_t>(n);
  return DeviceID{id};
}

// Every observation is checked, so the summary refuses the list only on its
// count, after the duplicate check.
void BM_CueTrialSummaryOfManyObservations(benchmark::State& state) {
  const ListenerArrivalObservation heard = runWith(1).observations.front();
  std::vector<ListenerArrivalObservation> observations(static_cast<std::size_t>(state.range(0)), heard);
  for (std::size_t i = 0; i < observations.size(); ++i) {
    observations[i].microphoneID = numberedDevice(static_cast<std::int64_t>(i));
  }
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(ListenerCueTrialSummary::fromObservations(ListenerAcousticCue::handClap, 5,
                                                                         observations));
    } catch (const Failure<ListenerAcousticLocalizationError>&) {
      // More observations than microphones.
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CueTrialSummaryOfManyObservations)
    ->RangeMultiplier(10)
    ->Range(250, 25'000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

// Placements in the reverse order of the participants, all valid.
void BM_GeometryAdjustmentsOfManyPlacements(benchmark::State& state) {
  ListenerLocalizationEstimate estimate{kSession, kChallenge, ListenerLocalizationDisposition::readyForGeometryReview,
                                        {}, AcousticPoint2D{1.3, 1.7}};
  std::vector<ListenerMicrophonePlacement> placements;
  for (std::int64_t n = 0; n < state.range(0); ++n) {
    estimate.participantIDs.push_back(numberedDevice(n));
    placements.push_back({numberedDevice(n), {static_cast<double>(n % 40) - 20, 3}, 3, 8});
  }
  std::reverse(placements.begin(), placements.end());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ListenerGeometryCompensationBuilder::makeAdjustments(estimate, placements));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GeometryAdjustmentsOfManyPlacements)
    ->RangeMultiplier(10)
    ->Range(250, 25'000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
