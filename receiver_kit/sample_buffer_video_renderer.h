// Puts the received video on screen: checks each access unit against the
// codec and picture size that the current stream configuration announced,
// keeps the format that the last accepted key frame's parameter sets give,
// decodes at once and hands the picture to the display mailbox that the video
// surface draws. Every frame is shown as soon as it is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock/av_synchronization.h"
#include "core/clock/distributed_audio_clock.h"
#include "core/codec/json_record.h"
#include "core/video/encoded_access_unit.h"
#include "core/video/stream_configuration.h"
#include "platform/bytes.h"
#include "platform/video_decoder.h"

namespace quorvex {

struct VideoRendererError {
  enum class Kind {
    formatDescriptionFailed,
    blockBufferFailed,
    sampleBufferFailed,
    unexpectedDimensions,
    missingFormatDescription,
    // Never raised by this renderer: it queues nothing.
    backpressured,
    // The decoder failed on a frame; it has been flushed and waits for a key
    // frame with parameter sets.
    rendererFailed,
    unexpectedCodec,
    emptySampleData,
    invalidPresentationTime,
    // Never raised by this renderer.
    invalidSynchronizationTimeline,
  };

  Kind kind = Kind::formatDescriptionFailed;
  // The decoding layer's status, for formatDescriptionFailed and
  // blockBufferFailed (a negative libavcodec error code).
  std::int32_t status = 0;
  // The announced size, for unexpectedDimensions (0 and 0 when none was).
  std::int32_t expectedWidth = 0;
  std::int32_t expectedHeight = 0;

  friend bool operator==(const VideoRendererError&, const VideoRendererError&) = default;
};
QV_STRING_ENUM(VideoRendererError::Kind, formatDescriptionFailed, blockBufferFailed, sampleBufferFailed,
               unexpectedDimensions, missingFormatDescription, backpressured, rendererFailed, unexpectedCodec,
               emptySampleData, invalidPresentationTime, invalidSynchronizationTimeline)
inline std::string_view caseName(const VideoRendererError& error) { return caseName(error.kind); }

// Created once by the application model and kept for its whole life; prepared
// on the main thread for each stream configuration, fed and flushed from the
// stream session's queue. One lock serializes every operation, decoding
// included, so a preparation can wait for at most one decode.
class SampleBufferVideoRenderer final {
 public:
  struct VideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
  };

  SampleBufferVideoRenderer();

  // What the video surface draws; the same mailbox for the renderer's life.
  const std::shared_ptr<platform::LatestVideoFrameMailbox>& displayLayer() const { return displayLayer_; }

  // Announces the next configuration's codec and size (the caller keeps them
  // within 32 bits: validated display-mode sizes). The same codec and size
  // again changes nothing, so the picture stays; anything else removes the
  // picture and forgets the format until the next key frame.
  void prepare(VideoCodec codec, std::int64_t width, std::int64_t height);
  void setWantsExtendedDynamicRangeContent(bool wants);

  // Decodes and shows one access unit. Throws Failure<VideoRendererError>,
  // leaving the state as the failure's case describes.
  void enqueue(const EncodedAccessUnit& accessUnit, std::uint64_t presentationTimeNanoseconds);
  // Removes the picture, forgets the format and the timeline; the announced
  // codec and size stay, so a key frame with parameter sets goes on at once.
  void flush();

  // Throws what building the timeline throws (Failure<
  // DistributedAVSynchronizationError>), keeping the stored one.
  void setSynchronizedTimeline(const DistributedAudioClockMapping& clockMapping,
                               std::uint16_t audioPresentationLeadMilliseconds);
  void clearSynchronizedTimeline();
  // Kept for the session's owner; frames are shown at once all the same.
  std::optional<DistributedVideoPresentationTimeline> synchronizedTimeline() const;

 private:
  // The format of the frames that follow a key frame: the parameter sets it
  // carried and the picture size, after cropping, that they give.
  struct FormatDescription {
    std::vector<Bytes> parameterSets;
    VideoDimensions dimensions;
  };

  // Throws formatDescriptionFailed.
  static FormatDescription makeFormatDescription(const EncodedAccessUnit& keyFrame);
  // The sample checks before decoding: emptySampleData, invalidPresentationTime.
  static void checkSample(const EncodedAccessUnit& accessUnit, std::uint64_t presentationTimeNanoseconds);
  // Decodes into the display; a failed decode flushes the decoder, keeping
  // the picture, forgets the format and throws rendererFailed.
  void decode(const EncodedAccessUnit& accessUnit, std::uint64_t presentationTimeNanoseconds);

  const std::shared_ptr<platform::LatestVideoFrameMailbox> displayLayer_;
  mutable std::mutex stateLock_;
  platform::VideoDecoder decoder_;
  std::optional<FormatDescription> formatDescription_;
  std::optional<VideoCodec> currentCodec_;
  std::optional<VideoCodec> expectedCodec_;
  std::optional<VideoDimensions> expectedDimensions_;
  std::optional<DistributedVideoPresentationTimeline> synchronizedTimeline_;
};

}  // namespace quorvex
