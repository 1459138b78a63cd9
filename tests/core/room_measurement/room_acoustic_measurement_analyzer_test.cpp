// label: room-measurement
#include "core/room_measurement/room_acoustic_measurement_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/acoustic/acoustic_chirp.h"
#include "tests/core/room_measurement/room_measurement_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace room_test;
using acoustic_test::KeepingCaptureAllocator;
using Analyzer = RoomAcousticMeasurementAnalyzer;
using AnalysisError = RoomAcousticMeasurementAnalysisError;
using Band = MaterialFrequencyBand;

// Sample rate every test capture uses unless a row changes it; the other sample counts in this
// file are read against it.
constexpr double kRate = 48000;
// 4800 samples after the capture's start, which is 100 ms at 48 kHz.
constexpr std::int64_t kEmission = 4800;
// 350 samples at 48 kHz is 7.291666… ms, the delay the quiet-room test expects back exactly.
constexpr std::size_t kDirectPath = 350;
constexpr std::size_t kEchoDelay = 288;  // 6 ms

// Gaussian values from a fixed engine, the same on every library.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : engine_(seed) {}
  // Box–Muller transform: 1 - uniform() lies in (0, 1], so the logarithm never sees zero and the
  // radius stays finite.
  double gaussian() {
    double radius = std::sqrt(-2 * std::log(1 - uniform()));
    return radius * std::cos(2 * std::numbers::pi * uniform());
  }

 private:
  // Keeps the engine's top 53 bits and scales them by 2^-53, giving a double in [0, 1) that does
  // not depend on the standard library's distributions.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 engine_;
};

// The room: the request's chirp emitted at `emission`, arriving after the
// direct path with an echo 12 dB down 6 ms later, optionally through a
// 5-tap moving average, over white noise of the given level.
struct Room {
  // Fields default to a 1.5 s capture at 48 kHz with the chirp 100 ms in and its arrival 350
  // samples later; each test row changes only what it is about.
  RoomAcousticMeasurementRequest request = room_test::request();
  double rate = kRate;
  std::size_t length = 72000;  // 1.5 s
  std::int64_t emission = kEmission;
  std::size_t directPath = kDirectPath;
  // -100 dBFS is a noise RMS of 1e-5 of full scale.
  double noiseDBFS = -100;
  bool lowPass = false;
  // When false, the capture holds noise only, for the rows where no signal should be found.
  bool withChirp = true;
  // The emission index the analysis is told, when not the true one.
  std::optional<std::int64_t> claimedEmission;

  // The emission index handed to the analyzer, which differs from the one used to build the
  // capture only when a row sets claimedEmission.
  std::int64_t told() const { return claimedEmission.value_or(emission); }

  // Builds the capture fresh on each call; because the noise seed is fixed, two calls with the
  // same fields give identical samples.
  AcousticCapture capture(AcousticCaptureAllocator& allocator = AcousticCaptureAllocator::heap()) const {
    AcousticCapture samples(length, allocator);
    // A rate the chirp cannot be made for records noise alone.
    if (withChirp && !failureOf<AcousticCalibrationError>([&] { request.signal.validate(rate); })) {
      std::vector<float> chirp = AcousticChirpSignal::samples(request.signal, rate);
      // Four extra samples hold the tail that the causal 5-tap average adds after the last echo
      // sample.
      std::vector<double> path(chirp.size() + kEchoDelay + 4, 0.0);
      // -12 dB as an amplitude ratio, about 0.251.
      const double echoGain = std::pow(10.0, -12.0 / 20);
      for (std::size_t i = 0; i < chirp.size(); ++i) {
        path[i] += chirp[i];
        path[i + kEchoDelay] += echoGain * chirp[i];
      }
      if (lowPass) {
        std::vector<double> filtered(path.size(), 0.0);
        for (std::size_t i = 0; i < path.size(); ++i) {
          // Causal moving average: each output is 0.2 times the current sample plus up to four
          // earlier ones, so the first four outputs sum fewer taps. Its response falls to zero at
          // 48000 / 5 = 9600 Hz.
          for (std::size_t k = 0; k < 5 && k <= i; ++k) filtered[i] += 0.2 * path[i - k];
        }
        path = filtered;
      }
      // With the defaults this is 4800 + 350 = 5150, the index of the first direct-path sample.
      std::size_t first = static_cast<std::size_t>(emission) + directPath;
      // The path is cut off at the capture's end, so a chirp placed late is stored only in part.
      for (std::size_t i = 0; i < path.size() && first + i < length; ++i) {
        samples[first + i] = static_cast<float>(path[i]);
      }
    }
    // Seed 29 fixes the noise, so every run of every test sees the same noise samples.
    Noise noise(29);
    double noiseRMS = std::pow(10.0, noiseDBFS / 20);
    for (float& sample : samples.samples()) sample += static_cast<float>(noiseRMS * noise.gaussian());
    return samples;
  }

