// label: listener-localization
#include "core/localization/listener_transient_onset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "tests/core/acoustic/acoustic_test_support.h"
#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Detector = ListenerTransientOnsetDetector;
using DetectionError = ListenerTransientDetectionError;
using acoustic_test::KeepingCaptureAllocator;
using localization_test::failureOf;
using localization_test::inf;
using localization_test::nan;

// kRate is the default rate for every test. kClapStart is 7 samples past the start of the
// 240-sample frame at 24000, so an exact match on it shows that the detector reports a sample
// index rather than the start of a frame.
constexpr double kRate = 48000;
constexpr std::int64_t kClapStart = 24007;

// Gaussian and uniform values from a fixed engine, the same on every library.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : engine_(seed) {}
  // Keeps the top 53 bits of the 64-bit draw and scales them by 2^-53. This gives a value in [0,
  // 1) at full double precision. mt19937_64 is fully specified, so a seed gives the same values on
  // any standard library, which std::normal_distribution does not promise.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double gaussian() {
    // This is the Box–Muller transform. 1 − uniform() lies in (0, 1], so the log never sees zero
    // and the radius stays finite. Only the cosine half is used, so each gaussian() uses two
    // uniform draws.
    double radius = std::sqrt(-2 * std::log(1 - uniform()));
    return radius * std::cos(2 * std::numbers::pi * uniform());
  }

 private:
  std::mt19937_64 engine_;
};

// Captures use the heap allocator by default. The wiping test passes its own allocator so it can
// inspect the blocks.
AcousticCapture capture(std::size_t count, AcousticCaptureAllocator& allocator = AcousticCaptureAllocator::heap()) {
  return AcousticCapture(count, allocator);
}

// Gaussian background at −60 dBFS (RMS 0.001).
void addBackground(AcousticCapture& samples, Noise& noise, double rms = 0.001) {
  // Adds to what the samples already hold, so the background can be laid over existing content.
  // rms scales a unit Gaussian.
  for (float& sample : samples.samples()) sample += static_cast<float>(rms * noise.gaussian());
}

// A hand clap: a noise burst decaying with τ = 8 ms whose first sample is 0.3.
void addClap(AcousticCapture& samples, Noise& noise, std::int64_t start, double rate = kRate) {
  // tau is in samples: 0.008 × 48000 = 384. The envelope therefore falls to 1/e about 384 samples
  // after the start.
  double tau = 0.008 * rate;
  auto first = static_cast<std::size_t>(start);
  // Assigns rather than adds, from the start to the end of the capture. Any background at or after
  // the start is replaced, and only the part before the start survives.
  for (std::size_t i = first; i < samples.size(); ++i) {
    double value = 0.25 * noise.gaussian() * std::exp(-static_cast<double>(i - first) / tau);
    // The clamp keeps every sample within full scale, which bounds the peak at 0 dBFS.
    samples[i] = static_cast<float>(std::clamp(value, -1.0, 1.0));
  }
  // Fixing the first sample makes the onset sample the same for every seed, whatever the random
  // draw at that index would have been.
  samples[first] = 0.3f;
}

// The defaults give 96000 samples, which is 2 s at 48 kHz, with the clap at kClapStart. Background
// and clap both come from one seeded engine, so each seed reproduces the same capture.
AcousticCapture clapOnBackground(std::uint64_t seed, std::size_t count = 96000, std::int64_t start = kClapStart,
                                 double rate = kRate) {
  Noise noise(seed);
  AcousticCapture samples = capture(count);
  addBackground(samples, noise);
  addClap(samples, noise, start, rate);
  return samples;
}

// Returns the error kind if detect throws a DetectionError and nullopt if it succeeds. The result
// of a successful detection is discarded.
std::optional<DetectionError> detectionFailure(const AcousticCapture& samples, double rate = kRate) {
  return failureOf<DetectionError>([&] { Detector::detect(samples, rate, ListenerAcousticCue::handClap); });
}

