// Automatic ambience keeps a user-approved room correction in step with slow
// changes of the room: each measurement window of the speaker is judged,
// planned into a candidate curve, and only after several consecutive
// candidates agree does one small step from the curve in effect toward them
// get released, to be crossfaded in; a cooldown separates two steps.
//
// The steps change what the speaker plays without asking the user again.
// They stay inside the planner's limits and move each band by at most
// `maximumBandStepDB` per cooldown, and the approval's binding to the
// speaker's device, placement and route still holds: any change of those
// stops adaptation until a new correction is approved.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/acoustic/acoustic_band_response.h"
#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_configuration.h"
#include "core/correction/adaptive_correction_planner.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"

namespace quorvex {

struct AutomaticAmbienceAdaptiveConfiguration {
  bool isEnabled = false;
  std::uint64_t observationDurationMilliseconds = 30000;       // 15000…120000
  std::int64_t requiredConsistentObservationCount = 3;        // 2…5
  std::uint64_t cooldownMilliseconds = 900000;                // 300000…3600000
  double minimumSignalToNoiseRatioDB = 18;                    // 6…60
  double minimumConfidence = 0.75;                            // 0.5…1
  double minimumCorrectionChangeDB = 0.75;                    // 0.25…3
  double maximumBandStepDB = 0.5;                             // 0.1…1
  double candidateToleranceDB = 0.5;                          // 0.1…1
  std::uint64_t crossfadeMilliseconds = 3000;                 // 1000…10000

  static const AutomaticAmbienceAdaptiveConfiguration disabled;
  static const AutomaticAmbienceAdaptiveConfiguration enabled;

  // Throws Failure<AdaptiveAcousticCorrectionError> invalidContext for the
  // first field outside its range (the doubles must be finite). `isEnabled`
  // is not examined, so the disabled preset is valid.
  void validate() const;

  QV_RECORD(AutomaticAmbienceAdaptiveConfiguration, isEnabled, observationDurationMilliseconds,
            requiredConsistentObservationCount, cooldownMilliseconds, minimumSignalToNoiseRatioDB, minimumConfidence,
            minimumCorrectionChangeDB, maximumBandStepDB, candidateToleranceDB, crossfadeMilliseconds)
};

inline constexpr AutomaticAmbienceAdaptiveConfiguration AutomaticAmbienceAdaptiveConfiguration::disabled{};
inline constexpr AutomaticAmbienceAdaptiveConfiguration AutomaticAmbienceAdaptiveConfiguration::enabled{.isEnabled =
                                                                                                            true};

// One measurement window of one speaker. Its end is the controller's now.
struct AutomaticAmbienceAdaptiveObservation {
  DeviceID speakerDeviceID;
  std::uint64_t placementRevision = 0;
  Bytes routeFingerprint;
  std::uint64_t startedAtMonotonicNanoseconds = 0;
  std::uint64_t endedAtMonotonicNanoseconds = 0;
  double signalToNoiseRatioDB = 0;
  std::vector<AcousticBandResponseMeasurement> measurements;  // each band once, in any order
  bool rawAudioWasDiscarded = false;  // must be true

  // Throws Failure<AdaptiveAcousticCorrectionError> invalidMeasurement for
  // every fault: a nil speaker, a zero revision, a fingerprint of other than
  // 1…128 bytes, a window that does not move forward, a ratio outside
  // −20…120 dB, raw audio kept, other than the six bands once each, or a
  // measurement out of range.
  void validate() const;
  // Whole milliseconds of the window, 0 for a window that does not move forward.
  std::uint64_t durationMilliseconds() const;

  QV_RECORD(AutomaticAmbienceAdaptiveObservation, speakerDeviceID, placementRevision, routeFingerprint,
            startedAtMonotonicNanoseconds, endedAtMonotonicNanoseconds, signalToNoiseRatioDB, measurements,
            rawAudioWasDiscarded)
};

// In the order of the checks: the first that holds decides.
enum class AutomaticAmbienceAdaptiveDisposition {
  disabled,
  approvedBaselineRequired,
  observationTooShort,
  noisyEnvironment,
  lowConfidence,
  contextChanged,
  noMeaningfulChange,
  awaitingConsistency,
  coolingDown,
  applyBoundedAdjustment,
};
QV_STRING_ENUM(AutomaticAmbienceAdaptiveDisposition, disabled, approvedBaselineRequired, observationTooShort,
               noisyEnvironment, lowConfidence, contextChanged, noMeaningfulChange, awaitingConsistency, coolingDown,
               applyBoundedAdjustment)

struct AutomaticAmbienceAdaptiveAdjustment {
  AdaptiveAcousticCorrectionCurve curve;  // to apply
  AdaptiveAcousticCorrectionCurve delta;  // new minus current, band by band
  double headroomGainDB = 0;
  std::uint64_t crossfadeMilliseconds = 0;
  std::int64_t evidenceWindowCount = 0;  // consistent windows behind the step

