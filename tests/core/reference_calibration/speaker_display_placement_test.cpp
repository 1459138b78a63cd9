// label: reference-calibration
#include "core/reference_calibration/speaker_display_placement.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/reference_calibration/reference_calibration_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace reference_calibration_test;
using Policy = SpeakerIdentificationDisplayPlacementPolicy;
using Plan = SpeakerIdentificationPlan;
using Role = SpeakerIdentificationRole;
using Basis = SpeakerIdentificationBasis;
using Result = SpeakerIdentificationResultState;
using Protection = SpeakerDisplayPlacementProtection;
using Overwrite = SpeakerDisplayPlacementOverwritePolicy;
using Reason = SpeakerDisplayPlacementRejectionReason;
using Kind = Reason::Kind;
using Roles = DeviceSessionRoles;

// L and R take the stereo roles, C is the spatial candidate in the trio, and Other appears in no
// plan.
const DeviceID L = numberedDevice(1), R = numberedDevice(2), C = numberedDevice(3), Other = numberedDevice(9);

// Valid plans based on user selection; the trio adds a spatial candidate whose endpoint states
// decide ignores.
const Plan confirmedPair{{{L, Role::left}, {R, Role::right}}, Basis::userSelection};
const Plan confirmedTrio{{{L, Role::left}, {C, Role::spatialCandidate}, {R, Role::right}}, Basis::userSelection};

// Endpoint state for one device. By default its display role is both active and ready and its
// placement is automatic, so it blocks nothing.
SpeakerDisplayEndpointState endpoint(DeviceID id, Protection protection = Protection::automatic,
                                     Roles active = Roles::displayAndAudio, Roles ready = Roles::displayAndAudio) {
  return {id, active, ready, protection};
}

// The accepted decision always places L on the left edge and R on the right; replaced lists the
// protected placements the approval overwrites.
SpeakerDisplayPlacementDecision applied(std::vector<SpeakerDisplayProtectedPlacement> replaced = {}) {
  return SpeakerDisplayPlacementApply{{{{L, DisplayEdge::left}, {R, DisplayEdge::right}}, std::move(replaced)}};
}
SpeakerDisplayPlacementDecision rejected(Kind kind) { return SpeakerDisplayPlacementReject{{kind}}; }
// A rejection that names the device it concerns.
SpeakerDisplayPlacementDecision rejected(Kind kind, DeviceID id) {
  return SpeakerDisplayPlacementReject{Reason::of(kind, id)};
}
// A rejection listing every protected placement that the policy does not allow to be replaced.
SpeakerDisplayPlacementDecision blockedBy(std::vector<SpeakerDisplayProtectedPlacement> blocking) {
  return SpeakerDisplayPlacementReject{Reason::protectedPlacements(std::move(blocking))};
}