  // Hands the analyzer the emission index it is told, not necessarily the true one, so the rows
  // can test misplaced emissions.
  RoomAcousticMeasurementReport analyze() const {
    AcousticCapture samples = capture();
    return Analyzer::analyze(samples, told(), request, rate);
  }
};

// Indexes the band list by the enumeration's value, so it relies on the analyzer returning bands
// in enumeration order.
const AcousticBandResponseMeasurement& bandOf(const RoomAcousticMeasurementReport& report, Band band) {
  return report.bandMeasurements[static_cast<std::size_t>(band)];
}

TEST(RoomAcousticMeasurementAnalyzer, MeasuresAQuietRoomFlatWhereTheSweepReaches) {
  RoomAcousticMeasurementReport report = Room{}.analyze();

  EXPECT_NEAR(report.directPathDelayMilliseconds, 7.2917, 1000 / kRate);
  // 350 × 1000 / 48000 = 7.291666… ms, which must match to full double precision, not merely to
  // within one sample.
  EXPECT_DOUBLE_EQ(report.directPathDelayMilliseconds, 350 * 1000 / kRate);
  EXPECT_EQ(report.protocolVersion, 1);
  EXPECT_EQ(report.challengeID, request().challengeID);
  EXPECT_EQ(report.speakerRouteFingerprint, request().speakerRouteFingerprint);
  EXPECT_EQ(report.optimizationMode, ListenerOptimizationMode::sofa);
  EXPECT_TRUE(report.rawAudioWasDiscarded);
  EXPECT_TRUE(report.requiresUserReview);
  EXPECT_FALSE(report.automaticCorrectionApplicationAllowed);
  EXPECT_GT(report.signalToNoiseRatioDB, 8);
  // The mean square of a Hann-windowed sine is 3/16 of its peak squared, giving about -24 - 7.27 ≈
  // -31.27 dBFS before the echo.
  EXPECT_NEAR(report.relativeLevelDBFS, -24 + 20 * std::log10(std::sqrt(3.0 / 16)), 0.5)
      << "a Hann-windowed sine of −24 dBFS peak, plus its echo";
  EXPECT_NO_THROW(report.validate(request()));

  ASSERT_EQ(report.bandMeasurements.size(), 6u);
  // The sweep starts at 300 Hz, so these two low bands are never reached; they come back with the
  // neutral values zero confidence, a one-octave bandwidth and no deviation.
  for (Band band : {Band::subBass, Band::bass}) {
    const auto& measurement = bandOf(report, band);
    EXPECT_FALSE(measurement.directPathResolved) << caseName(band);
    EXPECT_EQ(measurement.confidence, 0);
    EXPECT_EQ(measurement.bandwidthOctaves, 1.0);
    EXPECT_EQ(measurement.measuredDeviationDB, 0);
  }
  double confidenceSum = 0;
  for (Band band : {Band::lowMid, Band::mid, Band::highMid, Band::high}) {
    const auto& measurement = bandOf(report, band);
    EXPECT_TRUE(measurement.directPathResolved) << caseName(band);
    EXPECT_LT(std::abs(measurement.measuredDeviationDB), 0.5) << caseName(band);
    EXPECT_GT(measurement.confidence, 0) << caseName(band);
    confidenceSum += measurement.confidence;
  }
  // Bandwidth counts only the octaves the sweep covers: log2(500 / 300) ≈ 0.737 for lowMid, and
  // exactly one octave for high.
  EXPECT_DOUBLE_EQ(bandOf(report, Band::lowMid).bandwidthOctaves, std::log2(500.0 / 300));
  EXPECT_DOUBLE_EQ(bandOf(report, Band::high).bandwidthOctaves, std::log2(12000.0 / 6000));
  // With equal per-band quality, the confidence ratio is the share of octaves covered, 0.737 /
  // log2(500 / 160) ≈ 0.737 / 1.644 ≈ 0.45.
  EXPECT_NEAR(bandOf(report, Band::lowMid).confidence / bandOf(report, Band::mid).confidence,
              std::log2(500.0 / 300) / std::log2(500.0 / 160), 1e-12)
      << "lowMid is covered from 300 Hz only";
  // The overall confidence is the mean over the four resolved bands only; averaging in the two
  // zeros would give confidenceSum / 6.
  EXPECT_NEAR(report.confidence, confidenceSum / 4, 1e-12);
}

