// Cross-correlation of a capture with a chirp template over a run of lags, the
// costly step of chirp detection. Two engines compute it: direct
// accumulation, cheapest for a few lags or a short template, and overlap-save
// FFT in double precision, cheapest for everything else. `cheapest` picks one
// by a cost model measured on x86-64.
#pragma once

#include <cstddef>
#include <span>

#include "core/acoustic/acoustic_capture_buffer.h"

namespace quorvex {

class AcousticCorrelationEngine {
 public:
  virtual ~AcousticCorrelationEngine() = default;

  // out[i] = Σp capture[firstLag + i + p] × chirpTemplate[p] over the whole
  // template (a correlation: the template is not reversed), for every i of
  // out; the capture holds firstLag + out.size() + template length − 1
  // samples at least. windowEnergies[i] is the energy of lag i's window, as
  // `acousticWindowEnergies` gives it.
  //
  // Every value is kept within 1e-7 × sqrt(template energy × window energy)
  // of the exact one, so a normalized score is right to float accuracy even
  // in a near-silent window beside a loud chirp; a window of zeros gives
  // exactly 0. A lag whose window holds a non-finite sample gets an
  // unspecified value.
  virtual void correlate(const AcousticCapture& capture, std::span<const float> chirpTemplate, std::size_t firstLag,
                         std::span<const double> windowEnergies, std::span<double> out) const = 0;

  // Expected time, in nanoseconds, for `lagCount` lags of a template of
  // `templateLength` samples.
  virtual double estimatedCostNanoseconds(std::size_t lagCount, std::size_t templateLength) const = 0;

  // Accumulates the products in double.
  static const AcousticCorrelationEngine& direct();
  // Overlap-save over power-of-two Eigen FFTs in double precision, two real
  // blocks per complex transform. Its rounding scales with the energy of the
  // whole block, so a lag whose window is too quiet for that bound (eight
  // times the worst error measured) is accumulated directly instead.
  static const AcousticCorrelationEngine& fft();
  static const AcousticCorrelationEngine& cheapest(std::size_t lagCount, std::size_t templateLength);
};

// out[i] = Σp capture[firstLag + i + p]² over `windowLength` samples, each
// sample widened to double before squaring: exactly 0 for a window of zeros,
// not finite for a window that holds a non-finite sample, and without the
// cancellation that a running sum suffers after a loud stretch.
void acousticWindowEnergies(std::span<const float> capture, std::size_t firstLag, std::size_t windowLength,
                            std::span<double> out);

}  // namespace quorvex
