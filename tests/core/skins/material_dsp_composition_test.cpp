// label: skins
#include "core/skins/material_dsp_composition.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::failureOf;
using material_skin_test::inf;
using material_skin_test::nan;
using Allowance = MaterialDeviceAllowance;
using Band = MaterialFrequencyBand;
using Reason = MaterialSuppressionReason;

// Fields in order are lower and upper reliable frequency, maximum positive gain, maximum safe
// digital gain and the verified flag; the range must lie within 20 Hz to 24 kHz with lower below
// upper, both gains must be in [0, 3], and every value must be finite.
TEST(MaterialDeviceAllowanceValidation, HoldsRangeAndGainsWithinTheirLimits) {
  const struct {
    Allowance allowance;
    bool valid;
  } rows[] = {
      {{20, 24000, 0, 3, true}, true},
      {{20, 24000, 3, 0, false}, true},
      {Allowance::conservativeUnverified, true},
      {{19.9, 24000, 1, 1, true}, false},
      {{20, 24000.001, 1, 1, true}, false},
      {{1000, 1000, 1, 1, true}, false},
      {{2000, 1000, 1, 1, true}, false},
      {{20, 24000, -0.1, 1, true}, false},
      {{20, 24000, 1, 3.1, true}, false},
      {{nan, 24000, 1, 1, true}, false},
      {{20, inf, 1, 1, true}, false},
      {{20, 24000, nan, 1, true}, false},
      {{20, 24000, 1, -inf, true}, false},
  };
  // Every invalid row must report invalidDeviceAllowance, and the four numbers are streamed so the
  // row can be identified.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<MaterialSpeakerSkinError>([&] { row.allowance.validate(); }),
              row.valid ? std::nullopt : std::optional(MaterialSpeakerSkinError::invalidDeviceAllowance))
        << row.allowance.lowerReliableFrequencyHz << " " << row.allowance.upperReliableFrequencyHz << " " << row.allowance.maximumPositiveGainDB << " "
        << row.allowance.maximumSafeDigitalGainDB;
  }
}

// A band is reliable when its centre frequency lies within the range, both ends included; the
// conservative allowance excludes only subBass.
TEST(MaterialDeviceAllowanceReliability, ComparesBandCentresInclusively) {
  const Allowance& conservative = Allowance::conservativeUnverified;
  EXPECT_FALSE(conservative.isReliable(Band::subBass));
  for (Band band : {Band::bass, Band::lowMid, Band::mid, Band::highMid, Band::high}) {
    EXPECT_TRUE(conservative.isReliable(band)) << caseName(band);
  }
  // This range runs exactly from the mid centre to the highMid centre, so both bounds count as
  // reliable and the bands on either side do not.
  const Allowance atMid{centerFrequencyHz(Band::mid), centerFrequencyHz(Band::highMid), 1, 1, true};
  EXPECT_TRUE(atMid.isReliable(Band::mid));
  EXPECT_TRUE(atMid.isReliable(Band::highMid));
  EXPECT_FALSE(atMid.isReliable(Band::lowMid));
  EXPECT_FALSE(atMid.isReliable(Band::high));
}

// fromCapabilities copies the four numbers as given and sets the verified flag only for measured
// or verifiedProfile evidence, never for conservativeFallback.
TEST(MaterialDeviceAllowanceReliability, TakesCapabilitiesUncheckedAndTrustsOnlyRealEvidence) {
  SpeakerAcousticCapabilities capabilities{80, 16000, 4.5, 2, -12.0, true, SpeakerCapabilityEvidence::measured};
  const struct {
    SpeakerCapabilityEvidence evidence;
    bool verified;
  } rows[] = {{SpeakerCapabilityEvidence::measured, true},
              {SpeakerCapabilityEvidence::verifiedProfile, true},
              {SpeakerCapabilityEvidence::conservativeFallback, false}};
  for (const auto& row : rows) {
    capabilities.evidence = row.evidence;
    EXPECT_EQ(Allowance::fromCapabilities(capabilities), (Allowance{80, 16000, 4.5, 2, row.verified}))
        << caseName(row.evidence);
  }
  // The copied gain of 4.5 is above 3, so the converted allowance is invalid: conversion does not
  // validate.
  EXPECT_EQ(failureOf<MaterialSpeakerSkinError>([&] { Allowance::fromCapabilities(capabilities).validate(); }),
            MaterialSpeakerSkinError::invalidDeviceAllowance);
}

