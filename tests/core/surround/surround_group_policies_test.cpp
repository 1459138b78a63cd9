// label: surround
#include "core/surround/surround_group_policies.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Matching is exact: a capitalised name, a prefix, an empty string and a trailing space are all
// rejected as nullopt.
TEST(SurroundGroupPolicies, RawTextsAreExactCaseNames) {
  using json::enumFromRawText;
  EXPECT_EQ(enumFromRawText<MissingSurroundChannelPolicy>("pauseEntireGroup"),
            MissingSurroundChannelPolicy::pauseEntireGroup);
  for (const char* text : {"PauseEntireGroup", "pause", "", "pauseEntireGroup "}) {
    EXPECT_EQ(enumFromRawText<MissingSurroundChannelPolicy>(text), std::nullopt) << text;
  }
  // Raw text works in both directions: text to case here, and case to text on the next line.
  EXPECT_EQ(enumFromRawText<SlowSpeakerPolicy>("excludeSlowNode"), SlowSpeakerPolicy::excludeSlowNode);
  EXPECT_EQ(json::enumRawText(SurroundTopologyChangePolicy::pauseAndAsk), "pauseAndAsk");
}

// allCases lists cases in declaration order, so anything iterating them relies on this order.
TEST(SurroundGroupPolicies, CasesInDeclarationOrder) {
  EXPECT_EQ(json::allCases<SurroundTopologyChangePolicy>(),
            (std::array{SurroundTopologyChangePolicy::preserveAssignments,
                        SurroundTopologyChangePolicy::automaticallyReconfigure,
                        SurroundTopologyChangePolicy::pauseAndAsk}));
  EXPECT_EQ(json::allCases<SlowSpeakerPolicy>(),
            (std::array{SlowSpeakerPolicy::adaptEntireGroup, SlowSpeakerPolicy::excludeSlowNode,
                        SlowSpeakerPolicy::warnAndContinue}));
  EXPECT_EQ(json::allCases<MissingSurroundChannelPolicy>(),
            (std::array{MissingSurroundChannelPolicy::continueWithoutChannel,
                        MissingSurroundChannelPolicy::remixToRemainingSpeakers,
                        MissingSurroundChannelPolicy::pauseEntireGroup}));
}

// Encoding is the bare case name as a JSON string. A number such as 1 and an unknown name both
// throw Failure<JsonError> on decode, with no numeric fallback.
TEST(SurroundGroupPolicies, JsonIsTheCaseNameString) {
  EXPECT_EQ(json::encode(MissingSurroundChannelPolicy::remixToRemainingSpeakers), R"("remixToRemainingSpeakers")");
  EXPECT_EQ(json::decode<MissingSurroundChannelPolicy>(R"("remixToRemainingSpeakers")"),
            MissingSurroundChannelPolicy::remixToRemainingSpeakers);
  EXPECT_THROW(json::decode<MissingSurroundChannelPolicy>("1"), Failure<json::JsonError>);
  EXPECT_THROW(json::decode<SlowSpeakerPolicy>(R"("ignore")"), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
