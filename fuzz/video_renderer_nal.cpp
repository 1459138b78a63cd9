// Outside bytes (opened access units) through the renderer: the NAL walk that
// rewrites length-prefixed units for the decoder, the format probe over
// parameter sets, and the decoder behind them, none of which may read or write
// out of bounds, whatever the lengths claim.
//
// Input: one byte whose lowest bit picks HEVC (0) or H.264 (1), then access
// units, each: a byte (bit 7 key frame, bits 0-1 the number of parameter
// sets), each set as a 2-byte big-endian length and its bytes, then the
// sample as a 2-byte big-endian length and its bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "core/video/encoded_access_unit.h"
#include "platform/failure.h"
#include "platform/video_decoder.h"
#include "receiver_kit/sample_buffer_video_renderer.h"

namespace {

using namespace quorvex;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return offset_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[offset_++]; }
  Bytes block() {
    const std::size_t claimed = std::size_t{byte()} << 8 | byte();
    const std::size_t length = std::min(claimed, size_ - offset_);
    Bytes bytes(data_ + offset_, data_ + offset_ + length);
    offset_ += length;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// The Annex B form holds the same units behind start codes, parameter sets
// left out: never more bytes than the sample.
void checkAnnexB(platform::VideoCoding coding, const Bytes& sample) {
  std::vector<std::uint8_t> output(sample.size() + 1, 0xEE);
  const std::optional<std::size_t> written = platform::copyAsAnnexB(coding, sample, output.data());
  if (!written) return;
  if (*written > sample.size() || output[sample.size()] != 0xEE) std::abort();
  if (*written > 0 && (output[0] != 0 || output[1] != 0 || output[2] != 0 || output[3] != 1)) std::abort();
}

SampleBufferVideoRenderer& rendererFor(VideoCodec codec) {
  static const auto renderers = [] {
    std::vector<std::unique_ptr<SampleBufferVideoRenderer>> made;
    for (const VideoCodec each : {VideoCodec::hevc, VideoCodec::h264}) {
      made.push_back(std::make_unique<SampleBufferVideoRenderer>());
      made.back()->prepare(each, 320, 320);
    }
    return made;
  }();
  return *renderers[codec == VideoCodec::hevc ? 0 : 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  const VideoCodec codec = (reader.byte() & 1) ? VideoCodec::h264 : VideoCodec::hevc;
  const auto coding = codec == VideoCodec::h264 ? platform::VideoCoding::h264 : platform::VideoCoding::hevc;
  SampleBufferVideoRenderer& renderer = rendererFor(codec);
  // Each input starts from a decoder without references or format.
  renderer.flush();
  for (int unitIndex = 0; unitIndex < 8 && !reader.empty(); ++unitIndex) {
    EncodedAccessUnit unit;
    unit.codec = codec;
    const std::uint8_t header = reader.byte();
    unit.isKeyFrame = (header & 0x80) != 0;
    for (int set = header & 3; set > 0; --set) unit.parameterSets.push_back(reader.block());
    unit.sampleData = reader.block();

    checkAnnexB(coding, unit.sampleData);
    const platform::VideoFormatProbe probe = platform::probeVideoFormat(coding, unit.parameterSets, unit.sampleData);
    if ((probe.status == 0) != (probe.width > 0 && probe.height > 0)) std::abort();
    try {
      renderer.enqueue(unit, unitIndex);
    } catch (const Failure<VideoRendererError>&) {
    }
  }
  return 0;
}