  QV_RECORD(AutomaticAmbienceAdaptiveAdjustment, curve, delta, headroomGainDB, crossfadeMilliseconds,
            evidenceWindowCount)
};

struct AutomaticAmbienceAdaptiveEvaluation {
  AutomaticAmbienceAdaptiveDisposition disposition = AutomaticAmbienceAdaptiveDisposition::disabled;
  std::int64_t consistentObservationCount = 0;  // after awaitingConsistency only
  std::int64_t requiredConsistentObservationCount = 0;
  std::uint64_t cooldownRemainingMilliseconds = 0;  // after coolingDown only
  std::optional<AutomaticAmbienceAdaptiveAdjustment> adjustment;  // for applyBoundedAdjustment only

  QV_RECORD(AutomaticAmbienceAdaptiveEvaluation, disposition, consistentObservationCount,
            requiredConsistentObservationCount, cooldownRemainingMilliseconds, adjustment)
};

// Band by band, in band order.
double maximumBandDifference(const AdaptiveAcousticCorrectionCurve& a, const AdaptiveAcousticCorrectionCurve& b);
AdaptiveAcousticCorrectionCurve bandMean(const AdaptiveAcousticCorrectionCurve& a,
                                         const AdaptiveAcousticCorrectionCurve& b);
// Each band moves toward the target by at most `maximumStepDB`.
AdaptiveAcousticCorrectionCurve stepToward(const AdaptiveAcousticCorrectionCurve& current,
                                           const AdaptiveAcousticCorrectionCurve& target, double maximumStepDB);
AdaptiveAcousticCorrectionCurve bandDelta(const AdaptiveAcousticCorrectionCurve& a,
                                          const AdaptiveAcousticCorrectionCurve& b);

class AutomaticAmbienceAdaptiveController {
 public:
  // Assigning it validates nothing; every evaluation does.
  AutomaticAmbienceAdaptiveConfiguration configuration;

  // Throws the configuration's validation error.
  explicit AutomaticAmbienceAdaptiveController(const AutomaticAmbienceAdaptiveConfiguration& configuration);

  // Judges one window against the approved baseline, the speaker as it is now
  // and the curve in effect. Throws, leaving the controller as it was, the
  // configuration's or the observation's Failure<AdaptiveAcousticCorrectionError>,
  // the speaker's Failure<AdaptiveAcousticSpaceValidationError>, invalidContext
  // for a curve in effect with a gain that is not finite or lies outside the
  // planner's −10…+3 dB, or the planner's error. Every outcome but
  // awaitingConsistency drops the held candidate; applyBoundedAdjustment also
  // starts the cooldown at the window's end.
  AutomaticAmbienceAdaptiveEvaluation evaluate(const AutomaticAmbienceAdaptiveObservation& observation,
                                               const std::optional<AuthorizedAdaptiveAcousticCorrection>& baseline,
                                               const SpeakerNode& speaker,
                                               const AdaptiveAcousticCorrectionCurve& currentCurve);
  // Drops the held candidate; the cooldown stays.
  void resetPendingTarget();

  // The running pairwise mean of the consistent candidates.
  const std::optional<AdaptiveAcousticCorrectionCurve>& pendingTarget() const { return pendingTarget_; }
  std::int64_t consistentObservationCount() const { return consistentObservationCount_; }
  const std::optional<std::uint64_t>& lastAppliedAtMonotonicNanoseconds() const {
    return lastAppliedAtMonotonicNanoseconds_;
  }

 private:
  std::optional<AdaptiveAcousticCorrectionCurve> pendingTarget_;
  std::int64_t consistentObservationCount_ = 0;
  std::optional<std::uint64_t> lastAppliedAtMonotonicNanoseconds_;
};

}  // namespace quorvex
