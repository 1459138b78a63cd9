// What a speaker's skin animation is driven by: per-channel band energies, the
// block statistics the signal meter summarises them into, and the smoothed
// display levels the envelope follower derives from those. Every level and
// energy is a 32-bit float kept in 0…1.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvex {

// Into 0…1, a value that is not finite becoming 0 (a NaN never reaches the
// display).
float clampedVisualLevel(float value);

// RMS amplitude of one channel per band, relative to full scale. The bands
// are the material bands; `overall` is the whole signal.
class SpeakerVisualBandEnergy {
 public:
  constexpr SpeakerVisualBandEnergy() = default;
  // Each energy clamped to 0…1.
  SpeakerVisualBandEnergy(float subBass, float bass, float lowMid, float mid, float highMid, float high, float overall);

  static const SpeakerVisualBandEnergy zero;

  float subBass() const { return subBass_; }
  float bass() const { return bass_; }
  float lowMid() const { return lowMid_; }
  float mid() const { return mid_; }
  float highMid() const { return highMid_; }
  float high() const { return high_; }
  float overall() const { return overall_; }

  // Every energy times `factor` (not itself clamped), then clamped.
  SpeakerVisualBandEnergy scaled(float factor) const;
  // The RMS of two blocks of frames together, weighted by their frame counts
  // (a negative count is 0); all zero when neither block has a frame.
  SpeakerVisualBandEnergy merged(const SpeakerVisualBandEnergy& other, std::int64_t selfFrameCount,
                                 std::int64_t otherFrameCount) const;

  friend bool operator==(const SpeakerVisualBandEnergy&, const SpeakerVisualBandEnergy&) = default;

 private:
  float subBass_ = 0;
  float bass_ = 0;
  float lowMid_ = 0;
  float mid_ = 0;
  float highMid_ = 0;
  float high_ = 0;
  float overall_ = 0;
};

inline constexpr SpeakerVisualBandEnergy SpeakerVisualBandEnergy::zero{};

// One block of stereo frames, summarised. Fields written directly are stored
// as given; the constructors clamp.
struct SpeakerVisualFrameStatistics {
  SpeakerVisualBandEnergy leftChannelEnergy;
  SpeakerVisualBandEnergy rightChannelEnergy;
  float stereoMidEnergy = 0;   // RMS of (left + right) / 2
  float stereoSideEnergy = 0;  // RMS of (left − right) / 2
  float peak = 0;              // largest absolute sample of either channel
  std::int64_t frameCount = 0;

  static const SpeakerVisualFrameStatistics silent;

  constexpr SpeakerVisualFrameStatistics() = default;
  // Without a mid energy, it is the RMS of the two channels' overall
  // energies. Mid, side and peak are clamped, a negative count becomes 0.
  SpeakerVisualFrameStatistics(const SpeakerVisualBandEnergy& leftChannelEnergy,
                               const SpeakerVisualBandEnergy& rightChannelEnergy, std::optional<float> stereoMidEnergy,
                               float stereoSideEnergy, float peak, std::int64_t frameCount);

  // For a source that offers only a broadband and a bass level: the bass
  // level fills `bass`, the broadband level every band above it, `overall`
  // and the mid energy of both channels; no sub-bass and no side.
  static SpeakerVisualFrameStatistics broadband(float broadbandLevel, float peak, float bassLevel,
                                                std::int64_t frameCount);
  // Every energy and the peak 0 (a negative count becomes 0).
  static SpeakerVisualFrameStatistics silence(std::int64_t frameCount);

  // The RMS of both channels' overall energies; not clamped.
  float overallEnergy() const;
  // Each channel's two lowest bands joined as a root of their sum of
  // squares, then both channels as an RMS; not clamped.
  float lowFrequencyEnergy() const;
  // Every energy and the peak times the gain held to 0…1, clamped; the frame
  // count stays.
  SpeakerVisualFrameStatistics scaled(float gain) const;
  // Both blocks as one. A block without frames yields the other block
  // unchanged (not clamped).
  SpeakerVisualFrameStatistics merged(const SpeakerVisualFrameStatistics& other) const;

  friend bool operator==(const SpeakerVisualFrameStatistics&, const SpeakerVisualFrameStatistics&) = default;
};

inline constexpr SpeakerVisualFrameStatistics SpeakerVisualFrameStatistics::silent{};

// The smoothed, display-ready levels of the program audio. Fields written
// directly are stored as given; the constructor clamps.
struct ProgramAudioVisualLevel {
  float rms = 0;  // loudness of both channels together
  float peak = 0;
  float subBass = 0;
  float bass = 0;
  float lowMid = 0;
  float mid = 0;
  float highMid = 0;
  float high = 0;
  float leftEnergy = 0;
  float rightEnergy = 0;
  float stereoWidth = 0;      // 0 for a mono signal, towards 1 for a wide one
  float transient = 0;        // how far the peak stands above the loudness
  float sustainedEnergy = 0;  // a slower-moving loudness
  bool isActive = false;      // the visual should animate

  static const ProgramAudioVisualLevel silent;

  constexpr ProgramAudioVisualLevel() = default;
  // Each level clamped to 0…1; active only when asked and some clamped level
  // is above 0, so an all-zero level never animates.
  ProgramAudioVisualLevel(float rms, float peak, float subBass, float bass, float lowMid, float mid, float highMid,
                          float high, float leftEnergy, float rightEnergy, float stereoWidth, float transient,
                          float sustainedEnergy, bool isActive);

  friend bool operator==(const ProgramAudioVisualLevel&, const ProgramAudioVisualLevel&) = default;
};

inline constexpr ProgramAudioVisualLevel ProgramAudioVisualLevel::silent{};

}  // namespace quorvex
