/*
 * Checks internal skin asset profiles, down to each speaker mask and its normalized rectangle, and
 * serves the profile for a device model. Validation nests: a profile checks its own fields and
 * then each mask, and a mask checks its rectangle before its responses, so the first failed rule
 * picks the error. Lookup returns nothing when disabled. Otherwise it tries the verified model
 * profiles first and falls back to the built-in reference prototype only when the caller allows
 * it.
 */
#include "core/skins/internal_skin_asset_catalog.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/codec/json_codec.h"
#include "platform/unicode.h"

namespace quorvex {

QV_RECORD_JSON(InternalSkinNormalizedRect)
QV_RECORD_JSON(InternalSkinSpeakerMask)
QV_RECORD_JSON(InternalSkinAssetProfile)

namespace {

// A mask may reach this far past the right or bottom edge of the image.
constexpr double edgeTolerance = 0.000001;

// An empty string, or one made only of whitespace and newline scalars, counts as blank.
bool isBlank(std::string_view text) {
  return std::ranges::all_of(platform::unicode::scalars(text), platform::unicode::isWhiteSpaceOrNewline);
}

bool isResponse(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

}  // namespace

void InternalSkinNormalizedRect::validate() const {
  // NaN and infinities are refused before the bounds are tested. For the prototype's top-right
  // mask, 0.926 + 0.06 = 0.986, which stays inside the right edge.
  const bool valid = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && x >= 0 &&
                     y >= 0 && width > 0 && height > 0 && x + width <= 1 + edgeTolerance &&
                     y + height <= 1 + edgeTolerance;
  if (!valid) fail(InternalSkinAssetError::invalidNormalizedRect);
}

void InternalSkinSpeakerMask::validate() const {
  normalizedRect.validate();
  // Each band response must lie in 0…1 and at least one must be positive, so a mask with all three
  // at zero is refused.
  const bool valid = isResponse(bassResponse) && isResponse(midResponse) && isResponse(highResponse) &&
                     (bassResponse > 0 || midResponse > 0 || highResponse > 0);
  if (!valid) fail(InternalSkinAssetError::invalidSpeakerMask);
}

void InternalSkinAssetProfile::validate() const {
  if (isBlank(assetName)) fail(InternalSkinAssetError::invalidAssetName);
  if (referencePixelWidth < 1 || referencePixelHeight < 1) fail(InternalSkinAssetError::invalidReferenceSize);
  if (std::ranges::any_of(supportedModelIdentifiers, isBlank)) fail(InternalSkinAssetError::invalidModelIdentifier);
  if (speakerMasks.empty()) fail(InternalSkinAssetError::missingSpeakerMask);
  std::set<InternalSkinSpeakerPosition> seen;
  for (const InternalSkinSpeakerMask& mask : speakerMasks) {
    mask.validate();
    // Each mask is validated before its position is recorded, so a broken mask is reported as such
    // even when its position repeats.
    if (!seen.insert(mask.position).second) fail(InternalSkinAssetError::duplicateSpeakerPosition);
  }
}

double InternalSkinAssetProfile::referenceAspectRatio() const {
  // For the prototype, 1280 / 960 gives about 1.333.
  return static_cast<double>(referencePixelWidth) / static_cast<double>(referencePixelHeight);
}

bool InternalSkinAssetProfile::isVerifiedModelAsset() const {
  return evidence == InternalSkinAssetEvidence::verifiedModelAsset && !supportedModelIdentifiers.empty();
}

bool InternalSkinAssetProfile::supports(std::string_view modelIdentifier) const {
  return std::ranges::any_of(supportedModelIdentifiers, [&](const std::string& supported) {
    // Canonical equivalence lets identifiers that differ only in Unicode normalization match, such
    // as a precomposed and a decomposed accented letter.
    return platform::unicode::canonicallyEquivalent(supported, modelIdentifier);
  });
}

const InternalSkinAssetProfile& TransparentInternalSkinAssetCatalog::referencePrototype() {
  using P = InternalSkinSpeakerPosition;
  using C = InternalSkinSpeakerChannel;
  // Built once, on the first call. Its four masks sit in the corners with full response in every
  // band. Because it has no supported identifiers, it never counts as a verified model asset.
  static const InternalSkinAssetProfile prototype{
      "InternalSkinReferencePrototype",
      {},
      1280,
      960,
      InternalSkinReferenceOrientation::landscapeCameraEdgeUp,
      {
          {P::topLeft, C::left, {0.014, 0.065, 0.06, 0.184}, 1.0, 1.0, 1.0},
          {P::topRight, C::right, {0.926, 0.065, 0.06, 0.184}, 1.0, 1.0, 1.0},
          {P::bottomLeft, C::left, {0.014, 0.76, 0.06, 0.184}, 1.0, 1.0, 1.0},
          {P::bottomRight, C::right, {0.926, 0.76, 0.06, 0.184}, 1.0, 1.0, 1.0},
      },
      InternalSkinAssetEvidence::referencePrototype,
  };
  return prototype;
}

const std::vector<InternalSkinAssetProfile>& TransparentInternalSkinAssetCatalog::verifiedModelProfiles() {
  // No model has a verified asset yet.
  static const std::vector<InternalSkinAssetProfile> profiles;
  return profiles;
}

std::optional<InternalSkinAssetProfile> TransparentInternalSkinAssetCatalog::profile(std::string_view modelIdentifier,
                                                                                     bool enabled,
                                                                                     bool allowsReferencePrototype) {
  if (!enabled) return std::nullopt;
  for (const InternalSkinAssetProfile& profile : verifiedModelProfiles()) {
    // The first verified profile that supports the model wins, and a copy of it is returned.
    if (profile.supports(modelIdentifier)) return profile;
  }
  if (allowsReferencePrototype) return referencePrototype();
  return std::nullopt;
}

}  // namespace quorvex
