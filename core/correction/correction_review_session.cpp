/*
 * Moves a review session between its phases, and each operation replaces the whole state at once.
 * propose starts over, authorize binds the held proposal, and reject and invalidate clear it.
 * revalidate compares the bound speaker context with the speaker as it is now. Every step that can
 * throw does so before any field changes.
 */
#include "core/correction/correction_review_session.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(PrivacySafeAcousticCorrectionReviewDiagnostic)

namespace {

using Phase = AdaptiveAcousticCorrectionReviewPhase;
using InvalidationReason = AdaptiveAcousticCorrectionInvalidationReason;

constexpr double correctedGainThresholdDB = 0.000001;

}  // namespace

void AdaptiveAcousticCorrectionReviewSession::propose(const AdaptiveAcousticCorrectionProposal& proposal) {
  // The proposal is validated before any assignment, so an invalid proposal leaves the previous
  // review in place.
  proposal.validate();
  proposal_ = proposal;
  phase_ = Phase::awaitingUserApproval;
  authorization_.reset();
  invalidationReason_.reset();
}

void AdaptiveAcousticCorrectionReviewSession::reject() {
  phase_ = Phase::rejected;
  proposal_.reset();
  authorization_.reset();
  invalidationReason_.reset();
}

AuthorizedAdaptiveAcousticCorrection AdaptiveAcousticCorrectionReviewSession::authorize(const SpeakerNode& speaker,
                                                                                        bool userApproved) {
  if (phase_ != Phase::awaitingUserApproval || !proposal_) fail(AdaptiveAcousticCorrectionError::invalidContext);
  // The authorization may throw. State is written only after it returns, and the proposal stays
  // held beside its authorization.
  auto authorization = AuthorizedAdaptiveAcousticCorrection::authorize(*proposal_, speaker, userApproved);
  authorization_ = authorization;
  phase_ = Phase::authorized;
  invalidationReason_.reset();
  return authorization;
}

bool AdaptiveAcousticCorrectionReviewSession::revalidate(const SpeakerNode& speaker) {
  // An authorized session still holds its proposal, so the proposal's binding is the one compared
  // here.
  auto bound = boundSpeakerContext();
  // Rejected and invalidated sessions hold nothing, so they answer false without being invalidated
  // again.
  if (!bound) return phase_ == Phase::idle;
  if (bound->speakerDeviceID != speaker.deviceID) {
    invalidate(InvalidationReason::speakerChanged);
  } else if (bound->placementRevision != speaker.placementRevision) {
    invalidate(InvalidationReason::placementChanged);
  } else if (bound->routeFingerprint != speaker.routeFingerprint) {
    invalidate(InvalidationReason::outputRouteChanged);
  } else {
    return true;
  }
  return false;
}

void AdaptiveAcousticCorrectionReviewSession::invalidateForApplicationRestart() {
  // An idle session stays idle. A rejected or already invalidated session is invalidated again,
  // and its reason is replaced by applicationRestarted.
  if (phase_ != Phase::idle) invalidate(InvalidationReason::applicationRestarted);
}

void AdaptiveAcousticCorrectionReviewSession::invalidate(AdaptiveAcousticCorrectionInvalidationReason reason) {
  phase_ = Phase::invalidated;
  proposal_.reset();
  authorization_.reset();
  invalidationReason_ = reason;
}

PrivacySafeAcousticCorrectionReviewDiagnostic AdaptiveAcousticCorrectionReviewSession::diagnostic() const {
  PrivacySafeAcousticCorrectionReviewDiagnostic diagnostic;
  diagnostic.phase = phase_;
  // Without a proposal every count stays 0. rawAudioStored and automaticApplicationAllowed are
  // never set here, so they keep their default of false.
  if (proposal_) {
    const auto& decisions = proposal_->decisions;
    diagnostic.measuredBandCount = static_cast<std::int64_t>(proposal_->measurements.size());
    diagnostic.correctedBandCount = std::count_if(decisions.begin(), decisions.end(), [](const auto& decision) {
      // A decision counts as corrected only when its gain exceeds 0.000001 dB in either direction,
      // so a gain of 0.0000005 dB is not counted.
      return std::abs(decision.correctionGainDB) > correctedGainThresholdDB;
    });
    diagnostic.suppressedBandCount = std::count_if(decisions.begin(), decisions.end(), [](const auto& decision) {
      return !decision.suppressionReasons.empty();
    });
  }
  return diagnostic;
}

std::optional<AdaptiveAcousticCorrectionSpeakerContext> AdaptiveAcousticCorrectionReviewSession::boundSpeakerContext()
    const {
  if (proposal_) {
    return AdaptiveAcousticCorrectionSpeakerContext{proposal_->speakerDeviceID, proposal_->placementRevision,
                                                    proposal_->routeFingerprint};
  }
  if (authorization_) {
    return AdaptiveAcousticCorrectionSpeakerContext{authorization_->speakerDeviceID,
                                                    authorization_->placementRevision,
                                                    authorization_->routeFingerprint};
  }
  return std::nullopt;
}

}  // namespace quorvex
