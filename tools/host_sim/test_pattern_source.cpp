/*
 * Generates a synthetic moving picture and encodes it live with libavcodec, one access unit per
 * call. The constructor opens an encoder for the preferred codec or, failing that, the other one.
 * It then allocates one reusable YUV 4:2:0 frame and one packet. next repaints that frame for the
 * current index, feeds it to the encoder and converts the returned packet from Annex B. A
 * key-frame request is a flag that marks the next picture fed as intra. frameIndex_ drives both
 * the pattern's motion and the presentation stamps.
 */
#include "tools/host_sim/test_pattern_source.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "core/codec/byte_fields.h"
#include "platform/failure.h"

namespace quorvex::tools {
namespace {

// Sets the encoder's time base to 1/60 s and the square's speed: one crossing per 120 frames.
constexpr int framesPerSecond = 60;

}  // namespace

void TestPatternSource::Deleters::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void TestPatternSource::Deleters::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void TestPatternSource::Deleters::operator()(AVPacket* packet) const { av_packet_free(&packet); }

TestPatternSource::TestPatternSource(VideoCodec preferredCodec, int pixelWidth, int pixelHeight)
    : width_(pixelWidth), height_(pixelHeight) {
  // With hevc preferred the fallback is h264; any other preference falls back to hevc.
  const VideoCodec fallback = preferredCodec == VideoCodec::hevc ? VideoCodec::h264 : VideoCodec::hevc;
  // Short-circuiting skips both encoders for a non-positive or odd size, so 321×320 fails before
  // any encoder is tried. The fallback is tried only when the preferred encoder did not open.
  if (width_ <= 0 || height_ <= 0 || width_ % 2 != 0 || height_ % 2 != 0 || !(open(preferredCodec) || open(fallback))) {
    fail(TestPatternError::encoderUnavailable);
  }
  picture_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!picture_ || !packet_) fail(TestPatternError::encoderUnavailable);
  picture_->format = AV_PIX_FMT_YUV420P;
  picture_->width = width_;
  picture_->height = height_;
  // Alignment 0 lets libavutil choose it, so a row's linesize may exceed the width. This is why
  // paint steps rows by linesize, not by width.
  if (av_frame_get_buffer(picture_.get(), 0) < 0) fail(TestPatternError::encoderUnavailable);
}

TestPatternSource::~TestPatternSource() = default;

std::string_view TestPatternSource::encoderName() const {
  return codec_ == VideoCodec::hevc ? "libx265" : "libx264";
}

bool TestPatternSource::open(VideoCodec codec) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(codec == VideoCodec::hevc ? "libx265" : "libx264");
  if (!encoder) return false;
  std::unique_ptr<AVCodecContext, Deleters> context(avcodec_alloc_context3(encoder));
  if (!context) return false;
  context->width = width_;
  context->height = height_;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // pts counts frames, so with a 1/60 time base, frame index 60 is one second in.
  context->time_base = AVRational{1, framesPerSecond};
  context->framerate = AVRational{framesPerSecond, 1};
  context->gop_size = keyFrameInterval;
  // With no B-frames, decoding order equals the order in which pictures are fed.
  context->max_b_frames = 0;
  context->bit_rate = 2'000'000;
  context->thread_count = 1;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  // A picture forced to intra on a key-frame request must be a clean start.
  av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
  // Closed GOPs without scene cuts: every key frame is a clean start, and
  // only where the interval puts it.
  if (codec == VideoCodec::h264) {
    av_opt_set(context->priv_data, "x264-params", "scenecut=0:sliced-threads=0", 0);
  } else {
    av_opt_set(context->priv_data, "x265-params",
               "scenecut=0:bframes=0:open-gop=0:frame-threads=1:pools=none:log-level=error:info=0", 0);
  }
  if (avcodec_open2(context.get(), encoder, nullptr) < 0) return false;
  encoder_ = std::move(context);
  codec_ = codec;
  return true;
}

// A diagonal gradient drifting to the right, with a bright square that
// crosses the picture once every two seconds: every frame differs, so
// predicted frames carry real motion.
void TestPatternSource::paint(std::int64_t index) {
  // The square's side is a quarter of the shorter dimension, at least 8. For 320×320 that gives a
  // side of 80 and a travel of 240 pixels.
  const int side = std::max(8, std::min(width_, height_) / 4);
  const int travel = std::max(1, width_ - side);
  // At 320 wide, index 60 gives 60*240/120 = 120, halfway across. Index 120 gives 240, which wraps
  // to 0, so the square crosses once per two seconds.
  const int squareX = static_cast<int>((index * travel / (2 * framesPerSecond)) % travel);
  const int squareY = (height_ - side) / 2;
  AVFrame& frame = *picture_;
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
    for (int x = 0; x < width_; ++x) {
      const bool inSquare = x >= squareX && x < squareX + side && y >= squareY && y < squareY + side;
      // The gradient spans 16..215 and shifts two steps per frame; the square is 235. Luma
      // therefore stays within 16..235.
      row[x] = inSquare ? 235 : static_cast<std::uint8_t>(16 + ((x + y + index * 2) % 200));
    }
  }
  // In 4:2:0 the chroma planes are half size in each direction, hence the halved loops. U rises
  // with x from 96 toward 128, and V falls with y from 160 toward 128. Both stay the same in every
  // frame.
  for (int y = 0; y < height_ / 2; ++y) {
    std::uint8_t* u = frame.data[1] + static_cast<std::ptrdiff_t>(y) * frame.linesize[1];
    std::uint8_t* v = frame.data[2] + static_cast<std::ptrdiff_t>(y) * frame.linesize[2];
    for (int x = 0; x < width_ / 2; ++x) {
      u[x] = static_cast<std::uint8_t>(96 + x * 64 / width_);
      v[x] = static_cast<std::uint8_t>(160 - y * 64 / height_);
    }
  }
}

EncodedAccessUnit TestPatternSource::next() {
  // Zero-latency encoders answer each picture at once; a few more pictures
  // are fed only should one hold its first output back.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The encoder may still reference the previous frame's buffer. Making it writable gives paint
    // a buffer the encoder is not holding.
    if (av_frame_make_writable(picture_.get()) < 0) fail(TestPatternError::encodingFailed);
    paint(frameIndex_);
    picture_->pts = frameIndex_;
    // The request is consumed by the first picture fed, even if that attempt yields no packet.
    picture_->pict_type = keyFrameRequested_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    keyFrameRequested_ = false;
    ++frameIndex_;
    if (avcodec_send_frame(encoder_.get(), picture_.get()) < 0) fail(TestPatternError::encodingFailed);
    const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
    // EAGAIN means the encoder wants more input before it gives output, so the loop paints and
    // feeds the next index.
    if (received == AVERROR(EAGAIN)) continue;
    if (received < 0) fail(TestPatternError::encodingFailed);
    // The key flag is read from the packet, not from the request, so key frames placed by the
    // interval are reported too.
    EncodedAccessUnit unit = EncodedAccessUnit::fromAnnexB(codec_, (packet_->flags & AV_PKT_FLAG_KEY) != 0,
                                                           ByteView(packet_->data, static_cast<std::size_t>(packet_->size)));
    // Unreferencing after the conversion empties the packet for the next receive.
    av_packet_unref(packet_.get());
    return unit;
  }
  fail(TestPatternError::encodingFailed);
}

}  // namespace quorvex::tools
