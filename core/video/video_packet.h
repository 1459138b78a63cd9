// One video packet on the wire: a 32-byte header, a fragment of a frame (or
// the frame's parity fragment) and a 16-byte tag, with every rule a single
// header or packet must satisfy on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/codec/bit_set.h"
#include "core/codec/json_record.h"
#include "platform/bytes.h"

namespace quorvex {

// The largest frame the packet layer handles, in bytes.
inline constexpr std::int64_t maximumVideoFrameBytes = 33554432;

// The one error of the video packet layer: packets, tags, reassembly,
// packetizing and stream identifiers.
enum class VideoPacketError {
  packetTooSmall,
  invalidMagic,
  unsupportedVersion,
  invalidFlags,
  invalidPacketCount,
  invalidPacketIndex,
  invalidPayloadLength,
  invalidPresentationTime,
  invalidFECMetadata,
  frameTooLarge,
  inconsistentFrameMetadata,
  conflictingDuplicatePacket,
  invalidAuthenticationTag,
  invalidSessionToken,
};
QV_STRING_ENUM(VideoPacketError, packetTooSmall, invalidMagic, unsupportedVersion, invalidFlags, invalidPacketCount,
               invalidPacketIndex, invalidPayloadLength, invalidPresentationTime, invalidFECMetadata, frameTooLarge,
               inconsistentFrameMetadata, conflictingDuplicatePacket, invalidAuthenticationTag, invalidSessionToken)

struct VideoPacketFlags : BitSet<VideoPacketFlags, std::uint8_t> {
  using BitSet::BitSet;

  static const VideoPacketFlags keyFrame, h264, forwardErrorCorrection, parity;
  // Bits above these make a header invalid.
  static constexpr std::uint8_t definedBits = 15;
};
inline constexpr VideoPacketFlags VideoPacketFlags::keyFrame{1};
inline constexpr VideoPacketFlags VideoPacketFlags::h264{2};
inline constexpr VideoPacketFlags VideoPacketFlags::forwardErrorCorrection{4};
inline constexpr VideoPacketFlags VideoPacketFlags::parity{8};

struct VideoPacketHeader {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'V', 'V', '1'};
  static constexpr std::uint8_t currentVersion = 3;
  static constexpr std::size_t byteCount = 32;
  static constexpr std::uint16_t maximumPacketCount = 16384;
  static constexpr std::uint64_t maximumPresentationTimeNanoseconds = 0x7FFF'FFFF'FFFF'FFFF;

  VideoPacketFlags flags;
  std::uint16_t streamID = 0;
  std::uint64_t frameSequence = 0;
  std::uint16_t packetIndex = 0;
  // Data packets and the parity packet together.
  std::uint16_t packetCount = 0;
  std::uint64_t presentationTimeNanoseconds = 0;
  std::uint16_t payloadLength = 0;
  // The last data fragment's length in a frame with forward error
  // correction; 0 in a frame without it.
  std::uint16_t finalFragmentPayloadLength = 0;

  // Written from the fields as they are, without validation.
  std::array<std::uint8_t, byteCount> serialized() const;
  // Reads the first 32 bytes (more may follow) and validates them.
  // Throws Failure<VideoPacketError>.
  static VideoPacketHeader fromSerialized(ByteView bytes);
  // Throws Failure<VideoPacketError>.
  void validate() const;

  friend bool operator==(const VideoPacketHeader&, const VideoPacketHeader&) = default;
};

struct VideoPacket {
  static constexpr std::size_t authenticationTagByteCount = 16;
  // Header and tag around an empty payload.
  static constexpr std::size_t minimumByteCount = VideoPacketHeader::byteCount + authenticationTagByteCount;
  static constexpr std::size_t maximumByteCount = minimumByteCount + 65535;

  VideoPacketHeader header;
  Bytes payload;
  Bytes authenticationTag;

  Bytes serialized() const;
  // One whole datagram or framed record; the tag is not verified here.
  // Throws Failure<VideoPacketError>.
  static VideoPacket fromSerialized(ByteView bytes);
  // The same into this packet, reusing its buffers so that a receiver
  // parsing into recycled packets does not allocate. Bytes that do not parse
  // leave the packet as it was. Throws Failure<VideoPacketError>.
  void assignSerialized(ByteView bytes);
  // Throws Failure<VideoPacketError>.
  void validate() const;

  friend bool operator==(const VideoPacket&, const VideoPacket&) = default;
};

}  // namespace quorvex

QV_BIT_SET_HASH(quorvex::VideoPacketFlags)
