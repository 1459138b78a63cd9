/*
 * Makes the windowed sweep template, finds it in a capture and grades the find, and works out
 * where a calibration should look for the other device's chirp. Detection validates the chirp
 * while building its template, clamps the search range to lags where the whole template fits, and
 * picks a correlation engine (the given one or the cheapest by estimate). It then normalizes each
 * lag's raw correlation by the template and window energies and reads the best lag, the strongest
 * lag outside its peak, and the upper median from those scores. `scores` and `correlate` expose
 * the scoring and raw-correlation steps on their own, and `detectAccepted` adds the threshold
 * check.
 */
#include "core/acoustic/acoustic_chirp.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticChirpSpecification)

namespace {

using Limits = AcousticCalibrationLimits;

constexpr double lowestSampleRateHz = 8000.0;
constexpr double highestSampleRateHz = 192000.0;
constexpr double twoPi = 2.0 * std::numbers::pi;
// Keeps the peak and the noise floor above zero, so the log ratio and the multipath division stay
// finite: a best and a median score of 0 both become 1e-6 and give 0 dB.
constexpr double scoreFloor = 1e-6;

bool isChirpFrequency(double hz) {
  // Both bounds are inclusive, and a NaN fails the finiteness test.
  return std::isfinite(hz) && hz >= Limits::minimumChirpFrequencyHz && hz <= Limits::maximumChirpFrequencyHz;
}

// round(value), halves away from zero, when it fits a signed 64-bit integer.
std::optional<std::int64_t> roundedToInteger(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  double rounded = std::round(value);
  // 2^63 is exactly representable but the int64 maximum is not, so the strict upper bound keeps
  // the cast defined; a NaN fails both comparisons and yields nullopt.
  if (!(rounded >= -limit && rounded < limit)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

// Rounds the samples in a span of time, for example 48000 Hz × 20 ms = 960. It throws
// invalidTiming when the count leaves the int64 range.
std::int64_t samplesIn(double sampleRate, std::uint64_t milliseconds) {
  auto count = roundedToInteger(sampleRate * static_cast<double>(milliseconds) / 1000.0);
  require(count.has_value(), AcousticCalibrationError::invalidTiming);
  return *count;
}

double energyOf(std::span<const float> samples) {
  double energy = 0;
  for (float sample : samples) energy += static_cast<double>(sample) * static_cast<double>(sample);
  return energy;
}

// Score i belongs to lag firstLag + i. It is |correlation| ÷ sqrt(template energy × window
// energy), which Cauchy–Schwarz keeps within 0…1 in exact arithmetic. For example, a correlation
// of −3 with energies 4 and 9 gives 3 ÷ 6 = 0.5. The caller must already have checked that every
// window lies inside the capture.
AcousticCaptureBuffer<double> scoreLags(const AcousticCapture& capture, std::span<const float> chirpTemplate,
                                        double templateEnergy, std::size_t firstLag, std::size_t lagCount,
                                        const AcousticCorrelationEngine& engine) {
  auto energies = capture.derive<double>(lagCount);
  acousticWindowEnergies(capture.samples(), firstLag, chirpTemplate.size(), energies.samples());
  auto scores = capture.derive<double>(lagCount);
  engine.correlate(capture, chirpTemplate, firstLag, energies.samples(), scores.samples());
  for (std::size_t i = 0; i < lagCount; ++i) {
    double energy = energies[i];
    // A silent window, or one whose energy is not finite, scores 0 rather than dividing by zero or
    // carrying a NaN.
    bool scored = energy > 0 && std::isfinite(energy);
    scores[i] = scored ? std::abs(scores[i]) / std::sqrt(templateEnergy * energy) : 0.0;
  }
  return scores;
}

// The value of rank ⌊n / 2⌋ among non-negative scores (the upper middle one
// for an even count), reordering them. Non-negative doubles order like their
// bit patterns, so one counting pass over buckets of exponent and top
// mantissa bits finds the bucket that holds the rank; only that bucket is
// then selected in, which on long captures takes a fraction of a full select.
double upperMedianOfScores(std::span<double> scores) {
  constexpr int subBucketBits = 6;
  constexpr std::uint64_t lowestExponent = 1023 - 24;  // scores below 2^-24 share the first bucket
  constexpr std::uint64_t highestExponent = 1023;      // scores of 2 and above share the last
  // 25 exponents (2^-24 up to [1, 2)) times 64 sub-buckets, plus one bucket below and one above:
  // 1602 buckets.
  constexpr std::size_t bucketCount = ((highestExponent - lowestExponent + 1) << subBucketBits) + 2;
  auto bucketOf = [](double score) -> std::size_t {
    auto bits = std::bit_cast<std::uint64_t>(score);
    // With the sign bit clear, `top` is the 11-bit exponent followed by the 6 highest mantissa
    // bits. For example, 0.5 has exponent 1022, so top is 1022 << 6, and that lands in bucket
    // 1473.
    std::uint64_t top = bits >> (52 - subBucketBits);
    if (top < (lowestExponent << subBucketBits)) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(top - (lowestExponent << subBucketBits) + 1, bucketCount - 1));
  };
  std::array<std::size_t, bucketCount> counts{};
  for (double score : scores) ++counts[bucketOf(score)];
  // For 5 scores the rank is 2, the middle one; for 4 it is also 2, the upper middle one. The span
  // must be non-empty, because the next loop stops only at a bucket whose count exceeds the
  // remaining rank.
  std::size_t rank = scores.size() / 2;
  std::size_t bucket = 0;
  // Skips whole lower buckets and leaves `rank` as the position inside the found bucket: counts 3
  // and 4 with rank 5 stop at bucket 1 with rank 2.
  for (; counts[bucket] <= rank; ++bucket) rank -= counts[bucket];
  // Moves that bucket's scores to the front, so the selection below runs over that prefix alone.
  auto inBucket = std::partition(scores.begin(), scores.end(), [&](double s) { return bucketOf(s) == bucket; });
  std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(rank), inBucket);
  return scores[rank];
}

// The lags [first, first + count) that the capture can score, after the
// template's checks.
struct ScoredWindow {
  std::size_t first = 0;
  std::size_t count = 0;
};

// A capture of 1000 samples and a template of 960 allow 41 lags. A range {−10, 100} then clamps to
// first 0 and count 41, and a range lying wholly past lag 40 throws signalNotFound.
ScoredWindow validLags(const AcousticCapture& capture, std::size_t templateLength, AcousticSearchRange range) {
  auto captureLength = static_cast<std::int64_t>(capture.size());
  auto length = static_cast<std::int64_t>(templateLength);
  std::int64_t lagCount = captureLength - length + 1;
  std::int64_t lower = std::max<std::int64_t>(range.lower, 0);
  std::int64_t upper = std::min(range.upper, lagCount);
  require(lower < upper, AcousticCalibrationError::signalNotFound);
  return {static_cast<std::size_t>(lower), static_cast<std::size_t>(upper - lower)};
}

AcousticChirpDetection detectOn(const AcousticCapture& capture, const AcousticChirpSpecification& chirp,
                                double sampleRate, std::optional<AcousticSearchRange> searchRange,
                                const AcousticCorrelationEngine* engine) {
  // Throws invalidSignal through the chirp's validation before any capture data is touched.
  std::vector<float> chirpTemplate = AcousticChirpSignal::samples(chirp, sampleRate);
  std::size_t templateLength = chirpTemplate.size();
  // A 960-sample template needs a capture of at least 1920 samples.
  require(capture.size() / 2 >= templateLength, AcousticCalibrationError::signalNotFound);
  double templateEnergy = energyOf(chirpTemplate);
  require(templateLength > 0 && templateEnergy > 0, AcousticCalibrationError::invalidSignal);
  ScoredWindow window =
      validLags(capture, templateLength, searchRange.value_or(AcousticSearchRange{0, std::numeric_limits<std::int64_t>::max()}));
  const AcousticCorrelationEngine& chosen =
      engine ? *engine : AcousticCorrelationEngine::cheapest(window.count, templateLength);
  auto scores = scoreLags(capture, chirpTemplate, templateEnergy, window.first, window.count, chosen);

  // Only a strictly greater score moves the best lag, so the earliest of equal
  // scores wins, and the window's first lag stands when every score is 0.
  std::size_t best = 0;
  double bestScore = 0;
  for (std::size_t i = 0; i < window.count; ++i) {
    if (scores[i] > bestScore) {
      best = i;
      bestScore = scores[i];
    }
  }
  // Lags this close to the best one belong to its own correlation peak.
  std::size_t guard = templateLength >= 6 ? templateLength / 3 : 1;
  double secondary = 0;
  // Written as i + guard < best so that best − guard cannot wrap around below zero as an unsigned
  // value.
  for (std::size_t i = 0; i + guard < best; ++i) secondary = std::max(secondary, scores[i]);
  for (std::size_t i = best + guard + 1; i < window.count; ++i) secondary = std::max(secondary, scores[i]);

  // The upper of the two middle scores for an even count: no averaging.
  double medianScore = upperMedianOfScores(scores.samples());

  double peak = bestScore <= scoreFloor ? scoreFloor : bestScore;
  double floor = medianScore <= scoreFloor ? scoreFloor : medianScore;
  // A best score of 0.6 with a competitor of 0.15 gives 0.75; the clamps keep the result within
  // 0…1.
  double multipathQuality = 1 - secondary / peak;
  if (multipathQuality <= 0) multipathQuality = 0;
  if (multipathQuality > 1) multipathQuality = 1;
  // The arrival is the window's first lag plus the best offset. A peak of 0.6 over a median of
  // 0.006 gives 20·log10(100) = 40 dB.
  return {static_cast<std::int64_t>(window.first + best), bestScore, 20 * std::log10(peak / floor), multipathQuality};
}

}  // namespace

