// The two values a speaker's screens bind to beside the application model:
// the volume of the program-audio group and the speaker's visual level. They
// hold no behaviour of their own; like the model's published properties, each
// write of a published value is announced to the observer afterwards (also
// when the value did not change). Confined to the main executor.
#pragma once

#include <functional>
#include <utility>

#include "core/skins/speaker_visual_level.h"

namespace quorvex {

class ReceiverProgramAudioGroupVolumeState {
 public:
  ReceiverProgramAudioGroupVolumeState() = default;
  ReceiverProgramAudioGroupVolumeState(const ReceiverProgramAudioGroupVolumeState&) = delete;
  ReceiverProgramAudioGroupVolumeState& operator=(const ReceiverProgramAudioGroupVolumeState&) = delete;

  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // Published: the group's level, 0 silent … 1 full, stored as given.
  double value() const { return value_; }
  void setValue(double value) {
    value_ = value;
    if (observer_) observer_();
  }
  // Not published: the level that unmuting returns to.
  double lastAudibleValue() const { return lastAudibleValue_; }
  void setLastAudibleValue(double value) { lastAudibleValue_ = value; }

 private:
  // Full volume until a level is set.
  double value_ = 1;
  double lastAudibleValue_ = 1;
  std::function<void()> observer_;
};

class ReceiverSpeakerVisualState {
 public:
  ReceiverSpeakerVisualState() = default;
  ReceiverSpeakerVisualState(const ReceiverSpeakerVisualState&) = delete;
  ReceiverSpeakerVisualState& operator=(const ReceiverSpeakerVisualState&) = delete;

  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // Published: the displayed level, stored as given.
  const ProgramAudioVisualLevel& level() const { return level_; }
  void setLevel(const ProgramAudioVisualLevel& level) {
    level_ = level;
    if (observer_) observer_();
  }

 private:
  ProgramAudioVisualLevel level_;
  std::function<void()> observer_;
};

}  // namespace quorvex