TEST(RoomAcousticMeasurementAnalyzer, ALowPassOnThePathShowsAsAHighBandLoss) {
  Room room;
  room.lowPass = true;
  RoomAcousticMeasurementReport report = room.analyze();
  // The average's 9600 Hz null falls inside the 6–12 kHz band, so that band loses at least 6 dB.
  EXPECT_LE(bandOf(report, Band::high).measuredDeviationDB, -6);
  EXPECT_LT(bandOf(report, Band::highMid).measuredDeviationDB, 0);
  EXPECT_GT(bandOf(report, Band::lowMid).measuredDeviationDB, 0) << "the median sits below the flat bands";
}

// The band levels compare raw captured energy with the template's, with no
// noise subtracted: in a noisy room the noise dominates the slice of a band
// at the sweep's tapered start, which reads far too loud. Only its coverage
// keeps its confidence below what the planner acts on. Pinned so that any
// change to this is deliberate.
TEST(RoomAcousticMeasurementAnalyzer, NoiseDominatesTheTaperedEdgeBandOfANoisyRoom) {
  Room room;
  // -70 dBFS noise is an RMS of about 3.2e-4, 30 dB louder than the quiet room's noise.
  room.noiseDBFS = -70;
  RoomAcousticMeasurementReport report = room.analyze();
  const auto& lowMid = bandOf(report, Band::lowMid);
  EXPECT_TRUE(lowMid.directPathResolved);
  EXPECT_GT(lowMid.measuredDeviationDB, 10);
  // Even at a deviation over 10 dB, the low confidence is what keeps this band from being acted
  // on.
  EXPECT_LT(lowMid.confidence, AdaptiveAcousticCorrectionLimits::minimumUsableConfidence);
  EXPECT_LT(std::abs(bandOf(report, Band::mid).measuredDeviationDB), 3);
}

