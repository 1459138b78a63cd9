// Carries one speaker's room correction through the user's review: a
// validated proposal waits for approval, approval binds it to the speaker's
// device, placement and route, and any later change of those or a restart of
// the application drops it. The diagnostic tells how a review stands in
// counts and flags only: no identifiers, measured values or gains.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_configuration.h"
#include "core/correction/adaptive_correction_planner.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"

namespace quorvex {

enum class AdaptiveAcousticCorrectionReviewPhase { idle, awaitingUserApproval, authorized, rejected, invalidated };
QV_STRING_ENUM(AdaptiveAcousticCorrectionReviewPhase, idle, awaitingUserApproval, authorized, rejected, invalidated)

enum class AdaptiveAcousticCorrectionInvalidationReason {
  speakerChanged,
  placementChanged,
  outputRouteChanged,
  applicationRestarted,
};
QV_STRING_ENUM(AdaptiveAcousticCorrectionInvalidationReason, speakerChanged, placementChanged, outputRouteChanged,
               applicationRestarted)

struct PrivacySafeAcousticCorrectionReviewDiagnostic {
  AdaptiveAcousticCorrectionReviewPhase phase = AdaptiveAcousticCorrectionReviewPhase::idle;
  std::int64_t measuredBandCount = 0;
  std::int64_t correctedBandCount = 0;  // decisions with a gain above 0.000001 dB in magnitude
  std::int64_t suppressedBandCount = 0;  // decisions with a suppression reason
  bool rawAudioStored = false;
  bool automaticApplicationAllowed = false;

  QV_RECORD(PrivacySafeAcousticCorrectionReviewDiagnostic, phase, measuredBandCount, correctedBandCount,
            suppressedBandCount, rawAudioStored, automaticApplicationAllowed)
};

// The speaker, placement and route a review is bound to.
struct AdaptiveAcousticCorrectionSpeakerContext {
  DeviceID speakerDeviceID;
  std::uint64_t placementRevision = 0;
  Bytes routeFingerprint;

  friend bool operator==(const AdaptiveAcousticCorrectionSpeakerContext&,
                         const AdaptiveAcousticCorrectionSpeakerContext&) = default;
};

// Holds a proposal only while awaiting approval or authorized (then with its
// authorization), and a reason only while invalidated. A failed operation
// changes nothing.
class AdaptiveAcousticCorrectionReviewSession {
 public:
  AdaptiveAcousticCorrectionReviewPhase phase() const { return phase_; }
  const std::optional<AdaptiveAcousticCorrectionProposal>& proposal() const { return proposal_; }
  const std::optional<AuthorizedAdaptiveAcousticCorrection>& authorization() const { return authorization_; }
  const std::optional<AdaptiveAcousticCorrectionInvalidationReason>& invalidationReason() const {
    return invalidationReason_;
  }

  // Starts a new review from any phase; throws the proposal's validation
  // error (Failure<AdaptiveAcousticCorrectionError>).
  void propose(const AdaptiveAcousticCorrectionProposal& proposal);
  void reject();
  // Throws Failure<AdaptiveAcousticCorrectionError>: invalidContext outside
  // awaitingUserApproval, else the authorization's own errors.
  AuthorizedAdaptiveAcousticCorrection authorize(const SpeakerNode& speaker, bool userApproved);
  // True when the session may go on as it is. A bound session whose speaker
  // now shows another device, placement or route is invalidated with the
  // first difference; an unbound one answers true only while idle.
  bool revalidate(const SpeakerNode& speaker);
  void invalidateForApplicationRestart();

  PrivacySafeAcousticCorrectionReviewDiagnostic diagnostic() const;
  // The proposal's binding, else the authorization's, else none.
  std::optional<AdaptiveAcousticCorrectionSpeakerContext> boundSpeakerContext() const;

  friend bool operator==(const AdaptiveAcousticCorrectionReviewSession& a,
                         const AdaptiveAcousticCorrectionReviewSession& b) {
    return a.phase_ == b.phase_ && a.proposal_ == b.proposal_ && a.authorization_ == b.authorization_ &&
           a.invalidationReason_ == b.invalidationReason_;
  }

 private:
  void invalidate(AdaptiveAcousticCorrectionInvalidationReason reason);

  AdaptiveAcousticCorrectionReviewPhase phase_ = AdaptiveAcousticCorrectionReviewPhase::idle;
  std::optional<AdaptiveAcousticCorrectionProposal> proposal_;
  std::optional<AuthorizedAdaptiveAcousticCorrection> authorization_;
  std::optional<AdaptiveAcousticCorrectionInvalidationReason> invalidationReason_;
};

}  // namespace quorvex
