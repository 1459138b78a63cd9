// label: speaker-visuals
#include "core/skins/internal_skin_asset_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Error = InternalSkinAssetError;
using Position = InternalSkinSpeakerPosition;
using Rect = InternalSkinNormalizedRect;
using Mask = InternalSkinSpeakerMask;
// Quiet NaN and positive infinity serve as non-finite inputs, and every validation table below
// expects them to be refused.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Runs the given check and returns the Error carried by a thrown Failure<Error>, or nullopt when
// nothing is thrown; any other exception type escapes and fails the test.
std::optional<Error> failureOf(const std::function<void()>& validate) {
  try {
    validate();
  } catch (const Failure<Error>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Always builds a left-channel mask; the default rectangle ends at 0.3 on both axes and all three
// responses are 1, so a mask built from a position alone passes validation.
Mask mask(Position position, Rect rect = {0.1, 0.1, 0.2, 0.2}, double bass = 1, double mid = 1, double high = 1) {
  return {position, InternalSkinSpeakerChannel::left, rect, bass, mid, high};
}

// Baseline for the profile tables: a 1280 by 960 landscape reference with verified evidence and no
// model identifiers, which is still valid as long as one mask is given.
InternalSkinAssetProfile profile(std::vector<Mask> masks) {
  return {"Tablet",
          {},
          1280,
          960,
          InternalSkinReferenceOrientation::landscapeCameraEdgeUp,
          std::move(masks),
          InternalSkinAssetEvidence::verifiedModelAsset};
}

// The edge tolerance lies between a millionth and a ten-thousandth: 0.94 + 0.060001 = 1.000001 is
// accepted, while 0.94 + 0.0601 = 1.0001 is refused, and 0.816 + 0.184 landing exactly on 1 is
// accepted.
TEST(InternalSkinNormalizedRectValidation, MustBeFiniteNonEmptyAndInsideTheImage) {
  struct Case {
    const char* name;
    Rect rect;
    bool valid;
  };
  const Case cases[] = {
      {"right edge a millionth past 1", {0.94, 0.1, 0.060001, 0.2}, true},
      {"right edge further", {0.94, 0.1, 0.0601, 0.2}, false},
      {"bottom edge on the image edge", {0.1, 0.816, 0.2, 0.184}, true},
      {"bottom edge further", {0.1, 0.5, 0.2, 0.5001}, false},
      {"whole image", {0, 0, 1, 1}, true},
      {"zero width", {0.1, 0.1, 0, 0.2}, false},
      {"zero height", {0.1, 0.1, 0.2, 0}, false},
      {"left of the image", {-0.001, 0.1, 0.2, 0.2}, false},
      {"above the image", {0.1, -0.001, 0.2, 0.2}, false},
      {"NaN", {nan, 0.1, 0.2, 0.2}, false},
      {"infinite height", {0.1, 0.1, 0.2, inf}, false},
  };
  // A valid case must throw nothing, and every invalid one must report invalidNormalizedRect; the
  // case name is streamed so a failure says which row broke.
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { c.rect.validate(); }),
              c.valid ? std::nullopt : std::optional(Error::invalidNormalizedRect))
        << c.name;
  }
}

TEST(InternalSkinSpeakerMaskValidation, ChecksTheRectangleFirstThenTheResponses) {
  struct Case {
    const char* name;
    Mask mask;
    std::optional<Error> error;
  };
  // This rectangle starts left of the image, so it fails no matter what the responses are.
  const Rect bad{-0.1, 0, 0.2, 0.2};
  // Each response must be finite and in [0, 1], and at least one must be above zero: three zeros
  // are refused, a single 0.2 is enough, and 1.0001 is just too high.
  const Case cases[] = {
      {"all responses 0", mask(Position::topLeft, {0.1, 0.1, 0.2, 0.2}, 0, 0, 0), Error::invalidSpeakerMask},
      {"one response of 0.2", mask(Position::topLeft, {0.1, 0.1, 0.2, 0.2}, 0, 0.2, 0), std::nullopt},
      {"a response above 1", mask(Position::topLeft, {0.1, 0.1, 0.2, 0.2}, 1.0001, 1, 1), Error::invalidSpeakerMask},
      {"a negative response", mask(Position::topLeft, {0.1, 0.1, 0.2, 0.2}, 1, -0.1, 1), Error::invalidSpeakerMask},
      {"a NaN response", mask(Position::topLeft, {0.1, 0.1, 0.2, 0.2}, 1, 1, nan), Error::invalidSpeakerMask},
      {"bad rectangle and silent", mask(Position::topLeft, bad, 0, 0, 0), Error::invalidNormalizedRect},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf([&] { c.mask.validate(); }), c.error) << c.name;
}

