// label: display-calibration
#include "core/display/display_appearance.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "core/protocol/protocol_validation_error.h"
#include "tests/core/display/display_calibration_fixtures.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using testing::deviceNumber;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Returns whether validate accepts the configuration. Inside, any rejection must carry
// invalidDisplayAppearance, so a different error code fails the test even where a failure was
// expected.
bool passes(const DisplayAppearanceConfiguration& appearance, const DeviceID& receiver) {
  try {
    appearance.validate(receiver);
    return true;
  } catch (const Failure<ProtocolValidationError>& failure) {
    EXPECT_EQ(failure.error(), ProtocolValidationError::invalidDisplayAppearance);
    return false;
  }
}

TEST(DisplayAppearanceNeutral, IsTheIdentityAdjustmentAndPassesForItsReceiver) {
  const DeviceID me = deviceNumber(1);
  // neutral gives brightness 0, contrast 1, saturation 1, a white point of 6500 K and no panel
  // brightness.
  DisplayAppearanceConfiguration neutral = DisplayAppearanceConfiguration::neutral(me);
  EXPECT_EQ(neutral.receiverID, me);
  EXPECT_EQ(neutral.brightness, 0.0);
  EXPECT_EQ(neutral.contrast, 1.0);
  EXPECT_EQ(neutral.saturation, 1.0);
  EXPECT_EQ(neutral.whitePointKelvin, 6500);
  EXPECT_FALSE(neutral.panelBrightness.has_value());
  EXPECT_TRUE(passes(neutral, me));
  // validate compares receiverID with the receiver passed in, so the same neutral values fail for
  // another device.
  EXPECT_FALSE(passes(neutral, deviceNumber(2)));
}

// Each case changes one field of a neutral configuration. The passing values sit at both ends of
// each range: brightness [-0.5, 0.5], contrast [0.5, 1.5], saturation [0, 2], white point [4000,
// 8000] and, when present, panel brightness [0.1, 1]. Values just beyond these limits fail, and so
// do NaN and infinities. -0.0 counts as zero.
TEST(DisplayAppearanceCheck, BoundsAreInclusiveAndNonFiniteFails) {
  struct Case {
    std::string name;
    std::function<void(DisplayAppearanceConfiguration&)> change;
    bool passes;
  };
  const std::vector<Case> cases{
      {"brightness -0.5", [](auto& a) { a.brightness = -0.5; }, true},
      {"brightness 0.5", [](auto& a) { a.brightness = 0.5; }, true},
      {"contrast 0.5", [](auto& a) { a.contrast = 0.5; }, true},
      {"contrast 1.5", [](auto& a) { a.contrast = 1.5; }, true},
      {"saturation 0", [](auto& a) { a.saturation = 0.0; }, true},
      {"saturation -0.0", [](auto& a) { a.saturation = -0.0; }, true},
      {"saturation 2", [](auto& a) { a.saturation = 2.0; }, true},
      {"white point 4000", [](auto& a) { a.whitePointKelvin = 4000; }, true},
      {"white point 8000", [](auto& a) { a.whitePointKelvin = 8000; }, true},
      {"panel 0.1", [](auto& a) { a.panelBrightness = 0.1; }, true},
      {"panel 1", [](auto& a) { a.panelBrightness = 1.0; }, true},
      {"brightness 0.5000001", [](auto& a) { a.brightness = 0.5000001; }, false},
      {"contrast 0.49", [](auto& a) { a.contrast = 0.49; }, false},
      {"saturation -0.01", [](auto& a) { a.saturation = -0.01; }, false},
      {"white point 3999", [](auto& a) { a.whitePointKelvin = 3999; }, false},
      {"white point 8001", [](auto& a) { a.whitePointKelvin = 8001; }, false},
      {"panel 0.09", [](auto& a) { a.panelBrightness = 0.09; }, false},
      {"panel 1.01", [](auto& a) { a.panelBrightness = 1.01; }, false},
      {"brightness NaN", [](auto& a) { a.brightness = nan; }, false},
      {"contrast infinite", [](auto& a) { a.contrast = infinity; }, false},
      {"saturation NaN", [](auto& a) { a.saturation = nan; }, false},
      {"panel NaN", [](auto& a) { a.panelBrightness = nan; }, false},
      {"panel -infinity", [](auto& a) { a.panelBrightness = -infinity; }, false},
  };
  const DeviceID me = deviceNumber(1);
  for (const Case& c : cases) {
    DisplayAppearanceConfiguration appearance = DisplayAppearanceConfiguration::neutral(me);
    c.change(appearance);
    // Each case starts again from a fresh neutral value, so changes never carry over from one case
    // to the next.
    EXPECT_EQ(passes(appearance, me), c.passes) << c.name;
  }
}