TEST(MaterialDSPCompositionJson, StagesAreInChainOrder) {
  // Stages are listed in processing order, with material character after spatial rendering and
  // before dynamic protection and the limiter.
  EXPECT_EQ(MaterialDSPPipeline::orderedStages,
            (std::array{MaterialDSPStage::deviceSafetyAndCapability, MaterialDSPStage::deviceCorrection,
                        MaterialDSPStage::roomCorrection, MaterialDSPStage::speakerPositionAndDistance,
                        MaterialDSPStage::spatialRendering, MaterialDSPStage::materialCharacter,
                        MaterialDSPStage::dynamicProtection, MaterialDSPStage::limiter}));
  EXPECT_EQ(json::toJson(MaterialDSPStage::speakerPositionAndDistance), "speakerPositionAndDistance");
}

TEST(MaterialDSPCompositionJson, DecodesAsWrittenAndRefusesUnknownReasons) {
  // Suppression reasons are decoded as an ordered list, in the order written.
  const auto decision = json::decode<MaterialBandDecision>(
      R"({"band":"highMid","requestedGainDB":2.5,"effectiveGainDB":1,"suppressionReasons":["roomExcess","deviceGainLimit"]})");
  EXPECT_EQ(decision, (MaterialBandDecision{Band::highMid, 2.5, 1, {Reason::roomExcess, Reason::deviceGainLimit}}));
  // One unknown reason, "tooLoud", makes the whole decision fail to decode.
  EXPECT_THROW(json::decode<MaterialBandDecision>(
                   R"({"band":"mid","requestedGainDB":0,"effectiveGainDB":0,"suppressionReasons":["roomExcess","tooLoud"]})"),
               Failure<json::JsonError>);

  MaterialDSPComposition composition{MaterialSpeakerSkinID::silverAluminum,
                                     {0, 0.3, -0.3, 0, 0.7, 0.6},
                                     {0, 0.3, -0.3, 0, 0.7, 0.6},
                                     {0.195, -0.3, 0, 0.7, 0.6},
                                     -0.7,
                                     1,
                                     true,
                                     {decision}};
  const auto decoded = json::decode<MaterialDSPComposition>(json::encode(composition));
  EXPECT_EQ(decoded, composition);
  EXPECT_EQ(decoded.decisions.size(), 1u);
  // An empty decision list must also round-trip, so an empty array is written rather than left
  // out.
  composition.decisions.clear();
  EXPECT_EQ(json::decode<MaterialDSPComposition>(json::encode(composition)), composition);

  const Allowance allowance = Allowance::conservativeUnverified;
  EXPECT_EQ(json::decode<Allowance>(json::encode(allowance)), allowance);
  // The verified flag is missing here, so decoding throws: the allowance has no optional fields.
  EXPECT_THROW(json::decode<Allowance>(R"({"lowerReliableFrequencyHz":100,"upperReliableFrequencyHz":14000,
      "maximumPositiveGainDB":1,"maximumSafeDigitalGainDB":1})"),
               Failure<json::JsonError>);
}

// Equality compares doubles with ==, so a NaN field makes a composition unequal even to itself,
// and round-trip checks must avoid NaN.
TEST(MaterialDSPCompositionJson, EqualityNeverMatchesANaN) {
  MaterialDSPComposition composition;
  composition.dynamicLevelFactor = nan;
  EXPECT_FALSE(composition == composition);
}

}  // namespace
}  // namespace quorvex
