// label: display-calibration
#include "core/display/display_mode_catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using enum DisplayModePreset;

// Receiver capabilities default to a 60 Hz refresh rate and no limit on stream pixel dimension.
ReceiverCapabilities capabilities(DevicePlatform platform, std::int64_t width, std::int64_t height,
                                  std::int64_t maximumRefreshRate = 60,
                                  std::optional<std::int64_t> maximumStreamPixelDimension = std::nullopt) {
  ReceiverCapabilities c;
  c.platform = platform;
  c.nativeWidth = width;
  c.nativeHeight = height;
  c.maximumRefreshRate = maximumRefreshRate;
  c.maximumStreamPixelDimension = maximumStreamPixelDimension;
  return c;
}

// Every preset's size at each of the rates, in catalog order.
std::vector<DisplayModeOption> options(
    std::initializer_list<std::tuple<DisplayModePreset, std::int64_t, std::int64_t, double>> presets,
    std::initializer_list<std::int64_t> rates) {
  // Preset-major: all the rates of the first preset come before the next preset, which is the
  // order build is expected to produce.
  std::vector<DisplayModeOption> result;
  for (auto [preset, width, height, scale] : presets) {
    for (std::int64_t rate : rates) result.push_back({preset, {width, height, scale, rate}});
  }
  return result;
}

TEST(DisplayModeCatalogBuild, GivesTheWorkedExamplesExactly) {
  struct Case {
    std::string name;
    ReceiverCapabilities capabilities;
    DisplayModeProfileLimit limit;
    std::vector<DisplayModeOption> expected;
  };
  // largerText is three quarters of native, so 2560 × 1440 gives 1920 × 1080. On iPad, recommended
  // halves native at scale 1, and largerText keeps that size at scale 2. A 2000 limit scales 2388
  // × 1668 to 2000 × 1396.98, and the even floor of that is 1396. A 1000 limit gives 1000 × 562
  // and then 750 × 420. 1366 × 1025 loses its odd row and becomes 1024. Halving 640 × 480 gives
  // 320 × 240, three quarters of 320 × 1280 gives a width of 240, and the catalog drops both of
  // these presets.
  const std::vector<Case> cases{
      {"macOS 2560 × 1440",
       capabilities(DevicePlatform::macOS, 2560, 1440),
       {8192, 120},
       options({{native, 2560, 1440, 1.0}, {recommended, 2560, 1440, 2.0}, {largerText, 1920, 1080, 2.0}}, {60, 30})},
      {"macOS 3840 × 2160 at 120 Hz",
       capabilities(DevicePlatform::macOS, 3840, 2160, 120, 3840),
       {3840, 144},
       options({{native, 3840, 2160, 1.0}, {recommended, 3840, 2160, 2.0}, {largerText, 2880, 1620, 2.0}},
               {120, 60, 30})},
      {"iPadOS 2732 × 2048",
       capabilities(DevicePlatform::iPadOS, 2732, 2048, 120, 2732),
       {4096, 60},
       options({{native, 2732, 2048, 2.0}, {recommended, 1366, 1024, 1.0}, {largerText, 1366, 1024, 2.0}}, {60, 30})},
      {"iPadOS 2388 × 1668 limited to 2000",
       capabilities(DevicePlatform::iPadOS, 2388, 1668, 120),
       {2000, 120},
       options({{native, 2000, 1396, 2.0}, {recommended, 1194, 834, 1.0}, {largerText, 1194, 834, 2.0}},
               {120, 60, 30})},
      {"macOS 1920 × 1080 limited to 1000",
       capabilities(DevicePlatform::macOS, 1920, 1080),
       {1000, 60},
       options({{native, 1000, 562, 1.0}, {recommended, 1000, 562, 2.0}, {largerText, 750, 420, 2.0}}, {60, 30})},
      {"odd native side rounds down to even",
       capabilities(DevicePlatform::macOS, 1366, 1025),
       {8192, 60},
       options({{native, 1366, 1024, 1.0}, {recommended, 1366, 1024, 2.0}, {largerText, 1024, 768, 2.0}}, {60, 30})},
      {"iPadOS 640 × 480 keeps only native",
       capabilities(DevicePlatform::iPadOS, 640, 480),
       {8192, 60},
       options({{native, 640, 480, 2.0}}, {60, 30})},
      {"macOS 320 × 1280 has no larger text",
       capabilities(DevicePlatform::macOS, 320, 1280),
       {8192, 60},
       options({{native, 320, 1280, 1.0}, {recommended, 320, 1280, 2.0}}, {60, 30})},
      {"iOS uses the tablet presets",
       capabilities(DevicePlatform::iOS, 2556, 1179),
       {8192, 60},
       options({{native, 2556, 1178, 2.0}, {recommended, 1278, 588, 1.0}, {largerText, 1278, 588, 2.0}}, {60, 30})},
  };
  for (const Case& c : cases) {
    // Rates come from the lower of the receiver's and the limit's maximum: a 60 Hz receiver under
    // a 120 limit gives 60 and 30, and a 120 Hz receiver under 144 gives 120, 60 and 30.
    DisplayModeCatalog catalog = DisplayModeCatalog::build(c.capabilities, c.limit);
    EXPECT_EQ(catalog.options, c.expected) << c.name;
  }
}

