// H.264 and HEVC decoding with libavcodec, and the mailbox through which
// decoded pictures reach the screen: the platform's stand-in for a display
// layer that decodes the compressed frames handed to it. Access units arrive
// as NAL units with 4-byte big-endian lengths and parameter sets kept apart,
// the way the media layer carries them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace quorvex::platform {

enum class VideoCoding { h264, hevc };

// How a picture's samples stand for colours, as its stream describes them.
struct VideoColorDescription {
  // The YCbCr matrix; unspecified when the stream does not say.
  enum class Matrix { unspecified, bt601, bt709, bt2020 };
  Matrix matrix = Matrix::unspecified;
  // Samples use all of 0...255 instead of the studio range (luma 16...235,
  // chroma 16...240).
  bool fullRange = false;

  friend bool operator==(const VideoColorDescription&, const VideoColorDescription&) = default;
};

// A decoded picture, immutable and shared between the decoder and whoever
// draws it; the pixels stay valid for as long as the object lives.
class DecodedVideoFrame {
 public:
  struct Plane {
    const std::uint8_t* data = nullptr;
    std::int32_t stride = 0;
    // Bytes of picture in each row (the rest of the stride is padding).
    std::int32_t rowBytes = 0;
    std::int32_t rows = 0;
  };
  struct Picture;

  explicit DecodedVideoFrame(std::unique_ptr<Picture> picture);
  // A picture made from 8-bit 4:2:0 planes given row after row without
  // padding (chroma planes at half size, rounded up), for pictures that do
  // not come from the decoder. Null when a size is not positive or a plane's
  // length does not match it.
  static std::shared_ptr<const DecodedVideoFrame> fromPlanes(std::int32_t width, std::int32_t height, ByteView luma,
                                                             ByteView blueDifference, ByteView redDifference,
                                                             std::uint64_t presentationTimeNanoseconds,
                                                             VideoColorDescription colors = {});
  ~DecodedVideoFrame();
  DecodedVideoFrame(const DecodedVideoFrame&) = delete;
  DecodedVideoFrame& operator=(const DecodedVideoFrame&) = delete;

  std::int32_t width() const;
  std::int32_t height() const;
  std::uint64_t presentationTimeNanoseconds() const;
  // The picture's planes in the decoder's own layout (8-bit 4:2:0 for the
  // streams this receiver accepts: Y, then Cb and Cr at half size).
  std::vector<Plane> planes() const;
  VideoColorDescription colorDescription() const;
  // Writes the picture as 32-bit pixels, bytes B, G, R, 255 (what a
  // little-endian ARGB32 image holds), into `height()` rows of `stride` bytes,
  // by the picture's colour description (BT.709 where it names no matrix).
  // False when the destination is too small or the conversion is unavailable.
  bool convertToBgra(std::span<std::uint8_t> destination, std::int32_t stride) const;

 private:
  std::unique_ptr<Picture> picture_;
};

// The newest decoded picture, handed from the decoding thread to the thread
// that draws: a newer picture replaces the one not yet drawn, and nothing
// queues up in between. Any thread may call any operation.
class LatestVideoFrameMailbox {
 public:
  struct Contents {
    // Absent: show black.
    std::shared_ptr<const DecodedVideoFrame> frame;
    // Moves with every publish and clear, so a drawer can tell what changed.
    std::uint64_t generation = 0;
  };

  void publish(std::shared_ptr<const DecodedVideoFrame> frame);
  // Removes the shown picture: the surface turns black.
  void clear();
  Contents latest() const;

  // The request to show extended-dynamic-range content, for the surface.
  void setWantsExtendedDynamicRangeContent(bool wants) { wantsExtendedDynamicRange_.store(wants); }
  bool wantsExtendedDynamicRangeContent() const { return wantsExtendedDynamicRange_.load(); }

 private:
  mutable std::mutex mutex_;
  Contents contents_;
  std::atomic<bool> wantsExtendedDynamicRange_{false};
};

// The picture size, after cropping, that a key frame decodes to.
struct VideoFormatProbe {
  // 0, or the negative libavcodec error code that explains the failure.
  std::int32_t status = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Reads the parameter sets, and the first slice header of the key frame that
// carries them (where they take effect), with libavcodec's parser. A key frame
// without a slice, or with broken framing, has no size.
VideoFormatProbe probeVideoFormat(VideoCoding coding, std::span<const Bytes> parameterSets, ByteView keyFrameSample);

// Rewrites 4-byte length-prefixed NAL units as Annex B into `destination`
// (room for `lengthPrefixed.size()` bytes): each length becomes a start code.
// Parameter sets inside the sample are left out: they travel apart from it,
// where the renderer checks the picture size they give, and one slipped into
// the sample would change the size behind that check. Returns the bytes
// written, or absent when a length is zero or runs past the end.
std::optional<std::size_t> copyAsAnnexB(VideoCoding coding, ByteView lengthPrefixed, std::uint8_t* destination);

// One libavcodec decoder, low delay and sliced threading only (frame threads
// would hold pictures back), publishing each decoded picture to the mailbox.
// Not thread-safe: its owner serializes the calls.
class VideoDecoder {
 public:
  enum class Outcome {
    decoded,
    // No memory for the access unit's packet.
    packetAllocationFailed,
    // The access unit did not decode; the decoder must be flushed and fed a
    // key frame with its parameter sets before it can go on.
    decodingFailed,
  };
  struct Result {
    Outcome outcome = Outcome::decoded;
    // The libavcodec error code behind a failure.
    std::int32_t status = 0;
  };

  explicit VideoDecoder(std::shared_ptr<LatestVideoFrameMailbox> display);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Decodes one access unit at once, in front of it the parameter sets when
  // it carries them. The presentation time must be below 2^63. A picture that
  // the decoder reports damaged is a failure and is not shown.
  Result decode(VideoCoding coding, std::span<const Bytes> parameterSets, ByteView sample,
                std::uint64_t presentationTimeNanoseconds);
  // Forgets every reference picture; with `removeDisplayedImage` the surface
  // also turns black, otherwise it keeps the last picture.
  void flush(bool removeDisplayedImage);

 private:
  struct Codec;
  std::shared_ptr<LatestVideoFrameMailbox> display_;
  std::unique_ptr<Codec> codec_;
};

}  // namespace quorvex::platform