TEST(RoomAcousticMeasurementAnalyzer, RefusesWhatItCannotMeasure) {
  RoomAcousticMeasurementRequest lowSweep = request();
  // A sweep that tops out at 3000 Hz, which stays under the 4 kHz Nyquist limit of the 8000 Hz
  // row.
  lowSweep.signal = {300, 3000, 100, -24};
  struct Row {
    std::string name;
    std::function<void(Room&)> change;
    std::optional<AnalysisError> expected;  // none: measured
  };
  const std::vector<Row> rows{
      {"8000 Hz", [&](Room& r) { r.request = lowSweep; r.rate = 8000; r.length = 12000; r.emission = 800;
                                 r.directPath = 60; }, std::nullopt},
      {"192000 Hz", [](Room& r) { r.rate = 192000; r.length = 288000; r.emission = 19200; r.directPath = 1400; },
       std::nullopt},
      {"7999 Hz", [&](Room& r) { r.request = lowSweep; r.rate = 7999; }, AnalysisError::invalidCapture},
      {"192001 Hz", [](Room& r) { r.rate = 192001; }, AnalysisError::invalidCapture},
      {"NaN rate", [](Room& r) { r.rate = nan; }, AnalysisError::invalidCapture},
      {"a 12 kHz sweep at 16 kHz", [](Room& r) { r.rate = 16000; }, AnalysisError::invalidCapture},
      {"twice the chirp", [](Room& r) { r.length = 9600; r.emission = 0; }, std::nullopt},
      {"one sample short", [](Room& r) { r.length = 9599; r.emission = 0; }, AnalysisError::invalidCapture},
      {"emission at the end", [](Room& r) { r.claimedEmission = 72000; }, AnalysisError::invalidCapture},
      {"negative emission", [](Room& r) { r.claimedEmission = -1; }, AnalysisError::invalidCapture},
      {"no room left after the emission", [](Room& r) { r.claimedEmission = 72000 - 4800 - 2; },
       AnalysisError::invalidEmissionTime},
      {"one lag left after the emission", [](Room& r) { r.claimedEmission = 72000 - 4800 - 3; },
       AnalysisError::signalNotFound},
      {"no chirp", [](Room& r) { r.withChirp = false; }, AnalysisError::signalNotFound},
      {"chirp before the emission", [](Room& r) { r.claimedEmission = 40000; }, AnalysisError::signalNotFound},
  };
  // Each row starts from a fresh default Room; the cases chain as follows. Rates from 8000 to
  // 192000 Hz are accepted. A 12 kHz sweep needs more than 16 kHz. The capture must hold at least
  // twice the 4800-sample chirp. An emission at 67198 leaves only 4802 samples and is refused
  // outright, while 67197 leaves one lag to search and finds nothing.
  for (const auto& row : rows) {
    Room room;
    row.change(room);
    AcousticCapture samples = room.capture();
    // The inner expectation runs only when analyze returns, checking the delay against the true
    // direct path; a throw skips it and is caught and returned as the error.
    std::optional<AnalysisError> error = failureOf<AnalysisError>(
        [&] { EXPECT_EQ(Analyzer::analyze(samples, room.told(), room.request, room.rate).directPathDelayMilliseconds,
                        static_cast<double>(room.directPath) * 1000 / room.rate)
                  << row.name; });
    EXPECT_EQ(error, row.expected) << row.name;
    // The capture is emptied on every outcome, including success.
    EXPECT_TRUE(samples.empty()) << row.name;
  }

  Room room;
  AcousticCapture samples = room.capture();
  // A single NaN far past the arrival is enough to reject the capture.
  samples[60000] = static_cast<float>(nan);
  EXPECT_EQ(failureOf<AnalysisError>([&] { Analyzer::analyze(samples, kEmission, request(), kRate); }),
            AnalysisError::invalidCapture);
  RoomAcousticMeasurementRequest broken = request();
  // A request error is not turned into an analysis error: the protocol error type and its value
  // come through as is.
  broken.protocolVersion = 2;
  samples = room.capture();
  EXPECT_EQ(failureOf<RoomAcousticMeasurementProtocolError>(
                [&] { Analyzer::analyze(samples, kEmission, broken, kRate); }),
            RoomAcousticMeasurementProtocolError::unsupportedVersion)
      << "the request's own error, unchanged";
}

