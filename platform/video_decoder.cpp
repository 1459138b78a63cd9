// libavcodec behind the decoder, the format probe and the picture mailbox.
#include "platform/video_decoder.h"

#include <climits>
#include <cstring>
#include <optional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace quorvex::platform {
namespace {

// Annex B framing puts these four bytes before each NAL unit. Because a length prefix is also four
// bytes, rewriting a unit keeps its size: 00 00 00 02 AA BB becomes 00 00 00 01 AA BB.
constexpr std::uint8_t startCode[4] = {0, 0, 0, 1};

// Damaged streams from the network would otherwise fill standard error with
// the library's complaints; failures reach the caller as status codes.
void silenceLibraryLog() {
  // The function-local static runs its initializer once, even with concurrent callers, so the
  // global log level is set a single time however often this is called.
  static const bool silenced = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)silenced;
}

// Every coding other than h264 is treated as HEVC.
AVCodecID codecID(VideoCoding coding) { return coding == VideoCoding::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC; }

// Reads the first header byte. H.264 keeps the unit type in the low five bits, so 0x65 gives 5, a
// slice. HEVC keeps six type bits after the top bit, and types below 32 are picture data.
bool isSlice(VideoCoding coding, std::uint8_t header) {
  if (coding == VideoCoding::h264) {
    const int type = header & 0x1F;
    return type >= 1 && type <= 5;
  }
  return ((header >> 1) & 0x3F) < 32;
}

// Sequence and picture parameter sets, HEVC's video parameter set, and
// H.264's sequence parameter set extensions and subset sets.
bool isParameterSet(VideoCoding coding, std::uint8_t header) {
  if (coding == VideoCoding::h264) {
    const int type = header & 0x1F;
    return type == 7 || type == 8 || type == 13 || type == 15;
  }
  // HEVC example: header 0x40 gives (0x40 >> 1) & 0x3F = 32, so it counts as a parameter set.
  const int type = (header >> 1) & 0x3F;
  return type >= 32 && type <= 34;
}

// Calls `visit(offset, unit)` for each NAL unit in turn until it returns
// false. Returns false when the framing breaks before that: a length of zero,
// a length running past the end, or fewer than 4 bytes left for a length.
template <class Visit>
bool walkNalUnits(ByteView lengthPrefixed, Visit visit) {
  // Example: 00 00 00 02 AA BB visits the unit AA BB at offset 0, then offset becomes 6 and the
  // loop ends with true.
  std::size_t offset = 0;
  while (offset < lengthPrefixed.size()) {
    const std::size_t left = lengthPrefixed.size() - offset;
    if (left < 4) return false;
    const std::uint32_t length = std::uint32_t{lengthPrefixed[offset]} << 24 |
                                 std::uint32_t{lengthPrefixed[offset + 1]} << 16 |
                                 std::uint32_t{lengthPrefixed[offset + 2]} << 8 | lengthPrefixed[offset + 3];
    // Comparing against left - 4 avoids the overflow that offset + 4 + length could cause, and
    // left is at least 4 here.
    if (length == 0 || length > left - 4) return false;
    // A visitor that stops early still means every unit up to that point was well framed.
    if (!visit(offset, lengthPrefixed.subspan(offset + 4, length))) return true;
    offset += 4 + std::size_t{length};
  }
  return true;
}

// Parameter sets in Annex B form: each behind a start code.
std::size_t annexBSize(std::span<const Bytes> parameterSets) {
  // Example: sets of 20 and 5 bytes need 4 + 20 + 4 + 5 = 33 bytes.
  std::size_t size = 0;
  for (const Bytes& set : parameterSets) size += sizeof startCode + set.size();
  return size;
}

// Returns the byte just past the last set, so the sample can be written directly after it. The
// caller must supply annexBSize(parameterSets) bytes. The empty check keeps memcpy away from the
// data pointer of an empty set.
std::uint8_t* writeAnnexB(std::span<const Bytes> parameterSets, std::uint8_t* out) {
  for (const Bytes& set : parameterSets) {
    std::memcpy(out, startCode, sizeof startCode);
    if (!set.empty()) std::memcpy(out + sizeof startCode, set.data(), set.size());
    out += sizeof startCode + set.size();
  }
  return out;
}

