// How a surround group reacts to trouble with one of its speakers. Recovery
// consults only the missing-channel policy; the others are kept for the
// group's owner.
#pragma once

#include "core/codec/json_record.h"

namespace quorvex {

enum class SlowSpeakerPolicy { adaptEntireGroup, excludeSlowNode, warnAndContinue };
QV_STRING_ENUM(SlowSpeakerPolicy, adaptEntireGroup, excludeSlowNode, warnAndContinue)

// The first two let the group play on without the speaker; the last pauses it.
enum class MissingSurroundChannelPolicy { continueWithoutChannel, remixToRemainingSpeakers, pauseEntireGroup };
QV_STRING_ENUM(MissingSurroundChannelPolicy, continueWithoutChannel, remixToRemainingSpeakers, pauseEntireGroup)

enum class SurroundTopologyChangePolicy { preserveAssignments, automaticallyReconfigure, pauseAndAsk };
QV_STRING_ENUM(SurroundTopologyChangePolicy, preserveAssignments, automaticallyReconfigure, pauseAndAsk)

}  // namespace quorvex
