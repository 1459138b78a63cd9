// The arithmetic behind a speaker's volume control in each of its styles: a
// level (0 silent … 1 full) to and from a dial angle, stepping, the percentage
// shown beside the control, silence, and where the mute toggle goes. Every
// operation takes any number; NaN levels pass through as NaN where a level is
// returned.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"

namespace quorvex {

enum class SpeakerVolumeControlStyle { rotaryDial, stepButtons, slider };
QV_STRING_ENUM(SpeakerVolumeControlStyle, rotaryDial, stepButtons, slider)

enum class SpeakerVolumeStepDirection { decrease, increase };

struct SpeakerVolumeControlGeometry {
  // The dial sweeps 270°, 0° being half volume.
  static constexpr double minimumDialAngleDegrees = -135.0;
  static constexpr double maximumDialAngleDegrees = 135.0;
  static constexpr double defaultStep = 0.05;
  // What unmuting restores when the last audible level was itself silent.
  static constexpr double muteRestoreVolume = 0.7;
  // A level at or below this is silent.
  static constexpr double silenceThreshold = 0.0005;

  // Into 0…1.
  static double clampedVolume(double volume);
  static double dialAngle(double volume);
  static double volume(double dialAngleDegrees);
  // A step at or below 0 does not move the level; only the result is held
  // to 0…1, so 1.5 decreased by 0.05 gives 1.
  static double stepped(double volume, SpeakerVolumeStepDirection direction, double step);
  // Rounded half away from zero, 0…100; a NaN level, which has no
  // percentage, shows as 0.
  static std::int64_t percent(double volume);
  // A NaN level is audible.
  static bool isSilent(double volume);
  // Mutes an audible level; unmutes to the last audible level held to 0…1,
  // or to `muteRestoreVolume` when that too is silent.
  static double muteToggleTarget(double current, double lastAudible);
};

}  // namespace quorvex
