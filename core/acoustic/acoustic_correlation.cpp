#include "core/acoustic/acoustic_correlation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

#include <unsupported/Eigen/FFT>

namespace quorvex {

namespace {

using Complex = std::complex<double>;
using Transform = Eigen::FFT<double>;

// Cost model, fitted to timings of the Release build on x86-64 (SSE2 only):
// nanoseconds per multiply-add of the direct sums; per n·log2(n) of one
// complex transform, which roughly doubles once its buffers outgrow the
// cache; per point of packing, multiplying and unpacking a block pair.
constexpr double directNanosecondsPerProduct = 0.33;
constexpr double directNanosecondsPerLag = 2.0;
constexpr double fftNanosecondsPerButterflyPoint = 1.1;
constexpr double fftNanosecondsPerButterflyPointUncached = 2.5;
constexpr std::size_t largestCachedTransformSize = std::size_t{1} << 18;
constexpr double fftNanosecondsPerPoint = 4.0;
constexpr double fftFixedNanoseconds = 5000.0;

// Kept below what Eigen's int-sized transforms and a modest scratch allow.
constexpr std::size_t largestTransformSize = std::size_t{1} << 22;

// Rounding of one output of the double-precision transform correlation, per
// unit of epsilon · (log2 size + 1) · |block| · |template| (2-norms): measured
// below 0.11 over chirps, noise, impulses and lone chirps in silence; the
// bound takes eight times the unit.
constexpr double roundingPerLevel = 8.0 * std::numeric_limits<double>::epsilon();
// What the values must keep of a score's precision.
constexpr double scoreTolerance = 1e-7;

// Eight lags at a time: eight independent sums per template sample, which the
// compiler turns into vector arithmetic without reordering any one sum.
void correlateDirectly(const float* capture, const float* chirpTemplate, std::size_t templateLength, double* out,
                       std::size_t lagCount) {
  constexpr std::size_t width = 8;
  std::size_t lag = 0;
  for (; lag + width <= lagCount; lag += width) {
    double sums[width] = {};
    const float* window = capture + lag;
    for (std::size_t p = 0; p < templateLength; ++p) {
      double h = chirpTemplate[p];
      for (std::size_t k = 0; k < width; ++k) sums[k] += static_cast<double>(window[p + k]) * h;
    }
    for (std::size_t k = 0; k < width; ++k) out[lag + k] = sums[k];
  }
  for (; lag < lagCount; ++lag) {
    double sum = 0;
    for (std::size_t p = 0; p < templateLength; ++p) {
      sum += static_cast<double>(capture[lag + p]) * static_cast<double>(chirpTemplate[p]);
    }
    out[lag] = sum;
  }
}

class DirectCorrelation final : public AcousticCorrelationEngine {
 public:
  void correlate(const AcousticCapture& capture, std::span<const float> chirpTemplate, std::size_t firstLag,
                 std::span<const double>, std::span<double> out) const override {
    correlateDirectly(capture.data() + firstLag, chirpTemplate.data(), chirpTemplate.size(), out.data(), out.size());
  }

