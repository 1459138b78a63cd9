// The measurement device's side of a room measurement: finds the chirp one
// speaker played in the microphone capture and turns it into a report of
// direct-path delay, level, signal-to-noise ratio and a six-band response.
// The capture is wiped and let go on every way out, so no raw audio outlives
// the analysis whatever happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/acoustic/acoustic_band_response.h"
#include "core/acoustic/acoustic_capture_buffer.h"
#include "core/codec/json_record.h"
#include "core/room_measurement/room_acoustic_measurement_messages.h"

namespace quorvex {

enum class RoomAcousticMeasurementAnalysisError {
  invalidCapture,
  invalidEmissionTime,
  signalNotFound,
  directPathOutOfRange,
  invalidResult
};
QV_STRING_ENUM(RoomAcousticMeasurementAnalysisError, invalidCapture, invalidEmissionTime, signalNotFound,
               directPathOutOfRange, invalidResult)

struct RoomAcousticMeasurementAnalyzer {
  // Takes the capture (mono, ±1.0 full scale) in which the request's chirp
  // was emitted at `emissionSampleIndex`, and always leaves it empty, its
  // storage zero-filled and given back, before it returns or throws. Throws
  // the request's Failure<RoomAcousticMeasurementProtocolError> unchanged,
  // else Failure<RoomAcousticMeasurementAnalysisError>: invalidCapture (a
  // rate outside 8000…192000 Hz, an index outside the capture, a sample that
  // is not finite, a chirp the rate cannot carry, fewer samples than twice
  // the chirp), invalidEmissionTime (no lag 0.05…500 ms after the emission
  // fits), signalNotFound (no detection meets the acceptance thresholds),
  // directPathOutOfRange, invalidResult (the report fails its own check).
  static RoomAcousticMeasurementReport analyze(AcousticCapture& capturedSamples, std::int64_t emissionSampleIndex,
                                               const RoomAcousticMeasurementRequest& request, double sampleRateHz);

  // One measurement per band in band order. A band's level is the captured
  // energy over the template's energy in the slice of the template where
  // the sweep passes the band, relative to the median of the bands' levels;
  // a band the sweep does not reach by 0.05 octave, or whose slice runs past
  // the capture, is unresolved with confidence 0, and so is every band of a
  // sweep whose ends are not finite. Background noise is not subtracted, so
  // it dominates bands at the sweep's tapered ends in a noisy room; their
  // confidence shrinks only with their coverage. Never fails.
  static std::vector<AcousticBandResponseMeasurement> bandMeasurements(
      const AcousticCapture& capture, std::span<const float> referenceTemplate, std::int64_t arrivalSampleIndex,
      double startFrequencyHz, double endFrequencyHz, double normalizedCorrelation, double signalToNoiseRatioDB,
      double multipathQuality);

  // √(Σx² ÷ n) over samples [lower, upper) summed in double; 0 for an empty
  // range. The range is cut to the samples there are.
  static double rootMeanSquare(std::span<const float> samples, std::size_t lower, std::size_t upper);

  // The middle value, or the mean of the two middle ones; none for no values.
  static std::optional<double> medianLevel(std::span<const double> levels);
};

}  // namespace quorvex
