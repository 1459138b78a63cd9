// label: acoustic-foundation
#include "core/acoustic/acoustic_chirp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::addChirp;
using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::kChirp;
using acoustic_test::kRate;
using acoustic_test::nan;
using acoustic_test::silence;
using E = AcousticCalibrationError;
using Spec = AcousticChirpSpecification;
using Detector = AcousticChirpDetector;

// Exercises the chirp pipeline from end to end. It validates a chirp specification against an
// optional sample rate, synthesises its template, finds that template in a capture with either
// correlation engine, judges the detection against acceptance thresholds, and picks a search
// window from calibration offsets. Shared constants fix one worked example: the kChirp
// specification at kRate, whose 2400-sample template and last valid lag in a 144000-sample capture
// many tests reuse. Failures are read through failureOf, whose optional result is empty when the
// call succeeds, so each table row compares one expected outcome. Captures start as silence and
// get copies of the template added at chosen lags.
constexpr std::size_t kThreeSeconds = 144000;
// Built once for the whole file. The detection tests plant this exact template, so a clean match
// scores a normalized correlation of 1.
const std::vector<float> kTemplate = AcousticChirpSignal::samples(kChirp, kRate);
const std::size_t M = kTemplate.size();
// A capture of N samples has N − M + 1 template placements, so the last one starts at N − M. With
// 144000 and 2400 that is lag 141600.
const std::size_t kLastLag = kThreeSeconds - M;

// Empty when validation passes, otherwise the code it threw. A nullopt rate skips the checks that
// need a sample rate, as the row for end 12000 without a rate shows.
std::optional<E> specificationFailure(const Spec& spec, std::optional<double> rate) {
  return failureOf<E>([&] { spec.validate(rate); });
}

// Leaving the range empty searches every valid lag of the capture, and detect chooses the engine
// itself.
std::optional<E> detectionFailure(const AcousticCapture& capture, std::optional<AcousticSearchRange> range = {}) {
  return failureOf<E>([&] { Detector::detect(capture, kChirp, kRate, range); });
}

// Index 0 must stay the direct engine, because engineName and the range choice in the silence test
// both compare against it.
const AcousticCorrelationEngine* const kEngines[] = {&AcousticCorrelationEngine::direct(),
                                                     &AcousticCorrelationEngine::fft()};
const char* engineName(const AcousticCorrelationEngine* engine) {
  return engine == kEngines[0] ? "direct" : "fft";
}