// Taken together the rows give the order name, reference size, model identifiers, mask presence,
// each mask, then duplicate corners; each row breaks two rules so that only the earlier check can
// win.
TEST(InternalSkinAssetProfileValidation, ChecksInOrderAndTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::function<void(InternalSkinAssetProfile&)> change;
    std::optional<Error> error;
  };
  const Case cases[] = {
      {"one mask, no identifiers", [](auto&) {}, std::nullopt},
      {"blank name with zero width",
       [](auto& p) {
         // Every character here is whitespace, including the ideographic space U+3000, so the
         // blank test must cover Unicode whitespace and not only ASCII; the zero width would also
         // fail but is checked later.
         p.assetName = " \n\t\u3000";
         p.referencePixelWidth = 0;
       },
       Error::invalidAssetName},
      {"zero height with a blank identifier",
       [](auto& p) {
         // The reference size is checked before identifiers, so the blank identifier goes
         // unreported.
         p.referencePixelHeight = 0;
         p.supportedModelIdentifiers = {"  "};
       },
       Error::invalidReferenceSize},
      {"a blank identifier after a good one",
       [](auto& p) {
         // Every identifier is checked, not only the first, so a good leading entry does not hide
         // a blank one after it.
         p.supportedModelIdentifiers = {"iPad8,1", "\n"};
       },
       Error::invalidModelIdentifier},
      {"a blank identifier and no masks",
       [](auto& p) {
         // Identifiers are checked before the presence of masks, so the empty mask list is not
         // what gets reported.
         p.supportedModelIdentifiers = {""};
         p.speakerMasks.clear();
       },
       Error::invalidModelIdentifier},
      {"no masks", [](auto& p) { p.speakerMasks.clear(); }, Error::missingSpeakerMask},
      {"same corner twice, second rectangle bad",
       [](auto& p) {
         // The second topLeft mask runs to 1.1 on both axes; its rectangle error wins over the
         // duplicate corner, so each mask is validated before duplicates are looked for.
         p.speakerMasks.push_back(mask(Position::topLeft, {0.9, 0.9, 0.2, 0.2}));
       },
       Error::invalidNormalizedRect},
      {"same corner twice", [](auto& p) { p.speakerMasks.push_back(mask(Position::topLeft)); },
       Error::duplicateSpeakerPosition},
      {"all four corners",
       [](auto& p) {
         p.speakerMasks.push_back(mask(Position::topRight));
         p.speakerMasks.push_back(mask(Position::bottomLeft));
         p.speakerMasks.push_back(mask(Position::bottomRight));
       },
       std::nullopt},
  };
  // Each row edits a fresh one-mask profile, and the copy taken before validate must still equal
  // the profile afterwards, so validate must not change it even when it throws.
  for (const Case& c : cases) {
    InternalSkinAssetProfile p = profile({mask(Position::topLeft)});
    c.change(p);
    const InternalSkinAssetProfile before = p;
    EXPECT_EQ(failureOf([&] { p.validate(); }), c.error) << c.name;
    EXPECT_EQ(p, before) << c.name;
  }
}

// Matching is exact in case and spacing and does not treat a prefix as a match, yet it compares
// Unicode-normalized text: precomposed é and e followed by a combining acute accent both match.
TEST(InternalSkinAssetProfileSupport, MatchesIdentifiersAsCanonicalTextWithoutTrimmingOrCaseFolding) {
  InternalSkinAssetProfile p = profile({mask(Position::topLeft)});
  p.supportedModelIdentifiers = {"iPad8,11", "Tabl\u00e9"};
  EXPECT_TRUE(p.supports("iPad8,11"));
  EXPECT_FALSE(p.supports("ipad8,11"));
  EXPECT_FALSE(p.supports(" iPad8,11"));
  EXPECT_FALSE(p.supports("iPad8,1"));
  EXPECT_TRUE(p.supports("Table\u0301"));  // the same text, decomposed
  EXPECT_TRUE(p.isVerifiedModelAsset());
  p.evidence = InternalSkinAssetEvidence::referencePrototype;
  EXPECT_FALSE(p.isVerifiedModelAsset());
  p.evidence = InternalSkinAssetEvidence::verifiedModelAsset;
  // A verified model asset needs both verified evidence and at least one identifier; clearing the
  // list turns it off even with verified evidence.
  p.supportedModelIdentifiers.clear();
  EXPECT_FALSE(p.isVerifiedModelAsset());
}

