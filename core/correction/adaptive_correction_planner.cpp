/*
 * Builds a correction proposal for one speaker from its per-band measurements, checks a proposal's
 * consistency, and turns a user-approved proposal into an authorization. plan validates the
 * speaker's capabilities and each measurement, indexes them by band, and asks decide for every
 * band, copying each decision's gain into the curve. authorize rechecks the proposal against the
 * speaker and only then runs validate, so an authorization is made only from a proposal that
 * passes both. roomAllowance reuses the stored measurements as the material engine's room
 * condition.
 */
#include "core/correction/adaptive_correction_planner.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/acoustic/material_frequency_band.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AdaptiveAcousticCorrectionProposal)
QV_RECORD_JSON(AuthorizedAdaptiveAcousticCorrection)

namespace {

using Limits = AdaptiveAcousticCorrectionLimits;
using Classification = AcousticResponseClassification;
using Reason = AcousticCorrectionSuppressionReason;

// Deviations within ±0.5 dB, both ends included, count as neutral and get no correction.
constexpr double neutralDeviationDB = 0.5;
// Fraction of a dip's depth that a boost may fill, before confidence and the speaker's limits
// reduce it.
constexpr double wantedBoostShare = 0.35;
// Lets a wanted boost exceed the limit by rounding error without being reported as
// deviceBoostLimit.
constexpr double boostLimitToleranceDB = 0.000001;

bool isValidFingerprint(const Bytes& fingerprint) {
  return !fingerprint.empty() &&
         fingerprint.size() <= static_cast<std::size_t>(Limits::maximumRouteFingerprintBytes);
}

bool isAllowedGain(double gainDB) {
  // Written so that a NaN fails, as do infinities and gains outside −maximumCutDB…maximumBoostDB.
  return std::isfinite(gainDB) && gainDB >= -Limits::maximumCutDB && gainDB <= Limits::maximumBoostDB;
}

// Band enumerators serve directly as indices into the six-slot arrays below.
std::size_t bandIndex(MaterialFrequencyBand band) { return static_cast<std::size_t>(band); }

// The boost a dip is limited to. A bound that is not a number or negative
// (capabilities that were never validated) allows none.
double boostLimitDB(const SpeakerAcousticCapabilities& capabilities) {
  // Starts at the planner's own ceiling and takes the smaller of the two speaker bounds; with
  // bounds 2 and 1.5 dB the limit is 1.5 dB. A NaN bound fails bound >= 0 and so allows 0.
  double limit = Limits::maximumBoostDB;
  for (double bound : {capabilities.maximumCorrectionBoostDB, capabilities.maximumSafeDigitalGainDB}) {
    limit = std::min(limit, bound >= 0 ? bound : 0.0);
  }
  return limit;
}

}  // namespace

void AdaptiveAcousticCorrectionProposal::validate() const {
  using enum AdaptiveAcousticCorrectionError;
  // A nil device or a placement revision of zero cannot be matched to a speaker.
  if (speakerDeviceID.rawValue.isNil() || placementRevision == 0) fail(invalidContext);
  if (!isValidFingerprint(routeFingerprint)) fail(invalidContext);
  // Only the planner's flags, approval required and automatic application forbidden, pass.
  if (!requiresUserApproval || automaticApplicationAllowed) fail(invalidContext);

  std::array<bool, 6> measured{};
  for (const auto& measurement : measurements) {
    // std::exchange returns the slot's earlier value, so true means the band was already seen.
    if (std::exchange(measured[bandIndex(measurement.band)], true)) fail(invalidContext);
  }
  std::array<const AcousticBandCorrectionDecision*, 6> decisionOf{};
  for (const auto& decision : decisions) {
    // The pointer kept per band is what the curve comparison below reads.
    if (std::exchange(decisionOf[bandIndex(decision.band)], &decision) != nullptr) fail(invalidContext);
  }
  // Six decisions with no repeated band fill every slot, which the dereference at the curve check
  // relies on.
  if (decisions.size() != 6) fail(invalidContext);
  if (measurements.size() > 6) fail(invalidContext);
  // Measurements are range-checked only after both duplicate scans, so a repeated band reports
  // invalidContext before any invalidMeasurement.
  for (const auto& measurement : measurements) measurement.validate();
  for (const auto& decision : decisions) {
    if (!std::isfinite(decision.measuredDeviationDB) || !isAllowedGain(decision.correctionGainDB)) {
      fail(invalidContext);
    }
  }
  for (auto band : json::allCases<MaterialFrequencyBand>()) {
    double gainDB = curve.gain(band);
    // Exact equality holds for a planned proposal because plan copies each decision's gain into
    // the curve unchanged.
    if (!isAllowedGain(gainDB) || gainDB != decisionOf[bandIndex(band)]->correctionGainDB) fail(invalidContext);
  }
}