TEST(AcousticChirpSpecificationValidation, RangesInOrderAndTheSampleRateOnlyWhenGiven) {
  // The rows pin these bounds. Frequencies lie within 300 to 12000 Hz, are unequal, and may sweep
  // either way. Duration runs from 20 to 200 ms and the peak from −42 to −18 dBFS. NaN or infinity
  // fails any of them.
  const struct {
    const char* why;
    std::function<void(Spec&)> edit;
    // When a rate is given it is checked too. An end frequency equal to half the rate fails (12000
    // at 24000), while 24000.001 passes. A rate above 192000 or a non-finite rate fails.
    std::optional<double> rate;
    bool valid;
  } rows[] = {
      {"the example", [](auto&) {}, kRate, true},
      {"a full-range sweep", [](auto& s) { s.startFrequencyHz = 300, s.endFrequencyHz = 12000; }, kRate, true},
      {"a downward sweep", [](auto& s) { s.startFrequencyHz = 4000, s.endFrequencyHz = 1000; }, kRate, true},
      {"start equals end", [](auto& s) { s.endFrequencyHz = s.startFrequencyHz; }, std::nullopt, false},
      {"start 299.9", [](auto& s) { s.startFrequencyHz = 299.9; }, std::nullopt, false},
      {"end 12000.1", [](auto& s) { s.endFrequencyHz = 12000.1; }, std::nullopt, false},
      {"start NaN", [](auto& s) { s.startFrequencyHz = nan; }, std::nullopt, false},
      {"end infinite", [](auto& s) { s.endFrequencyHz = inf; }, std::nullopt, false},
      {"20 ms", [](auto& s) { s.durationMilliseconds = 20; }, kRate, true},
      {"200 ms", [](auto& s) { s.durationMilliseconds = 200; }, kRate, true},
      {"19 ms", [](auto& s) { s.durationMilliseconds = 19; }, std::nullopt, false},
      {"201 ms", [](auto& s) { s.durationMilliseconds = 201; }, std::nullopt, false},
      {"peak -18", [](auto& s) { s.targetPeakDBFS = -18; }, kRate, true},
      {"peak -42", [](auto& s) { s.targetPeakDBFS = -42; }, kRate, true},
      {"peak -17.9", [](auto& s) { s.targetPeakDBFS = -17.9; }, std::nullopt, false},
      {"peak NaN", [](auto& s) { s.targetPeakDBFS = nan; }, std::nullopt, false},
      {"end 12000 at 24 kHz reaches Nyquist", [](auto& s) { s.endFrequencyHz = 12000; }, 24000.0, false},
      {"end 12000 just above 24 kHz", [](auto& s) { s.endFrequencyHz = 12000; }, 24000.001, true},
      {"end 12000 without a rate", [](auto& s) { s.endFrequencyHz = 12000; }, std::nullopt, true},
      {"rate 7999", [](auto&) {}, 7999.0, false},
      {"rate 8000", [](auto&) {}, 8000.0, false},  // 4 kHz is not below half of it
      {"rate 192000", [](auto&) {}, 192000.0, true},
      {"rate 192000.5", [](auto&) {}, 192000.5, false},
      {"rate NaN", [](auto&) {}, nan, false},
      {"rate infinite", [](auto&) {}, inf, false},
  };
  // Each row starts from the valid example and changes one field, so a failure points at that
  // field alone. Every rejected row reports invalidSignal.
  for (const auto& row : rows) {
    Spec spec = kChirp;
    row.edit(spec);
    EXPECT_EQ(specificationFailure(spec, row.rate), row.valid ? std::nullopt : std::optional(E::invalidSignal))
        << row.why;
  }
}

TEST(AcousticChirpSignal, WorkedExampleHasZeroEndsAndItsPeakInTheMiddle) {
  // kChirp lasts 50 ms, as the JSON test shows, so 2400 samples means 0.05 × 48000 at kRate.
  ASSERT_EQ(kTemplate.size(), 2400u);
  EXPECT_EQ(kTemplate.front(), 0.0f);
  EXPECT_EQ(kTemplate.back(), 0.0f);
  auto peak = std::max_element(kTemplate.begin(), kTemplate.end(),
                               [](float a, float b) { return std::abs(a) < std::abs(b); });
  // The largest magnitude sits at sample 1200, half of 2400, so the envelope peaks at the centre.
  EXPECT_EQ(peak - kTemplate.begin(), 1200);
  // −24 dBFS is 10^(−24/20) ≈ 0.0631 in linear amplitude. The peak may not exceed it and must come
  // close to it, above 0.06.
  EXPECT_LE(std::abs(*peak), std::pow(10.0, -24.0 / 20));
  EXPECT_GT(std::abs(*peak), 0.06f);
}

TEST(AcousticChirpSignal, LengthRoundsHalfASampleAwayFromZero) {
  EXPECT_EQ(AcousticChirpSignal::samples({1000, 3000, 25, -24}, 8100).size(), 203u);  // 202.5 samples
  // 20 ms at 8000 Hz is exactly 160 samples and 200 ms at 192000 Hz exactly 38400, so no rounding
  // applies at either duration limit.
  EXPECT_EQ(AcousticChirpSignal::samples({1000, 3000, 20, -24}, 8000).size(), 160u);
  EXPECT_EQ(AcousticChirpSignal::samples({1000, 3000, 200, -24}, 192000).size(), 38400u);
  // Synthesis rejects the same rate that validation does, so no samples are produced for an
  // invalid pair.
  EXPECT_EQ(failureOf<E>([] { AcousticChirpSignal::samples({1000, 4000, 50, -24}, 7999); }), E::invalidSignal);
}

