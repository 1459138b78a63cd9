// How the transparent internal skin's reference image of a speaker device is
// described (its size, orientation, verified models and one mask per
// speaker), how such a description is validated, and the catalog that picks
// one for a device model, falling back to the reference prototype when the
// caller allows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/json_record.h"

namespace quorvex {

enum class InternalSkinAssetEvidence { verifiedModelAsset, referencePrototype };
QV_STRING_ENUM(InternalSkinAssetEvidence, verifiedModelAsset, referencePrototype)

enum class InternalSkinSpeakerChannel { left, right };
QV_STRING_ENUM(InternalSkinSpeakerChannel, left, right)

enum class InternalSkinSpeakerPosition { topLeft, topRight, bottomLeft, bottomRight };
QV_STRING_ENUM(InternalSkinSpeakerPosition, topLeft, topRight, bottomLeft, bottomRight)

// Landscape with the camera edge at the top, the only orientation.
enum class InternalSkinReferenceOrientation { landscapeCameraEdgeUp };
QV_STRING_ENUM(InternalSkinReferenceOrientation, landscapeCameraEdgeUp)

enum class InternalSkinAssetError {
  invalidAssetName,
  invalidModelIdentifier,
  invalidReferenceSize,
  invalidNormalizedRect,
  invalidSpeakerMask,
  duplicateSpeakerPosition,
  missingSpeakerMask,
};
QV_STRING_ENUM(InternalSkinAssetError, invalidAssetName, invalidModelIdentifier, invalidReferenceSize,
               invalidNormalizedRect, invalidSpeakerMask, duplicateSpeakerPosition, missingSpeakerMask)

// Fractions of the reference image's size, origin at its top-left corner.
struct InternalSkinNormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // Throws Failure<InternalSkinAssetError> invalidNormalizedRect unless the
  // rectangle is finite, non-empty and inside the image (a millionth of
  // tolerance at the right and bottom edges).
  void validate() const;

  QV_RECORD(InternalSkinNormalizedRect, x, y, width, height)
};

struct InternalSkinSpeakerMask {
  InternalSkinSpeakerPosition position = InternalSkinSpeakerPosition::topLeft;
  InternalSkinSpeakerChannel channel = InternalSkinSpeakerChannel::left;
  InternalSkinNormalizedRect normalizedRect;
  // Relative responses of the speaker per band, 0…1.
  double bassResponse = 0;
  double midResponse = 0;
  double highResponse = 0;

  // The rectangle first, then the responses: each finite within 0…1 and one
  // at least above 0, else invalidSpeakerMask.
  void validate() const;

  QV_RECORD(InternalSkinSpeakerMask, position, channel, normalizedRect, bassResponse, midResponse, highResponse)
};

struct InternalSkinAssetProfile {
  std::string assetName;
  // The device models the asset was verified for; none for a prototype.
  std::vector<std::string> supportedModelIdentifiers;
  std::int64_t referencePixelWidth = 0;
  std::int64_t referencePixelHeight = 0;
  InternalSkinReferenceOrientation referenceOrientation = InternalSkinReferenceOrientation::landscapeCameraEdgeUp;
  std::vector<InternalSkinSpeakerMask> speakerMasks;
  InternalSkinAssetEvidence evidence = InternalSkinAssetEvidence::referencePrototype;

  // The name, the size, each identifier, the presence of a mask, then each
  // mask with its position unique; the first failure is thrown.
  void validate() const;
  double referenceAspectRatio() const;
  bool isVerifiedModelAsset() const;
  // Compared as Unicode text: canonically equivalent, case-sensitive, untrimmed.
  bool supports(std::string_view modelIdentifier) const;

  QV_RECORD(InternalSkinAssetProfile, assetName, supportedModelIdentifiers, referencePixelWidth, referencePixelHeight,
            referenceOrientation, speakerMasks, evidence)
};

struct TransparentInternalSkinAssetCatalog {
  // The 1280 × 960 image tied to no model, with its four corner speakers.
  static const InternalSkinAssetProfile& referencePrototype();
  // None when not `enabled`; the first verified profile that supports the
  // model; else the prototype when allowed.
  static std::optional<InternalSkinAssetProfile> profile(std::string_view modelIdentifier, bool enabled,
                                                         bool allowsReferencePrototype);

 private:
  static const std::vector<InternalSkinAssetProfile>& verifiedModelProfiles();
};

}  // namespace quorvex
