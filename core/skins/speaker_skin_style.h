// The skin styles a listener can give the speakers of a group.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class SpeakerSkinStyle {
  classic,
  blackEbony,
  silverAluminum,
  brownPaulownia,
  transparentInternal,
  transparentGlass,
  pearlWhite,
  ocean,
  sunrise,
  graphite
};
QV_STRING_ENUM(SpeakerSkinStyle, classic, blackEbony, silverAluminum, brownPaulownia, transparentInternal,
               transparentGlass, pearlWhite, ocean, sunrise, graphite)

}  // namespace quorvex