TEST(DisplayModeCatalogBuild, DefaultsToTheFirstRecommendedMode) {
  // The default is the first recommended option, which uses the highest rate, 60 Hz here.
  DisplayModeCatalog mac = DisplayModeCatalog::build(capabilities(DevicePlatform::macOS, 2560, 1440), {8192, 120});
  EXPECT_EQ(mac.defaultMode(), (DisplayMode{2560, 1440, 2.0, 60}));
  // 640 × 480 on iPadOS has no recommended option, and the default falls back to native 640 × 480
  // at 60 Hz.
  DisplayModeCatalog pad = DisplayModeCatalog::build(capabilities(DevicePlatform::iPadOS, 640, 480), {8192, 60});
  EXPECT_EQ(pad.defaultMode(), (DisplayMode{640, 480, 2.0, 60}));
  EXPECT_FALSE(DisplayModeCatalog{}.defaultMode().has_value());
}

TEST(DisplayModeCatalogBuild, OutOfRangeInputsGiveAnEmptyCatalog) {
  struct Case {
    std::string name;
    ReceiverCapabilities capabilities;
    DisplayModeProfileLimit limit;
    bool empty;
  };
  // Boundaries: an 8192 × 4096 native size is accepted, and one more row empties the catalog; an
  // aspect ratio of exactly 4:1 or 1:4 passes, while 1601:400 fails; a native side, stream
  // dimension or limit below 320, a rate below 24 from either the limit or the receiver, a
  // receiver rate above 240, and negative sizes all give no options.
  const std::vector<Case> cases{
      {"8192 × 4096", capabilities(DevicePlatform::macOS, 8192, 4096), {8192, 60}, false},
      {"8192 × 4097", capabilities(DevicePlatform::macOS, 8192, 4097), {8192, 60}, true},
      {"aspect exactly 4", capabilities(DevicePlatform::macOS, 1600, 400), {8192, 60}, false},
      {"aspect above 4", capabilities(DevicePlatform::macOS, 1601, 400), {8192, 60}, true},
      {"aspect exactly 1/4", capabilities(DevicePlatform::macOS, 400, 1600), {8192, 60}, false},
      {"native side below 320", capabilities(DevicePlatform::macOS, 319, 400), {8192, 60}, true},
      {"stream dimension below 320", capabilities(DevicePlatform::macOS, 1920, 1080, 60, 319), {8192, 60}, true},
      {"limit dimension below 320", capabilities(DevicePlatform::macOS, 1920, 1080), {319, 60}, true},
      {"limit rate below 24", capabilities(DevicePlatform::macOS, 1920, 1080), {8192, 23}, true},
      {"receiver rate 23", capabilities(DevicePlatform::macOS, 1920, 1080, 23), {8192, 60}, true},
      {"receiver rate 241", capabilities(DevicePlatform::macOS, 1920, 1080, 241), {8192, 60}, true},
      {"receiver rate 240", capabilities(DevicePlatform::macOS, 1920, 1080, 240), {8192, 240}, false},
      {"negative dimensions", capabilities(DevicePlatform::macOS, -1920, -1080), {8192, 60}, true},
  };
  for (const Case& c : cases) {
    DisplayModeCatalog catalog = DisplayModeCatalog::build(c.capabilities, c.limit);
    EXPECT_EQ(catalog.options.empty(), c.empty) << c.name;
    // In every case an empty catalog has no default, and a non-empty one has a default.
    EXPECT_EQ(catalog.defaultMode().has_value(), !c.empty) << c.name;
  }
}

