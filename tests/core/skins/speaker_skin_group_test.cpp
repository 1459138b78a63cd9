// label: protocol
#include "core/skins/speaker_skin_group.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/payload_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace payload_test;
using json::Json;

// Tests the JSON form of the skin-group context, selection request and selection command. It
// checks round trips, the exact keys written, styles written as their raw text, and that an absent
// transition leaves its key out. Decoding refuses style text that is not a case, as well as
// numbers that do not fit a field's width, but it accepts in-width values that validation would
// reject. command() builds one fixed command with three speakers and a 600 ms transition for every
// case.
SpeakerSkinGroupSelectionCommand command() {
  return {uuid("5E6F7081-92A3-44B5-86C7-D8E9FA0B1C2D"), device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"), token(0),
          SpeakerSkinStyle::transparentGlass, 3, 600};
}

TEST(SpeakerSkinGroupJson, RecordsRoundTripWithStylesAsTheirRawText) {
  const SpeakerSkinGroupContext context{device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"), token(0x40), 4};
  const SpeakerSkinGroupSelectionRequest request{uuid("5E6F7081-92A3-44B5-86C7-D8E9FA0B1C2D"),
                                                 device("9E8D7C6B-5A49-4837-8261-504F3E2D1C0B"), token(0),
                                                 SpeakerSkinStyle::brownPaulownia};
  expectRoundTrip(context);
  expectRoundTrip(request);
  expectRoundTrip(command());

  // The context writes exactly these three keys.
  EXPECT_EQ(keysOf(json::toJson(context)),
            (std::set<std::string>{"receiverID", "audioSessionToken", "connectedSpeakerCount"}));
  EXPECT_EQ(json::toJson(request)["skin"], "brownPaulownia");
  EXPECT_EQ(json::toJson(command())["transitionMilliseconds"], 600);
}

TEST(SpeakerSkinGroupJson, AnAbsentTransitionIsLeftOutAndReadsBackEqual) {
  SpeakerSkinGroupSelectionCommand value = command();
  value.transitionMilliseconds.reset();
  const Json json = json::toJson(value);
  // With no transition, that key is left out rather than written as null.
  EXPECT_EQ(keysOf(json), (std::set<std::string>{"requestID", "receiverID", "audioSessionToken", "skin",
                                                 "connectedSpeakerCount"}));
  expectRoundTrip(value);
}

TEST(SpeakerSkinGroupJson, DecodingRefusesUnknownStylesAndCountsBeyondTheirWidth) {
  struct Case {
    const char* key;
    Json value;
  };
  // "Ocean" differs from a case only by capital letter; 256 and −1 do not fit the speaker count,
  // and 65536 does not fit the transition.
  const Case cases[] = {
      {"skin", "Ocean"},
      {"skin", "pearl_white"},
      {"connectedSpeakerCount", 256},
      {"connectedSpeakerCount", -1},
      {"transitionMilliseconds", 65536},
  };
  for (const Case& c : cases) {
    Json json = json::toJson(command());
    json[c.key] = c.value;
    EXPECT_THROW(json::fromJson<SpeakerSkinGroupSelectionCommand>(json), Failure<json::JsonError>)
        << c.key << " = " << c.value.dump();
  }
  Json json = json::toJson(command());
  // The lowercase "ocean" is a case, so it decodes.
  json["skin"] = "ocean";
  json["connectedSpeakerCount"] = 0;  // out of the valid range, but decoding does not validate
  const SpeakerSkinGroupSelectionCommand decoded = json::fromJson<SpeakerSkinGroupSelectionCommand>(json);
  EXPECT_EQ(decoded.skin, SpeakerSkinStyle::ocean);
  EXPECT_EQ(decoded.connectedSpeakerCount, 0);
}

}  // namespace
}  // namespace quorvex