TEST(AcousticChirpSpecificationJson, FieldsByNameAndDecodingDoesNotValidate) {
  EXPECT_EQ(json::toJson(kChirp),
            json::Json::parse(
                R"({"startFrequencyHz":1000.0,"endFrequencyHz":4000.0,"durationMilliseconds":50,"targetPeakDBFS":-24.0})"));
  // The duration stays an unsigned integer in JSON rather than becoming a floating number.
  EXPECT_TRUE(json::toJson(kChirp)["durationMilliseconds"].is_number_unsigned());
  // Three fields are out of range here (start 100, duration 500, peak 0), yet decoding accepts
  // them. Only validate rejects the result.
  auto wide = json::decode<Spec>(
      R"({"startFrequencyHz":100,"endFrequencyHz":4000,"durationMilliseconds":500,"targetPeakDBFS":0})");
  EXPECT_EQ(specificationFailure(wide, std::nullopt), E::invalidSignal);
}

TEST(AcousticChirpDetection, TemplateInSilenceIsFoundExactlyOnEachEngine) {
  // Lags 0 and kLastLag are the first and last placements, so both ends of the lag range are
  // covered.
  for (std::size_t lag : {std::size_t{0}, std::size_t{1000}, kLastLag}) {
    AcousticCapture capture = silence(kThreeSeconds);
    addChirp(capture, kTemplate, lag);
    // With no engine or range given, detectAccepted picks an engine itself and searches every lag.
    // It raises signalNotFound when the thresholds fail, as the all-zero test shows.
    auto cheapest = Detector::detectAccepted(capture, kChirp, kRate);
    EXPECT_EQ(cheapest.arrivalSampleIndex, static_cast<std::int64_t>(lag));
    EXPECT_NEAR(cheapest.normalizedCorrelation, 1.0, 1e-6);
    for (const auto* engine : kEngines) {
      SCOPED_TRACE(engineName(engine));
      // The direct engine searches around the chirp only, to keep the test quick.
      auto near = AcousticSearchRange{static_cast<std::int64_t>(lag) - 3000, static_cast<std::int64_t>(lag) + 3000};
      // An end of INT64_MAX is cut back to the last valid lag, so the transform engine searches
      // the whole capture.
      auto range = engine == kEngines[0] ? near : AcousticSearchRange{0, INT64_MAX};
      auto detection = Detector::detect(capture, kChirp, kRate, range, *engine);
      EXPECT_EQ(detection.arrivalSampleIndex, static_cast<std::int64_t>(lag));
      EXPECT_NEAR(detection.normalizedCorrelation, 1.0, 1e-6);
      EXPECT_TRUE(detection.meetsAcceptanceThresholds());
    }
  }
}

TEST(AcousticChirpDetection, WhiteNoiseOfAThirdOfThePeakStillGivesTheExactLag) {
  // −24 dBFS is about 0.0631, so sigma is about 0.0189, three tenths of the chirp's peak
  // amplitude.
  const float sigma = 0.3f * std::pow(10.0f, -24.0f / 20);
  // A fixed seed makes the noise, and with it the result, the same on every run.
  std::mt19937 random(26);
  std::normal_distribution<float> noise(0, sigma);
  for (std::size_t lag : {std::size_t{0}, std::size_t{1000}, kLastLag}) {
    AcousticCapture capture = silence(kThreeSeconds);
    for (float& sample : capture.samples()) sample = noise(random);
    addChirp(capture, kTemplate, lag);
    auto detection = Detector::detectAccepted(capture, kChirp, kRate);
    EXPECT_EQ(detection.arrivalSampleIndex, static_cast<std::int64_t>(lag));
    EXPECT_GT(detection.normalizedCorrelation, 0.5);
  }
}

