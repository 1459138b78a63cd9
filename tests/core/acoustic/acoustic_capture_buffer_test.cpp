// label: acoustic-foundation
#include "core/acoustic/acoustic_capture_buffer.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <new>
#include <random>

#include "core/acoustic/acoustic_chirp.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::addChirp;
using acoustic_test::failureOf;
using acoustic_test::kChirp;
using acoustic_test::KeepingCaptureAllocator;
using acoustic_test::kRate;
using acoustic_test::silence;
using E = AcousticCalibrationError;
using Detector = AcousticChirpDetector;

// The chirp's samples at the test rate serve both as the signal planted into captures and as the
// correlation template.
const std::vector<float> kTemplate = AcousticChirpSignal::samples(kChirp, kRate);

// A fixed seed of 11 makes the noise the same on every run. A sigma of 0 returns early and leaves
// the buffer as it is.
void fillWithNoise(AcousticCapture& capture, float sigma) {
  if (sigma == 0) return;
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0, sigma);
  for (float& sample : capture.samples()) sample = noise(random);
}

// The capture takes one block and starts with every sample at 0. A derived buffer draws on the
// same allocator, and releasing it hands its block back wiped. The capture's own block stays out
// until the scope ends.
TEST(AcousticCaptureBuffer, StartsZeroedAndWipesOnReleaseAndDestruction) {
  KeepingCaptureAllocator allocator;
  {
    AcousticCapture capture(1000, allocator);
    EXPECT_EQ(allocator.allocationCount(), 1u);
    for (float sample : capture.samples()) ASSERT_EQ(sample, 0.0f);
    fillWithNoise(capture, 0.5f);
    auto derived = capture.derive<std::complex<double>>(64);
    derived[3] = {1.5, -2.5};
    EXPECT_EQ(&derived.allocator(), &allocator);
    derived.release();
    EXPECT_TRUE(derived.empty());
    EXPECT_TRUE(allocator.returnedBlocksAreZero());
    // The capture's block is still held at this point.
    EXPECT_FALSE(allocator.allReturned());
  }
  EXPECT_TRUE(allocator.allReturned());
  EXPECT_TRUE(allocator.returnedBlocksAreZero());
}

// Moving hands over the block without allocating. Move-assigning into third returns its old
// 20-sample block, which held 0.5, as zeroes. Assigning an empty capture then returns the last
// block.
TEST(AcousticCaptureBuffer, MovingHandsOverTheSamplesAndAssigningWipesTheOldOnes) {
  KeepingCaptureAllocator allocator;
  AcousticCapture first(10, allocator);
  first[0] = 0.25f;
  AcousticCapture second(std::move(first));
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(second[0], 0.25f);
  AcousticCapture third(20, allocator);
  third[5] = 0.5f;
  third = std::move(second);
  EXPECT_EQ(third.size(), 10u);
  EXPECT_EQ(third[0], 0.25f);
  EXPECT_TRUE(allocator.returnedBlocksAreZero());
  third = AcousticCapture();
  EXPECT_TRUE(allocator.allReturned());
  EXPECT_TRUE(allocator.returnedBlocksAreZero());
}

// A size of 0 takes no block at all.
TEST(AcousticCaptureBuffer, EmptyBufferAllocatesNothing) {
  KeepingCaptureAllocator allocator;
  AcousticCapture empty(0, allocator);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(allocator.allocationCount(), 0u);
}