MaterialRoomAllowance AdaptiveAcousticCorrectionProposal::roomAllowance() const {
  MaterialRoomAllowance allowance;
  std::array<MaterialRoomBandCondition*, 6> conditions{&allowance.subBass, &allowance.bass,    &allowance.lowMid,
                                                       &allowance.mid,     &allowance.highMid, &allowance.high};
  // Bands not measured keep the allowance's default condition; a later measurement of a band
  // overwrites an earlier one.
  for (const auto& measurement : measurements) {
    *conditions[bandIndex(measurement.band)] = {measurement.measuredDeviationDB,
                                                measurement.measuredDeviationDB <= Limits::deepNullThresholdDB,
                                                measurement.confidence};
  }
  allowance.calibrationRevision = revision;
  return allowance;
}

AuthorizedAdaptiveAcousticCorrection AuthorizedAdaptiveAcousticCorrection::authorize(
    const AdaptiveAcousticCorrectionProposal& proposal, const SpeakerNode& speaker, bool userApproved) {
  using enum AdaptiveAcousticCorrectionError;
  // Checked first, so a missing approval is reported whatever else is wrong.
  if (!userApproved) fail(userApprovalRequired);
  if (!proposal.requiresUserApproval || proposal.automaticApplicationAllowed) fail(contextChanged);
  // Any change of device, placement revision or route since planning invalidates the proposal.
  if (proposal.speakerDeviceID != speaker.deviceID || proposal.placementRevision != speaker.placementRevision ||
      proposal.routeFingerprint != speaker.routeFingerprint) {
    fail(contextChanged);
  }
  // Runs after the context checks, so a stale proposal reports contextChanged before any
  // validation error.
  proposal.validate();
  // The five-band projection and the headroom are derived from the validated curve, never taken
  // from the caller.
  return {proposal.revision,
          proposal.speakerDeviceID,
          proposal.placementRevision,
          proposal.routeFingerprint,
          proposal.curve,
          proposal.curve.legacyFiveBandProjection(),
          proposal.curve.headroomGainDB()};
}

AdaptiveAcousticCorrectionProposal AdaptiveAcousticCorrectionPlanner::plan(
    const SpeakerNode& speaker, ListenerOptimizationMode optimizationMode,
    const std::vector<AcousticBandResponseMeasurement>& measurements, const AdaptiveAcousticRevisionSource& newRevision) {
  using enum AdaptiveAcousticCorrectionError;
  speaker.capabilities.validate();
  if (speaker.deviceID.rawValue.isNil()) fail(invalidContext);
  if (!isValidFingerprint(speaker.routeFingerprint)) fail(invalidContext);
  std::array<const AcousticBandResponseMeasurement*, 6> measurementOf{};
  for (const auto& measurement : measurements) {
    measurement.validate();
    // Each measurement is validated before its band is indexed, so an out-of-range repeated band
    // reports invalidMeasurement rather than duplicateBand.
    if (std::exchange(measurementOf[bandIndex(measurement.band)], &measurement) != nullptr) fail(duplicateBand);
  }

  AdaptiveAcousticCorrectionProposal proposal;
  for (auto band : json::allCases<MaterialFrequencyBand>()) {
    const auto* measurement = measurementOf[bandIndex(band)];
    // An unmeasured band is decided as unreliable with zero gain, leaves the curve's default for
    // that band in place and adds nothing to measurements, which thus holds only measured bands in
    // band order.
    if (measurement == nullptr) {
      proposal.decisions.push_back({band, Classification::unreliable, 0, 0, {Reason::lowConfidence}});
      continue;
    }
    proposal.measurements.push_back(*measurement);
    proposal.decisions.push_back(decide(*measurement, speaker.capabilities));
    proposal.curve.gain(band) = proposal.decisions.back().correctionGainDB;
  }
  // The revision is drawn once, after all bands are decided.
  proposal.revision = newRevision();
  proposal.speakerDeviceID = speaker.deviceID;
  proposal.placementRevision = speaker.placementRevision;
  proposal.routeFingerprint = speaker.routeFingerprint;
  proposal.optimizationMode = optimizationMode;
  return proposal;
}