// Unspecified falls back to BT.709 coefficients for conversion. libraryColorspace, by contrast,
// records it as unspecified on the frame.
int swscaleColorspace(VideoColorDescription::Matrix matrix) {
  switch (matrix) {
    case VideoColorDescription::Matrix::bt601:
      return SWS_CS_ITU601;
    case VideoColorDescription::Matrix::bt2020:
      return SWS_CS_BT2020;
    case VideoColorDescription::Matrix::unspecified:
    case VideoColorDescription::Matrix::bt709:
      break;
  }
  return SWS_CS_ITU709;
}

AVColorSpace libraryColorspace(VideoColorDescription::Matrix matrix) {
  switch (matrix) {
    case VideoColorDescription::Matrix::bt601:
      return AVCOL_SPC_SMPTE170M;
    case VideoColorDescription::Matrix::bt709:
      return AVCOL_SPC_BT709;
    case VideoColorDescription::Matrix::bt2020:
      return AVCOL_SPC_BT2020_NCL;
    case VideoColorDescription::Matrix::unspecified:
      break;
  }
  return AVCOL_SPC_UNSPECIFIED;
}

}  // namespace

// --- Pictures and the mailbox ----------------------------------------------

struct DecodedVideoFrame::Picture {
  // Owns one AVFrame for its lifetime. The allocation can fail and leave frame null, so each
  // creator checks it.
  AVFrame* frame = av_frame_alloc();
  ~Picture() { av_frame_free(&frame); }
};

DecodedVideoFrame::DecodedVideoFrame(std::unique_ptr<Picture> picture) : picture_(std::move(picture)) {}
DecodedVideoFrame::~DecodedVideoFrame() = default;

std::shared_ptr<const DecodedVideoFrame> DecodedVideoFrame::fromPlanes(std::int32_t width, std::int32_t height,
                                                                       ByteView luma, ByteView blueDifference,
                                                                       ByteView redDifference,
                                                                       std::uint64_t presentationTimeNanoseconds,
                                                                       VideoColorDescription colors) {
  // Planes are tightly packed 4:2:0 with odd dimensions rounded up. A 5×3 picture needs 15 luma
  // bytes and 3×2 = 6 bytes for each chroma plane. Any other size yields null.
  if (width <= 0 || height <= 0) return nullptr;
  const std::size_t chromaWidth = static_cast<std::size_t>(width / 2 + width % 2);
  const std::size_t chromaHeight = static_cast<std::size_t>(height / 2 + height % 2);
  const std::size_t lumaSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (luma.size() != lumaSize || blueDifference.size() != chromaWidth * chromaHeight ||
      redDifference.size() != chromaWidth * chromaHeight) {
    return nullptr;
  }
  auto picture = std::make_unique<Picture>();
  AVFrame* frame = picture->frame;
  if (!frame) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  // The frame's buffers may have rows longer than the picture, so planes are copied row by row
  // using the frame's own linesize.
  if (av_frame_get_buffer(frame, 0) < 0) return nullptr;
  const ByteView sources[3] = {luma, blueDifference, redDifference};
  for (int index = 0; index < 3; ++index) {
    const std::size_t rowBytes = index == 0 ? static_cast<std::size_t>(width) : chromaWidth;
    const std::size_t rows = index == 0 ? static_cast<std::size_t>(height) : chromaHeight;
    for (std::size_t row = 0; row < rows; ++row) {
      std::memcpy(frame->data[index] + row * static_cast<std::size_t>(frame->linesize[index]),
                  sources[index].data() + row * rowBytes, rowBytes);
    }
  }
  // The time is stored unchanged, in nanoseconds, matching the decoder's nanosecond timebase.
  frame->pts = static_cast<std::int64_t>(presentationTimeNanoseconds);
  frame->color_range = colors.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  frame->colorspace = libraryColorspace(colors.matrix);
  return std::make_shared<const DecodedVideoFrame>(std::move(picture));
}

std::int32_t DecodedVideoFrame::width() const { return picture_->frame->width; }
std::int32_t DecodedVideoFrame::height() const { return picture_->frame->height; }