// decide checks in order. The result must be explicitly confirmed, which is checked even before
// the plan. The plan must then be valid, based on user selection, and include both stereo
// endpoints. Endpoint states come next: a repeated state for L or R first, then a missing state
// with left before right, then each endpoint in turn with an inactive display before a not-ready
// one. Protected placements are judged last.
TEST(SpeakerIdentificationDisplayPlacementDecision, ChecksConfirmationPlanAndEndpointsInOrder) {
  struct Case {
    const char* name;
    Plan plan;
    Result result;
    std::vector<SpeakerDisplayEndpointState> endpoints;
    SpeakerDisplayPlacementDecision decision;
  };
  // none sets no role, so the display role is neither active nor ready.
  const Roles none{};
  // Both devices claim the left role, which makes this plan invalid.
  const Plan invalid{{{L, Role::left}, {R, Role::left}}, Basis::stableDeviceOrder};
  const Case cases[] = {
      {"confirmed pair, both ready and automatic", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(L), endpoint(R)}, applied()},
      {"endpoints in any order, display alone suffices", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(R, Protection::automatic, Roles::display, Roles::display), endpoint(L)}, applied()},
      {"pending, even with an invalid plan", invalid, Result::pendingOrTesting, {endpoint(L), endpoint(R)},
       rejected(Kind::notExplicitlyConfirmedByUser)},
      {"an invalid plan before its basis", invalid, Result::explicitlyConfirmedByUser, {endpoint(L), endpoint(R)},
       rejected(Kind::invalidIdentificationPlan)},
      {"a plan from the display layout", Plan{confirmedPair.assignments, Basis::logicalDisplayLayout},
       Result::explicitlyConfirmedByUser, {endpoint(L), endpoint(R)},
       rejected(Kind::identificationBasisIsNotUserSelection)},
      {"a single internal-stereo device", Plan{{{L, Role::internalStereo}}, Basis::userSelection},
       Result::explicitlyConfirmedByUser, {endpoint(L)}, rejected(Kind::missingStereoEndpoints)},
      {"candidate and stranger states are ignored, even twice", confirmedTrio, Result::explicitlyConfirmedByUser,
       {endpoint(C, Protection::cameraCalibrated, none, none), endpoint(L), endpoint(Other, Protection::unknown),
        endpoint(C), endpoint(R), endpoint(Other)},
       applied()},
      {"right twice, left missing: the repeat first", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(R), endpoint(R)}, rejected(Kind::duplicateEndpointState, R)},
      {"the first repeat in the list is named", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(R), endpoint(L), endpoint(L), endpoint(R)}, rejected(Kind::duplicateEndpointState, L)},
      {"both missing: the left is named", confirmedPair, Result::explicitlyConfirmedByUser, {},
       rejected(Kind::missingEndpointState, L)},
      {"right missing", confirmedPair, Result::explicitlyConfirmedByUser, {endpoint(L)},
       rejected(Kind::missingEndpointState, R)},
      {"left display not ready", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(L, Protection::automatic, Roles::display, Roles::programAudio), endpoint(R)},
       rejected(Kind::displayReceiverRoleNotReady, L)},
      {"left display inactive, whatever is ready", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(L, Protection::automatic, Roles::programAudio, Roles::display), endpoint(R)},
       rejected(Kind::displayReceiverRoleInactive, L)},
      {"left inactive and unready", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(L, Protection::automatic, none, none), endpoint(R)},
       rejected(Kind::displayReceiverRoleInactive, L)},
      {"left is judged whole before right", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(R, Protection::automatic, none, none), endpoint(L, Protection::automatic, Roles::display, none)},
       rejected(Kind::displayReceiverRoleNotReady, L)},
      {"left missing before right inactive", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(R, Protection::automatic, none, none)}, rejected(Kind::missingEndpointState, L)},
      {"right inactive", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(L), endpoint(R, Protection::automatic, Roles::calibrationSensor, Roles::display)},
       rejected(Kind::displayReceiverRoleInactive, R)},
      {"an endpoint problem before a protected placement", confirmedPair, Result::explicitlyConfirmedByUser,
       {endpoint(L, Protection::userCustomized), endpoint(R, Protection::automatic, Roles::display, none)},
       rejected(Kind::displayReceiverRoleNotReady, R)},
  };
  // Every case uses the most permissive policy, so no protected placement can cause a rejection
  // here.
  for (const Case& c : cases) {
    EXPECT_EQ(Policy::decide(c.plan, c.result, c.endpoints, Overwrite::replaceAllProtectedAfterExplicitApproval),
              c.decision)
        << c.name;
  }
}

// Whether an explicit approval under the policy may replace a placement of this origin.
bool replaceable(Protection protection, Overwrite policy) {
  // Automatic placements may always be overwritten. Otherwise preserve allows nothing,
  // replaceCustom allows only userCustomized, and replaceAll allows everything, so unknown and
  // cameraCalibrated stay protected under replaceCustom. The final return covers values outside
  // the enum.
  if (protection == Protection::automatic) return true;
  switch (policy) {
    case Overwrite::preserveProtectedPlacement: return false;
    case Overwrite::replaceCustomAfterExplicitApproval: return protection == Protection::userCustomized;
    case Overwrite::replaceAllProtectedAfterExplicitApproval: return true;
  }
  return false;
}

