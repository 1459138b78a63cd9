// The receiver's periodic report on the video stream, about once a second.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"
#include "core/video/stream_resource_state.h"

namespace quorvex {

struct ReceiverStatistics {
  double roundTripMilliseconds = 0;
  // The three counts cover the interval since the previous report.
  std::uint64_t packetsLost = 0;
  std::uint64_t framesDropped = 0;
  std::uint64_t framesEnqueued = 0;
  double decodeMilliseconds = 0;  // mean per decoded frame, 0 when none was decoded
  std::int64_t renderQueueDepth = 0;
  StreamResourceState resourceState;

  // Throws Failure<ProtocolValidationError>{invalidStatistics}. The counts and
  // the resource state are not checked.
  void validate() const;

  QV_RECORD(ReceiverStatistics, roundTripMilliseconds, packetsLost, framesDropped, framesEnqueued,
            decodeMilliseconds, renderQueueDepth, resourceState)
  // A report may leave these two out; it then reads as nothing enqueued and a
  // nominal state without low-power mode.
  QV_DEFAULT_WHEN_ABSENT(framesEnqueued, resourceState)
};

}  // namespace quorvex
