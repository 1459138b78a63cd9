// The windowed linear sweep that every acoustic measurement plays and finds
// again in a microphone capture: its description, its samples, the detector
// that locates it by normalized cross-correlation and grades the find, and the
// window in which a calibration looks for the other device's chirp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/acoustic/acoustic_calibration_limits.h"
#include "core/acoustic/acoustic_capture_buffer.h"
#include "core/acoustic/acoustic_correlation.h"
#include "core/codec/json_record.h"

namespace quorvex {

struct AcousticChirpSpecification {
  double startFrequencyHz = 0;
  double endFrequencyHz = 0;  // below the start for a downward sweep
  std::uint64_t durationMilliseconds = 0;
  double targetPeakDBFS = 0;

  // Throws Failure<AcousticCalibrationError> invalidSignal unless both
  // frequencies are finite within 300…12000 Hz and differ, the duration is
  // 20…200 ms and the peak finite within −42…−18 dBFS; with a sample rate,
  // also unless the rate is finite within 8000…192000 Hz and the sweep stays
  // below half of it.
  void validate(std::optional<double> sampleRate = std::nullopt) const;

  QV_RECORD(AcousticChirpSpecification, startFrequencyHz, endFrequencyHz, durationMilliseconds, targetPeakDBFS)
};

struct AcousticChirpSignal {
  // round(rate × duration) samples (halves away from zero) of a Hann-windowed
  // linear sweep with peak amplitude 10^(targetPeakDBFS / 20), zero at both
  // ends. Throws what the chirp description's validation throws.
  static std::vector<float> samples(const AcousticChirpSpecification& chirp, double sampleRate);
};

// Lags [lower, upper): the capture index at which the template's first
// sample would lie.
struct AcousticSearchRange {
  std::int64_t lower = 0;
  std::int64_t upper = 0;

  friend bool operator==(const AcousticSearchRange&, const AcousticSearchRange&) = default;
};

struct AcousticChirpDetection {
  std::int64_t arrivalSampleIndex = 0;
  double normalizedCorrelation = 0;  // 0…1, the best lag's score
  double signalToNoiseRatioDB = 0;   // the best score over the median score
  double multipathQuality = 0;       // 1 − strongest competing score ÷ best; 1: no competitor

  // Correlation ≥ 0.08, ratio ≥ 8 dB and quality ≥ 0.15; a NaN fails.
  bool meetsAcceptanceThresholds() const;

  friend bool operator==(const AcousticChirpDetection&, const AcousticChirpDetection&) = default;
};

struct AcousticChirpDetector {
  static constexpr double minimumNormalizedCorrelation = 0.08;
  static constexpr double minimumMultipathQuality = 0.15;

  // Scores every lag of the search range that leaves room for the whole
  // template (all of them without a range) and reports the first best one:
  // never a lag outside the searched window, the window's first lag when
  // every score is 0. Throws Failure<AcousticCalibrationError>: invalidSignal
  // for a chirp or rate the template cannot be made for;
  // signalNotFound for a capture shorter than twice the template or a range
  // that meets no valid lag. The capture is only read; it and everything the
  // detection derives from it are wiped when let go.
  static AcousticChirpDetection detect(const AcousticCapture& capture, const AcousticChirpSpecification& chirp,
                                       double sampleRate, std::optional<AcousticSearchRange> searchRange = std::nullopt);
  // The same on a given engine rather than the cheapest one.
  static AcousticChirpDetection detect(const AcousticCapture& capture, const AcousticChirpSpecification& chirp,
                                       double sampleRate, std::optional<AcousticSearchRange> searchRange,
                                       const AcousticCorrelationEngine& engine);
  // A detection that meets the acceptance thresholds; signalNotFound for one
  // that does not.
  static AcousticChirpDetection detectAccepted(const AcousticCapture& capture,
                                               const AcousticChirpSpecification& chirp, double sampleRate,
                                               std::optional<AcousticSearchRange> searchRange = std::nullopt);

  // The normalized score of each lag of `lags`: |correlation| ÷
  // sqrt(template energy × window energy), 0 for a window without energy or
  // with a non-finite sample. Throws invalidSignal for a template without
  // energy, signalNotFound unless `lags` is a non-empty run of valid lags.
  static AcousticCaptureBuffer<double> scores(const AcousticCapture& capture, std::span<const float> chirpTemplate,
                                              AcousticSearchRange lags, const AcousticCorrelationEngine& engine);
  // The correlation at each of the capture's length − template length + 1
  // lags, on the cheapest engine; empty when the template does not fit.
  static AcousticCaptureBuffer<double> correlate(const AcousticCapture& capture, std::span<const float> chirpTemplate);
};

// Where a calibration device looks for the other device's chirp: one offset
// difference after its own chirp (initiator) or before it (responder), give
// or take the search margin, leaving room for the whole chirp.
struct AcousticDetectionWindowPolicy {
  static constexpr std::uint64_t searchMarginMilliseconds = 120;

  // Throws Failure<AcousticCalibrationError>: invalidTiming for a capture
  // count below 1, a rate that is not finite and positive, a negative base
  // index, or arguments whose arithmetic leaves the signed 64-bit range;
  // invalidRole when the other offset is not later (initiator) or earlier
  // (responder) than the own one; signalNotFound for an empty window.
  static AcousticSearchRange searchRange(AcousticCalibrationRole role, std::int64_t captureCount,
                                         std::int64_t baseIndex, std::uint64_t ownOffsetMilliseconds,
                                         std::uint64_t otherOffsetMilliseconds,
                                         std::uint64_t chirpDurationMilliseconds, double sampleRate);
};

}  // namespace quorvex
