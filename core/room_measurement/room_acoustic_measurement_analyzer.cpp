/*
 * Turns one recorded room measurement into a report. It checks the request and capture, finds the
 * emitted chirp in a lag window after the emission index, and derives the direct-path delay and
 * overall level. bandMeasurements places each material band on the stretch of the chirp template
 * that sweeps through it and compares captured with emitted energy there, relative to the median
 * band level. The report then validates itself against the request. CaptureWipe releases the
 * capture on every exit, and failures from chirp and report code are rethrown as this analyzer's
 * own errors.
 */
#include "core/room_measurement/room_acoustic_measurement_analyzer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/acoustic/acoustic_calibration_limits.h"
#include "core/acoustic/acoustic_chirp.h"
#include "core/acoustic/acoustic_median.h"
#include "core/acoustic/material_frequency_band.h"
#include "core/codec/finite_range.h"
#include "platform/failure.h"

namespace quorvex {

namespace {

using AnalysisError = RoomAcousticMeasurementAnalysisError;
using Limits = RoomAcousticMeasurementLimits;

constexpr double lowestSampleRateHz = 8000;
constexpr double highestSampleRateHz = 192000;
constexpr double levelFloorDBFS = -120;
constexpr double correlationOffset = 0.08;
constexpr double correlationSpan = 0.42;
constexpr double fullConfidenceSignalToNoiseRatioDB = 24;
constexpr double minimumOverlapOctaves = 0.05;
constexpr double deviationClampDB = 40;

// Wipes and lets go of the caller's capture when the analysis ends, by
// return or by exception alike, before the caller sees either.
class CaptureWipe {
 public:
  explicit CaptureWipe(AcousticCapture& capture) : capture_(capture) {}
  ~CaptureWipe() { capture_.release(); }
  CaptureWipe(const CaptureWipe&) = delete;
  CaptureWipe& operator=(const CaptureWipe&) = delete;

 private:
  AcousticCapture& capture_;
};

// Scans every sample without stopping early; an empty span counts as finite.
bool allFinite(std::span<const float> samples) {
  bool finite = true;
  for (float sample : samples) finite &= std::isfinite(sample);
  return finite;
}

std::vector<float> chirpTemplate(const AcousticChirpSpecification& signal, double sampleRateHz) {
  try {
    return AcousticChirpSignal::samples(signal, sampleRateHz);
  } catch (const Failure<AcousticCalibrationError>&) {
    // Any failure to generate the chirp is reported as an invalid capture.
    fail(AnalysisError::invalidCapture);
  }
}

AcousticChirpDetection detectChirp(const AcousticCapture& capture, const AcousticChirpSpecification& signal,
                                   double sampleRateHz, AcousticSearchRange window) {
  AcousticChirpDetection detection;
  try {
    detection = AcousticChirpDetector::detect(capture, signal, sampleRateHz, window);
  } catch (const Failure<AcousticCalibrationError>&) {
    fail(AnalysisError::signalNotFound);
  }
  // A detection that returns but misses its acceptance thresholds also counts as no signal found.
  require(detection.meetsAcceptanceThresholds(), AnalysisError::signalNotFound);
  return detection;
}

// One band's raw result: captured over emitted level in dB, overlapped octaves, and the fraction
// of the band covered.
struct Estimate {
  double relativeLevelDB = 0;
  double bandwidthOctaves = 0;
  double coverage = 0;
};

}  // namespace

RoomAcousticMeasurementReport RoomAcousticMeasurementAnalyzer::analyze(AcousticCapture& capturedSamples,
                                                                       std::int64_t emissionSampleIndex,
                                                                       const RoomAcousticMeasurementRequest& request,
                                                                       double sampleRateHz) {
  // Must come before every check that can throw, so the capture is released on those paths too.
  CaptureWipe wipe(capturedSamples);
  request.validate();
  require(isFiniteWithin(sampleRateHz, lowestSampleRateHz, highestSampleRateHz), AnalysisError::invalidCapture);
  // A capture of any size fits: buffers hold at most PTRDIFF_MAX bytes.
  auto length = static_cast<std::int64_t>(capturedSamples.size());
  require(emissionSampleIndex >= 0 && emissionSampleIndex < length, AnalysisError::invalidCapture);
  require(allFinite(capturedSamples.samples()), AnalysisError::invalidCapture);
  std::vector<float> reference = chirpTemplate(request.signal, sampleRateHz);
  auto templateLength = static_cast<std::int64_t>(reference.size());
  // The capture must hold at least twice the template; a 1000-sample template needs 2000 samples.
  require(length / 2 >= templateLength, AnalysisError::invalidCapture);

  // Lags of 0.05…500 ms after the emission, as far as the whole chirp fits.
  // The rate is at most 192 kHz and the index below the length, so none of
  // this can overflow.
  auto minimumLag = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(sampleRateHz * 0.05 / 1000)));
  // At 48 kHz the lags run from ceil(2.4) = 3 to 24000 samples.
  auto maximumLag = static_cast<std::int64_t>(std::floor(sampleRateHz * 500 / 1000));
  std::int64_t windowStart = emissionSampleIndex + minimumLag;
  // The window is half-open, and its end is capped so a chirp starting at its last index still
  // ends inside the capture.
  std::int64_t windowEnd = std::min(length - templateLength + 1, emissionSampleIndex + maximumLag + 1);
  // An emission too near the end leaves no room for the chirp and fails here.
  require(windowStart < windowEnd, AnalysisError::invalidEmissionTime);

  AcousticChirpDetection detection =
      detectChirp(capturedSamples, request.signal, sampleRateHz, AcousticSearchRange{windowStart, windowEnd});
  std::int64_t arrival = detection.arrivalSampleIndex;
  // An arrival 480 samples after the emission at 48 kHz gives 10 ms.
  double delayMilliseconds = static_cast<double>(arrival - emissionSampleIndex) * 1000 / sampleRateHz;
  require(isFiniteWithin(delayMilliseconds, Limits::minimumDirectPathDelayMilliseconds,
                         Limits::maximumDirectPathDelayMilliseconds),
          AnalysisError::directPathOutOfRange);

  std::vector<AcousticBandResponseMeasurement> bands =
      bandMeasurements(capturedSamples, reference, arrival, request.signal.startFrequencyHz,
                       request.signal.endFrequencyHz, detection.normalizedCorrelation,
                       detection.signalToNoiseRatioDB, detection.multipathQuality);
  double rms = rootMeanSquare(capturedSamples.samples(), static_cast<std::size_t>(arrival),
                              static_cast<std::size_t>(arrival + templateLength));
  // A zero or non-finite RMS falls back to the -120 dBFS floor.
  double level = std::isfinite(rms) && rms > 0 ? 20 * std::log10(rms) : levelFloorDBFS;

  double confidenceSum = 0;
  int confident = 0;
  for (const AcousticBandResponseMeasurement& band : bands) {
    // Bands with zero confidence, including all without an estimate, are left out of the mean.
    if (band.confidence > 0) {
      confidenceSum += band.confidence;
      ++confident;
    }
  }
  double confidence = confident > 0 ? std::clamp(confidenceSum / confident, 0.0, 1.0) : 0.0;

  RoomAcousticMeasurementReport report{
      Limits::protocolVersion,
      request.sessionID,
      request.challengeID,
      request.measurementDeviceID,
      request.speakerDeviceID,
      request.placementRevision,
      request.speakerRouteFingerprint,
      request.optimizationMode,
      delayMilliseconds,
      std::clamp(level, Limits::minimumRelativeLevelDBFS, Limits::maximumRelativeLevelDBFS),
      std::min(detection.signalToNoiseRatioDB, Limits::maximumSignalToNoiseRatioDB),
      confidence,
      std::move(bands),
      true,
      true,
      false};
  try {
    report.validate(request);
  } catch (const Failure<RoomAcousticMeasurementProtocolError>&) {
    // A report that fails its own protocol check surfaces as invalidResult.
    fail(AnalysisError::invalidResult);
  }
  return report;
}

