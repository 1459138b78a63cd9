/*
 * Validates program-audio source telemetry, room correction and session configuration, and
 * computes a channel's effective gain. Every refusal, including those raised by the nested
 * equalizer and stereo-mix checks, surfaces as ProgramAudioError::invalidConfiguration. A
 * configuration either has no channel role, in which case it has no source mode or upmix strategy
 * and positive gains on both sides, or has a role, in which case its gains must equal that role's
 * conservative stereo coefficients exactly.
 */
#include "core/program_audio/program_audio_configuration.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <cmath>

#include "core/program_audio/program_audio_datagram.h"
#include "core/program_audio/program_audio_limits.h"
#include "core/surround/surround_stereo_upmix.h"

namespace quorvex {

namespace {

// Native multichannel needs at least three channels; two or one are covered by stereoUpmix and
// monoFallback.
constexpr std::uint32_t fewestNativeMultichannelChannels = 3;

// A speaker that plays one surround role takes the conservative stereo
// coefficients of that role, and nothing else.
DistributedSpeakerChannelMix roleChannelMix(SurroundChannelRole role) {
  const SurroundStereoCoefficients coefficients = conservativeStereoCoefficients(role);
  return {coefficients.left, coefficients.right};
}

// A NaN passes through std::clamp unchanged, so callers test isfinite before clamping.
double clampedToUnit(double value) { return std::clamp(value, 0.0, 1.0); }

// Every nested refusal becomes the one refusal of program audio.
template <class Check>
void requireValidNested(Check check) {
  // Only the equalizer and stereo-mix error types are translated; any other exception escapes as
  // it is.
  try {
    check();
  } catch (const Failure<SpeakerEqualizerError>&) {
    fail(ProgramAudioError::invalidConfiguration);
  } catch (const Failure<DistributedStereoAudioError>&) {
    fail(ProgramAudioError::invalidConfiguration);
  }
}

}  // namespace

void ProgramAudioSourceFormatTelemetry::validate() const {
  requireValidProgramAudioRecord(std::isfinite(sampleRate) && sampleRate > 0);
  requireValidProgramAudioRecord(channelCount != 0 && bitsPerChannel != 0 && bytesPerFrame != 0);
  // Labels may describe fewer channels than the count, never more.
  requireValidProgramAudioRecord(channelLabels.size() <= channelCount);
  switch (sourceMode) {
    case SurroundSourceMode::nativeMultichannel:
      // A native layout must be described by labels, a layout tag or both.
      requireValidProgramAudioRecord(channelCount >= fewestNativeMultichannelChannels &&
                                     (!channelLabels.empty() || channelLayoutTag.has_value()));
      break;
    case SurroundSourceMode::stereoUpmix: requireValidProgramAudioRecord(channelCount == 2); break;
    case SurroundSourceMode::monoFallback: requireValidProgramAudioRecord(channelCount == 1); break;
  }
}

ProgramAudioChannelControl::ProgramAudioChannelControl(double gain, bool isGroupMuted, bool isSoloed)
    : gain(std::isfinite(gain) ? clampedToUnit(gain) : 0.0), isGroupMuted(isGroupMuted), isSoloed(isSoloed) {}

double ProgramAudioChannelControl::effectiveGain(double volume, bool soloActive) const {
  // Both values are checked again because a decoded control keeps its gain as written. For
  // example, gain 1.5 with volume 0.5 gives 1.0 × 0.5 = 0.5.
  if (!std::isfinite(volume) || !std::isfinite(gain)) return 0;
  // Muting wins over soloing: a muted soloed channel still plays at 0.
  if (isGroupMuted) return 0;
  if (soloActive && !isSoloed) return 0;
  return clampedToUnit(gain) * clampedToUnit(volume);
}

void ProgramAudioRoomCorrection::validate() const {
  requireValidProgramAudioRecord(revision != allZeroUUID);
  // The transition must last at least 1000 ms and at most the limit's maximum.
  requireValidProgramAudioRecord(transitionMilliseconds >= minimumTransitionMilliseconds &&
                                 transitionMilliseconds <= ProgramAudioLimits::maximumRoomCorrectionTransitionMilliseconds);
  requireValidNested([&] { equalizer.validate(); });
}

void ProgramAudioConfiguration::validate() const {
  using Limits = ProgramAudioLimits;
  requireValidProgramAudioRecord(sessionID != allZeroUUID && receiverID.rawValue != allZeroUUID);
  requireValidProgramAudioRecord(audioSessionToken.size() == ProgramAudioSessionToken::size);
  requireValidProgramAudioRecord(streamID != 0);
  requireValidProgramAudioRecord(isProgramAudioValueWithin(volume, 0, 1));
  requireValidProgramAudioRecord(videoPresentationDelayMilliseconds <= Limits::maximumVideoPresentationDelayMilliseconds);
  requireValidProgramAudioRecord(jitterBufferMilliseconds >= Limits::minimumJitterBufferMilliseconds &&
                                 jitterBufferMilliseconds <= Limits::maximumJitterBufferMilliseconds);
  requireValidNested([&] { channelMix.validate(); });
  // Room correction is checked only when present, and its refusals are already
  // invalidConfiguration.
  if (roomCorrection) roomCorrection->validate();

  if (!channelRole) {
    requireValidProgramAudioRecord(!sourceMode && !upmixStrategy);
    // Without a role, both sides must play: a zero gain on either side is refused.
    requireValidProgramAudioRecord(channelMix.leftGain > 0 && channelMix.rightGain > 0);
    return;
  }
  // Comparing an empty optional with a value is false, so a missing source mode is refused here.
  requireValidProgramAudioRecord(sourceMode == SurroundSourceMode::stereoUpmix ||
                                 sourceMode == SurroundSourceMode::monoFallback);
  requireValidProgramAudioRecord(upmixStrategy == SurroundUpmixStrategy::conservative);
  const DistributedSpeakerChannelMix required = roleChannelMix(*channelRole);
  // Exact floating-point equality, so gains that differ from the role's coefficients by any
  // rounding are refused.
  requireValidProgramAudioRecord(channelMix.leftGain == required.leftGain &&
                                 channelMix.rightGain == required.rightGain);
}

bool ProgramAudioConfiguration::matchesIgnoringVolume(const ProgramAudioConfiguration& other) const {
  // Both copies get volume 0, so the volumes, even NaN ones, cannot affect the comparison of the
  // remaining fields.
  ProgramAudioConfiguration mine = *this, theirs = other;
  mine.volume = 0;
  theirs.volume = 0;
  return mine == theirs;
}



QV_RECORD_JSON(ProgramAudioSourceFormatTelemetry)
QV_RECORD_JSON(ProgramAudioChannelControl)
QV_RECORD_JSON(ProgramAudioRoomCorrection)
QV_RECORD_JSON(ProgramAudioConfiguration)

}  // namespace quorvex
