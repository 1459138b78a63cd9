#include "core/video/receiver_statistics.h"

#include "core/codec/json_codec.h"

#include "core/protocol/protocol_validation.h"
#include "platform/failure.h"

namespace quorvex {

void ReceiverStatistics::validate() const {
  // -0.0 >= 0 holds, so a negative zero counts as zero; every other negative fails.
  const bool valid = isWithin(roundTripMilliseconds, 0.0, 60'000.0) && isWithin(decodeMilliseconds, 0.0, 60'000.0) &&
                     isWithin(renderQueueDepth, std::int64_t{0}, std::int64_t{10'000});
  if (!valid) fail(ProtocolValidationError::invalidStatistics);
}



QV_RECORD_JSON(ReceiverStatistics)

}  // namespace quorvex