TEST(AcousticChirpDetection, AnEchoBeyondTheGuardLowersMultipathQualityOneInsideDoesNot) {
  // The echo is a 0.7-scaled copy of the template, delayed behind the direct arrival at lag 1000.
  auto withEcho = [](std::size_t delay) {
    AcousticCapture capture = silence(kThreeSeconds);
    addChirp(capture, kTemplate, 1000);
    addChirp(capture, kTemplate, 1000 + delay, 0.7f);
    return Detector::detect(capture, kChirp, kRate);
  };
  // A delay of M/2 = 1200 puts the echo outside the M/3 = 800-lag guard around the peak. Its score
  // of about 0.7 then counts as the secondary, and quality falls to about 1 − 0.7.
  auto far = withEcho(M / 2);
  EXPECT_EQ(far.arrivalSampleIndex, 1000);
  EXPECT_LT(far.multipathQuality, 0.3);
  // A delay of M/6 = 400 lies inside the 800-lag guard, so the echo is not counted as a competitor
  // and quality stays above 0.9.
  auto near = withEcho(M / 6);
  EXPECT_EQ(near.arrivalSampleIndex, 1000);
  EXPECT_GT(near.multipathQuality, 0.9);
}

TEST(AcousticChirpDetection, CaptureMustHoldTwiceTheTemplate) {
  // 2M − 1 = 4799 samples is one short of the 2M the detector requires.
  EXPECT_EQ(detectionFailure(silence(2 * M - 1)), E::signalNotFound);
  AcousticCapture shortest = silence(2 * M);
  addChirp(shortest, kTemplate, M);  // the last of M + 1 lags
  // 2M samples give M + 1 = 2401 lags, 0 through 2400, and the chirp at lag M is still found.
  EXPECT_EQ(Detector::detect(shortest, kChirp, kRate).arrivalSampleIndex, static_cast<std::int64_t>(M));
  // A 100-sample capture is under 2M, whatever range is asked for.
  EXPECT_EQ(detectionFailure(silence(100), AcousticSearchRange{0, 1}), E::signalNotFound);
  Spec invalid = kChirp;
  invalid.durationMilliseconds = 10;
  // A 10 ms duration is under the 20 ms minimum, so the bad specification reports invalidSignal
  // even though the capture is long enough.
  EXPECT_EQ(failureOf<E>([&] { Detector::detect(silence(2 * M), invalid, kRate); }), E::invalidSignal);
}

TEST(AcousticChirpDetection, AllZeroCaptureReportsTheWindowsFirstLagAndIsRejected) {
  AcousticCapture zeros = silence(kThreeSeconds);
  // With no energy every score is 0. The result is the first searched lag, with correlation 0, SNR
  // 0 and multipath quality 1.
  EXPECT_EQ(Detector::detect(zeros, kChirp, kRate), (AcousticChirpDetection{0, 0, 0, 1}));
  // The best lag starts at the searched window, never outside it.
  auto fromLag500 = Detector::detect(zeros, kChirp, kRate, AcousticSearchRange{500, 9000});
  EXPECT_EQ(fromLag500, (AcousticChirpDetection{500, 0, 0, 1}));
  // Those values fail the acceptance thresholds, so detectAccepted raises signalNotFound.
  EXPECT_EQ(failureOf<E>([&] { Detector::detectAccepted(zeros, kChirp, kRate); }), E::signalNotFound);
}

TEST(AcousticChirpDetection, EqualBestScoresGoToTheEarlierLag) {
  // Two lags a whole number of template lengths apart get bit-identical sums.
  AcousticCapture twice = silence(20000);
  // The later copy is added first, and the earlier lag still wins. A tie therefore goes by
  // position, not by the order the copies were added.
  addChirp(twice, kTemplate, 3000 + 2 * M);
  addChirp(twice, kTemplate, 3000);
  // The direct engine is named so both tied sums come from the same arithmetic.
  auto detection = Detector::detect(twice, kChirp, kRate, std::nullopt, AcousticCorrelationEngine::direct());
  EXPECT_EQ(detection.arrivalSampleIndex, 3000);
  EXPECT_EQ(detection.multipathQuality, 0);  // the copy at 9000 competes fully
}

