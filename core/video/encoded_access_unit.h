// One coded picture with what a decoder needs to start on it, and its QVAU
// container: the plaintext inside a sealed video frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/codec/json_record.h"
#include "core/video/stream_configuration.h"
#include "platform/bytes.h"

namespace quorvex {

enum class AccessUnitError {
  malformed,
  unsupportedVersion,
  tooManyParameterSets,
  invalidParameterSets,
  emptySampleData,
  payloadTooLarge,
};
QV_STRING_ENUM(AccessUnitError, malformed, unsupportedVersion, tooManyParameterSets, invalidParameterSets,
               emptySampleData, payloadTooLarge)

struct EncodedAccessUnit {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'V', 'A', 'U'};
  static constexpr std::uint8_t version = 1;
  static constexpr std::size_t maximumParameterSetCount = 8;
  static constexpr std::size_t maximumParameterSetBytes = 1048576;
  static constexpr std::size_t maximumSampleBytes = 33554432;

  VideoCodec codec = VideoCodec::hevc;
  bool isKeyFrame = false;
  // In the order the decoder needs them; only key frames carry any (HEVC
  // three, H.264 two).
  std::vector<Bytes> parameterSets;
  // NAL units, each preceded by its 4-byte length.
  Bytes sampleData;

  // Throws Failure<AccessUnitError>.
  void validate() const;
  // Validates, then writes the container. Throws Failure<AccessUnitError>.
  Bytes serialized() const;
  // Throws Failure<AccessUnitError>, or Failure<SessionCryptoError>
  // {malformedEnvelope} when a length field cannot be read in full.
  static EncodedAccessUnit fromSerialized(ByteView bytes);
  // The same, keeping the given buffer as the sample data (the container's
  // header is moved out of its front) instead of copying a large sample.
  static EncodedAccessUnit fromSerialized(Bytes&& bytes);
  // The container form of an encoder's Annex B access unit: parameter sets
  // apart, slices with 4-byte big-endian lengths; SEI, delimiters and other
  // units the receiver's decoder does not need are left out.
  static EncodedAccessUnit fromAnnexB(VideoCodec codec, bool isKeyFrame, ByteView annexB);

  friend bool operator==(const EncodedAccessUnit&, const EncodedAccessUnit&) = default;
};

}  // namespace quorvex
