// The renderer's checks and state around the platform's decoder.
#include "receiver_kit/sample_buffer_video_renderer.h"

#include <limits>
#include <utility>

#include "platform/failure.h"

namespace quorvex {
namespace {

platform::VideoCoding codingOf(VideoCodec codec) {
  return codec == VideoCodec::h264 ? platform::VideoCoding::h264 : platform::VideoCoding::hevc;
}

[[noreturn]] void failWith(VideoRendererError::Kind kind, std::int32_t status = 0) {
  fail(VideoRendererError{kind, status});
}

}  // namespace

SampleBufferVideoRenderer::SampleBufferVideoRenderer()
    : displayLayer_(std::make_shared<platform::LatestVideoFrameMailbox>()), decoder_(displayLayer_) {}

void SampleBufferVideoRenderer::prepare(VideoCodec codec, std::int64_t width, std::int64_t height) {
  const VideoDimensions dimensions{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  std::lock_guard guard(stateLock_);
  if (expectedDimensions_ == dimensions && expectedCodec_ == codec) return;
  decoder_.flush(true);
  formatDescription_.reset();
  currentCodec_.reset();
  expectedCodec_ = codec;
  expectedDimensions_ = dimensions;
}

void SampleBufferVideoRenderer::setWantsExtendedDynamicRangeContent(bool wants) {
  displayLayer_->setWantsExtendedDynamicRangeContent(wants);
}

void SampleBufferVideoRenderer::enqueue(const EncodedAccessUnit& accessUnit,
                                        std::uint64_t presentationTimeNanoseconds) {
  std::lock_guard guard(stateLock_);
  if (expectedCodec_ != accessUnit.codec) failWith(VideoRendererError::Kind::unexpectedCodec);
  // An encoder repeats the same parameter sets with every key frame; those
  // give the description in force again, so only new ones are read.
  if (accessUnit.isKeyFrame && !accessUnit.parameterSets.empty() &&
      !(formatDescription_ && currentCodec_ == accessUnit.codec &&
        formatDescription_->parameterSets == accessUnit.parameterSets)) {
    FormatDescription description = makeFormatDescription(accessUnit);
    if (expectedDimensions_ != description.dimensions) {
      // The description in force stays: a stray key frame of another size
      // does not break the stream that is shown.
      const VideoDimensions expected = expectedDimensions_.value_or(VideoDimensions{});
      fail(VideoRendererError{VideoRendererError::Kind::unexpectedDimensions, 0, expected.width, expected.height});
    }
    formatDescription_ = std::move(description);
    currentCodec_ = accessUnit.codec;
  }
  if (!formatDescription_ || currentCodec_ != accessUnit.codec) {
    failWith(VideoRendererError::Kind::missingFormatDescription);
  }
  checkSample(accessUnit, presentationTimeNanoseconds);
  decode(accessUnit, presentationTimeNanoseconds);
}

void SampleBufferVideoRenderer::flush() {
  std::lock_guard guard(stateLock_);
  synchronizedTimeline_.reset();
  decoder_.flush(true);
  formatDescription_.reset();
  currentCodec_.reset();
}

void SampleBufferVideoRenderer::setSynchronizedTimeline(const DistributedAudioClockMapping& clockMapping,
                                                        std::uint16_t audioPresentationLeadMilliseconds) {
  std::lock_guard guard(stateLock_);
  synchronizedTimeline_.emplace(DistributedVideoPresentationTimeline(clockMapping, audioPresentationLeadMilliseconds));
}

void SampleBufferVideoRenderer::clearSynchronizedTimeline() {
  std::lock_guard guard(stateLock_);
  synchronizedTimeline_.reset();
}

std::optional<DistributedVideoPresentationTimeline> SampleBufferVideoRenderer::synchronizedTimeline() const {
  std::lock_guard guard(stateLock_);
  return synchronizedTimeline_;
}

SampleBufferVideoRenderer::FormatDescription SampleBufferVideoRenderer::makeFormatDescription(
    const EncodedAccessUnit& keyFrame) {
  const platform::VideoFormatProbe probe =
      platform::probeVideoFormat(codingOf(keyFrame.codec), keyFrame.parameterSets, keyFrame.sampleData);
  if (probe.status != 0) failWith(VideoRendererError::Kind::formatDescriptionFailed, probe.status);
  return FormatDescription{keyFrame.parameterSets, VideoDimensions{probe.width, probe.height}};
}

void SampleBufferVideoRenderer::checkSample(const EncodedAccessUnit& accessUnit,
                                            std::uint64_t presentationTimeNanoseconds) {
  if (accessUnit.sampleData.empty()) failWith(VideoRendererError::Kind::emptySampleData);
  // Times travel as signed 64-bit values below the platform.
  if (presentationTimeNanoseconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    failWith(VideoRendererError::Kind::invalidPresentationTime);
  }
}

void SampleBufferVideoRenderer::decode(const EncodedAccessUnit& accessUnit,
                                       std::uint64_t presentationTimeNanoseconds) {
  // Only key frames carry parameter sets, and the decoder takes them in band
  // ahead of the picture they start.
  const platform::VideoDecoder::Result result = decoder_.decode(
      codingOf(accessUnit.codec), accessUnit.parameterSets, accessUnit.sampleData, presentationTimeNanoseconds);
  switch (result.outcome) {
    case platform::VideoDecoder::Outcome::decoded:
      return;
    case platform::VideoDecoder::Outcome::packetAllocationFailed:
      failWith(VideoRendererError::Kind::blockBufferFailed, result.status);
    case platform::VideoDecoder::Outcome::decodingFailed:
      // A damaged frame costs the frames that depend on it, not the session:
      // the decoder starts over from the next key frame with parameter sets,
      // and the picture shown so far stays until then.
      decoder_.flush(false);
      formatDescription_.reset();
      currentCodec_.reset();
      failWith(VideoRendererError::Kind::rendererFailed);
  }
}

}  // namespace quorvex
