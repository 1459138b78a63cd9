// label: stream-kit
#include "receiver_kit/stream_first_frame_readiness_gate.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

const Uuid configurationX = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid configurationY = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

TEST(StreamFirstFrameReadinessGateReport, ReportsTheAwaitedConfigurationOnceAndOnlyForItself) {
  StreamFirstFrameReadinessGate gate;
  gate.awaitedConfigurationID = configurationX;
  EXPECT_EQ(gate.frameEnqueued(std::nullopt), std::nullopt);
  EXPECT_EQ(gate.frameEnqueued(configurationY), std::nullopt);
  // A frame with no configuration, or with another one, leaves the wait in place. The first
  // matching frame is reported and clears awaitedConfigurationID, so the next matching frame
  // reports nothing.
  EXPECT_EQ(gate.frameEnqueued(configurationX), configurationX);
  EXPECT_EQ(gate.frameEnqueued(configurationX), std::nullopt);
  EXPECT_EQ(gate.awaitedConfigurationID, std::nullopt);
}

TEST(StreamFirstFrameReadinessGateReport, AnIdleGateReportsNothing) {
  StreamFirstFrameReadinessGate gate;
  // With nothing awaited, none of these IDs is reported, allZeroUUID included. An idle gate does
  // not match any frame.
  for (const std::optional<Uuid>& id : {std::optional<Uuid>(), std::optional(configurationX), std::optional(allZeroUUID)}) {
    EXPECT_EQ(gate.frameEnqueued(id), std::nullopt);
  }
}

TEST(StreamFirstFrameReadinessGateReport, ANewlyAwaitedConfigurationReplacesTheOldOne) {
  StreamFirstFrameReadinessGate gate;
  gate.awaitedConfigurationID = configurationX;
  // Assigning again overwrites the awaited ID. A frame for the replaced configuration is then
  // treated like any other unawaited one.
  gate.awaitedConfigurationID = configurationY;
  EXPECT_EQ(gate.frameEnqueued(configurationX), std::nullopt);
  EXPECT_EQ(gate.frameEnqueued(configurationY), configurationY);
}

}  // namespace
}  // namespace quorvex
