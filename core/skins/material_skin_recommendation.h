// Learns what kind of music is playing from the speaker visual levels and
// recommends the material skins that suit it, with a listening guide per skin.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/acoustic/material_speaker_skin.h"
#include "core/codec/json_record.h"
#include "core/skins/speaker_visual_level.h"

namespace quorvex {

enum class MaterialMusicStyle {
  orchestra,
  cinema,
  jazz,
  rhythmAndBlues,
  soul,
  rock,
  electronic,
  edm,
  pop,
  metal,
  fusion,
  acoustic,
  classical,
  folk,
  vocal,
  piano,
  chamber,
  reference,
  highResolution,
  allGenres,
};
QV_STRING_ENUM(MaterialMusicStyle, orchestra, cinema, jazz, rhythmAndBlues, soul, rock, electronic, edm, pop, metal,
               fusion, acoustic, classical, folk, vocal, piano, chamber, reference, highResolution, allGenres)

struct MaterialSkinListeningGuide {
  MaterialSpeakerSkinID skinID = MaterialSpeakerSkinID::blackEbony;
  std::string characterTitle;
  std::vector<std::string> traits;
  std::vector<MaterialMusicStyle> especiallySuitedStyles;

  friend bool operator==(const MaterialSkinListeningGuide&, const MaterialSkinListeningGuide&) = default;
};

struct MaterialSkinListeningGuideCatalog {
  static const MaterialSkinListeningGuide& guide(MaterialSpeakerSkinID skin);
};

// Nine features of the music, each in 0…1 when made by `clamped`.
struct MaterialSkinAudioFeatures {
  double bassEnergy = 0;
  double spectralBalance = 0;  // 0 dark … 1 bright
  double transientDensity = 0;
  double dynamicRange = 0;  // how far peaks rise above the RMS level
  double vocalPresence = 0;
  double stereoWidth = 0;
  double acousticTexture = 0;
  double electronicTexture = 0;
  double clarity = 0;

  // Each value into 0…1, a non-finite one becoming 0.
  static MaterialSkinAudioFeatures clamped(double bassEnergy, double spectralBalance, double transientDensity,
                                           double dynamicRange, double vocalPresence, double stereoWidth,
                                           double acousticTexture, double electronicTexture, double clarity);

  QV_RECORD(MaterialSkinAudioFeatures, bassEnergy, spectralBalance, transientDensity, dynamicRange, vocalPresence,
            stereoWidth, acousticTexture, electronicTexture, clarity)
};

// The running analysis, owned and fed frame by frame by one caller. Each
// feature is an exponential average with an 8-second time constant.
struct MaterialSkinAnalysisAccumulator {
  static constexpr double maximumAnalyzedSeconds = 86400;

  double analyzedDurationSeconds = 0;  // active program only
  double bassEnergy = 0;
  double spectralBalance = 0.5;
  double transientDensity = 0;
  double dynamicRange = 0;
  double vocalPresence = 0;
  double stereoWidth = 0;
  double acousticTexture = 0;
  double electronicTexture = 0;
  double clarity = 0;

  // Folds in one frame that arrived `elapsedSeconds` after the previous one
  // (held to 1/240…1 s, 1/30 s when not finite). An inactive frame, or one
  // with a level that is not finite, changes nothing; the first active one
  // sets every feature to its target.
  std::optional<MaterialSkinAudioFeatures> update(const ProgramAudioVisualLevel& level, double elapsedSeconds);
  // None until some program was analysed.
  std::optional<MaterialSkinAudioFeatures> features() const;
  void reset() { *this = MaterialSkinAnalysisAccumulator{}; }
};

struct MaterialSkinRecommendation {
  MaterialSpeakerSkinID skinID = MaterialSpeakerSkinID::blackEbony;
  double score = 0;       // 0…1
  double confidence = 0;  // 0…1; only the top recommendation has any
  double analyzedDurationSeconds = 0;

  friend bool operator==(const MaterialSkinRecommendation&, const MaterialSkinRecommendation&) = default;
};

struct MaterialSkinRecommendationEngine {
  // The available skins (each once) ranked best first. The top one's
  // confidence grows with the analysed time up to 15 s and with its lead
  // over the runner-up up to 0.2.
  static std::vector<MaterialSkinRecommendation> recommendations(const MaterialSkinAudioFeatures& features,
                                                                 const std::vector<MaterialSpeakerSkinID>& availableSkins,
                                                                 double analyzedDurationSeconds);
  // The higher score first; equal scores by the skins' raw text.
  static bool isRankedBefore(const MaterialSkinRecommendation& a, const MaterialSkinRecommendation& b);
};

}  // namespace quorvex