TEST(AcousticChirpDetection, SearchRangeIsCutToTheValidLags) {
  // 3M samples give lags 0 through 2M.
  AcousticCapture capture = silence(3 * M);
  addChirp(capture, kTemplate, 2 * M);  // the last valid lag
  const auto lastLag = static_cast<std::int64_t>(2 * M);
  // A range reaching past both ends is clipped to 0 through 2M. The end is exclusive, so {lastLag,
  // lastLag + 1} holds just the last lag.
  EXPECT_EQ(Detector::detect(capture, kChirp, kRate, AcousticSearchRange{-50, lastLag + 50}).arrivalSampleIndex,
            lastLag);
  EXPECT_EQ(Detector::detect(capture, kChirp, kRate, AcousticSearchRange{lastLag, lastLag + 1}).arrivalSampleIndex,
            lastLag);
  // Ranges lying wholly past the last lag, ending at 0, empty, or reversed keep no lag and report
  // signalNotFound.
  EXPECT_EQ(detectionFailure(capture, AcousticSearchRange{lastLag + 1, lastLag + 500}), E::signalNotFound);
  EXPECT_EQ(detectionFailure(capture, AcousticSearchRange{-500, 0}), E::signalNotFound);
  EXPECT_EQ(detectionFailure(capture, AcousticSearchRange{700, 700}), E::signalNotFound);
  EXPECT_EQ(detectionFailure(capture, AcousticSearchRange{900, 700}), E::signalNotFound);
  // A window that misses the chirp reports the best it holds.
  EXPECT_LT(Detector::detect(capture, kChirp, kRate, AcousticSearchRange{0, 100}).arrivalSampleIndex, 100);
}

TEST(AcousticChirpDetection, RatioAndQualityComeFromTheSearchedScores) {
  AcousticCapture capture = silence(20000);
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0, 0.02f);
  for (float& sample : capture.samples()) sample = noise(random);
  addChirp(capture, kTemplate, 6000);
  addChirp(capture, kTemplate, 9000, 0.5f);
  for (std::int64_t count : {8001, 8000}) {  // the upper middle score for an even count
    // The range end is exclusive, so exactly count lags are scored, starting at lag 3000.
    AcousticSearchRange range{3000, 3000 + count};
    const auto& engine = AcousticCorrelationEngine::fft();
    // scores gives one normalized score per lag of the range, and index 0 is lag 3000.
    auto buffer = Detector::scores(capture, kTemplate, range, engine);
    std::vector<double> scores(buffer.samples().begin(), buffer.samples().end());
    auto best = std::max_element(scores.begin(), scores.end()) - scores.begin();
    double secondary = 0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      // The secondary is the best score more than M/3 = 800 lags from the peak. The copy at 9000
      // is 3000 lags away, so it qualifies.
      if (std::abs(i - best) > static_cast<std::ptrdiff_t>(M / 3)) secondary = std::max(secondary, scores[i]);
    }
    std::vector<double> sorted = scores;
    std::sort(sorted.begin(), sorted.end());
    // For 8001 scores index 4000 is the true middle. For 8000 scores index 4000 is the upper of
    // the two middles.
    double median = sorted[sorted.size() / 2];

    auto detection = Detector::detect(capture, kChirp, kRate, range, engine);
    EXPECT_EQ(detection.arrivalSampleIndex, 3000 + best);
    EXPECT_EQ(detection.arrivalSampleIndex, 6000);
    EXPECT_EQ(detection.normalizedCorrelation, scores[best]);
    // SNR compares the peak with the median score in decibels, so a peak ten times the median
    // gives 20 dB.
    EXPECT_DOUBLE_EQ(detection.signalToNoiseRatioDB, 20 * std::log10(scores[best] / median));
    EXPECT_DOUBLE_EQ(detection.multipathQuality, 1 - secondary / scores[best]);
    EXPECT_LT(detection.multipathQuality, 0.6);  // the half-level copy at 9000 competes
  }
}

TEST(AcousticChirpDetection, AcceptanceThresholdsAreInclusiveAndNaNFails) {
  const struct {
    AcousticChirpDetection detection;
    bool accepted;
  } rows[] = {
      {{0, 0.08, 8.0, 0.15}, true},      {{0, 0.0799, 8.0, 0.15}, false}, {{0, 0.08, 7.99, 0.15}, false},
      {{0, 0.08, 8.0, 0.1499}, false},   {{0, nan, 30, 0.9}, false},      {{0, 0.9, nan, 0.9}, false},
      {{0, 0.9, 30, nan}, false},        {{0, 1, 120, 1}, true},
  };
  // The thresholds are correlation ≥ 0.08, SNR ≥ 8 dB and quality ≥ 0.15. The exact limits pass, a
  // value just below any one fails, and a NaN in any field fails.
  for (const auto& row : rows) {
    const auto& d = row.detection;
    EXPECT_EQ(d.meetsAcceptanceThresholds(), row.accepted)
        << d.normalizedCorrelation << " " << d.signalToNoiseRatioDB << " " << d.multipathQuality;
  }
}