AcousticBandCorrectionDecision AdaptiveAcousticCorrectionPlanner::decide(
    const AcousticBandResponseMeasurement& measurement, const SpeakerAcousticCapabilities& capabilities) {
  const double d = measurement.measuredDeviationDB;
  const double c = measurement.confidence;
  AcousticBandCorrectionDecision decision{measurement.band, Classification::shallowDip, d, 0, {}};
  auto suppressed = [&](Classification classification, Reason reason) {
    decision.classification = classification;
    decision.suppressionReasons = {reason};
    return decision;
  };

  // Negated so that a NaN confidence is caught along with one below the usable minimum.
  if (!(c >= Limits::minimumUsableConfidence) || std::isnan(d)) {
    return suppressed(Classification::unreliable, Reason::lowConfidence);
  }
  if (d > neutralDeviationDB) {
    // Cut scales with confidence: a deviation of 4 dB at confidence 0.8 gives −3.2 dB; 15 dB at
    // confidence 1 is capped at −maximumCutDB.
    double cutDB = d * c;
    decision.classification = Classification::roomPeak;
    decision.correctionGainDB = cutDB > Limits::maximumCutDB ? -Limits::maximumCutDB : -cutDB;
    return decision;
  }
  if (d >= -neutralDeviationDB) {
    decision.classification = Classification::neutral;
    return decision;
  }
  // Deep nulls are never boosted, whatever the other figures say.
  if (d <= Limits::deepNullThresholdDB) return suppressed(Classification::deepNull, Reason::deepNull);
  if (!measurement.directPathResolved) return suppressed(Classification::shallowDip, Reason::unresolvedDirectPath);
  // Written so that a figure that is not a number suppresses the boost.
  if (!(measurement.bandwidthOctaves >= Limits::minimumBoostableDipOctaves)) {
    return suppressed(Classification::shallowDip, Reason::narrowCancellation);
  }
  if (!(measurement.earlyReflectionRatio <= Limits::maximumBoostableEarlyReflectionRatio)) {
    return suppressed(Classification::shallowDip, Reason::strongEarlyReflection);
  }
  // A dip is boosted only if its band's centre frequency lies within the speaker's reliable range,
  // both ends included.
  double centerHz = centerFrequencyHz(measurement.band);
  if (!(capabilities.lowerReliableFrequencyHz <= centerHz && centerHz <= capabilities.upperReliableFrequencyHz)) {
    return suppressed(Classification::shallowDip, Reason::outsideReliableDeviceRange);
  }
  // Example: a −4 dB dip at confidence 0.9 wants 0.35 × 4 × 0.9 = 1.26 dB; with a limit of 1 dB
  // the gain is 1 dB and deviceBoostLimit is recorded, while the classification stays shallowDip.
  double wantedDB = wantedBoostShare * (-d) * c;
  double limitDB = boostLimitDB(capabilities);
  decision.correctionGainDB = std::min(limitDB, wantedDB);
  if (wantedDB > limitDB + boostLimitToleranceDB) decision.suppressionReasons = {Reason::deviceBoostLimit};
  return decision;
}

}  // namespace quorvex