  double estimatedCostNanoseconds(std::size_t lagCount, std::size_t templateLength) const override {
    auto lags = static_cast<double>(lagCount);
    return lags * (directNanosecondsPerProduct * static_cast<double>(templateLength) + directNanosecondsPerLag);
  }
};

struct TransformPlan {
  std::size_t size = 0;          // points of each complex transform
  std::size_t lagsPerBlock = 0;  // size − template length + 1
  double costNanoseconds = std::numeric_limits<double>::infinity();
};

double transformCost(std::size_t size) {
  auto n = static_cast<double>(size);
  double perPoint =
      size <= largestCachedTransformSize ? fftNanosecondsPerButterflyPoint : fftNanosecondsPerButterflyPointUncached;
  return perPoint * n * std::log2(n);
}

// The transform size with the least expected time: a larger one wastes less
// of each block on the template's overlap, a smaller one costs less per block.
std::optional<TransformPlan> planFor(std::size_t lagCount, std::size_t templateLength) {
  std::size_t smallest = std::max<std::size_t>(std::bit_ceil(templateLength), 4);
  if (smallest > largestTransformSize) return std::nullopt;
  std::size_t segment = lagCount + templateLength - 1;
  std::size_t largest = std::min(std::max(std::bit_ceil(segment), smallest), largestTransformSize);
  TransformPlan best;
  for (std::size_t size = smallest; size <= largest; size *= 2) {
    std::size_t lagsPerBlock = size - templateLength + 1;
    std::size_t blocks = (lagCount + lagsPerBlock - 1) / lagsPerBlock;
    auto pairs = static_cast<double>((blocks + 1) / 2);
    double cost = fftFixedNanoseconds + transformCost(size) * (2 * pairs + 1) +
                  fftNanosecondsPerPoint * static_cast<double>(size) * (pairs + 1);
    if (cost < best.costNanoseconds) best = {size, lagsPerBlock, cost};
  }
  return best;
}

// Twiddles of one size stay with the thread between detections; they are
// computed from the size alone. Complex transforms of a power-of-two size use
// no scratch inside Eigen, so no capture data stays behind in it.
Transform& transformOfSize(std::size_t size) {
  thread_local struct {
    std::size_t size = 0;
    Transform transform{Transform::impl_type(), Transform::Unscaled};
  } cached;
  if (cached.size != size) {
    cached.transform.impl().clear();
    cached.size = size;
  }
  return cached.transform;
}

double finiteOrZero(float sample) { return std::isfinite(sample) ? sample : 0.0; }

class FFTCorrelation final : public AcousticCorrelationEngine {
 public:
  void correlate(const AcousticCapture& capture, std::span<const float> chirpTemplate, std::size_t firstLag,
                 std::span<const double> windowEnergies, std::span<double> out) const override {
    std::size_t lagCount = out.size();
    std::size_t templateLength = chirpTemplate.size();
    auto plan = lagCount == 0 || templateLength == 0 ? std::nullopt : planFor(lagCount, templateLength);
    if (!plan) {
      direct().correlate(capture, chirpTemplate, firstLag, windowEnergies, out);
      return;
    }
    std::size_t size = plan->size;
    std::size_t lagsPerBlock = plan->lagsPerBlock;
    auto index = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };
    Transform& transform = transformOfSize(size);

    auto block = capture.derive<Complex>(size);
    auto spectrum = capture.derive<Complex>(size);
    auto templateSpectrum = capture.derive<Complex>(size);

    // The template's spectrum, conjugated for a correlation and scaled by
    // 1/size (exact: a power of two) in place of the inverse's scaling.
    double templateEnergy = 0;
    for (std::size_t p = 0; p < templateLength; ++p) {
      double h = chirpTemplate[p];
      block[p] = {h, 0.0};
      templateEnergy += h * h;
    }
    transform.fwd(templateSpectrum.data(), block.data(), index(size));
    double scale = 1.0 / static_cast<double>(size);
    for (auto& value : templateSpectrum.samples()) value = std::conj(value) * scale;

    double levels = std::log2(static_cast<double>(size));
    double roundingPerNorm = roundingPerLevel * (levels + 1) * std::sqrt(templateEnergy);