void AcousticChirpSpecification::validate(std::optional<double> sampleRate) const {
  using E = AcousticCalibrationError;
  require(isChirpFrequency(startFrequencyHz), E::invalidSignal);
  require(isChirpFrequency(endFrequencyHz) && endFrequencyHz != startFrequencyHz, E::invalidSignal);
  require(durationMilliseconds >= Limits::minimumChirpDurationMilliseconds &&
              durationMilliseconds <= Limits::maximumChirpDurationMilliseconds,
          E::invalidSignal);
  require(std::isfinite(targetPeakDBFS) && targetPeakDBFS >= Limits::minimumTargetPeakDBFS &&
              targetPeakDBFS <= Limits::maximumTargetPeakDBFS,
          E::invalidSignal);
  // Without a sample rate only the rate-independent limits are checked.
  if (!sampleRate) return;
  double rate = *sampleRate;
  require(rate <= highestSampleRateHz && std::isfinite(rate) && rate >= lowestSampleRateHz, E::invalidSignal);
  // Keeps the sweep below the Nyquist frequency: at 8000 Hz any sweep reaching 4000 Hz fails.
  require(std::max(startFrequencyHz, endFrequencyHz) < rate * 0.5, E::invalidSignal);
}

std::vector<float> AcousticChirpSignal::samples(const AcousticChirpSpecification& chirp, double sampleRate) {
  chirp.validate(sampleRate);
  // After validation the count lies within 160…38400.
  std::int64_t count = std::max<std::int64_t>(samplesIn(sampleRate, chirp.durationMilliseconds), 1);
  // −18 dBFS gives a peak amplitude of about 0.126.
  double amplitude = std::pow(10.0, chirp.targetPeakDBFS / 20.0);
  // The sweep's duration as the whole number of samples gives it, so that
  // its frequency would reach the end frequency one sample after the last.
  double duration = static_cast<double>(count) / sampleRate;
  double start = chirp.startFrequencyHz;
  // A sweep from 1000 to 5000 Hz over 0.1 s sweeps at 40000 Hz per second, and a downward sweep
  // gives a negative rate.
  double sweepRate = (chirp.endFrequencyHz - start) / duration;
  double windowDenominator = static_cast<double>(std::max<std::int64_t>(count - 1, 1));
  std::vector<float> samples(static_cast<std::size_t>(count));
  for (std::int64_t n = 0; n < count; ++n) {
    double t = static_cast<double>(n) / sampleRate;
    // Integrating the instantaneous frequency f0 + k·t gives the phase 2π(f0·t + k·t²/2).
    double phase = twoPi * (start * t + t * ((sweepRate * 0.5) * t));
    // Dividing by count − 1 makes the Hann window zero at both n = 0 and n = count − 1. The floor
    // of 1 avoids dividing by zero when there is a single sample, which then comes out as 0.
    double window = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(n) / windowDenominator);
    samples[static_cast<std::size_t>(n)] = static_cast<float>(window * (amplitude * std::sin(phase)));
  }
  return samples;
}

