// Finds the moment a hand clap or a spoken plosive reaches one microphone: the
// first 5 ms frame after the 100 ms background whose energy rises clearly
// above it and stays up in the next frame, and how sure that find is.
#pragma once

#include <cstdint>

#include "core/acoustic/acoustic_capture_buffer.h"
#include "core/codec/json_record.h"
#include "core/localization/listener_localization_plane.h"

namespace quorvex {

struct ListenerTransientDetection {
  std::int64_t arrivalSampleIndex = 0;  // the cue's first sample in the capture, 0-based
  double signalToNoiseRatioDB = 0;
  double onsetConfidence = 0;  // 0.4…1; at most 0.85 for a spoken plosive
  double peakDBFS = 0;

  friend bool operator==(const ListenerTransientDetection&, const ListenerTransientDetection&) = default;
};

enum class ListenerTransientDetectionError { invalidSamples, signalNotFound };
QV_STRING_ENUM(ListenerTransientDetectionError, invalidSamples, signalNotFound)

// How a rate cuts a capture into frames, in samples.
struct ListenerTransientFrameGeometry {
  std::int64_t frameLength = 0;      // 5 ms, at least 32
  std::int64_t noiseFrameCount = 0;  // whole frames in 100 ms, at least 4
  std::int64_t fewestSamples = 0;    // 200 ms
  std::int64_t mostSamples = 0;      // 3.1 s

  std::int64_t noiseWindowSamples() const { return frameLength * noiseFrameCount; }

  friend bool operator==(const ListenerTransientFrameGeometry&, const ListenerTransientFrameGeometry&) = default;
};

struct ListenerTransientOnsetDetector {
  // Throws Failure<ListenerTransientDetectionError> invalidSamples for a rate
  // that is not finite within 8000…192000 Hz.
  static ListenerTransientFrameGeometry frameGeometry(double sampleRate);

  // The onset in one mono capture. The first candidate frame that holds a
  // sample at the peak threshold decides: a weak onset there ends the search.
  // Throws Failure<ListenerTransientDetectionError>: invalidSamples for a bad
  // rate, a capture shorter than 200 ms or longer than 3.1 s, or a sample that
  // is not finite; signalNotFound when no onset is found or the one found is
  // below 8 dB or 0.4 confidence. The capture is only read; the frame energies
  // the detection keeps are derived from it and wiped on every exit.
  static ListenerTransientDetection detect(const AcousticCapture& samples, double sampleRate,
                                           ListenerAcousticCue cue);

  // Grades an onset at `arrivalSampleIndex` from the louder RMS and the peak
  // of its frame and the next, over the background RMS. Throws
  // signalNotFound below 8 dB or below 0.4 confidence.
  static ListenerTransientDetection grade(std::int64_t arrivalSampleIndex, double signalRMS, double signalPeak,
                                          double noiseRMS, ListenerAcousticCue cue);
};

}  // namespace quorvex
