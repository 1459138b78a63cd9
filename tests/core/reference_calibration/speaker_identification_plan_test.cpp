// label: reference-calibration
#include "core/reference_calibration/speaker_identification_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/reference_calibration/reference_calibration_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace reference_calibration_test;
using Plan = SpeakerIdentificationPlan;
using Role = SpeakerIdentificationRole;
using Basis = SpeakerIdentificationBasis;
using Error = SpeakerIdentificationError;
using Assignments = std::vector<SpeakerIdentificationAssignment>;

// Five distinct devices, so that one case can go past four, the largest speaker count that
// fromOrderedSpeakers accepts.
const DeviceID A = numberedDevice(1), B = numberedDevice(2), C = numberedDevice(3), D = numberedDevice(4),
               E = numberedDevice(5);

// The plan an operation gives, or the error it throws.
struct Outcome {
  // Exactly one of plan and error is set in any Outcome that outcomeOf, planned or refused builds.
  std::optional<Plan> plan;
  std::optional<Error> error;
  // The defaulted equality compares both optionals, so a case fails on a different plan, on a
  // different error kind, or when one side succeeded and the other threw.
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
// Only Failure<Error> is caught and turned into an error outcome; any other exception leaves the
// test body and fails the test.
Outcome outcomeOf(const std::function<Plan()>& operation) {
  try {
    return {operation(), std::nullopt};
  } catch (const Failure<Error>& failure) {
    return {std::nullopt, failure.error()};
  }
}
Outcome planned(Assignments assignments, Basis basis) { return {Plan{std::move(assignments), basis}, std::nullopt}; }
Outcome refused(Error error) { return {std::nullopt, error}; }

TEST(SpeakerIdentificationPlanFromOrder, MakesTheFirstLeftTheLastRightAndTheRestCandidates) {
  struct Case {
    const char* name;
    std::vector<DeviceID> order;
    Outcome outcome;
  };
  // Count is checked before duplicates: "five with a repeat" reports invalidSpeakerCount even
  // though A appears twice. One device becomes internalStereo. With two to four devices the first
  // is left, the last is right and each one between is a spatialCandidate.
  const Case cases[] = {
      {"no speakers", {}, refused(Error::invalidSpeakerCount)},
      {"five speakers", {A, B, C, D, E}, refused(Error::invalidSpeakerCount)},
      {"five with a repeat: the count first", {A, B, C, D, A}, refused(Error::invalidSpeakerCount)},
      {"one speaker twice", {A, A}, refused(Error::duplicateSpeaker)},
      {"a repeat not side by side", {A, B, A}, refused(Error::duplicateSpeaker)},
      {"one speaker", {A}, planned({{A, Role::internalStereo}}, Basis::cameraCalibration)},
      {"two speakers", {A, B}, planned({{A, Role::left}, {B, Role::right}}, Basis::cameraCalibration)},
      {"four speakers", {A, B, C, D},
       planned({{A, Role::left}, {B, Role::spatialCandidate}, {C, Role::spatialCandidate}, {D, Role::right}},
               Basis::cameraCalibration)},
  };
  for (const Case& c : cases) {
    // The basis passed in is carried into the plan unchanged, which is why every expected plan
    // here has cameraCalibration.
    EXPECT_EQ(outcomeOf([&] { return Plan::fromOrderedSpeakers(c.order, Basis::cameraCalibration); }), c.outcome)
        << c.name;
  }
}

TEST(SpeakerIdentificationPlanValidation, NeedsOneLeftAndOneRightOrASingleInternalStereo) {
  struct Case {
    const char* name;
    Assignments assignments;
    bool valid;
  };
  // A list is valid either as one internalStereo entry on its own, or as exactly one left and one
  // right on different devices with any candidates around them, at most four entries in all. List
  // order does not matter.
  const Case cases[] = {
      {"single internal stereo", {{A, Role::internalStereo}}, true},
      {"right listed before left", {{A, Role::right}, {B, Role::left}}, true},
      {"a candidate first", {{C, Role::spatialCandidate}, {A, Role::left}, {B, Role::right}}, true},
      {"four", {{A, Role::left}, {B, Role::spatialCandidate}, {C, Role::spatialCandidate}, {D, Role::right}}, true},
      {"empty", {}, false},
      {"a lone left", {{A, Role::left}}, false},
      {"two lefts", {{A, Role::left}, {B, Role::left}}, false},
      {"internal stereo beside a right", {{A, Role::internalStereo}, {B, Role::right}}, false},
      {"two rights and a left", {{A, Role::left}, {B, Role::right}, {C, Role::right}}, false},
      {"no right among candidates", {{A, Role::left}, {B, Role::spatialCandidate}, {C, Role::spatialCandidate}}, false},
      {"one device on both sides", {{A, Role::left}, {A, Role::right}}, false},
      {"five", {{A, Role::left}, {B, Role::spatialCandidate}, {C, Role::spatialCandidate},
                {D, Role::spatialCandidate}, {E, Role::right}}, false},
  };
  for (const Case& c : cases) {
    // validate returns nothing and throws on failure. The lambda returns an empty Plan only so
    // that outcomeOf can be reused, and just the error half is compared.
    EXPECT_EQ(outcomeOf([&] {
                Plan::validate(c.assignments);
                return Plan{};
              }).error,
              c.valid ? std::nullopt : std::optional(Error::invalidAssignment))
        << c.name;
  }
}

TEST(SpeakerIdentificationPlanQueries, StereoAssignmentsLookupsAndUserConfirmation) {
  const Plan four = Plan::fromOrderedSpeakers({A, B, C, D}, Basis::userSelection);
  EXPECT_TRUE(four.usesSeparateSpeakers());
  // stereoAssignments keeps the left and right entries in list order and drops the candidates B
  // and C.
  EXPECT_EQ(four.stereoAssignments(), (Assignments{{A, Role::left}, {D, Role::right}}));
  // B and C are both candidates, and the lookup returns B, the first one listed.
  EXPECT_EQ(four.assignment(Role::spatialCandidate), (SpeakerIdentificationAssignment{B, Role::spatialCandidate}));
  EXPECT_EQ(four.assignment(Role::internalStereo), std::nullopt);

  const Plan one = Plan::fromOrderedSpeakers({A}, Basis::stableDeviceOrder);
  EXPECT_FALSE(one.usesSeparateSpeakers());
  // A single internal stereo entry counts as the stereo assignment, even though
  // usesSeparateSpeakers is false.
  EXPECT_EQ(one.stereoAssignments(), (Assignments{{A, Role::internalStereo}}));
  EXPECT_EQ(one.assignment(Role::left), std::nullopt);

  struct Case {
    const char* name;
    Plan plan;
    std::vector<DeviceID> chosen;
    bool confirmed;
  };
  const Plan two = Plan::fromOrderedSpeakers({A, B}, Basis::userSelection);
  // Confirmation needs three things together: a userSelection basis, a valid list, and a chosen
  // set equal to the plan's devices in any order. {A, A} has the right size but misses B, and a
  // camera basis fails even with the same devices.
  const Case cases[] = {
      {"the user's plan, devices in any order", two, {B, A}, true},
      {"a camera calibration's plan", Plan{two.assignments, Basis::cameraCalibration}, {A, B}, false},
      {"as many devices, another set", two, {A, C}, false},
      {"one device named twice", two, {A, A}, false},
      {"fewer devices", two, {A}, false},
      {"an invalid list on the same devices", Plan{{{A, Role::left}, {B, Role::left}}, Basis::userSelection}, {A, B},
       false},
      {"four of four", four, {D, C, B, A}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.plan.isUserConfirmed(c.chosen), c.confirmed) << c.name;
}

TEST(SpeakerIdentificationPlanUserChanges, SwapAndSelectLeftRestOnTheUsersSelection) {
  // Plans built directly skip validation. That is how twoLefts exists, so the operations can be
  // shown to validate before doing anything else.
  const Plan three{{{A, Role::left}, {B, Role::spatialCandidate}, {C, Role::right}}, Basis::stableDeviceOrder};
  const Plan two{{{A, Role::left}, {B, Role::right}}, Basis::stableDeviceOrder};
  const Plan one{{{A, Role::internalStereo}}, Basis::logicalDisplayLayout};
  const Plan twoLefts{{{A, Role::left}, {B, Role::left}}, Basis::stableDeviceOrder};
  struct Case {
    const char* name;
    std::function<Plan()> operation;
    Outcome outcome;
  };
  // Each successful change switches the basis to userSelection, even when selecting the left that
  // is already left. A one-device plan comes back unchanged with its own basis, even for the
  // unknown device D. An invalid list is refused with invalidAssignment before the endpoint check.
  const Case cases[] = {
      {"swap three", [&] { return three.swappingStereoSides(); },
       planned({{A, Role::right}, {B, Role::spatialCandidate}, {C, Role::left}}, Basis::userSelection)},
      {"swap one: unchanged, basis kept", [&] { return one.swappingStereoSides(); }, {one, std::nullopt}},
      {"swap an invalid list", [&] { return twoLefts.swappingStereoSides(); }, refused(Error::invalidAssignment)},
      {"select the present left", [&] { return two.selectingLeftSpeaker(A); },
       planned({{A, Role::left}, {B, Role::right}}, Basis::userSelection)},
      {"select the right", [&] { return two.selectingLeftSpeaker(B); },
       planned({{A, Role::right}, {B, Role::left}}, Basis::userSelection)},
      {"select the right of three", [&] { return three.selectingLeftSpeaker(C); },
       planned({{A, Role::right}, {B, Role::spatialCandidate}, {C, Role::left}}, Basis::userSelection)},
      {"select a candidate", [&] { return three.selectingLeftSpeaker(B); },
       refused(Error::selectedDeviceIsNotStereoEndpoint)},
      {"select a stranger", [&] { return two.selectingLeftSpeaker(D); },
       refused(Error::selectedDeviceIsNotStereoEndpoint)},
      {"select in a one-device plan: unchanged", [&] { return one.selectingLeftSpeaker(D); }, {one, std::nullopt}},
      {"select in an invalid list", [&] { return twoLefts.selectingLeftSpeaker(A); },
       refused(Error::invalidAssignment)},
  };
  for (const Case& c : cases) EXPECT_EQ(outcomeOf(c.operation), c.outcome) << c.name;
}

TEST(SpeakerIdentificationPlanJson, RoundTripsWithoutValidating) {
  const Plan plan = Plan::fromOrderedSpeakers({A, B}, Basis::userSelection);
  // Field names in the encoding are basis, assignments, role and deviceID.rawValue. Enum values
  // are written as their case names.
  const json::Json written = json::toJson(plan);
  EXPECT_EQ(written["basis"], "userSelection");
  EXPECT_EQ(written["assignments"][0]["role"], "left");
  EXPECT_EQ(written["assignments"][1]["deviceID"]["rawValue"], B.rawValue.toString());
  EXPECT_EQ(json::fromJson<Plan>(written), plan);

  json::Json invalid = written;
  invalid["assignments"][1]["role"] = "left";
  // Decoding checks only the shape, so two lefts read back without error. Validation has to be
  // called separately afterwards.
  const Plan decoded = json::fromJson<Plan>(invalid);
  EXPECT_THROW(Plan::validate(decoded.assignments), Failure<Error>);

  invalid["assignments"][1]["role"] = "centre";
  // A role name that is not a known case is a decoding error, not an invalid assignment.
  EXPECT_THROW(json::fromJson<Plan>(invalid), Failure<json::JsonError>);
  // Start again from the valid encoding, so that the missing basis key is the only fault in the
  // next check.
  invalid = written;
  invalid.erase("basis");
  EXPECT_THROW(json::fromJson<Plan>(invalid), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