TEST(ListenerTransientOnsetDetector, FindsAClapAtItsFirstSample) {
  // Five seeds, so that the exact arrival index is shown not to hinge on a single random draw.
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    AcousticCapture samples = clapOnBackground(seed);
    ListenerTransientDetection clap = Detector::detect(samples, kRate, ListenerAcousticCue::handClap);
    EXPECT_EQ(clap.arrivalSampleIndex, kClapStart);
    EXPECT_GE(clap.onsetConfidence, 0.85);
    EXPECT_LE(clap.onsetConfidence, 1.0);
    EXPECT_NEAR(clap.signalToNoiseRatioDB, 47, 3);
    // The floor is the fixed first sample's level, 20·log10(0.3) ≈ −10.5 dBFS. The clamp in
    // addClap keeps the peak at or below 0 dBFS.
    EXPECT_GE(clap.peakDBFS, 20 * std::log10(0.3));
    EXPECT_LE(clap.peakDBFS, 0);

    // The cap is the only difference between the cues.
    ListenerTransientDetection plosive = Detector::detect(samples, kRate, ListenerAcousticCue::spokenPlosive);
    EXPECT_EQ(plosive.arrivalSampleIndex, kClapStart);
    // The clap's confidence is at least 0.85, so for the same capture the plosive's confidence
    // equals the cap exactly.
    EXPECT_EQ(plosive.onsetConfidence, 0.85);
    EXPECT_EQ(plosive.signalToNoiseRatioDB, clap.signalToNoiseRatioDB);
    EXPECT_EQ(plosive.peakDBFS, clap.peakDBFS);
  }
}

// The rows bound the rate to [8000, 192000] Hz and the length to 0.2–3.1 s of samples. For
// example, at 44.1 kHz that is 0.2 × 44100 = 8820 up to 3.1 × 44100 = 136710. NaN and infinite
// rates are refused like out-of-range ones.
TEST(ListenerTransientOnsetDetector, AcceptsRatesFrom8To192KilohertzAndCapturesFrom200MsTo3Point1S) {
  const struct {
    const char* why;
    double rate;
    std::size_t count;
    bool analysed;
  } rows[] = {
      {"7999.9 Hz", 7999.9, 9600, false},
      {"192000.1 Hz", 192000.1, 40000, false},
      {"NaN rate", nan, 9600, false},
      {"infinite rate", inf, 9600, false},
      {"8000 Hz", 8000, 1600, true},
      {"8000 Hz, one sample short", 8000, 1599, false},
      {"8000 Hz, longest", 8000, 24800, true},
      {"8000 Hz, one sample long", 8000, 24801, false},
      {"48 kHz, 9599 samples", 48000, 9599, false},
      {"48 kHz, 9600 samples", 48000, 9600, true},
      {"48 kHz, 148800 samples", 48000, 148800, true},
      {"48 kHz, 148801 samples", 48000, 148801, false},
      {"44.1 kHz, 8819 samples", 44100, 8819, false},
      {"44.1 kHz, 8820 samples", 44100, 8820, true},
      {"44.1 kHz, 136710 samples", 44100, 136710, true},
      {"44.1 kHz, 136711 samples", 44100, 136711, false},
      {"192 kHz, 595200 samples", 192000, 595200, true},
      {"192 kHz, 595201 samples", 192000, 595201, false},
      {"empty", 48000, 0, false},
  };
  for (const auto& row : rows) {
    // Digital silence: analysed captures find nothing.
    AcousticCapture samples = capture(row.count);
    // The error kind alone separates rejected input (invalidSamples) from input that was searched
    // and held no cue (signalNotFound).
    EXPECT_EQ(detectionFailure(samples, row.rate),
              row.analysed ? DetectionError::signalNotFound : DetectionError::invalidSamples)
        << row.why;
  }
}