TEST(DisplayModeCatalogBuild, EveryModeIsUniqueAndWithinTheUsableEdge) {
  for (auto platform : {DevicePlatform::macOS, DevicePlatform::iPadOS, DevicePlatform::iOS}) {
    for (std::int64_t limit : {320, 1000, 2000, 4096}) {
      // A fixed 3456 × 2234 receiver at 120 Hz with a 3000-pixel stream cap, under profile limits
      // from the 320 floor up to 4096.
      DisplayModeCatalog catalog =
          DisplayModeCatalog::build(capabilities(platform, 3456, 2234, 120, 3000), {limit, 240});
      // Three presets at three rates (120, 60 and 30) allow at most nine options.
      EXPECT_LE(catalog.options.size(), 9u);
      std::unordered_set<DisplayMode> modes;
      for (const DisplayModeOption& o : catalog.options) {
        EXPECT_TRUE(modes.insert(o.mode).second);
        // The longer side never exceeds the tighter of the profile limit and the stream cap.
        EXPECT_LE(std::max(o.mode.pixelWidth, o.mode.pixelHeight), std::min<std::int64_t>(limit, 3000));
        // An option's id is its mode, so unique modes also give unique ids.
        EXPECT_EQ(o.id(), o.mode);
      }
    }
  }
}

TEST(DisplayModeCatalogSteps, RefreshRatesPresetsAndEvenFloor) {
  struct RateCase {
    std::int64_t maximum;
    std::vector<std::int64_t> rates;
  };
  // The rates are the maximum itself, then 60 and 30 where they are below it: 50 gives 50 and 30,
  // 240 gives 240, 60 and 30, and 30 or less stands alone.
  for (const RateCase& c : std::vector<RateCase>{
           {24, {24}}, {25, {25}}, {30, {30}}, {50, {50, 30}}, {60, {60, 30}}, {240, {240, 60, 30}}}) {
    EXPECT_EQ(DisplayModeCatalog::candidateRefreshRates(c.maximum), c.rates) << c.maximum;
  }

  auto mac = DisplayModeCatalog::presetSpecifications(DevicePlatform::macOS, 3000, 2001);
  EXPECT_EQ(mac[2].preset, largerText);
  EXPECT_EQ(mac[2].targetLongEdge, 1500);  // evenFloor(1500.75)
  auto pad = DisplayModeCatalog::presetSpecifications(DevicePlatform::iPadOS, 2731, 900);
  EXPECT_EQ(pad[1].targetLongEdge, 900);  // min(evenFloor(1365.5), 900)
  EXPECT_EQ(pad[1].logicalScale, 1.0);
  // Half of 2731 is 1365.5, whose even floor is 1364; the second argument, 8192, doesn't bind
  // here.
  EXPECT_EQ(DisplayModeCatalog::presetSpecifications(DevicePlatform::iOS, 2731, 8192)[2].targetLongEdge, 1364);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct FloorCase {
    double x;
    std::int64_t expected;
  };
  // evenFloor returns the largest even integer not above x; NaN, infinity, values below 2 and
  // values past the int64 range give 0, while 9.2e18 still fits and is even.
  for (FloorCase c :
       {FloorCase{1366.9, 1366}, FloorCase{1367.0, 1366}, FloorCase{2.0, 2}, FloorCase{1.99, 0}, FloorCase{0, 0},
        FloorCase{-4, 0}, FloorCase{nan, 0}, FloorCase{std::numeric_limits<double>::infinity(), 0},
        FloorCase{9.3e18, 0}, FloorCase{9.2e18, 9200000000000000000}}) {
    EXPECT_EQ(DisplayModeCatalog::evenFloor(c.x), c.expected) << c.x;
  }
}

TEST(DisplayModePresetText, AcceptsExactlyTheThreeNames) {
  EXPECT_EQ(json::enumFromRawText<DisplayModePreset>("largerText"), largerText);
  EXPECT_EQ(json::enumFromRawText<DisplayModePreset>("native"), native);
  // Matching is exact and case-sensitive, so every other spelling is rejected.
  for (const char* text : {"LargerText", "Native", "RECOMMENDED", "larger_text", ""}) {
    EXPECT_FALSE(json::enumFromRawText<DisplayModePreset>(text).has_value()) << text;
  }
}

TEST(DisplayModeOptionEquality, NeedsPresetAndModeAndHashesZeroScalesAlike) {
  DisplayModeOption a{native, {1920, 1080, 2.0, 60}};
  EXPECT_EQ(a, (DisplayModeOption{native, {1920, 1080, 2.0, 60}}));
  // Two options are equal only if both the preset and the whole mode match, refresh rate included.
  EXPECT_NE(a, (DisplayModeOption{recommended, {1920, 1080, 2.0, 60}}));
  EXPECT_NE(a, (DisplayModeOption{native, {1920, 1080, 2.0, 30}}));
  // 0.0 and −0.0 compare equal as doubles, so the hash must treat them alike to agree with
  // equality.
  EXPECT_EQ(std::hash<DisplayModeOption>{}({native, {1, 1, 0.0, 1}}),
            std::hash<DisplayModeOption>{}({native, {1, 1, -0.0, 1}}));
}

}  // namespace
}  // namespace quorvex