std::vector<AcousticBandResponseMeasurement> RoomAcousticMeasurementAnalyzer::bandMeasurements(
    const AcousticCapture& capture, std::span<const float> referenceTemplate, std::int64_t arrivalSampleIndex,
    double startFrequencyHz, double endFrequencyHz, double normalizedCorrelation, double signalToNoiseRatioDB,
    double multipathQuality) {
  double low = std::min(startFrequencyHz, endFrequencyHz);
  double high = std::max(startFrequencyHz, endFrequencyHz);
  // Signed: a falling sweep passes the low bands at the end of the template.
  double span = endFrequencyHz - startFrequencyHz;

  // A correlation of 0.29 gives (0.29 - 0.08) / 0.42 = 0.5, and 12 dB SNR gives 0.5; from 0.5 and
  // 24 dB up, both factors are 1.
  double correlationFactor = std::clamp((normalizedCorrelation - correlationOffset) / correlationSpan, 0.0, 1.0);
  double snrFactor = std::clamp(signalToNoiseRatioDB / fullConfidenceSignalToNoiseRatioDB, 0.0, 1.0);
  // For multipath quality in 0…1 this scales confidence between half and full; it is not clamped
  // here, but each band's confidence is clamped later.
  double baseConfidence = (0.5 + 0.5 * multipathQuality) * snrFactor * correlationFactor;
  double earlyReflectionRatio = std::clamp(1 - multipathQuality, 0.0, 1.0);

  auto templateLength = static_cast<std::int64_t>(referenceTemplate.size());
  auto captureLength = static_cast<std::int64_t>(capture.size());
  constexpr std::size_t bandCount = materialBandLowerEdgesHz.size();
  std::array<std::optional<Estimate>, bandCount> estimates;
  std::array<double, bandCount> levels{};
  std::size_t levelCount = 0;
  for (std::size_t b = 0; b < bandCount; ++b) {
    double bandLow = materialBandLowerEdgesHz[b];
    double bandHigh = materialBandUpperEdgesHz[b];
    double overlapLow = std::max(low, bandLow);
    double overlapHigh = std::min(high, bandHigh);
    if (!(overlapLow < overlapHigh)) continue;
    double overlapOctaves = std::log2(overlapHigh / overlapLow);
    double bandOctaves = std::log2(bandHigh / bandLow);
    // Bands outside the sweep, or overlapping it by less than 0.05 octave, get no estimate.
    if (!(bandOctaves > 0 && overlapOctaves >= minimumOverlapOctaves)) continue;
    // A sweep without finite ends cannot be placed in the template: an
    // infinite span squeezes every band into its first sample, and infinity
    // over infinity gives a NaN fraction that no index can hold.
    if (!std::isfinite(startFrequencyHz) || !std::isfinite(endFrequencyHz) || templateLength == 0) continue;

    // Frequency maps linearly to the template: for a 1000 to 9000 Hz sweep, a 2000–4000 Hz band
    // gives fractions 0.125 and 0.375. A falling sweep yields them reversed, which min and max
    // undo. A zero span puts the band on the first sample.
    double fa = span == 0 ? 0 : std::clamp((overlapLow - startFrequencyHz) / span, 0.0, 1.0);
    double fb = span == 0 ? 0 : std::clamp((overlapHigh - startFrequencyHz) / span, 0.0, 1.0);
    double f0 = std::min(fa, fb);
    double f1 = std::max(fa, fb);
    auto n = static_cast<double>(templateLength);
    // With a finite sweep f0 and f1 lie within 0…1, so both products fit the
    // template's length.
    std::int64_t i0 =
        std::min(std::max(static_cast<std::int64_t>(std::floor(f0 * n)), std::int64_t{0}), templateLength - 1);
    // With 8000 template samples those fractions give samples 1000 up to 3000; i1 is at least i0 +
    // 1, so the count below is never zero.
    std::int64_t i1 = std::min(templateLength, std::max(i0 + 1, static_cast<std::int64_t>(std::ceil(f1 * n))));
    // A band whose slice would run past the capture's end is skipped.
    if (arrivalSampleIndex < 0 || arrivalSampleIndex > captureLength - i1) continue;

    double capturedSum = 0;
    double referenceSum = 0;
    for (std::int64_t k = i0; k < i1; ++k) {
      auto captured = static_cast<double>(capture[static_cast<std::size_t>(arrivalSampleIndex + k)]);
      auto emitted = static_cast<double>(referenceTemplate[static_cast<std::size_t>(k)]);
      capturedSum += captured * captured;
      referenceSum += emitted * emitted;
    }
    auto count = static_cast<double>(i1 - i0);
    double capturedRMS = std::sqrt(capturedSum / count);
    double referenceRMS = std::sqrt(referenceSum / count);
    // Silence in either slice leaves the ratio undefined, so the band gets no estimate.
    if (!(capturedRMS > 0 && referenceRMS > 0)) continue;
    double relativeLevelDB = 20 * std::log10(capturedRMS / referenceRMS);
    // Coverage is the share of the band's octaves the sweep overlaps, and scales that band's
    // confidence.
    estimates[b] = Estimate{relativeLevelDB, overlapOctaves, std::clamp(overlapOctaves / bandOctaves, 0.0, 1.0)};
    levels[levelCount++] = relativeLevelDB;
  }
  // The median of the estimated levels is the reference; with none it is 0, and no band uses it.
  double reference = medianLevel(std::span<const double>(levels.data(), levelCount)).value_or(0.0);

  std::vector<AcousticBandResponseMeasurement> measurements;
  measurements.reserve(bandCount);
  for (std::size_t b = 0; b < bandCount; ++b) {
    auto band = static_cast<MaterialFrequencyBand>(b);
    if (const std::optional<Estimate>& estimate = estimates[b]) {
      // Levels of -6, -3 and 0 dB give a median of -3 and deviations of -3, 0 and 3; each
      // deviation is held within ±40 dB.
      double deviation = std::clamp(estimate->relativeLevelDB - reference, -deviationClampDB, deviationClampDB);
      measurements.push_back({band, deviation, estimate->bandwidthOctaves,
                              std::clamp(baseConfidence * estimate->coverage, 0.0, 1.0), earlyReflectionRatio, true});
    } else {
      // Every band gets an entry in band order; one without an estimate reports 0 deviation, 1
      // octave, no confidence and false.
      measurements.push_back({band, 0, 1.0, 0, earlyReflectionRatio, false});
    }
  }
  return measurements;
}

double RoomAcousticMeasurementAnalyzer::rootMeanSquare(std::span<const float> samples, std::size_t lower,
                                                       std::size_t upper) {
  // An empty or inverted range gives 0 instead of dividing by zero.
  upper = std::min(upper, samples.size());
  if (lower >= upper) return 0;
  double sum = 0;
  for (std::size_t i = lower; i < upper; ++i) sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
  return std::sqrt(sum / static_cast<double>(upper - lower));
}

std::optional<double> RoomAcousticMeasurementAnalyzer::medianLevel(std::span<const double> levels) {
  // An empty span gives nullopt, which the caller turns into a reference of 0.
  if (levels.empty()) return std::nullopt;
  return median(std::vector<double>(levels.begin(), levels.end()));
}

}  // namespace quorvex