TEST(ListenerTransientOnsetDetector, OneSampleThatIsNotFiniteAnywhereMakesTheCaptureInvalid) {
  // The indices cover the first sample and the last of the 4800-sample background, the clap onset,
  // the clap's tail and the last sample. A single bad value is refused wherever it sits.
  for (std::size_t index : {std::size_t{0}, std::size_t{4799}, std::size_t{kClapStart}, std::size_t{60000},
                            std::size_t{95999}}) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
      // Each pass rebuilds the capture, so each check carries exactly one non-finite sample.
      AcousticCapture samples = clapOnBackground(1);
      samples[index] = bad;
      EXPECT_EQ(detectionFailure(samples), DetectionError::invalidSamples) << index << " " << bad;
    }
  }
}

// Each row gives the expected geometry for a rate. The frame is rate/200 samples rounded, e.g.
// 8000/200 = 40 and 44100/200 = 220.5 → 221. The background window is frame × frames, e.g. 240 ×
// 20 = 4800 and 221 × 19 = 4199. The last two geometry values match the capture length bounds in
// the table above.
TEST(ListenerTransientOnsetDetector, CutsFramesFromTheRate) {
  const struct {
    double rate;
    ListenerTransientFrameGeometry geometry;
    std::int64_t noiseWindow;
  } rows[] = {
      {8000, {40, 20, 1600, 24800}, 800},
      // 220.5 samples round to 221, so 19 frames (95.2 ms) make the background.
      {44100, {221, 19, 8820, 136710}, 4199},
      {48000, {240, 20, 9600, 148800}, 4800},
      {192000, {960, 20, 38400, 595200}, 19200},
  };
  for (const auto& row : rows) {
    ListenerTransientFrameGeometry geometry = Detector::frameGeometry(row.rate);
    EXPECT_EQ(geometry, row.geometry) << row.rate;
    EXPECT_EQ(geometry.noiseWindowSamples(), row.noiseWindow) << row.rate;
  }
  // frameGeometry itself refuses a rate below 8000, with the same error kind that detection
  // reports for it.
  EXPECT_EQ(failureOf<DetectionError>([] { Detector::frameGeometry(7999); }), DetectionError::invalidSamples);

  // At 44.1 kHz the search starts with sample 4199: a clap there is found.
  AcousticCapture samples = clapOnBackground(3, 44100, 4199, 44100);
  // The capture is 44100 samples, one second, within the 8820–136710 range, and the clap starts on
  // the first index after the 4199-sample background.
  EXPECT_EQ(Detector::detect(samples, 44100, ListenerAcousticCue::handClap).arrivalSampleIndex, 4199);
}

TEST(ListenerTransientOnsetDetector, ACueInsideTheBackgroundIsNeverReported) {
  // Starts 0 and 2000 lie well inside the 4800-sample background at 48 kHz. Starts 4500 and 4700
  // are near its end, where the clap's tail runs past the window.
  for (std::int64_t start : {0, 2000, 4500, 4700}) {
    SCOPED_TRACE(start);
    Noise noise(7);
    AcousticCapture samples = capture(48000);
    addBackground(samples, noise);
    addClap(samples, noise, start);
    std::optional<ListenerTransientDetection> found;
    auto failure = failureOf<DetectionError>(
        [&] { found = Detector::detect(samples, kRate, ListenerAcousticCue::handClap); });
    // A late clap's tail may still be reported, but never at an index inside the background
    // window.
    if (found) {
      EXPECT_GE(found->arrivalSampleIndex, 4800);
    } else {
      EXPECT_EQ(failure, DetectionError::signalNotFound);
    }
    if (start <= 2000) {
      EXPECT_EQ(failure, DetectionError::signalNotFound);  // its peak raised the threshold
    }
  }
}