TEST(DisplayAppearanceJson, OmitsAbsentPanelBrightnessAndKeepsUncheckedValues) {
  DisplayAppearanceConfiguration appearance = DisplayAppearanceConfiguration::neutral(deviceNumber(1));
  // An absent panelBrightness is left out of the text, and whole doubles are written with a
  // trailing .0.
  EXPECT_EQ(json::encode(appearance),
            R"({"brightness":0.0,"contrast":1.0,"receiverID":{"rawValue":"10000000-0000-0000-0000-000000000001"},)"
            R"("saturation":1.0,"whitePointKelvin":6500})");

  json::Json withNull = json::toJson(appearance);
  // An explicit null decodes as absent, and re-encoding leaves the key out again.
  withNull["panelBrightness"] = nullptr;
  DisplayAppearanceConfiguration decoded = json::fromJson<DisplayAppearanceConfiguration>(withNull);
  EXPECT_FALSE(decoded.panelBrightness.has_value());
  EXPECT_FALSE(json::toJson(decoded).contains("panelBrightness"));

  json::Json loud = json::toJson(appearance);
  // Decoding does no range checking and ignores unknown keys. A brightness of 3 decodes unchanged,
  // and only validate rejects it.
  loud["brightness"] = 3;
  loud["unknownKey"] = true;
  DisplayAppearanceConfiguration kept = json::fromJson<DisplayAppearanceConfiguration>(loud);
  EXPECT_EQ(kept.brightness, 3.0);
  EXPECT_FALSE(passes(kept, deviceNumber(1)));

  // Every key other than panelBrightness is required.
  for (const char* key : {"receiverID", "brightness", "contrast", "saturation", "whitePointKelvin"}) {
    json::Json copy = json::toJson(appearance);
    copy.erase(key);
    EXPECT_THROW(json::fromJson<DisplayAppearanceConfiguration>(copy), Failure<json::JsonError>) << key;
  }
  // whitePointKelvin must be an integer, and brightness must be a number, not text.
  json::Json fractionalKelvin = json::toJson(appearance);
  fractionalKelvin["whitePointKelvin"] = 6500.5;
  EXPECT_THROW(json::fromJson<DisplayAppearanceConfiguration>(fractionalKelvin), Failure<json::JsonError>);
  json::Json textBrightness = json::toJson(appearance);
  textBrightness["brightness"] = "0";
  EXPECT_THROW(json::fromJson<DisplayAppearanceConfiguration>(textBrightness), Failure<json::JsonError>);
}

TEST(DisplayAppearanceEquality, ComparesNumerically) {
  DisplayAppearanceConfiguration a = DisplayAppearanceConfiguration::neutral(deviceNumber(1));
  DisplayAppearanceConfiguration b = a;
  // -0.0 equals 0.0, a NaN brightness makes a configuration unequal to itself, and a present
  // panelBrightness differs from an absent one.
  b.brightness = -0.0;
  EXPECT_EQ(a, b);
  a.brightness = nan;
  EXPECT_NE(a, a);
  b = DisplayAppearanceConfiguration::neutral(deviceNumber(1));
  b.panelBrightness = 0.5;
  EXPECT_NE(DisplayAppearanceConfiguration::neutral(deviceNumber(1)), b);
}

}  // namespace
}  // namespace quorvex
