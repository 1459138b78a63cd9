/*
 * Checks the status a speaker reports and the playback-health snapshot inside it against the
 * program-audio limits, and declares their JSON coding. Each check goes through
 * requireValidProgramAudioRecord, which the header says throws invalidConfiguration of
 * ProgramAudioError, so the first broken rule ends validation. A status validates its snapshot
 * before its own fields.
 */
#include "core/program_audio/program_audio_status.h"

#include "core/codec/json_codec.h"

#include "core/program_audio/program_audio_datagram.h"
#include "core/program_audio/program_audio_limits.h"

namespace quorvex {

namespace {
// Matches the thermal scale in the header, 0 nominal through 3 critical; any other raw value is
// refused.
constexpr std::int64_t highestThermalState = 3;
}

void ProgramAudioPlaybackHealth::validate() const {
  using Limits = ProgramAudioLimits;
  requireValidProgramAudioRecord(pendingPacketCount <= Limits::maximumPendingPacketCount);
  requireValidProgramAudioRecord(scheduledFrameDepth <= Limits::maximumScheduledFrameDepth &&
                                 peakScheduledFrameDepth <= Limits::maximumScheduledFrameDepth);
  // The peak depth can never be below the current depth: a snapshot with depth 480 and peak 240 is
  // refused.
  requireValidProgramAudioRecord(peakScheduledFrameDepth >= scheduledFrameDepth);
  // Late drops, duplicates and concealed packets may exceed the packets
  // received: they count packets that never arrived or arrived twice.
  requireValidProgramAudioRecord(receivedPackets >= scheduledPackets && receivedPackets >= reorderedPackets &&
                                 receivedPackets >= overflowPacketDrops);
  // The lead is negative when playback is behind schedule, down to minus the maximum lateness, and
  // positive up to the video presentation delay limit.
  requireValidProgramAudioRecord(isProgramAudioValueWithin(
      currentScheduleLeadMilliseconds, -static_cast<double>(Limits::maximumScheduleLatenessMilliseconds),
      Limits::maximumVideoPresentationDelayMilliseconds));
  requireValidProgramAudioRecord(isProgramAudioValueWithin(maximumScheduleLatenessMilliseconds, 0,
                                                           Limits::maximumScheduleLatenessMilliseconds));
  requireValidProgramAudioRecord(
      isProgramAudioValueWithin(outputLatencyMilliseconds, 0, Limits::maximumOutputLatencyMilliseconds));
  // An absent peak passes; a present one must lie in 0 to 1, and a NaN fails because the range
  // check compares false.
  for (const auto& peak : {sourcePeakAmplitude, renderedPeakAmplitude}) {
    requireValidProgramAudioRecord(!peak || isProgramAudioValueWithin(*peak, 0, 1));
  }
  requireValidProgramAudioRecord(!thermalStateRawValue ||
                                 (*thermalStateRawValue >= 0 && *thermalStateRawValue <= highestThermalState));
}

void ProgramAudioStatus::validate() const {
  // The snapshot is checked first, so a bad snapshot is reported even when the status fields are
  // also wrong.
  if (playbackHealth) playbackHealth->validate();
  requireValidProgramAudioRecord(receiverID.rawValue != allZeroUUID);
  requireValidProgramAudioRecord(!sessionID || *sessionID != allZeroUUID);
  requireValidProgramAudioRecord(isProgramAudioValueWithin(outputVolume, 0, 1));
  // A failure reason must be present in rejected and failed and absent in every other phase:
  // failed without a reason throws, and so does playing with one.
  const bool reportsFailure = phase == ProgramAudioStatusPhase::rejected || phase == ProgramAudioStatusPhase::failed;
  requireValidProgramAudioRecord(failure.has_value() == reportsFailure);
  // The two clock identifiers come as a pair, and the pair is present exactly when the phase is
  // synchronized.
  requireValidProgramAudioRecord(clockGeneration.has_value() == clockCalibrationID.has_value());
  requireValidProgramAudioRecord((phase == ProgramAudioStatusPhase::synchronized) == clockGeneration.has_value());
  // A snapshot may only accompany playing, but playing without a snapshot still passes.
  requireValidProgramAudioRecord(!playbackHealth || phase == ProgramAudioStatusPhase::playing);
  requireValidProgramAudioRecord(
      !outputLatencyMilliseconds ||
      isProgramAudioValueWithin(*outputLatencyMilliseconds, 0, ProgramAudioLimits::maximumOutputLatencyMilliseconds));
  requireValidProgramAudioRecord(!clockGeneration || *clockGeneration != allZeroUUID);
  requireValidProgramAudioRecord(!clockCalibrationID || *clockCalibrationID != allZeroUUID);
}



// Generates the JSON coding of both records from the field lists given in their QV_RECORD
// declarations.
QV_RECORD_JSON(ProgramAudioPlaybackHealth)
QV_RECORD_JSON(ProgramAudioStatus)

}  // namespace quorvex
