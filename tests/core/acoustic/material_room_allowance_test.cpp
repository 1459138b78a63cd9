// label: acoustic-foundation
#include "core/acoustic/material_room_allowance.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/acoustic/acoustic_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using acoustic_test::failureOf;
using acoustic_test::inf;
using acoustic_test::nan;
using Condition = MaterialRoomBandCondition;
using Allowance = MaterialRoomAllowance;
using json::Json;

// The revision used wherever a calibration needs one. parse returns an optional that is
// dereferenced directly, so this text must parse.
const Uuid kRevision = *Uuid::parse("7A1C2B3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// Returns the error that validate() threw, or nullopt when it returned normally.
std::optional<MaterialSpeakerSkinError> conditionFailure(const Condition& condition) {
  return failureOf<MaterialSpeakerSkinError>([&] { condition.validate(); });
}

// The valid rows mark the bounds: deviation −40…40 dB and confidence 0…1, both inclusive, with
// −0.0 counting as 0. The deep-null flag does not affect validity.
TEST(MaterialRoomBandConditionValidation, BoundsDeviationAndConfidence) {
  const struct {
    Condition condition;
    bool valid;
  } rows[] = {
      {{-40.0, false, 1.0}, true},  {{40.0, false, 0.0}, true},   {{5.0, true, 0.5}, true},
      {{0, false, -0.0}, true},     {{40.1, false, 0.5}, false},  {{nan, false, 0.5}, false},
      {{-inf, false, 0.5}, false},  {{0, false, 1.01}, false},    {{0, false, -0.01}, false},
      {{0, false, nan}, false},
  };
  // The deviation and confidence are streamed after a failed expectation to name the row.
  for (const auto& row : rows) {
    EXPECT_EQ(conditionFailure(row.condition),
              row.valid ? std::nullopt : std::optional(MaterialSpeakerSkinError::invalidRoomCondition))
        << row.condition.measuredDeviationDB << " / " << row.condition.confidence;
  }
}

TEST(MaterialRoomAllowanceValidation, OneBadBandFailsTheWholeAllowance) {
  // The neutral allowance must pass validation.
  EXPECT_EQ(failureOf<MaterialSpeakerSkinError>([] { Allowance::neutral.validate(); }), std::nullopt);
  Allowance allowance;
  // A confidence of 2 in the mid band alone is enough to fail the whole allowance.
  allowance.mid.confidence = 2.0;
  EXPECT_EQ(failureOf<MaterialSpeakerSkinError>([&] { allowance.validate(); }),
            MaterialSpeakerSkinError::invalidRoomCondition);
}

TEST(MaterialRoomAllowanceCalibration, NeedsARevisionAndSomeConfidence) {
  EXPECT_FALSE(Allowance::neutral.hasRoomCalibration());
  Allowance measured;
  measured.calibrationRevision = kRevision;
  // A revision on its own is not enough while every band's confidence is 0.
  EXPECT_FALSE(measured.hasRoomCalibration());
  // Some confidence in any one band, here 0.1 in the high band, together with the revision gives a
  // calibration.
  measured.high.confidence = 0.1;
  EXPECT_TRUE(measured.hasRoomCalibration());

  Allowance withoutRevision;
  // Full confidence in all six bands still does not count without a revision.
  for (Condition* band : {&withoutRevision.subBass, &withoutRevision.bass, &withoutRevision.lowMid,
                          &withoutRevision.mid, &withoutRevision.highMid, &withoutRevision.high}) {
    band->confidence = 1;
  }
  EXPECT_FALSE(withoutRevision.hasRoomCalibration());
}

TEST(MaterialRoomAllowanceCalibration, ConditionForABandIsThatField) {
  Allowance allowance;
  allowance.lowMid = {-3.5, false, 0.7};
  // condition() returns a reference to the field itself, shown by comparing addresses, so a write
  // through it changes the allowance.
  EXPECT_EQ(&allowance.condition(MaterialFrequencyBand::lowMid), &allowance.lowMid);
  EXPECT_EQ(&allowance.condition(MaterialFrequencyBand::high), &allowance.high);
}

TEST(MaterialRoomAllowanceJson, OmitsAnAbsentRevisionAndReadsItBack) {
  Json neutral = json::toJson(Allowance::neutral);
  // With no revision, the key is left out of the JSON entirely rather than written as null.
  EXPECT_FALSE(neutral.contains("calibrationRevision"));
  // Each band is an object with the three condition keys; the neutral allowance has zeros and
  // false.
  EXPECT_EQ(neutral["mid"], Json::parse(R"({"measuredDeviationDB":0.0,"isDeepNull":false,"confidence":0.0})"));
  Allowance measured;
  measured.calibrationRevision = kRevision;
  measured.bass = {-9.0, true, 0.8};
  // A revision and a deep-null band survive an encode and decode unchanged.
  EXPECT_EQ(json::decode<Allowance>(json::encode(measured)), measured);
}

}  // namespace
}  // namespace quorvex