bool AcousticChirpDetection::meetsAcceptanceThresholds() const {
  return normalizedCorrelation >= AcousticChirpDetector::minimumNormalizedCorrelation &&
         signalToNoiseRatioDB >= AcousticCalibrationLimits::minimumSignalToNoiseRatioDB &&
         multipathQuality >= AcousticChirpDetector::minimumMultipathQuality;
}

AcousticChirpDetection AcousticChirpDetector::detect(const AcousticCapture& capture,
                                                     const AcousticChirpSpecification& chirp,
                                                     double sampleRate, std::optional<AcousticSearchRange> searchRange) {
  // A null engine makes detectOn pick the cheapest one.
  return detectOn(capture, chirp, sampleRate, searchRange, nullptr);
}

AcousticChirpDetection AcousticChirpDetector::detect(const AcousticCapture& capture,
                                                     const AcousticChirpSpecification& chirp,
                                                     double sampleRate, std::optional<AcousticSearchRange> searchRange,
                                                     const AcousticCorrelationEngine& engine) {
  return detectOn(capture, chirp, sampleRate, searchRange, &engine);
}

AcousticChirpDetection AcousticChirpDetector::detectAccepted(const AcousticCapture& capture,
                                                             const AcousticChirpSpecification& chirp,
                                                             double sampleRate,
                                                             std::optional<AcousticSearchRange> searchRange) {
  AcousticChirpDetection detection = detect(capture, chirp, sampleRate, searchRange);
  // A detection that misses any threshold is reported as signalNotFound, the same error as finding
  // no valid lag.
  require(detection.meetsAcceptanceThresholds(), AcousticCalibrationError::signalNotFound);
  return detection;
}

