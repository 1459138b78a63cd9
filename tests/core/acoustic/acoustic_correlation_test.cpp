// label: acoustic-foundation
#include "core/acoustic/acoustic_correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/acoustic/acoustic_chirp.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::addChirp;
using acoustic_test::nan;
using acoustic_test::silence;
using Detector = AcousticChirpDetector;

// Checks four things. The direct and transform correlation engines must agree on raw correlations
// and normalized scores, including beside exactly silent or extremely quiet windows. The engine
// chooser must pick by problem size. The running window energies must stay exact after loud
// stretches and carry NaN only into the windows that hold it. expectEnginesAgree computes window
// energies once and passes the same values to both engines' correlate for every lag, then compares
// their scores from the detector as well.
const AcousticCorrelationEngine& direct = AcousticCorrelationEngine::direct();
const AcousticCorrelationEngine& viaTransform = AcousticCorrelationEngine::fft();

// 1 → 4 kHz over 20 ms at 48 kHz: 960 samples, scaled to full scale.
std::vector<float> fullScaleChirp() {
  std::vector<float> chirp = AcousticChirpSignal::samples({1000, 4000, 20, -24}, 48000);
  float peak = 0;
  for (float h : chirp) peak = std::max(peak, std::abs(h));
  // Dividing by the largest magnitude makes the peak exactly ±1, so the chirp sits at full scale.
  for (float& h : chirp) h /= peak;
  return chirp;
}

double energyOf(const std::vector<float>& samples) {
  double energy = 0;
  for (float s : samples) energy += static_cast<double>(s) * s;
  return energy;
}

// Both engines' correlations, and the scores built from them, over every lag.
void expectEnginesAgree(const AcousticCapture& capture, const std::vector<float>& chirp) {
  std::size_t lagCount = capture.size() - chirp.size() + 1;
  auto energies = capture.derive<double>(lagCount);
  // Energies come first because both engines take them as an input to correlate.
  acousticWindowEnergies(capture.samples(), 0, chirp.size(), energies.samples());
  auto exact = capture.derive<double>(lagCount);
  auto transformed = capture.derive<double>(lagCount);
  direct.correlate(capture, chirp, 0, energies.samples(), exact.samples());
  viaTransform.correlate(capture, chirp, 0, energies.samples(), transformed.samples());
  double templateEnergy = energyOf(chirp);
  for (std::size_t lag = 0; lag < lagCount; ++lag) {
    // The tolerance is 1e-7 of the square root of template energy times window energy, which by
    // Cauchy–Schwarz bounds the dot product's size.
    ASSERT_LE(std::abs(exact[lag] - transformed[lag]), 1e-7 * std::sqrt(templateEnergy * energies[lag])) << lag;
  }
  AcousticSearchRange all{0, static_cast<std::int64_t>(lagCount)};
  auto directScores = Detector::scores(capture, chirp, all, direct);
  auto transformScores = Detector::scores(capture, chirp, all, viaTransform);
  for (std::size_t lag = 0; lag < lagCount; ++lag) ASSERT_NEAR(directScores[lag], transformScores[lag], 1e-6) << lag;
}

TEST(AcousticCorrelationEngine, DirectAndFFTAgreeBesideMinus120DBFSStretches) {
  const std::vector<float> chirp = fullScaleChirp();
  std::mt19937 random(20260126);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Lengths run from 3 to 6 chirp lengths, 2880 to 5760 samples.
    std::size_t length = std::uniform_int_distribution<std::size_t>(3 * chirp.size(), 6 * chirp.size())(random);
    AcousticCapture capture = silence(length);
    std::normal_distribution<float> quiet(0, 1e-6f);  // −120 dBFS
    for (float& sample : capture.samples()) sample = quiet(random);
    // Some captures also hold stretches of digital silence.
    if (round % 3 == 0) {
      // Every third round zeroes a chirp-length stretch, so some windows hold nothing but exact
      // zeros.
      std::size_t start = std::uniform_int_distribution<std::size_t>(0, length - chirp.size())(random);
      for (std::size_t i = start; i < start + chirp.size(); ++i) capture[i] = 0;
    }
    std::size_t lag = std::uniform_int_distribution<std::size_t>(0, length - chirp.size())(random);
    addChirp(capture, chirp, lag);
    expectEnginesAgree(capture, chirp);
  }
}

TEST(AcousticCorrelationEngine, WindowsTooQuietForTheTransformAreSummedDirectly) {
  // Beside a full-scale chirp a window at −400 dBFS is far below the
  // transform's rounding: its score would be noise without the direct sum.
  const std::vector<float> chirp = fullScaleChirp();
  AcousticCapture capture = silence(4 * chirp.size());
  // 1e-20 in amplitude is −400 dBFS.
  for (float& sample : capture.samples()) sample = 1e-20f;
  addChirp(capture, chirp, chirp.size());
  expectEnginesAgree(capture, chirp);
}

TEST(AcousticCorrelationEngine, CheapestPicksDirectForFewLagsAndTheTransformForMany) {
  // One lag of 2400 samples, and 16 lags of 160, stay direct. 11521 lags, the worked search
  // window, and 96000 lags go to the transform.
  EXPECT_EQ(&AcousticCorrelationEngine::cheapest(1, 2400), &direct);
  EXPECT_EQ(&AcousticCorrelationEngine::cheapest(16, 160), &direct);
  EXPECT_EQ(&AcousticCorrelationEngine::cheapest(11521, 2400), &viaTransform);
  EXPECT_EQ(&AcousticCorrelationEngine::cheapest(96000, 38400), &viaTransform);
}

TEST(AcousticWindowEnergies, ExactZeroAfterALoudStretchAndNoCancellation) {
  const std::vector<float> chirp = fullScaleChirp();
  const std::size_t M = chirp.size();
  AcousticCapture capture = silence(5 * M);
  addChirp(capture, chirp, 0);
  for (std::size_t i = 2 * M; i < 3 * M; ++i) capture[i] = 1e-6f;
  capture[4 * M + 10] = nan;
  std::size_t lagCount = capture.size() - M + 1;
  std::vector<double> energies(lagCount);
  acousticWindowEnergies(capture.samples(), 0, M, energies);
  EXPECT_NEAR(energies[0], energyOf(chirp), 1e-12 * energyOf(chirp));
  // A chirp-length window right after the full-scale chirp must be exactly 0, not a rounding
  // residue from subtracting the loud samples.
  EXPECT_EQ(energies[M], 0);  // the zeros right after the chirp
  double quietWindow = static_cast<double>(M) * (static_cast<double>(1e-6f) * static_cast<double>(1e-6f));
  EXPECT_NEAR(energies[2 * M], quietWindow, 1e-12 * quietWindow);
  EXPECT_TRUE(std::isnan(energies[4 * M]));
  // The NaN at 4M + 10 spoils the windows starting at 3M + 11 through 4M + 10. The window at 3M +
  // 10 ends just before it.
  EXPECT_TRUE(std::isnan(energies[3 * M + 11]));
  EXPECT_FALSE(std::isnan(energies[3 * M + 10]));
  // A window that starts part-way gives the same as a fresh sum.
  std::vector<double> offset(7);
  // Starting at 2M − 3, the first windows hold three zeros and then the quiet stretch.
  acousticWindowEnergies(capture.samples(), 2 * M - 3, M, offset);
  for (std::size_t i = 0; i < offset.size(); ++i) EXPECT_NEAR(offset[i], energies[2 * M - 3 + i], 1e-12 * quietWindow);
}

}  // namespace
}  // namespace quorvex