    const float* segment = capture.data() + firstLag;
    std::size_t segmentLength = lagCount + templateLength - 1;
    for (std::size_t first = 0; first < lagCount; first += 2 * lagsPerBlock) {
      // Two real blocks in one complex transform: the real part carries the
      // block at `first`, the imaginary part the next one. The template is
      // real, so the two correlations come back apart in the real and
      // imaginary parts.
      std::size_t second = first + lagsPerBlock;
      std::size_t lengthA = std::min(size, segmentLength - first);
      std::size_t lengthB = second < lagCount ? std::min(size, segmentLength - second) : 0;
      double energyA = 0;
      double energyB = 0;
      for (std::size_t i = 0; i < lengthB; ++i) {
        double re = finiteOrZero(segment[first + i]);
        double im = finiteOrZero(segment[second + i]);
        energyA += re * re;
        energyB += im * im;
        block[i] = {re, im};
      }
      for (std::size_t i = lengthB; i < lengthA; ++i) {
        double re = finiteOrZero(segment[first + i]);
        energyA += re * re;
        block[i] = {re, 0.0};
      }
      for (std::size_t i = lengthA; i < size; ++i) block[i] = {};
      double blockEnergy = energyA + energyB;
      transform.fwd(spectrum.data(), block.data(), index(size));
      for (std::size_t k = 0; k < size; ++k) {
        Complex a = spectrum[k];
        Complex b = templateSpectrum[k];
        spectrum[k] = {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
      }
      transform.inv(block.data(), spectrum.data(), index(size));

      // Below this window energy the rounding could exceed the tolerance:
      // such a lag is summed directly, one of zeros is exactly 0.
      double rounding = roundingPerNorm * std::sqrt(blockEnergy) / scoreTolerance;
      double quietBelow = rounding * rounding / templateEnergy;
      auto emit = [&](std::size_t lag, double value) {
        double energy = windowEnergies[lag];
        if (energy == 0) {
          out[lag] = 0;
        } else if (energy < quietBelow) {
          correlateDirectly(segment + lag, chirpTemplate.data(), templateLength, &out[lag], 1);
        } else {
          out[lag] = value;
        }
      };
      for (std::size_t t = 0; t < lagsPerBlock && first + t < lagCount; ++t) emit(first + t, block[t].real());
      for (std::size_t t = 0; t < lagsPerBlock && second + t < lagCount; ++t) emit(second + t, block[t].imag());
    }
  }

  double estimatedCostNanoseconds(std::size_t lagCount, std::size_t templateLength) const override {
    if (lagCount == 0 || templateLength == 0) return 0;
    auto plan = planFor(lagCount, templateLength);
    return plan ? plan->costNanoseconds : std::numeric_limits<double>::infinity();
  }
};

}  // namespace

const AcousticCorrelationEngine& AcousticCorrelationEngine::direct() {
  static const DirectCorrelation engine;
  return engine;
}

const AcousticCorrelationEngine& AcousticCorrelationEngine::fft() {
  static const FFTCorrelation engine;
  return engine;
}

const AcousticCorrelationEngine& AcousticCorrelationEngine::cheapest(std::size_t lagCount, std::size_t templateLength) {
  const AcousticCorrelationEngine& viaTransform = fft();
  return viaTransform.estimatedCostNanoseconds(lagCount, templateLength) <
                 direct().estimatedCostNanoseconds(lagCount, templateLength)
             ? viaTransform
             : direct();
}

void acousticWindowEnergies(std::span<const float> capture, std::size_t firstLag, std::size_t windowLength,
                            std::span<double> out) {
  // Each run of `windowLength` lags splits its windows at the end of the
  // run's first window: a suffix sum of that window plus a prefix sum of what
  // follows it. Both add non-negative terms only, so nothing cancels.
  std::size_t lagCount = out.size();
  if (windowLength == 0) {
    std::fill(out.begin(), out.end(), 0.0);
    return;
  }
  for (std::size_t run = 0; run < lagCount; run += windowLength) {
    std::size_t count = std::min(windowLength, lagCount - run);
    const float* start = capture.data() + firstLag + run;
    double* energies = out.data() + run;
    double suffix = 0;
    for (std::size_t i = windowLength; i-- > count;) {
      double v = start[i];
      suffix += v * v;
    }
    for (std::size_t i = count; i-- > 0;) {
      double v = start[i];
      suffix += v * v;
      energies[i] = suffix;
    }
    double prefix = 0;
    for (std::size_t t = 1; t < count; ++t) {
      double v = start[windowLength + t - 1];
      prefix += v * v;
      energies[t] += prefix;
    }
  }
}

}  // namespace quorvex
