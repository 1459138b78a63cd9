// Judges one observed spectral peak that may be the start of acoustic
// feedback and proposes a notch against it, or nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"

namespace quorvex {

struct AcousticFeedbackPeakObservation {
  double centerFrequencyHz = 0;
  double qualityFactor = 0;
  double growthDBPerSecond = 0;  // negative while the peak falls
  std::int64_t persistenceFrames = 0;  // consecutive analysis frames holding the peak
  double speakerCorrelation = 0;  // with the speaker's output, 0…1

  QV_RECORD(AcousticFeedbackPeakObservation, centerFrequencyHz, qualityFactor, growthDBPerSecond, persistenceFrames,
            speakerCorrelation)
};

struct AcousticFeedbackNotchProposal {
  double centerFrequencyHz = 0;
  double qualityFactor = 0;  // 6…30
  double attenuationDB = 0;  // −3, −6, −9 or −12
  bool requiresActiveMicrophoneMonitoring = true;

  QV_RECORD(AcousticFeedbackNotchProposal, centerFrequencyHz, qualityFactor, attenuationDB,
            requiresActiveMicrophoneMonitoring)
};

// A pure decision over figures it is given: it listens to nothing itself.
// Whoever feeds it needs active microphone monitoring, which the system's
// privacy flags (`microphoneInputMustNeverBeMonitored`) forbid unless the
// user has allowed it; every proposal says so in its flag.
struct AcousticFeedbackControlPolicy {
  // No notch unless Q ≥ 6, growth ≥ 3 dB/s, persistence ≥ 3 frames and
  // correlation ≥ 0.7. The depth starts at 3 dB and deepens by 3 dB for every
  // further 3 dB/s of growth and every further 3 frames, up to 12 dB; the
  // notch's Q is the peak's held to 6…30. Throws
  // Failure<AdaptiveAcousticCorrectionError> invalidFeedbackObservation
  // unless the frequency is finite within 80…16000 Hz, Q within 1…100,
  // growth within −60…120 dB/s, persistence within 0…10000 frames and the
  // correlation within 0…1.
  static std::optional<AcousticFeedbackNotchProposal> notchProposal(const AcousticFeedbackPeakObservation& peak);
};

}  // namespace quorvex