AcousticCaptureBuffer<double> AcousticChirpDetector::scores(const AcousticCapture& capture,
                                                            std::span<const float> chirpTemplate,
                                                            AcousticSearchRange lags,
                                                            const AcousticCorrelationEngine& engine) {
  double templateEnergy = energyOf(chirpTemplate);
  require(!chirpTemplate.empty() && templateEnergy > 0, AcousticCalibrationError::invalidSignal);
  require(capture.size() >= chirpTemplate.size(), AcousticCalibrationError::signalNotFound);
  // Unlike detect, a negative lower bound is rejected here instead of being clamped.
  require(lags.lower >= 0, AcousticCalibrationError::signalNotFound);
  ScoredWindow window = validLags(capture, chirpTemplate.size(), lags);
  // Fails when clamping to the valid lags shortened the range. For example, with 1000 capture
  // samples, a 960-sample template and lags {0, 50}, only 41 lags are valid, so the call throws.
  require(static_cast<std::int64_t>(window.count) == lags.upper - lags.lower, AcousticCalibrationError::signalNotFound);
  return scoreLags(capture, chirpTemplate, templateEnergy, window.first, window.count, engine);
}

AcousticCaptureBuffer<double> AcousticChirpDetector::correlate(const AcousticCapture& capture,
                                                               std::span<const float> chirpTemplate) {
  // Returns raw correlations with no normalization.
  if (chirpTemplate.empty() || capture.size() < chirpTemplate.size()) return capture.derive<double>(0);
  std::size_t lagCount = capture.size() - chirpTemplate.size() + 1;
  auto energies = capture.derive<double>(lagCount);
  // The window energies are computed because an engine may consult them per lag; the transform
  // engine zeroes silent windows and sums quiet ones directly.
  acousticWindowEnergies(capture.samples(), 0, chirpTemplate.size(), energies.samples());
  auto correlation = capture.derive<double>(lagCount);
  AcousticCorrelationEngine::cheapest(lagCount, chirpTemplate.size())
      .correlate(capture, chirpTemplate, 0, energies.samples(), correlation.samples());
  return correlation;
}