// The prototype must validate on its own, keep a 4:3 aspect ratio and name no model, so lookups by
// identifier never match it.
TEST(TransparentInternalSkinAssetCatalogPrototype, IsAValidFourByThreeImageTiedToNoModel) {
  const InternalSkinAssetProfile& prototype = TransparentInternalSkinAssetCatalog::referencePrototype();
  EXPECT_EQ(failureOf([&] { prototype.validate(); }), std::nullopt);
  EXPECT_EQ(prototype.assetName, "InternalSkinReferencePrototype");
  EXPECT_DOUBLE_EQ(prototype.referenceAspectRatio(), 4.0 / 3.0);
  EXPECT_FALSE(prototype.isVerifiedModelAsset());
  EXPECT_FALSE(prototype.supports(""));
  EXPECT_FALSE(prototype.supports("iPad8,1"));
  // Masks are stored in a fixed order, with index 3 being bottomRight; its rectangle ends at x
  // 0.986 and y 0.944, inside the image.
  ASSERT_EQ(prototype.speakerMasks.size(), 4u);
  const Mask& bottomRight = prototype.speakerMasks[3];
  EXPECT_EQ(bottomRight.position, Position::bottomRight);
  EXPECT_EQ(bottomRight.channel, InternalSkinSpeakerChannel::right);
  EXPECT_EQ(bottomRight.normalizedRect, (Rect{0.926, 0.76, 0.06, 0.184}));
  // The top masks lie nearer the top edge, the left ones play the left channel.
  EXPECT_LT(prototype.speakerMasks[0].normalizedRect.y, prototype.speakerMasks[2].normalizedRect.y);
  EXPECT_EQ(prototype.speakerMasks[2].channel, InternalSkinSpeakerChannel::left);
}

// Only the two flags decide the outcome: when both are true even "iPad8,1", which the prototype
// does not support, gets the prototype, and when either flag is false nothing is returned.
TEST(TransparentInternalSkinAssetCatalogLookup, FallsBackToThePrototypeOnlyWhenEnabledAndAllowed) {
  struct Case {
    const char* identifier;
    bool enabled;
    bool allowsPrototype;
    bool prototype;
  };
  const Case cases[] = {
      {"iPad8,1", false, true, false}, {"iPad8,1", false, false, false}, {"iPad8,1", true, true, true},
      {"", true, true, true},          {"iPad8,1", true, false, false},  {"", true, false, false},
  };
  for (const Case& c : cases) {
    const std::optional<InternalSkinAssetProfile> found =
        TransparentInternalSkinAssetCatalog::profile(c.identifier, c.enabled, c.allowsPrototype);
    // The identifier and both flags are streamed so that a failing row can be found.
    EXPECT_EQ(found.has_value(), c.prototype) << c.identifier << ' ' << c.enabled << ' ' << c.allowsPrototype;
    // When a profile is returned it must equal referencePrototype field by field.
    if (found) {
      EXPECT_EQ(*found, TransparentInternalSkinAssetCatalog::referencePrototype());
    }
  }
}

// The encoding uses exactly the seven field names as keys and writes enums as their case names, so
// renaming a field or a case changes the stored JSON.
TEST(InternalSkinAssetProfileJson, RoundTripsWithTheFieldNamesAndRefusesUnknownCases) {
  const InternalSkinAssetProfile& prototype = TransparentInternalSkinAssetCatalog::referencePrototype();
  const json::Json encoded = json::toJson(prototype);
  std::set<std::string> keys;
  for (const auto& item : encoded.items()) keys.insert(item.key());
  EXPECT_EQ(keys, (std::set<std::string>{"assetName", "supportedModelIdentifiers", "referencePixelWidth",
                                         "referencePixelHeight", "referenceOrientation", "speakerMasks", "evidence"}));
  EXPECT_EQ(encoded["referenceOrientation"], "landscapeCameraEdgeUp");
  EXPECT_EQ(encoded["speakerMasks"][1]["position"], "topRight");
  // Index 1 is the topRight mask, so the masks keep their order through encoding.
  EXPECT_EQ(encoded["speakerMasks"][1]["normalizedRect"]["x"], 0.926);
  EXPECT_EQ(json::fromJson<InternalSkinAssetProfile>(encoded), prototype);

  // Decoding does not validate: an empty profile reads back as it stands.
  InternalSkinAssetProfile empty;
  EXPECT_EQ(json::fromJson<InternalSkinAssetProfile>(json::toJson(empty)), empty);

  json::Json wrong = encoded;
  // "center" is not a channel case, so the decoder must throw rather than fall back to a default.
  wrong["speakerMasks"][0]["channel"] = "center";
  EXPECT_THROW(json::fromJson<InternalSkinAssetProfile>(wrong), Failure<json::JsonError>);
  json::Json missing = encoded;
  // With "evidence" removed decoding throws, so that field is required rather than defaulted.
  missing.erase("evidence");
  EXPECT_THROW(json::fromJson<InternalSkinAssetProfile>(missing), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
