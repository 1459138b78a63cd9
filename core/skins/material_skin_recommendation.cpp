/*
 * Turns a stream of program level readings into smoothed listening features, scores each material
 * skin from them and ranks the skins a caller offers. The accumulator's update takes one reading
 * per step, skips inactive or non-finite ones, derives band shares, a spectral centroid and a
 * crest factor, and eases each feature toward its target. features() stays empty until some time
 * has been analysed. recommendations sorts the offered skins by score and then by name, and gives
 * only the leader a confidence.
 */
#include "core/skins/material_skin_recommendation.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace quorvex {

QV_RECORD_JSON(MaterialSkinAudioFeatures)

namespace {

using Skin = MaterialSpeakerSkinID;
using Style = MaterialMusicStyle;

constexpr double shortestAnalysisStepSeconds = 1.0 / 240;
constexpr double longestAnalysisStepSeconds = 1.0;
constexpr double unknownAnalysisStepSeconds = 1.0 / 30;
constexpr double smoothingSeconds = 8.0;
constexpr double smallestBandTotal = 0.0001;
constexpr double smallestPeak = 0.0001;
// The analysed time at which a recommendation may be fully confident, and
// the lead over the runner-up that makes it so.
constexpr double confidentAfterSeconds = 15.0;
constexpr double confidentLead = 0.2;

// A NaN fails both comparisons and comes back unchanged; score01 is what removes it.
double clamp01(double value) {
  if (value <= 0) return 0;
  if (value > 1) return 1;
  return value;
}

// Scores that cannot be ranked (a NaN from a record built by hand) count as 0,
// so the ranking stays a strict order.
double score01(double value) { return std::isfinite(value) ? clamp01(value) : 0.0; }

// For example, 0.5 s stays 0.5 s, 5 s is capped at 1 s, and zero or negative time becomes 1/240 s;
// an unknown step is taken as 1/30 s.
double stepSeconds(double elapsed) {
  if (!std::isfinite(elapsed)) return unknownAnalysisStepSeconds;
  if (elapsed <= shortestAnalysisStepSeconds) return shortestAnalysisStepSeconds;
  return std::min(elapsed, longestAnalysisStepSeconds);
}

// A level that is not finite would leave NaN in the smoothed features for
// good (NaN never decays), and they would read 0 until a reset.
bool hasFiniteLevels(const ProgramAudioVisualLevel& level) {
  for (float value : {level.rms, level.peak, level.subBass, level.bass, level.lowMid, level.mid, level.highMid,
                      level.high, level.stereoWidth, level.transient, level.sustainedEnergy}) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// Each formula's weights sum to 1, and every term lies in 0…1 for features in 0…1, so a score
// stays within 0…1 before score01 clamps it.
double scoreOf(Skin skin, const MaterialSkinAudioFeatures& f) {
  switch (skin) {
    case Skin::blackEbony:
      return 0.32 * f.bassEnergy + 0.25 * f.dynamicRange + 0.14 * f.vocalPresence + 0.10 * (1 - f.electronicTexture) +
             0.19 * (1 - std::abs(f.spectralBalance - 0.45));
    case Skin::silverAluminum:
      return 0.34 * f.transientDensity + 0.28 * f.electronicTexture + 0.18 * f.clarity + 0.12 * f.stereoWidth +
             0.08 * f.spectralBalance;
    case Skin::brownPaulownia:
      return 0.34 * f.acousticTexture + 0.22 * f.vocalPresence + 0.18 * f.dynamicRange +
             0.16 * (1 - f.electronicTexture) + 0.10 * (1 - std::abs(f.spectralBalance - 0.5));
    case Skin::transparentInternal:
      return 0.20 + 0.28 * f.spectralBalance + 0.18 * f.clarity + 0.14 * f.dynamicRange + 0.10 * f.acousticTexture +
             0.10 * (1 - std::abs(f.stereoWidth - 0.55));
  }
  // Reached only for a value outside the enum's cases.
  return 0;
}

}  // namespace

const MaterialSkinListeningGuide& MaterialSkinListeningGuideCatalog::guide(MaterialSpeakerSkinID skin) {
  static const std::array<MaterialSkinListeningGuide, 4> guides{{
      {Skin::blackEbony,
       "Deep & Powerful",
       {"Dense", "Tight", "Deep"},
       {Style::orchestra, Style::cinema, Style::jazz, Style::rhythmAndBlues, Style::soul, Style::rock}},
      {Skin::silverAluminum,
       "Fast & Precise",
       {"Fast", "Precise", "Detailed"},
       {Style::electronic, Style::edm, Style::pop, Style::rock, Style::metal, Style::fusion}},
      {Skin::brownPaulownia,
       "Natural & Warm",
       {"Natural", "Warm", "Organic"},
       {Style::acoustic, Style::jazz, Style::classical, Style::folk, Style::vocal, Style::piano, Style::chamber}},
      {Skin::transparentInternal,
       "Reference & Clear",
       {"Neutral", "Clean", "Precise"},
       {Style::reference, Style::highResolution, Style::classical, Style::jazz, Style::acoustic, Style::allGenres}},
  }};
  // The skin's enum value is the index, so the rows must follow the skins' case order.
  return guides[static_cast<std::size_t>(skin)];
}

// Infinities, like NaN, become 0 rather than 1, because score01 tests for finiteness before
// clamping.
MaterialSkinAudioFeatures MaterialSkinAudioFeatures::clamped(double bassEnergy, double spectralBalance,
                                                             double transientDensity, double dynamicRange,
                                                             double vocalPresence, double stereoWidth,
                                                             double acousticTexture, double electronicTexture,
                                                             double clarity) {
  return {score01(bassEnergy),    score01(spectralBalance), score01(transientDensity),
          score01(dynamicRange),  score01(vocalPresence),   score01(stereoWidth),
          score01(acousticTexture), score01(electronicTexture), score01(clarity)};
}

std::optional<MaterialSkinAudioFeatures> MaterialSkinAnalysisAccumulator::update(const ProgramAudioVisualLevel& level,
                                                                                 double elapsedSeconds) {
  // A skipped reading leaves both the features and the analysed time unchanged.
  if (!level.isActive || !hasFiniteLevels(level)) return features();

  const double dt = stepSeconds(elapsedSeconds);
  const double previousDuration = analyzedDurationSeconds;
  // The analysed time stops growing at maximumAnalyzedSeconds; the step used for smoothing is not
  // cut by that cap.
  analyzedDurationSeconds = std::min(previousDuration + dt, maximumAnalyzedSeconds);

  const double subBass = level.subBass, bass = level.bass, lowMid = level.lowMid, mid = level.mid;
  const double highMid = level.highMid, high = level.high;
  const double rms = level.rms, peak = level.peak;
  const double transient = level.transient, width = level.stereoWidth, sustained = level.sustainedEnergy;

  double total = subBass + bass + lowMid + mid + highMid + high;
  // The floor keeps the shares finite on silence: all bands at 0 give shares and a centroid of 0.
  if (total <= smallestBandTotal) total = smallestBandTotal;
  const double lowShare = (subBass + bass) / total;
  const double midShare = (lowMid + mid) / total;
  const double highShare = (highMid + high) / total;
  // A weighted position from low to high in 0…1; with only mid at 1, the centroid is 0.5.
  const double centroid =
      (0.04 * subBass + 0.14 * bass + 0.30 * lowMid + 0.50 * mid + 0.73 * highMid + 0.96 * high) / total;
  // A peak of 1 with an RMS of 0.25 gives a crest of 0.75; a near-silent peak gives 0.
  const double crest = peak > smallestPeak ? clamp01((peak - rms) / peak) : 0.0;

  const double bassTarget = clamp01(0.45 * bass + 0.55 * lowShare);
  const double vocalTarget = clamp01(0.28 * mid + 0.72 * midShare);
  const double electronicTarget =
      clamp01(0.36 * transient + 0.22 * highShare + 0.22 * lowShare + 0.20 * (1 - crest));
  // The acoustic target uses the electronic target, so the electronic target must be computed
  // first.
  const double acousticTarget =
      clamp01(0.32 * midShare + 0.24 * crest + 0.20 * sustained + 0.24 * (1 - electronicTarget));
  const double clarityTarget = clamp01(0.48 * highShare + 0.26 * transient + 0.26 * centroid);

  // The first counted reading takes its targets outright instead of easing in from 0; later
  // readings close 1 − e^(−dt/8) of the gap, about 0.004 for 1/30 s and 0.118 for 1 s.
  const double weight =
      previousDuration == 0 ? 1.0 : std::clamp(1 - std::exp(-dt / smoothingSeconds), 0.0, 1.0);
  const auto follow = [weight](double& feature, double target) { feature += weight * (target - feature); };
  follow(bassEnergy, bassTarget);
  // Spectral balance follows the centroid and dynamic range follows the crest; the rest follow
  // their matching targets or raw levels.
  follow(spectralBalance, centroid);
  follow(transientDensity, transient);
  follow(dynamicRange, crest);
  follow(vocalPresence, vocalTarget);
  follow(stereoWidth, width);
  follow(acousticTexture, acousticTarget);
  follow(electronicTexture, electronicTarget);
  follow(clarity, clarityTarget);
  return features();
}

std::optional<MaterialSkinAudioFeatures> MaterialSkinAnalysisAccumulator::features() const {
  // The negated test also treats a NaN duration as nothing analysed.
  if (!(analyzedDurationSeconds > 0)) return std::nullopt;
  return MaterialSkinAudioFeatures::clamped(bassEnergy, spectralBalance, transientDensity, dynamicRange,
                                            vocalPresence, stereoWidth, acousticTexture, electronicTexture, clarity);
}

bool MaterialSkinRecommendationEngine::isRankedBefore(const MaterialSkinRecommendation& a,
                                                      const MaterialSkinRecommendation& b) {
  // Equal scores fall back to case-name order, keeping the sort a strict ordering.
  if (a.score != b.score) return a.score > b.score;
  return caseName(a.skinID) < caseName(b.skinID);
}

std::vector<MaterialSkinRecommendation> MaterialSkinRecommendationEngine::recommendations(
    const MaterialSkinAudioFeatures& features, const std::vector<MaterialSpeakerSkinID>& availableSkins,
    double analyzedDurationSeconds) {
  // A duration that is not finite or not positive counts as 0, which leaves the leader with a
  // confidence of 0.
  const double duration =
      std::isfinite(analyzedDurationSeconds) && analyzedDurationSeconds > 0 ? analyzedDurationSeconds : 0.0;

  std::vector<MaterialSkinRecommendation> ranked;
  // Skins are taken in case order and each at most once, however often it appears in
  // availableSkins; every confidence starts at 0.
  for (Skin skin : json::allCases<Skin>()) {
    if (std::find(availableSkins.begin(), availableSkins.end(), skin) == availableSkins.end()) continue;
    ranked.push_back({skin, score01(scoreOf(skin, features)), 0, duration});
  }
  if (ranked.empty()) return ranked;
  std::sort(ranked.begin(), ranked.end(), isRankedBefore);

  // For example, scores of 0.70 and 0.58 give a lead of 0.12/0.2 = 0.6; after 7.5 s the duration
  // factor is 0.5, so the confidence is 0.3. A lone skin uses its own score as the lead.
  const double lead = (ranked.size() >= 2 ? ranked[0].score - ranked[1].score : ranked[0].score) / confidentLead;
  const double durationFactor = std::min(duration / confidentAfterSeconds, 1.0);
  // A tie leaves the leader at 0, and a lead of 0.2 or more gives the full duration factor;
  // runner-ups always keep 0.
  if (lead > 1) {
    ranked[0].confidence = durationFactor;
  } else if (lead > 0) {
    ranked[0].confidence = durationFactor * lead;
  }
  return ranked;
}

}  // namespace quorvex
