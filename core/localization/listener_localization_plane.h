// The room-plane vocabulary of listener localization: the cue a listener is
// asked for and the rectangle in which the listener is searched.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class ListenerAcousticCue { handClap, spokenPlosive };
QV_STRING_ENUM(ListenerAcousticCue, handClap, spokenPlosive)

// Axis-aligned, in metres.
struct ListenerSearchRegion2D {
  double minimumX = 0;
  double maximumX = 0;
  double minimumY = 0;
  double maximumY = 0;

  QV_RECORD(ListenerSearchRegion2D, minimumX, maximumX, minimumY, maximumY)
};

}  // namespace quorvex