AcousticSearchRange AcousticDetectionWindowPolicy::searchRange(AcousticCalibrationRole role, std::int64_t captureCount,
                                                               std::int64_t baseIndex,
                                                               std::uint64_t ownOffsetMilliseconds,
                                                               std::uint64_t otherOffsetMilliseconds,
                                                               std::uint64_t chirpDurationMilliseconds,
                                                               double sampleRate) {
  using E = AcousticCalibrationError;
  require(captureCount >= 1, E::invalidTiming);
  require(std::isfinite(sampleRate) && sampleRate > 0, E::invalidTiming);
  require(baseIndex >= 0, E::invalidTiming);
  constexpr auto largestOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // With both offsets within 0…2^63−1, their difference cannot overflow.
  require(ownOffsetMilliseconds <= largestOffset && otherOffsetMilliseconds <= largestOffset, E::invalidTiming);
  std::int64_t difference =
      static_cast<std::int64_t>(otherOffsetMilliseconds) - static_cast<std::int64_t>(ownOffsetMilliseconds);
  // The initiator expects the other chirp later than its own, and the responder expects it
  // earlier.
  require(role == AcousticCalibrationRole::initiator ? difference > 0 : difference < 0, E::invalidRole);

  // An offset difference of 500 ms at 48000 Hz becomes a shift of 24000 samples.
  auto expectedShift = roundedToInteger(sampleRate * static_cast<double>(difference) / 1000.0);
  require(expectedShift.has_value(), E::invalidTiming);
  std::int64_t margin = samplesIn(sampleRate, searchMarginMilliseconds);
  std::int64_t chirpLength = std::max<std::int64_t>(samplesIn(sampleRate, chirpDurationMilliseconds), 1);
  std::int64_t expected = 0, lowest = 0, beyondHighest = 0;
  // For example, base 1000, shift 24000 and a margin of 5760 give expected 25000, lowest 19240 and
  // an exclusive end of 30761. Any overflow along the way throws invalidTiming.
  require(!__builtin_add_overflow(baseIndex, *expectedShift, &expected) &&
              !__builtin_sub_overflow(expected, margin, &lowest) &&
              !__builtin_add_overflow(expected, margin, &beyondHighest) &&
              !__builtin_add_overflow(beyondHighest, 1, &beyondHighest),
          E::invalidTiming);
  std::int64_t lower = std::max<std::int64_t>(lowest, 0);
  // captureCount ≥ 1 and chirpLength ≥ 1: this cannot overflow.
  std::int64_t upper = std::min(captureCount - chirpLength + 1, beyondHighest);
  require(lower < upper, E::signalNotFound);
  return {lower, upper};
}

}  // namespace quorvex