std::uint64_t DecodedVideoFrame::presentationTimeNanoseconds() const {
  // The decoder passes on the packet's time, which the caller kept below 2^63.
  return static_cast<std::uint64_t>(picture_->frame->pts);
}

// One Plane per plane of the pixel format: data pointer, stride, bytes of picture per row, and row
// count. An unknown format gives an empty list.
std::vector<DecodedVideoFrame::Plane> DecodedVideoFrame::planes() const {
  const AVFrame& frame = *picture_->frame;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  std::vector<Plane> planes;
  if (!descriptor) return planes;
  const int count = av_pix_fmt_count_planes(format);
  for (int index = 0; index < count; ++index) {
    const bool chroma = index == 1 || index == 2;
    // Chroma rows are rounded up. For 4:2:0 with height 5, the shift of 1 gives (5 + 1) >> 1 = 3
    // rows.
    const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, descriptor->log2_chroma_h) : frame.height;
    planes.push_back(Plane{frame.data[index], frame.linesize[index], av_image_get_linesize(format, frame.width, index),
                           rows});
  }
  return planes;
}

VideoColorDescription DecodedVideoFrame::colorDescription() const {
  const AVFrame& frame = *picture_->frame;
  VideoColorDescription colors;
  // Several library colorspaces fold into bt601. Any colorspace not listed leaves the matrix at
  // its default.
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
      colors.matrix = VideoColorDescription::Matrix::bt709;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      colors.matrix = VideoColorDescription::Matrix::bt601;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      colors.matrix = VideoColorDescription::Matrix::bt2020;
      break;
    default:
      break;
  }
  // The decoder reports a full-range stream by its pixel format as well as
  // by its range.
  const auto format = static_cast<AVPixelFormat>(frame.format);
  colors.fullRange = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                     format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
  return colors;
}

bool DecodedVideoFrame::convertToBgra(std::span<std::uint8_t> destination, std::int32_t stride) const {
  const AVFrame& frame = *picture_->frame;
  // BGRA takes four bytes per pixel, so each row needs at least 4 × width bytes, and the buffer
  // must hold stride × height bytes.
  if (frame.width <= 0 || frame.height <= 0 || stride < 4 * frame.width ||
      destination.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(frame.height)) {
    return false;
  }
  silenceLibraryLog();
  // A scaler is created and freed on every call, at the same size, changing only the pixel format.
  SwsContext* scaler = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                      frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) return false;
  // The library's own default is BT.601; the picture says what it is.
  int* inverseTable = nullptr;
  int* table = nullptr;
  int sourceFullRange = 0;
  int destinationFullRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  // Reads the scaler's current settings so that only the source coefficients and source range are
  // replaced. The destination table, destination range, brightness, contrast and saturation are
  // passed back as they were. If the read fails, the library defaults stay.
  if (sws_getColorspaceDetails(scaler, &inverseTable, &sourceFullRange, &table, &destinationFullRange, &brightness,
                               &contrast, &saturation) >= 0) {
    const VideoColorDescription colors = colorDescription();
    sws_setColorspaceDetails(scaler, sws_getCoefficients(swscaleColorspace(colors.matrix)), colors.fullRange ? 1 : 0,
                             table, destinationFullRange, brightness, contrast, saturation);
  }
  // BGRA is packed, so only the first plane and stride are used.
  std::uint8_t* planes[4] = {destination.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
  sws_freeContext(scaler);
  // Success only when the scaler reports every row written.
  return rows == frame.height;
}

// Swapping rather than assigning leaves the old picture in the parameter, so its last reference
// may be dropped after the lock is released.
void LatestVideoFrameMailbox::publish(std::shared_ptr<const DecodedVideoFrame> frame) {
  {
    std::lock_guard guard(mutex_);
    contents_.frame.swap(frame);
    // The generation rises on every publish, clear included. A reader can compare it to spot a
    // change even when the frame is null both times.
    ++contents_.generation;
  }
  // `frame` now holds the replaced picture, released outside the lock.
}

void LatestVideoFrameMailbox::clear() { publish(nullptr); }

// Returns a copy taken under the lock, so frame and generation always belong to the same publish.
LatestVideoFrameMailbox::Contents LatestVideoFrameMailbox::latest() const {
  std::lock_guard guard(mutex_);
  return contents_;
}