TEST(SpeakerIdentificationDisplayPlacementOverwrite, ProtectedPlacementsBlockOrAreListedAsReplaced) {
  // Every pair of origins under every policy: the blocking placements, left
  // first, or the proposal listing every protected one it replaces.
  for (Protection left : json::allCases<Protection>()) {
    for (Protection right : json::allCases<Protection>()) {
      for (Overwrite policy : json::allCases<Overwrite>()) {
        std::vector<SpeakerDisplayProtectedPlacement> replaced, blocking;
        // Left goes before right, so both lists come out in the order decide reports them.
        for (const auto& [id, protection] : {std::pair{L, left}, std::pair{R, right}}) {
          // Automatic placements are neither blocking nor listed as replaced.
          if (protection == Protection::automatic) continue;
          replaced.push_back({id, protection});
          if (!replaceable(protection, policy)) blocking.push_back({id, protection});
        }
        const auto decision = Policy::decide(confirmedPair, Result::explicitlyConfirmedByUser,
                                             {endpoint(L, left), endpoint(R, right)}, policy);
        // Any blocker rejects the whole proposal. Otherwise it applies and names every
        // non-automatic placement it replaces; for example, a userCustomized left under
        // replaceCustom applies with {L, userCustomized}.
        EXPECT_EQ(decision, blocking.empty() ? applied(replaced) : blockedBy(blocking))
            << caseName(left) << "/" << caseName(right) << " under " << caseName(policy);
      }
    }
  }
}

// Under the three policies in turn, custom on L and camera on R are both blocked, then only camera
// is blocked, then both are replaced.
TEST(SpeakerIdentificationDisplayPlacementOverwrite, CustomAndCameraPlacementsUnderEachPolicy) {
  const SpeakerDisplayProtectedPlacement custom{L, Protection::userCustomized};
  const SpeakerDisplayProtectedPlacement camera{R, Protection::cameraCalibrated};
  const std::vector endpoints{endpoint(L, Protection::userCustomized), endpoint(R, Protection::cameraCalibrated)};
  auto decide = [&](Overwrite policy) {
    return Policy::decide(confirmedPair, Result::explicitlyConfirmedByUser, endpoints, policy);
  };
  EXPECT_EQ(decide(Overwrite::preserveProtectedPlacement), blockedBy({custom, camera}));
  EXPECT_EQ(decide(Overwrite::replaceCustomAfterExplicitApproval), blockedBy({camera}));

  const auto replaceAll = decide(Overwrite::replaceAllProtectedAfterExplicitApproval);
  ASSERT_EQ(replaceAll, applied({custom, camera}));
  const SpeakerDisplayPlacementProposal& proposal = std::get<SpeakerDisplayPlacementApply>(replaceAll).proposal;
  // The flag follows the replaced list: true when the camera placement is there, false for a
  // custom-only or empty proposal.
  EXPECT_TRUE(proposal.replacesCameraCalibratedPlacement());
  EXPECT_EQ(proposal.edge(L), DisplayEdge::left);
  EXPECT_EQ(proposal.edge(R), DisplayEdge::right);
  // edge answers only for devices in the proposal, and C is not one of them.
  EXPECT_EQ(proposal.edge(C), std::nullopt);

  // Unknown origin counts as protected as strongly as a camera calibration.
  const auto unknown = Policy::decide(confirmedPair, Result::explicitlyConfirmedByUser,
                                      {endpoint(L, Protection::userCustomized), endpoint(R, Protection::unknown)},
                                      Overwrite::replaceCustomAfterExplicitApproval);
  EXPECT_EQ(unknown, blockedBy({{R, Protection::unknown}}));

  // A proposal can also be built directly from placements and replaced entries.
  const SpeakerDisplayPlacementProposal customOnly{{{L, DisplayEdge::left}}, {custom}};
  EXPECT_FALSE(customOnly.replacesCameraCalibratedPlacement());
  EXPECT_FALSE(SpeakerDisplayPlacementProposal{}.replacesCameraCalibratedPlacement());
}

// Equality compares the device only for kinds that carry one, so missingStereoEndpoints is equal
// across devices. Protected-placement reasons compare each placement's origin as well as its
// device.
TEST(SpeakerDisplayPlacementRejectionReasonEquality, ComparesOnlyThePayloadOfItsKind) {
  EXPECT_EQ(Reason::of(Kind::missingEndpointState, L), Reason::of(Kind::missingEndpointState, L));
  EXPECT_NE(Reason::of(Kind::missingEndpointState, L), Reason::of(Kind::missingEndpointState, R));
  EXPECT_NE(Reason::of(Kind::missingEndpointState, L), Reason::of(Kind::duplicateEndpointState, L));
  EXPECT_EQ((Reason{Kind::missingStereoEndpoints, L, {}}), (Reason{Kind::missingStereoEndpoints, R, {}}));
  EXPECT_NE(Reason::protectedPlacements({{L, Protection::unknown}}),
            Reason::protectedPlacements({{L, Protection::cameraCalibrated}}));
}

}  // namespace
}  // namespace quorvex
