/*
 * Builds the display modes a receiver can be offered. build first rejects capabilities or profile
 * limits outside the protocol's bounds. It then takes the usable long edge as the smallest of the
 * receiver's stream limit, the profile limit and the native long edge. presetSpecifications turns
 * that edge into three target long edges with platform-dependent logical scales. Each target is
 * scaled to the native aspect with even dimensions and paired with every rate from
 * candidateRefreshRates, dropping modes that fail validation, exceed the usable edge or repeat;
 * defaultMode then picks from the result.
 */
#include "core/display/display_mode_catalog.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/protocol/protocol_validation.h"
#include "core/protocol/quorvex_protocol_limits.h"

namespace quorvex {

namespace {

using Limits = QuorvexProtocolLimits;

// Converts the validator's thrown failure into false, so build skips one candidate instead of
// aborting; failures of any other type still propagate.
bool passesDisplayModeCheck(const DisplayMode& mode) {
  try {
    validate(mode);
    return true;
  } catch (const Failure<ProtocolValidationError>&) {
    return false;
  }
}

bool entryRulesHold(const ReceiverCapabilities& capabilities, const DisplayModeProfileLimit& limit) {
  // The same bounds the protocol puts on a receiver's native size and refresh rate.
  if (!isWithin(capabilities.nativeWidth, Limits::minimumPixelDimension, Limits::maximumPixelDimension) ||
      !isWithin(capabilities.nativeHeight, Limits::minimumPixelDimension, Limits::maximumPixelDimension) ||
      capabilities.nativeWidth * capabilities.nativeHeight > Limits::maximumPixelCount) {
    return false;
  }
  // Native height is already at least the protocol minimum here, so the division is defined; a 2:1
  // screen gives 2.0 and passes, while a 5:1 screen gives 5.0 and is refused.
  double aspect = static_cast<double>(capabilities.nativeWidth) / static_cast<double>(capabilities.nativeHeight);
  if (!isWithin(aspect, 0.25, 4.0)) return false;
  if (!isWithin(capabilities.maximumRefreshRate, Limits::minimumRefreshRate, Limits::maximumRefreshRate)) return false;
  // A profile below the smallest size or rate could admit no mode at all.
  return limit.maximumPixelDimension >= Limits::minimumPixelDimension &&
         limit.maximumRefreshRate >= Limits::minimumRefreshRate;
}

}  // namespace

std::int64_t DisplayModeCatalog::evenFloor(double x) {
  // Written as negated comparisons so NaN, for which every comparison is false, also returns 0;
  // the upper bound keeps the cast within int64.
  if (!std::isfinite(x) || !(x > 0) || !(x < 9223372036854775808.0)) return 0;
  // Halving before the floor and doubling after it gives an even result: 1079.9 gives 539 and then
  // 1078, while 1081 gives 540 and then 1080.
  return 2 * static_cast<std::int64_t>(std::floor(x / 2));
}

std::vector<std::int64_t> DisplayModeCatalog::candidateRefreshRates(std::int64_t maximum) {
  // With maximum 120 this gives {120, 60, 30}, with 60 it gives {60, 30}, with 45 it gives {45,
  // 30} and with 24 it gives {24}; the find keeps 60 from appearing twice.
  std::vector<std::int64_t> rates{maximum};
  for (std::int64_t common : {60, 30}) {
    if (maximum >= common && std::find(rates.begin(), rates.end(), common) == rates.end()) rates.push_back(common);
  }
  return rates;
}

std::array<DisplayModeCatalog::PresetSpecification, 3> DisplayModeCatalog::presetSpecifications(
    DevicePlatform platform, std::int64_t nativeLongEdge, std::int64_t maximumLongEdge) {
  using enum DisplayModePreset;
  std::int64_t e = maximumLongEdge;
  if (platform == DevicePlatform::macOS) {
    // For example, e = 2880 gives a largerText edge of 2160.
    return {{{native, e, 1.0}, {recommended, e, 2.0}, {largerText, evenFloor(static_cast<double>(e) * 0.75), 2.0}}};
  }
  // Tablets and phones draw at twice their point size natively; the
  // half-size presets give one logical pixel per point again.
  std::int64_t half = std::min(evenFloor(static_cast<double>(nativeLongEdge) / 2), e);
  return {{{native, e, 2.0}, {recommended, half, 1.0}, {largerText, half, 2.0}}};
}

DisplayModeCatalog DisplayModeCatalog::build(const ReceiverCapabilities& capabilities,
                                             const DisplayModeProfileLimit& profileLimit) {
  DisplayModeCatalog catalog;
  if (!entryRulesHold(capabilities, profileLimit)) return catalog;
  std::int64_t nativeLongEdge = std::max(capabilities.nativeWidth, capabilities.nativeHeight);
  // A receiver that reports no stream limit is bounded only by the protocol maximum.
  std::int64_t usableLongEdge =
      std::min({capabilities.maximumStreamPixelDimension.value_or(Limits::maximumPixelDimension),
                profileLimit.maximumPixelDimension, nativeLongEdge});
  if (usableLongEdge < Limits::minimumPixelDimension) return catalog;
  std::vector<std::int64_t> rates =
      candidateRefreshRates(std::min(profileLimit.maximumRefreshRate, capabilities.maximumRefreshRate));

  for (const PresetSpecification& target : presetSpecifications(capabilities.platform, nativeLongEdge, usableLongEdge)) {
    // evenFloor gives 0 for a half edge below 2, so such a preset is skipped.
    if (target.targetLongEdge < 1) continue;
    // Capped at 1 so a mode never exceeds the native size. For example, 2560x1600 with a target of
    // 1920 gives a ratio of 0.75 and a 1920x1200 mode.
    double ratio = std::min(static_cast<double>(target.targetLongEdge) / static_cast<double>(nativeLongEdge), 1.0);
    std::int64_t width = evenFloor(ratio * static_cast<double>(capabilities.nativeWidth));
    std::int64_t height = evenFloor(ratio * static_cast<double>(capabilities.nativeHeight));
    if (width < Limits::minimumPixelDimension || height < Limits::minimumPixelDimension) continue;
    for (std::int64_t rate : rates) {
      DisplayMode mode{width, height, target.logicalScale, rate};
      // When half equals e on a non-macOS platform, largerText repeats native's modes, and only
      // native keeps them.
      bool repeated = std::any_of(catalog.options.begin(), catalog.options.end(),
                                  [&](const DisplayModeOption& o) { return o.mode == mode; });
      if (!passesDisplayModeCheck(mode) || std::max(width, height) > usableLongEdge || repeated) continue;
      catalog.options.push_back({target.preset, mode});
    }
  }
  return catalog;
}

std::optional<DisplayMode> DisplayModeCatalog::defaultMode() const {
  auto recommended = std::find_if(options.begin(), options.end(), [](const DisplayModeOption& o) {
    return o.preset == DisplayModePreset::recommended;
  });
  if (recommended != options.end()) return recommended->mode;
  if (!options.empty()) return options.front().mode;
  return std::nullopt;
}

}  // namespace quorvex

// Mixes the case name's hash with the mode's hash, so options that compare equal hash equally.
std::size_t std::hash<quorvex::DisplayModeOption>::operator()(const quorvex::DisplayModeOption& option) const noexcept {
  return std::hash<std::string_view>{}(quorvex::caseName(option.preset)) * 1099511628211ull ^
         std::hash<quorvex::DisplayMode>{}(option.mode);
}