TEST(AcousticChirpDetection, NonFiniteSamplesSilenceOnlyTheLagsWhoseWindowHoldsThem) {
  AcousticCapture capture = silence(12000);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 0.001f);
  for (float& sample : capture.samples()) sample = noise(random);
  addChirp(capture, kTemplate, 6000);
  // Each window covers M = 2400 samples, so these two samples spoil lags 0 through 2000 and 601
  // through 3000, together 0 through 3000.
  capture[2000] = nan;
  capture[3000] = static_cast<float>(inf);
  // 12000 − M + 1 = 9601 lags, the full set.
  AcousticSearchRange all{0, static_cast<std::int64_t>(12000 - M + 1)};
  auto direct = Detector::scores(capture, kTemplate, all, AcousticCorrelationEngine::direct());
  auto viaTransform = Detector::scores(capture, kTemplate, all, AcousticCorrelationEngine::fft());
  for (std::size_t lag = 0; lag < direct.size(); ++lag) {
    // A lag's window covers samples lag through lag + M − 1.
    bool holdsNonFinite = (lag <= 2000 && 2000 < lag + M) || (lag <= 3000 && 3000 < lag + M);
    if (holdsNonFinite) {
      ASSERT_EQ(direct[lag], 0) << lag;
      ASSERT_EQ(viaTransform[lag], 0) << lag;
    } else {
      ASSERT_GT(direct[lag], 0) << lag;
      // Outside the spoiled lags the background noise keeps every score above 0, and the two
      // engines agree to 1e-6.
      ASSERT_NEAR(direct[lag], viaTransform[lag], 1e-6) << lag;
    }
  }
  // The chirp at 6000 sits among clean lags, so it is still found and accepted.
  EXPECT_EQ(Detector::detectAccepted(capture, kChirp, kRate).arrivalSampleIndex, 6000);
}

TEST(AcousticChirpDetection, CorrelateGivesEveryLagOfTheCapture) {
  AcousticCapture capture = silence(3 * M);
  addChirp(capture, kTemplate, 100);
  // correlate returns the raw, unnormalized dot product for every lag: 3M − M + 1 = 2M + 1 values.
  auto correlation = Detector::correlate(capture, kTemplate);
  ASSERT_EQ(correlation.size(), 2 * M + 1);
  double energy = 0;
  for (float h : kTemplate) energy += static_cast<double>(h) * h;
  // At the chirp's own lag the dot product equals the template's energy.
  EXPECT_NEAR(correlation[100], energy, 1e-7 * energy);
  EXPECT_EQ(correlation[2 * M], 0);  // a window of zeros
  // A capture shorter than the template has no lag at all.
  EXPECT_TRUE(Detector::correlate(silence(M - 1), kTemplate).empty());
}