// --- Format probe ------------------------------------------------------------

std::optional<std::size_t> copyAsAnnexB(VideoCoding coding, ByteView lengthPrefixed, std::uint8_t* destination) {
  // Parameter sets inside the sample are dropped, and the rest keep their sizes. The output is
  // therefore never longer than the input, and destination needs at most lengthPrefixed.size()
  // bytes. A framing error returns nullopt after a partial write.
  std::size_t written = 0;
  const bool framed = walkNalUnits(lengthPrefixed, [&](std::size_t, ByteView unit) {
    // A unit is never empty here, since walkNalUnits rejects zero lengths.
    if (isParameterSet(coding, unit[0])) return true;
    std::memcpy(destination + written, startCode, sizeof startCode);
    std::memcpy(destination + written + sizeof startCode, unit.data(), unit.size());
    written += sizeof startCode + unit.size();
    return true;
  });
  if (!framed) return std::nullopt;
  return written;
}

VideoFormatProbe probeVideoFormat(VideoCoding coding, std::span<const Bytes> parameterSets, ByteView keyFrameSample) {
  silenceLibraryLog();
  // The parser learns the size when a slice header makes the parameter sets
  // active, so it reads the sample up to its first slice, and no further.
  std::optional<std::size_t> throughFirstSlice;
  // Records where the first slice ends in length-prefixed bytes. That equals its end in Annex B
  // form, because prefix and start code are both four bytes.
  const bool framed = walkNalUnits(keyFrameSample, [&](std::size_t offset, ByteView unit) {
    if (!isSlice(coding, unit[0])) return true;
    throughFirstSlice = offset + sizeof startCode + unit.size();
    return false;
  });
  const std::size_t setsSize = annexBSize(parameterSets);
  constexpr auto largestInput = static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE);
  // setsSize is tested first so that largestInput - setsSize cannot wrap. Together the tests keep
  // the parser's input length within int once the padding is added.
  if (!framed || !throughFirstSlice || setsSize > largestInput || *throughFirstSlice > largestInput - setsSize) {
    return VideoFormatProbe{AVERROR_INVALIDDATA};
  }
  // The extra zeroed bytes are the padding libavcodec expects past the end of input.
  Bytes input(setsSize + *throughFirstSlice + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // The prefix was already walked without error, so the copy cannot fail and the dereference
  // holds.
  const std::size_t sampleSize =
      *copyAsAnnexB(coding, keyFrameSample.first(*throughFirstSlice), writeAnnexB(parameterSets, input.data()));

  AVCodecParserContext* parser = av_parser_init(codecID(coding));
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  // Stays at the allocation error unless both parser and context exist.
  VideoFormatProbe probe{AVERROR(ENOMEM)};
  if (parser && context) {
    // The input is one whole access unit: no waiting for the next one to
    // find where it ends.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::uint8_t* unit = nullptr;
    int unitSize = 0;
    av_parser_parse2(parser, context, &unit, &unitSize, input.data(), static_cast<int>(setsSize + sampleSize),
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    // Without a positive width and height from the parameter sets, the probe reports invalid data.
    probe = parser->width > 0 && parser->height > 0 ? VideoFormatProbe{0, parser->width, parser->height}
                                                    : VideoFormatProbe{AVERROR_INVALIDDATA};
  }
  av_parser_close(parser);
  avcodec_free_context(&context);
  return probe;
}

// --- Decoder -----------------------------------------------------------------

struct VideoDecoder::Codec {
  // Holds the open decoder with a reusable packet and frame. The context exists only after open()
  // succeeds.
  VideoCoding coding;
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();

  explicit Codec(VideoCoding coding) : coding(coding) {}
  ~Codec() {
    avcodec_free_context(&context);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // 0 or the libavcodec error.
  int open() {
    if (!packet || !frame) return AVERROR(ENOMEM);
    const AVCodec* decoder = avcodec_find_decoder(codecID(coding));
    if (!decoder) return AVERROR_DECODER_NOT_FOUND;
    context = avcodec_alloc_context3(decoder);
    if (!context) return AVERROR(ENOMEM);
    // Show each picture as soon as it is decoded: no reordering delay, and
    // threads only within a picture (frame threads hold pictures back).
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    // Zero thread count lets libavcodec choose how many slice threads to use.
    context->thread_count = 0;
    // A damaged picture is an error, not something to conceal and show.
    context->err_recognition |= AV_EF_EXPLODE;
    // A nanosecond timebase, so packet and frame pts carry the caller's times unchanged.
    context->pkt_timebase = AVRational{1, 1'000'000'000};
    return avcodec_open2(context, decoder, nullptr);
  }
};

VideoDecoder::VideoDecoder(std::shared_ptr<LatestVideoFrameMailbox> display) : display_(std::move(display)) {
  silenceLibraryLog();
}

VideoDecoder::~VideoDecoder() = default;

VideoDecoder::Result VideoDecoder::decode(VideoCoding coding, std::span<const Bytes> parameterSets, ByteView sample,
                                          std::uint64_t presentationTimeNanoseconds) {
  // The decoder is opened on first use and reopened when the coding changes. A failed open leaves
  // codec_ empty, so the next call tries again.
  if (!codec_ || codec_->coding != coding) {
    auto opened = std::make_unique<Codec>(coding);
    if (const int status = opened->open(); status < 0) {
      codec_.reset();
      return Result{Outcome::decodingFailed, status};
    }
    codec_ = std::move(opened);
  }
  const std::size_t setsSize = annexBSize(parameterSets);
  constexpr auto largestPacket = static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE);
  // Checks in an order that avoids unsigned wraparound, and keeps the packet size within int once
  // padding is included.
  if (setsSize > largestPacket || sample.size() > largestPacket - setsSize) {
    return Result{Outcome::packetAllocationFailed, AVERROR(ENOMEM)};
  }
  AVPacket* packet = codec_->packet;
  // Allocates for the worst case, with parameter sets written ahead of every sample. The packet is
  // shrunk later because copyAsAnnexB drops any parameter sets inside the sample.
  if (const int status = av_new_packet(packet, static_cast<int>(setsSize + sample.size())); status < 0) {
    return Result{Outcome::packetAllocationFailed, status};
  }
  // The one copy of the sample: length prefixes become start codes on the way.
  const std::optional<std::size_t> sampleSize = copyAsAnnexB(coding, sample, writeAnnexB(parameterSets, packet->data));
  // The packet was allocated, so it is released before reporting malformed framing.
  if (!sampleSize) {
    av_packet_unref(packet);
    return Result{Outcome::decodingFailed, AVERROR_INVALIDDATA};
  }
  av_shrink_packet(packet, static_cast<int>(setsSize + *sampleSize));
  packet->pts = static_cast<std::int64_t>(presentationTimeNanoseconds);
  int status = avcodec_send_packet(codec_->context, packet);
  av_packet_unref(packet);
  if (status < 0) return Result{Outcome::decodingFailed, status};

  std::shared_ptr<const DecodedVideoFrame> newest;
  AVFrame* frame = codec_->frame;
  // Drains every picture the decoder has ready, keeping only the newest for display. EAGAIN ends
  // the loop normally, when more input is needed.
  while ((status = avcodec_receive_frame(codec_->context, frame)) >= 0) {
    // A flagged picture ends the call. Any pictures decoded earlier in this call are discarded
    // unpublished.
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
      av_frame_unref(frame);
      return Result{Outcome::decodingFailed, AVERROR_INVALIDDATA};
    }
    auto picture = std::make_unique<DecodedVideoFrame::Picture>();
    if (!picture->frame) return Result{Outcome::decodingFailed, AVERROR(ENOMEM)};
    av_frame_move_ref(picture->frame, frame);
    newest = std::make_shared<const DecodedVideoFrame>(std::move(picture));
  }
  // Any other result, end of stream included, is a failure.
  if (status != AVERROR(EAGAIN)) return Result{Outcome::decodingFailed, status};
  // Nothing is published when the packet produced no picture, so the previous image stays shown.
  if (newest) display_->publish(std::move(newest));
  return Result{};
}

void VideoDecoder::flush(bool removeDisplayedImage) {
  // Discards the decoder's buffered state but keeps the decoder open for reuse.
  if (codec_) avcodec_flush_buffers(codec_->context);
  if (removeDisplayedImage) display_->clear();
}

}  // namespace quorvex::platform