// Whatever ends the analysis, the caller's capture is empty afterwards and
// every block it or the detection held went back zero-filled.
TEST(RoomAcousticMeasurementAnalyzer, LeavesNoCapturedSampleBehindOnAnyExit) {
  RoomAcousticMeasurementRequest broken = request();
  // The binding token drops to 15 bytes, which the request check refuses.
  broken.sessionBindingToken.pop_back();
  struct Row {
    std::string name;
    std::function<void(Room&)> change;
    std::optional<std::size_t> nanAt;
  };
  const std::vector<Row> rows{
      {"success", [](Room&) {}, std::nullopt},
      {"bad request", [&](Room& r) { r.request = broken; }, std::nullopt},
      {"bad rate", [](Room& r) { r.rate = 7000; }, std::nullopt},
      {"bad index", [](Room& r) { r.claimedEmission = 72000; }, std::nullopt},
      {"NaN sample", [](Room&) {}, std::size_t{71999}},
      {"short capture", [](Room& r) { r.length = 9599; r.emission = 0; }, std::nullopt},
      {"empty window", [](Room& r) { r.claimedEmission = 71000; }, std::nullopt},
      {"no detection", [](Room& r) { r.withChirp = false; }, std::nullopt},
  };
  for (const auto& row : rows) {
    Room room;
    row.change(room);
    KeepingCaptureAllocator allocator;
    AcousticCapture samples = room.capture(allocator);
    // The NaN goes in the last sample, so the reading has to reach the capture's very end to
    // reject it.
    if (row.nanAt) samples[*row.nanAt] = static_cast<float>(nan);
    try {
      Analyzer::analyze(samples, room.told(), room.request, room.rate);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(samples.empty()) << row.name;
    // At least one block is always counted, since the capture itself is allocated from this
    // allocator.
    EXPECT_GE(allocator.allocationCount(), 1u) << row.name;
    EXPECT_TRUE(allocator.allReturned()) << row.name;
    EXPECT_TRUE(allocator.returnedBlocksAreZero()) << row.name;
  }

  // An exception from deep inside the detection: its first derived buffer
  // cannot be had.
  KeepingCaptureAllocator allocator;
  AcousticCapture samples = Room{}.capture(allocator);
  allocator.failAtAllocation(1);
  EXPECT_THROW(Analyzer::analyze(samples, kEmission, request(), kRate), std::bad_alloc);
  EXPECT_TRUE(samples.empty());
  EXPECT_TRUE(allocator.allReturned());
  EXPECT_TRUE(allocator.returnedBlocksAreZero());
}

TEST(RoomAcousticMeasurementAnalyzerBands, AFallingSweepReadsItsSlicesMirrored) {
  std::vector<float> rising = AcousticChirpSignal::samples({300, 12000, 100, -24}, kRate);
  std::vector<float> falling(rising.rbegin(), rising.rend());
  const std::size_t arrival = 100;
  // The later half of the rising sweep (its high frequencies) 6 dB up; the
  // same capture backwards for the falling one.
  AcousticCapture risingCapture(rising.size() + 2 * arrival);
  AcousticCapture fallingCapture(rising.size() + 2 * arrival);
  for (std::size_t i = 0; i < rising.size(); ++i) {
    // Doubling the amplitude raises the later half by 20 log10 2 ≈ 6.02 dB.
    float gain = i >= rising.size() / 2 ? 2.0f : 1.0f;
    risingCapture[arrival + i] = gain * rising[i];
    // The falling capture is the rising one reversed in time, so each frequency carries the same
    // gain in both.
    fallingCapture[arrival + rising.size() - 1 - i] = gain * rising[i];
  }
  auto up = Analyzer::bandMeasurements(risingCapture, rising, arrival, 300, 12000, 0.5, 24, 1);
  auto down = Analyzer::bandMeasurements(fallingCapture, falling, arrival, 12000, 300, 0.5, 24, 1);
  ASSERT_EQ(up.size(), 6u);
  ASSERT_EQ(down.size(), 6u);
  for (std::size_t b = 0; b < 6; ++b) {
    // Band results come back in enumeration order, index b holding band b.
    EXPECT_EQ(up[b].band, static_cast<Band>(b));
    EXPECT_EQ(down[b].band, up[b].band);
    EXPECT_EQ(down[b].directPathResolved, up[b].directPathResolved);
    EXPECT_NEAR(down[b].measuredDeviationDB, up[b].measuredDeviationDB, 0.05) << b;
    EXPECT_DOUBLE_EQ(down[b].confidence, up[b].confidence);
  }
  EXPECT_GT(up[static_cast<std::size_t>(Band::high)].measuredDeviationDB, 4);
  // lowMid reads exactly the median level, to within 1e-6 dB.
  EXPECT_NEAR(up[static_cast<std::size_t>(Band::lowMid)].measuredDeviationDB, 0, 1e-6);
  EXPECT_NEAR(up[static_cast<std::size_t>(Band::mid)].confidence, 1.0, 1e-12) << "full correlation, SNR and quality";
  // A capture with no echo has no early reflection energy.
  EXPECT_DOUBLE_EQ(up[static_cast<std::size_t>(Band::mid)].earlyReflectionRatio, 0.0);
}

TEST(RoomAcousticMeasurementAnalyzerBands, NothingResolvedInSilenceOrPastTheCapture) {
  std::vector<float> chirp = AcousticChirpSignal::samples({300, 12000, 100, -24}, kRate);
  AcousticCapture silent(2 * chirp.size());
  // Holds only the first half of the chirp, so bands that the sweep reaches later see no signal.
  AcousticCapture shortCapture(chirp.size() / 2);
  for (std::size_t i = 0; i < shortCapture.size(); ++i) shortCapture[i] = chirp[i];
  for (const AcousticCapture* capture : {&silent, &shortCapture}) {
    for (const auto& band : Analyzer::bandMeasurements(*capture, chirp, 0, 300, 12000, 0.3, 12, 0.4)) {
      // The half-length capture ends at 6150 Hz of the sweep: inside `high`.
      bool reached = capture == &shortCapture &&
                     (band.band == Band::lowMid || band.band == Band::mid || band.band == Band::highMid);
      EXPECT_EQ(band.directPathResolved, reached) << caseName(band.band);
      if (reached) continue;
      // Unresolved bands carry the same neutral values as the sweep-limited bands in the
      // quiet-room test.
      EXPECT_EQ(band.confidence, 0);
      EXPECT_EQ(band.bandwidthOctaves, 1.0);
      EXPECT_EQ(band.measuredDeviationDB, 0);
      EXPECT_DOUBLE_EQ(band.earlyReflectionRatio, 0.6);
    }
  }
}

// A sweep whose ends are not finite passes no band anywhere: every band comes
// back unresolved, never read from a slice the fractions could not place (an
// infinite span turned every slice into one sample at confidence 1, and
// infinity over infinity into a NaN converted to an index).
TEST(RoomAcousticMeasurementAnalyzerBands, ASweepThatIsNotFiniteResolvesNoBand) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // A reference without a taper, so that even a one-sample slice reads.
  const std::vector<float> reference(4800, 0.5f);
  AcousticCapture capture(2 * reference.size());
  for (float& sample : capture.samples()) sample = 0.5f;
  // Baseline check: with finite ends this flat capture resolves the fourth band, so any failure in
  // the loop below comes from the sweep's ends alone.
  ASSERT_TRUE(Analyzer::bandMeasurements(capture, reference, 0, 300, 12000, 0.5, 24, 1)[3].directPathResolved);
  const struct {
    double start, end;
  } sweeps[] = {{-inf, inf}, {inf, -inf}, {0, inf}, {inf, 0}, {300, inf},  {-inf, 12000},
                {nan, 12000}, {300, nan}, {nan, nan}, {nan, inf}, {inf, inf}};
  for (const auto& sweep : sweeps) {
    for (const auto& band : Analyzer::bandMeasurements(capture, reference, 0, sweep.start, sweep.end, 0.5, 24, 1)) {
      SCOPED_TRACE(testing::Message() << sweep.start << "…" << sweep.end << " Hz, " << caseName(band.band));
      EXPECT_FALSE(band.directPathResolved);
      EXPECT_EQ(band.confidence, 0);
      EXPECT_EQ(band.bandwidthOctaves, 1.0);
      EXPECT_EQ(band.measuredDeviationDB, 0);
    }
  }
}