// Every exit of a detection: what it derived from the capture is wiped by
// the time it returns or throws, and the capture itself when it is let go.
TEST(AcousticCaptureBufferDetection, EveryExitLeavesOnlyZeroes) {
  // Each row runs on both correlation engines, so every exit is checked on both paths.
  const AcousticCorrelationEngine* engines[] = {&AcousticCorrelationEngine::direct(),
                                                &AcousticCorrelationEngine::fft()};
  const struct {
    const char* why;
    std::size_t captureLength;
    float noise;
    std::optional<AcousticSearchRange> range;
    bool accepted;  // detectAccepted (on the cheapest engine) rather than detect
    AcousticChirpSpecification chirp;
    std::optional<E> expected;
  } rows[] = {
      {"found", 12000, 0.001f, AcousticSearchRange{2000, 4000}, true, kChirp, std::nullopt},
      {"rejected by the thresholds", 12000, 0, AcousticSearchRange{8000, 9000}, true, kChirp, E::signalNotFound},
      {"capture too short", 4799, 0.001f, std::nullopt, false, kChirp, E::signalNotFound},
      {"empty window", 12000, 0.001f, AcousticSearchRange{20000, 30000}, false, kChirp, E::signalNotFound},
      {"invalid chirp", 12000, 0.001f, std::nullopt, false, {1000, 4000, 500, -24}, E::invalidSignal},
  };
  for (const auto* engine : engines) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.why);
      KeepingCaptureAllocator allocator;
      {
        AcousticCapture capture = silence(row.captureLength, allocator);
        fillWithNoise(capture, row.noise);
        // The chirp is planted at sample 3000 only when the capture reaches past its end.
        if (row.captureLength > 3000 + kTemplate.size()) addChirp(capture, kTemplate, 3000);
        auto failure = failureOf<E>([&] {
          if (row.accepted) {
            // detectAccepted takes no engine and applies the acceptance thresholds, so it can
            // throw even when a correlation peak exists.
            Detector::detectAccepted(capture, row.chirp, kRate, row.range);
          } else {
            Detector::detect(capture, row.chirp, kRate, row.range, *engine);
          }
        });
        EXPECT_EQ(failure, row.expected);
        if (!row.expected) {
          // A successful detection must have allocated beyond the capture's single block.
          EXPECT_GT(allocator.allocationCount(), 1u);  // derived buffers came from the allocator
        }
        // This runs while the capture is still alive, so it checks the derived buffers alone,
        // already returned wiped.
        EXPECT_TRUE(allocator.returnedBlocksAreZero());
      }
      EXPECT_TRUE(allocator.allReturned());
      EXPECT_TRUE(allocator.returnedBlocksAreZero());
    }
  }
}

// Each allocation of a detection is made to fail in turn, starting after the capture's. The loop
// stops at the first index the detection never reaches, which is when it finishes without a
// bad_alloc.
TEST(AcousticCaptureBufferDetection, AnAllocationFailureMidwayStillWipesWhatWasDerived) {
  for (const auto* engine : {&AcousticCorrelationEngine::direct(), &AcousticCorrelationEngine::fft()}) {
    // Allocation 0 is the capture; the detection's own come after it.
    for (std::size_t failing = 1;; ++failing) {
      KeepingCaptureAllocator allocator;
      AcousticCapture capture = silence(12000, allocator);
      fillWithNoise(capture, 0.001f);
      addChirp(capture, kTemplate, 3000);
      allocator.failAtAllocation(failing);
      bool failed = false;
      try {
        Detector::detect(capture, kChirp, kRate, std::nullopt, *engine);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      EXPECT_TRUE(allocator.returnedBlocksAreZero()) << "failing allocation " << failing;
      // Releasing the capture here lets the check that every block came back run inside this
      // iteration.
      capture.release();
      EXPECT_TRUE(allocator.allReturned());
      EXPECT_TRUE(allocator.returnedBlocksAreZero());
      if (!failed) break;  // every allocation of this detection has failed once
    }
  }
}

// Scores over the window 0…100 and a full correlation both allocate from the capture's allocator,
// and both are wiped when they go out of scope.
TEST(AcousticCaptureBufferDetection, ScoresAndCorrelationsAreWipedWhenLetGo) {
  KeepingCaptureAllocator allocator;
  {
    AcousticCapture capture = silence(8000, allocator);
    fillWithNoise(capture, 0.01f);
    auto scores = Detector::scores(capture, kTemplate, {0, 100}, AcousticCorrelationEngine::fft());
    auto correlation = Detector::correlate(capture, kTemplate);
    EXPECT_EQ(&scores.allocator(), &allocator);
    EXPECT_EQ(&correlation.allocator(), &allocator);
  }
  EXPECT_TRUE(allocator.allReturned());
  EXPECT_TRUE(allocator.returnedBlocksAreZero());
}

}  // namespace
}  // namespace quorvex