TEST(AcousticDetectionWindowPolicy, WorkedExampleAt48Kilohertz) {
  using Role = AcousticCalibrationRole;
  auto range = [](Role role, std::int64_t base, std::uint64_t own, std::uint64_t other) {
    return AcousticDetectionWindowPolicy::searchRange(role, 144000, base, own, other, 50, kRate);
  };
  auto failure = [&](Role role, std::int64_t base, std::uint64_t own, std::uint64_t other) {
    return failureOf<E>([&] { range(role, base, own, other); });
  };
  // The offsets differ by 700 − 200 = 500 ms = 24000 samples, so the centre is 9600 + 24000 =
  // 33600. The window reaches 5760 samples either side and has an exclusive end, giving 27840 to
  // 39361.
  EXPECT_EQ(range(Role::initiator, 9600, 200, 700), (AcousticSearchRange{27840, 39361}));
  // The centre is 144000, so the start is 144000 − 5760 = 138240. The end is clipped to 144000 −
  // 2400 + 1 = 141601, the valid lag count.
  EXPECT_EQ(range(Role::initiator, 120000, 200, 700), (AcousticSearchRange{138240, 141601}));
  // The responder looks earlier: 33600 − 24000 gives centre 9600, hence 3840 to 15361.
  EXPECT_EQ(range(Role::responder, 33600, 700, 200), (AcousticSearchRange{3840, 15361}));
  // The centre is 25000 − 24000 = 1000. The start of −4760 is clipped to 0, and the end stays at
  // 1000 + 5761.
  EXPECT_EQ(range(Role::responder, 25000, 700, 200), (AcousticSearchRange{0, 1000 + 5761}));
  // An initiator needs its own offset below the other's and a responder needs it above, so equal
  // offsets fit neither role.
  EXPECT_EQ(failure(Role::responder, 9600, 200, 700), E::invalidRole);
  EXPECT_EQ(failure(Role::initiator, 9600, 700, 700), E::invalidRole);
  EXPECT_EQ(failure(Role::responder, 9600, 700, 700), E::invalidRole);
  // A centre of 224000 lies beyond the capture, so the window holds no lag.
  EXPECT_EQ(failure(Role::initiator, 200000, 200, 700), E::signalNotFound);
  // The offsets differ by 1000 ms = 48000 samples, putting the centre at −47000. The whole window
  // is then below lag 0.
  EXPECT_EQ(failure(Role::responder, 1000, 1200, 200), E::signalNotFound);
}

TEST(AcousticDetectionWindowPolicy, ArgumentChecksComeFirstAndOverflowIsInvalidTiming) {
  using Role = AcousticCalibrationRole;
  const struct {
    const char* why;
    std::int64_t captureCount, baseIndex;
    std::uint64_t own, other;
    double rate;
    E expected;
  } rows[] = {
      {"no capture, even with equal offsets", 0, 0, 700, 700, kRate, E::invalidTiming},
      {"rate zero", 144000, 0, 700, 700, 0, E::invalidTiming},
      {"rate NaN", 144000, 0, 200, 700, nan, E::invalidTiming},
      {"rate infinite", 144000, 0, 200, 700, inf, E::invalidTiming},
      {"negative base", 144000, -1, 200, 700, kRate, E::invalidTiming},
      {"offset of 2^63 ms", 144000, 0, 200, std::uint64_t{1} << 63, kRate, E::invalidTiming},
      {"offset difference too large for samples", 144000, 0, 0, std::uint64_t{1} << 62, kRate, E::invalidTiming},
      {"base so large the window overflows", 144000, INT64_MAX - 100, 200, 700, kRate, E::invalidTiming},
      {"huge rate", 144000, 0, 200, 700, 1e300, E::invalidTiming},
  };
  // Each row fails the argument or overflow checks. The first row shows a zero capture reporting
  // invalidTiming even where equal offsets would otherwise give invalidRole.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<E>([&] {
                AcousticDetectionWindowPolicy::searchRange(Role::initiator, row.captureCount, row.baseIndex, row.own,
                                                           row.other, 50, row.rate);
              }),
              row.expected)
        << row.why;
  }
}

TEST(AcousticDetectionWindowPolicy, HalfSamplesRoundAwayFromZero) {
  // At 500 Hz a 3 ms difference is 1.5 samples; the margin is 60 samples.
  using Role = AcousticCalibrationRole;
  auto later = AcousticDetectionWindowPolicy::searchRange(Role::initiator, 100000, 5000, 0, 3, 20, 500);
  // The later offset, 1.5 samples, rounds to +2, and the earlier one, −1.5, rounds to −2. Rounding
  // is symmetric about zero, not toward the higher value.
  EXPECT_EQ(later, (AcousticSearchRange{5000 + 2 - 60, 5000 + 2 + 60 + 1}));
  auto earlier = AcousticDetectionWindowPolicy::searchRange(Role::responder, 100000, 5000, 3, 0, 20, 500);
  EXPECT_EQ(earlier, (AcousticSearchRange{5000 - 2 - 60, 5000 - 2 + 60 + 1}));
}

}  // namespace
}  // namespace quorvex
