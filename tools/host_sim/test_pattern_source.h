// A live picture for the scripted host: a moving test pattern encoded frame
// by frame with libavcodec (libx265 for HEVC, libx264 for H.264), tuned for
// zero latency so every picture in gives one access unit out.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/codec/json_record.h"
#include "tools/host_sim/host_video_source.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace quorvex::tools {

enum class TestPatternError { encoderUnavailable, encodingFailed };
QV_STRING_ENUM(TestPatternError, encoderUnavailable, encodingFailed)

class TestPatternSource final : public HostVideoSource {
 public:
  // A key frame opens the stream and recurs this often, so a receiver that
  // lost the chain is never kept waiting long.
  static constexpr int keyFrameInterval = 120;

  // The preferred codec's encoder, else the other one. Throws
  // Failure<TestPatternError>{encoderUnavailable} when neither opens (odd
  // sizes included: 4:2:0 needs even ones).
  TestPatternSource(VideoCodec preferredCodec, int pixelWidth, int pixelHeight);
  ~TestPatternSource() override;
  TestPatternSource(const TestPatternSource&) = delete;
  TestPatternSource& operator=(const TestPatternSource&) = delete;

  VideoCodec codec() const override { return codec_; }
  std::int64_t pixelWidth() const override { return width_; }
  std::int64_t pixelHeight() const override { return height_; }
  // Throws Failure<TestPatternError>{encodingFailed}.
  EncodedAccessUnit next() override;
  void requestKeyFrame() override { keyFrameRequested_ = true; }

  // The encoder's name, for reports ("libx265" or "libx264").
  std::string_view encoderName() const;

 private:
  struct Deleters {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
  };

  bool open(VideoCodec codec);
  void paint(std::int64_t index);

  int width_;
  int height_;
  VideoCodec codec_ = VideoCodec::hevc;
  std::unique_ptr<AVCodecContext, Deleters> encoder_;
  std::unique_ptr<AVFrame, Deleters> picture_;
  std::unique_ptr<AVPacket, Deleters> packet_;
  std::int64_t frameIndex_ = 0;
  bool keyFrameRequested_ = false;
};

}  // namespace quorvex::tools