// Exact silence before and around: the thresholds are 0.006 RMS, 0.0033 for
// the next frame and 0.01 peak.
TEST(ListenerTransientOnsetDetector, AnOnsetNeedsALoudFrameALoudNextFrameAndAPeak) {
  {
    SCOPED_TRACE("a click in a quiet frame");
    // The capture is all zero apart from the click. 0.05 alone in a 240-sample frame gives an RMS
    // of 0.05/√240 ≈ 0.0032, under 0.006, although the sample passes the 0.01 peak threshold.
    AcousticCapture samples = capture(48000);
    samples[30000] = 0.05f;  // frame RMS 0.0032
    EXPECT_EQ(detectionFailure(samples), DetectionError::signalNotFound);
  }
  {
    SCOPED_TRACE("a loud frame followed by a quiet one");
    AcousticCapture samples = capture(48000);
    // Alternating ±0.02 over exactly the frame starting at 24000 gives an RMS of 0.02 and a peak
    // of 0.02, both above their thresholds.
    for (std::size_t i = 24000; i < 24240; ++i) samples[i] = (i % 2 == 0) ? 0.02f : -0.02f;
    for (std::size_t i = 24240; i < 24480; ++i) samples[i] = 0.0032f;  // below 0.55 × 0.006
    EXPECT_EQ(detectionFailure(samples), DetectionError::signalNotFound);
    // 0.0034 is just over 0.55 × 0.006 = 0.0033, so the same loud frame now has a loud enough next
    // frame. The onset is 24000, whose 0.02 passes the peak threshold.
    for (std::size_t i = 24240; i < 24480; ++i) samples[i] = 0.0034f;
    EXPECT_EQ(Detector::detect(samples, kRate, ListenerAcousticCue::handClap).arrivalSampleIndex, 24000);
  }
  {
    SCOPED_TRACE("the first sample at the peak threshold, not the frame start nor the largest");
    AcousticCapture samples = capture(48000);
    // These ten samples are below the 0.01 peak threshold, so the onset moves past the frame start
    // even though the frame is loud.
    for (std::size_t i = 24000; i < 24010; ++i) samples[i] = 0.005f;
    samples[24010] = 0.015f;
    for (std::size_t i = 24011; i < 24240; ++i) samples[i] = 0.4f;
    // The largest sample sets the reported peak, 20·log10(0.5) ≈ −6.02 dBFS, while the arrival
    // stays at the first crossing, 24010.
    samples[24100] = 0.5f;
    for (std::size_t i = 24240; i < 24480; ++i) samples[i] = 0.1f;
    ListenerTransientDetection found = Detector::detect(samples, kRate, ListenerAcousticCue::handClap);
    EXPECT_EQ(found.arrivalSampleIndex, 24010);
    EXPECT_DOUBLE_EQ(found.peakDBFS, 20 * std::log10(0.5));
  }
}

TEST(ListenerTransientOnsetDetector, TheFirstCandidateWithAPeakDecidesEvenWhenItIsRejected) {
  // Uniform background of ±0.01: RMS 0.0058, so 0.026 RMS and 0.03 peak to pass.
  auto background = [](Noise& noise) {
    AcousticCapture samples = capture(96000);
    // 0.02u − 0.01 is uniform in [−0.01, 0.01). Its RMS is 0.01/√3 ≈ 0.0058.
    for (float& sample : samples.samples()) sample = static_cast<float>(0.02 * noise.uniform() - 0.01);
    return samples;
  };
  Noise noise(11);
  AcousticCapture clapOnly = background(noise);
  // The clap overwrites the capture from 60000 to the end. With nothing loud before it, detection
  // lands on its first sample.
  addClap(clapOnly, noise, 60000);
  EXPECT_EQ(Detector::detect(clapOnly, kRate, ListenerAcousticCue::handClap).arrivalSampleIndex, 60000);

  // A square hum of 0.03 before it: loud enough to be the onset, at about
  // 14 dB and a crest near 1 too weak to be believed. The search ends there.
  for (std::size_t i = 24000; i < 24480; ++i) clapOnly[i] += ((i / 10) % 2 == 0) ? 0.03f : -0.03f;
  // The clap at 60000 is still in the capture, yet detection fails instead of moving past the
  // rejected hum.
  EXPECT_EQ(detectionFailure(clapOnly), DetectionError::signalNotFound);
}

