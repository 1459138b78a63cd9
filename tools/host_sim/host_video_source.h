// Where the scripted host's pictures come from: coded access units of one
// codec and size in decoding order, starting with a key frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/video/encoded_access_unit.h"
#include "core/video/stream_configuration.h"

namespace quorvex::tools {

class HostVideoSource {
 public:
  virtual ~HostVideoSource() = default;

  virtual VideoCodec codec() const = 0;
  virtual std::int64_t pixelWidth() const = 0;
  virtual std::int64_t pixelHeight() const = 0;
  // The next access unit. Throws when no picture can be made.
  virtual EncodedAccessUnit next() = 0;
  // The receiver lost the reference chain: the next unit is a key frame.
  virtual void requestKeyFrame() = 0;
};

// Plays a recorded stream (such as the 320×320 test fixtures) over and over.
// Each pass starts again with its key frame, so the decoder's reference
// chain stays whole across the seam.
class RecordedVideoSource final : public HostVideoSource {
 public:
  // Throws std::invalid_argument unless the units are non-empty, of one
  // codec, and start with a key frame.
  RecordedVideoSource(std::vector<EncodedAccessUnit> units, std::int64_t pixelWidth, std::int64_t pixelHeight);

  VideoCodec codec() const override { return units_.front().codec; }
  std::int64_t pixelWidth() const override { return pixelWidth_; }
  std::int64_t pixelHeight() const override { return pixelHeight_; }
  EncodedAccessUnit next() override;
  void requestKeyFrame() override { position_ = 0; }

 private:
  std::vector<EncodedAccessUnit> units_;
  std::int64_t pixelWidth_;
  std::int64_t pixelHeight_;
  std::size_t position_ = 0;
};

}  // namespace quorvex::tools