TEST(RoomAcousticMeasurementAnalyzerHelpers, RootMeanSquareAndMedianLevel) {
  const std::vector<float> samples{3, -4, 0, 1e20f};
  // The range is half-open: samples 0 and 1 give sqrt((9 + 16) / 2) = sqrt(12.5).
  EXPECT_DOUBLE_EQ(Analyzer::rootMeanSquare(samples, 0, 2), std::sqrt(12.5));
  // An empty range gives 0, not a division by zero.
  EXPECT_EQ(Analyzer::rootMeanSquare(samples, 2, 2), 0);
  // 1e20 squared is 1e40, beyond float's range, so the sum has to be kept in double to return
  // 1e20.
  EXPECT_DOUBLE_EQ(Analyzer::rootMeanSquare(samples, 3, 4), static_cast<double>(1e20f)) << "squares summed in double";
  const std::vector<double> odd{3, -1, 2};
  const std::vector<double> even{4, -1, 2, 10};
  // Sorted, this is -1, 2, 3, so the middle value is 2.
  EXPECT_EQ(Analyzer::medianLevel(odd), 2.0);
  // Sorted, this is -1, 2, 4, 10; an even count averages the middle two, (2 + 4) / 2 = 3.
  EXPECT_EQ(Analyzer::medianLevel(even), 3.0);
  EXPECT_EQ(Analyzer::medianLevel(std::vector<double>{}), std::nullopt);
}

}  // namespace
}  // namespace quorvex
