#include "core/localization/listener_transient_onset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/acoustic/acoustic_median.h"
#include "platform/failure.h"

namespace quorvex {

namespace {

using DetectionError = ListenerTransientDetectionError;

constexpr double lowestSampleRateHz = 8000;
constexpr double highestSampleRateHz = 192000;
constexpr double frameSeconds = 0.005;
constexpr double noiseWindowSeconds = 0.1;
constexpr double shortestCaptureSeconds = 0.2;
constexpr double longestCaptureSeconds = 3.1;
constexpr std::int64_t shortestFrame = 32;
constexpr std::int64_t fewestNoiseFrames = 4;

// A background quieter than this is digital silence; the floor keeps the
// ratio finite.
constexpr double noiseFloorRMS = 1e-6;
constexpr double rmsThresholdOverNoise = 4.5;
constexpr double lowestRMSThreshold = 0.006;
constexpr double continuationOverThreshold = 0.55;
constexpr double peakThresholdOverNoisePeak = 3;
constexpr double lowestPeakThreshold = 0.01;

constexpr double lowestSignalToNoiseRatioDB = 8;
constexpr double onsetSignalToNoiseSpanDB = 24;
constexpr double onsetSignalToNoiseWeight = 0.65;
constexpr double crestScale = 0.25;
constexpr double crestWeight = 0.35;
constexpr double lowestConfidence = 0.4;
// A plosive's burst looks like a clap's but is less sure to be one.
constexpr double spokenPlosiveConfidenceCap = 0.85;

// Frames and windows lie within the capture: the caller has checked the
// geometry against its length.
double rms(const AcousticCapture& samples, std::size_t first, std::size_t count) {
  double sum = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    double value = samples[i];
    sum += value * value;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

double peak(const AcousticCapture& samples, std::size_t first, std::size_t count) {
  double largest = 0;
  for (std::size_t i = first; i < first + count; ++i) largest = std::max(largest, std::abs(double{samples[i]}));
  return largest;
}

}  // namespace

ListenerTransientFrameGeometry ListenerTransientOnsetDetector::frameGeometry(double sampleRate) {
  require(std::isfinite(sampleRate) && sampleRate >= lowestSampleRateHz && sampleRate <= highestSampleRateHz,
          DetectionError::invalidSamples);
  // Within the accepted rates every product below is a few hundred thousand
  // at most, so the conversions are exact.
  auto frameLength = std::max(static_cast<std::int64_t>(std::round(sampleRate * frameSeconds)), shortestFrame);
  auto noiseSamples = static_cast<std::int64_t>(std::round(sampleRate * noiseWindowSeconds));
  return {frameLength, std::max(noiseSamples / frameLength, fewestNoiseFrames),
          static_cast<std::int64_t>(std::trunc(sampleRate * shortestCaptureSeconds)),
          static_cast<std::int64_t>(std::trunc(sampleRate * longestCaptureSeconds))};
}

ListenerTransientDetection ListenerTransientOnsetDetector::detect(const AcousticCapture& samples, double sampleRate,
                                                                  ListenerAcousticCue cue) {
  ListenerTransientFrameGeometry geometry = frameGeometry(sampleRate);
  auto count = static_cast<std::int64_t>(samples.size());
  require(count >= geometry.fewestSamples && count <= geometry.mostSamples, DetectionError::invalidSamples);
  for (float sample : samples.samples()) require(std::isfinite(sample), DetectionError::invalidSamples);

  // A capture of at least 200 ms holds the background and three more frames.
  auto frame = static_cast<std::size_t>(geometry.frameLength);
  auto noiseFrames = static_cast<std::size_t>(geometry.noiseFrameCount);
  auto noiseLevels = samples.derive<double>(noiseFrames);
  for (std::size_t k = 0; k < noiseFrames; ++k) noiseLevels[k] = rms(samples, k * frame, frame);
  double noiseRMS = std::max(medianInPlace(noiseLevels.samples()), noiseFloorRMS);
  double noisePeak = peak(samples, 0, noiseFrames * frame);

  double rmsThreshold = std::max(rmsThresholdOverNoise * noiseRMS, lowestRMSThreshold);
  double continuationThreshold = continuationOverThreshold * rmsThreshold;
  double peakThreshold = std::max(peakThresholdOverNoisePeak * noisePeak, lowestPeakThreshold);

  auto length = static_cast<std::size_t>(count);
  double frameRMS = rms(samples, noiseFrames * frame, frame);
  for (std::size_t j = noiseFrames; (j + 2) * frame <= length; ++j) {
    // Each frame's energy is the same sum of its own samples whichever role it plays.
    double nextRMS = rms(samples, (j + 1) * frame, frame);
    if (frameRMS >= rmsThreshold && nextRMS >= continuationThreshold) {
      for (std::size_t n = j * frame; n < (j + 1) * frame; ++n) {
        if (std::abs(double{samples[n]}) >= peakThreshold) {
          return grade(static_cast<std::int64_t>(n), std::max(frameRMS, nextRMS), peak(samples, j * frame, 2 * frame),
                       noiseRMS, cue);
        }
      }
    }
    frameRMS = nextRMS;
  }
  fail(DetectionError::signalNotFound);
}

ListenerTransientDetection ListenerTransientOnsetDetector::grade(std::int64_t arrivalSampleIndex, double signalRMS,
                                                                 double signalPeak, double noiseRMS,
                                                                 ListenerAcousticCue cue) {
  // An onset of detect() clears 4.5 × the background, about 13 dB, so this
  // gate holds only for grades given other figures.
  double signalToNoiseRatioDB = 20 * std::log10(signalRMS / noiseRMS);
  require(signalToNoiseRatioDB >= lowestSignalToNoiseRatioDB, DetectionError::signalNotFound);
  double snrScore =
      onsetSignalToNoiseWeight *
      std::clamp((signalToNoiseRatioDB - lowestSignalToNoiseRatioDB) / onsetSignalToNoiseSpanDB, 0.0, 1.0);
  double crest = signalPeak / signalRMS * crestScale;
  double crestScore = crestWeight * std::min(crest, 1.0);
  double cap = cue == ListenerAcousticCue::spokenPlosive ? spokenPlosiveConfidenceCap : 1.0;
  double confidence = std::min(snrScore + crestScore, cap);
  require(confidence >= lowestConfidence, DetectionError::signalNotFound);
  return {arrivalSampleIndex, signalToNoiseRatioDB, confidence, 20 * std::log10(signalPeak)};
}

}  // namespace quorvex