TEST(ListenerTransientOnsetDetector, GradesBySignalToNoiseAndCrest) {
  const auto clap = ListenerAcousticCue::handClap;
  const auto plosive = ListenerAcousticCue::spokenPlosive;
  // 40 dB scores 0.65 and a crest of 4 adds 0.35.
  ListenerTransientDetection full = Detector::grade(5, 0.1, 0.4, 0.001, clap);
  EXPECT_EQ(full, (ListenerTransientDetection{5, 40, 1.0, 20 * std::log10(0.4)}));
  EXPECT_EQ(Detector::grade(5, 0.1, 0.4, 0.001, plosive).onsetConfidence, 0.85);
  EXPECT_EQ(Detector::grade(5, 0.5, 1.0, 0.001, clap).peakDBFS, 0);  // a full-scale peak

  // At exactly 8 dB the SNR scores 0 and the crest at most 0.35.
  EXPECT_EQ(20 * std::log10(std::pow(10, 0.4)), 8);
  // Crest here is 100/10^0.4 ≈ 39.8, far above 4, yet grading still fails: a score of 0 for SNR is
  // refused whatever the crest.
  EXPECT_EQ(failureOf<DetectionError>([&] { Detector::grade(5, std::pow(10, 0.4), 100, 1, clap); }),
            DetectionError::signalNotFound);
  EXPECT_EQ(failureOf<DetectionError>([&] { Detector::grade(5, 2, 100, 1, clap); }),
            DetectionError::signalNotFound);  // 6 dB
  // With the largest crest score the SNR must reach about 9.85 dB.
  auto atDB = [](double db) { return std::pow(10, db / 20); };
  // Both calls have crest 4, the largest crest score. 9.8 dB fails and 9.9 dB passes, so the pass
  // point lies between them.
  EXPECT_EQ(failureOf<DetectionError>([&] { Detector::grade(5, atDB(9.8), 4 * atDB(9.8), 1, clap); }),
            DetectionError::signalNotFound);
  EXPECT_NEAR(Detector::grade(5, atDB(9.9), 4 * atDB(9.9), 1, clap).onsetConfidence, 0.40146, 1e-4);
}

TEST(ListenerTransientOnsetDetector, ReadsTheCaptureOnlyAndWipesWhatItDerivedOnEveryExit) {
  const struct {
    const char* why;
    bool withClap;
    std::optional<std::size_t> nanAt;
    std::optional<DetectionError> expected;
  } rows[] = {
      {"found", true, std::nullopt, std::nullopt},
      {"nothing found", false, std::nullopt, DetectionError::signalNotFound},
      {"invalid samples", true, 50000, DetectionError::invalidSamples},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // The allocator keeps the blocks it hands out, so the test can count them and check that the
    // returned ones were zeroed.
    KeepingCaptureAllocator allocator;
    {
      Noise noise(5);
      AcousticCapture samples = capture(96000, allocator);
      addBackground(samples, noise);
      if (row.withClap) addClap(samples, noise, kClapStart);
      if (row.nanAt) samples[*row.nanAt] = std::numeric_limits<float>::quiet_NaN();
      // The copy is taken before detection, to show afterwards that detection never wrote to the
      // capture.
      const std::vector<float> before(samples.samples().begin(), samples.samples().end());

      EXPECT_EQ(detectionFailure(samples), row.expected);
      // NaN compares unequal to itself: compare the bits.
      EXPECT_EQ(std::memcmp(before.data(), samples.data(), before.size() * sizeof(float)), 0);
      // The allocation count is checked only when every sample is finite.
      if (!row.nanAt) {
        // Two allocations are the capture's own block plus exactly one the detector took.
        EXPECT_EQ(allocator.allocationCount(), 2u);  // the background's frame energies came from the capture
      }
      // Every block handed back so far, on success and on both failure kinds, was zeroed before
      // release.
      EXPECT_TRUE(allocator.returnedBlocksAreZero());
      EXPECT_FALSE(allocator.allReturned());  // the capture is still held
    }
    // Once the capture goes out of scope its block comes back too, also zeroed.
    EXPECT_TRUE(allocator.allReturned());
    EXPECT_TRUE(allocator.returnedBlocksAreZero());
  }
}

}  // namespace
}  // namespace quorvex
