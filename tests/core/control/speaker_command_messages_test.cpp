// label: speaker-commands
#include <gtest/gtest.h>

#include <string>

#include "core/codec/json_codec.h"
#include "core/control/control_message.h"
#include "core/speaker_commands/surround_group_pulse.h"
#include "tests/core/speaker_commands/speaker_commands_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace speaker_commands_test;

// The host sends each participant its prepare inside the control message and
// the participant answers likewise; both must come back from the wire as sent.
TEST(SurroundGroupPulseControlMessage, PreparesAndReceiptsTravelInTheirMessages) {
  const SurroundGroupPulsePlan plan = threeSpeakerPlan();
  for (std::size_t i = 0; i < plan.participants.size(); ++i) {
    const SurroundGroupPulsePrepare prepare = prepareFor(plan, i);
    const ControlMessage message{
        ControlMessage::SurroundGroupPulse{SurroundGroupPulseControl{SurroundGroupPulseControlPrepare{prepare}}}};
    const std::string written = json::encode(message);
    const json::Json tree = json::Json::parse(written);
    EXPECT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree["surroundGroupPulse"]["_0"]["prepare"]["_0"]["channelRole"], caseName(prepare.channelRole));
    EXPECT_EQ(json::decode<ControlMessage>(written), message) << written;

    const ControlMessage receipt{
        ControlMessage::SurroundGroupPulseReceipt{receiptFor(prepare, SurroundGroupPulsePhase::ready)}};
    const std::string answer = json::encode(receipt);
    EXPECT_EQ(json::Json::parse(answer)["surroundGroupPulseReceipt"]["_0"]["phase"], "ready");
    EXPECT_EQ(json::decode<ControlMessage>(answer), receipt) << answer;
  }
}

}  // namespace
}  // namespace quorvex
