// What makes an acoustic endpoint's sample counts usable for ranging: the
// kind of audio route it uses, its sample clock over one window and its
// input and output latency.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"

namespace quorvex {

enum class AcousticAudioRouteKind { builtIn, wired, usb, bluetooth, airPlay, external };
QV_STRING_ENUM(AcousticAudioRouteKind, builtIn, wired, usb, bluetooth, airPlay, external)

// Ties the device's sample counter to its monotonic host clock over one
// capture or emission window.
struct AcousticSampleClock {
  double nominalSampleRateHz = 0;
  std::int64_t startSampleTime = 0;
  std::int64_t endSampleTime = 0;
  std::uint64_t startHostTimeNanoseconds = 0;
  std::uint64_t endHostTimeNanoseconds = 0;

  QV_RECORD(AcousticSampleClock, nominalSampleRateHz, startSampleTime, endSampleTime, startHostTimeNanoseconds,
            endHostTimeNanoseconds)
};

struct AcousticEndpointLatency {
  AcousticAudioRouteKind route = AcousticAudioRouteKind::builtIn;
  double inputSeconds = 0;
  double outputSeconds = 0;

  QV_RECORD(AcousticEndpointLatency, route, inputSeconds, outputSeconds)
};

}  // namespace quorvex
