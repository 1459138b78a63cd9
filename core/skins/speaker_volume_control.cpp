/*
 * Maps a 0…1 volume to and from a dial angle, and works out steps, the shown percentage, silence
 * and the mute toggle's target. Clamps compare with the value on the right so that a NaN fails
 * each test and passes through.
 */
#include "core/skins/speaker_volume_control.h"

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// 135 − (−135) = 270 degrees of sweep.
constexpr double dialSweepDegrees =
    SpeakerVolumeControlGeometry::maximumDialAngleDegrees - SpeakerVolumeControlGeometry::minimumDialAngleDegrees;

// min(value, limit) that keeps a NaN value, as every operation here must.
double atMost(double value, double limit) { return limit < value ? limit : value; }

}  // namespace

double SpeakerVolumeControlGeometry::clampedVolume(double volume) {
  if (volume <= 0) return 0;
  if (volume > 1) return 1;
  return volume;
}

// Volume 0.5 gives 270 × 0.5 − 135 = 0°, and 1 gives 135°.
double SpeakerVolumeControlGeometry::dialAngle(double volume) {
  if (volume <= 0) return minimumDialAngleDegrees;
  return dialSweepDegrees * atMost(volume, 1) + minimumDialAngleDegrees;
}

// 67.5° gives (67.5 + 135) / 270 = 0.75.
double SpeakerVolumeControlGeometry::volume(double dialAngleDegrees) {
  if (dialAngleDegrees <= minimumDialAngleDegrees) return 0;
  return clampedVolume((atMost(dialAngleDegrees, maximumDialAngleDegrees) - minimumDialAngleDegrees) /
                       dialSweepDegrees);
}

double SpeakerVolumeControlGeometry::stepped(double volume, SpeakerVolumeStepDirection direction, double step) {
  const double amount = step <= 0 ? 0 : step;
  return clampedVolume(direction == SpeakerVolumeStepDirection::increase ? volume + amount : volume - amount);
}

std::int64_t SpeakerVolumeControlGeometry::percent(double volume) {
  // Converting NaN to an integer is undefined; a NaN level shows as silent.
  if (std::isnan(volume) || volume <= 0) return 0;
  // 0.125 gives 12.5, which `round` takes to 13.
  return static_cast<std::int64_t>(std::round(atMost(volume, 1) * 100));
}

bool SpeakerVolumeControlGeometry::isSilent(double volume) {
  // 0.0005 is silent; 0.0006 is audible.
  return volume <= 0 || atMost(volume, 1) <= silenceThreshold;
}

double SpeakerVolumeControlGeometry::muteToggleTarget(double current, double lastAudible) {
  // Any audible level, NaN included, mutes to 0.
  if (!isSilent(current)) return 0;
  const double restored = clampedVolume(lastAudible);
  // A remembered level of 0.0003 is itself silent, so unmuting goes to 0.7.
  return restored <= silenceThreshold ? muteRestoreVolume : restored;
}

}  // namespace quorvex
