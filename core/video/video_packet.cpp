/*
 * Converts video packet headers and packets to bytes and back, and enforces the rules each header
 * must meet on its own. Parsing checks length, magic and version, reads the fields at fixed
 * offsets, then calls validate, so fromSerialized never returns a header that failed a check;
 * serializing writes the fields unchecked. With error correction, data sit at indices 0 ...
 * packetCount - 2 and the parity at packetCount - 1.
 */
#include "core/video/video_packet.h"

#include <algorithm>

#include "core/codec/byte_fields.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

// The rules shared by every packet of a frame with forward error correction.
void validateErrorCorrectionFields(const VideoPacketHeader& header, bool isParity) {
  // No payload, the parity's included, may be shorter than the final fragment.
  if (header.payloadLength < header.finalFragmentPayloadLength) fail(VideoPacketError::invalidFECMetadata);
  // Only the empty frame (one empty data packet, one empty parity packet) has
  // a final fragment of length 0.
  const bool emptyFrame = header.packetCount == 2 && header.payloadLength == 0;
  if (header.finalFragmentPayloadLength == 0 && !emptyFrame) fail(VideoPacketError::invalidFECMetadata);
  // With packetCount 3, indices 0 and 1 are data and 2 is parity, so index 1 must carry exactly
  // the final length.
  const bool lastDataPacket = !isParity && header.packetIndex == header.packetCount - 2;
  if (lastDataPacket && header.payloadLength != header.finalFragmentPayloadLength) {
    fail(VideoPacketError::invalidFECMetadata);
  }
}

}  // namespace

// Offsets: magic 0, version 4, flags 5, stream 6, sequence 8, index 16, count 18, time 20, payload
// length 28, final length 30; multi-byte fields are big-endian, and the version written is always
// currentVersion.
std::array<std::uint8_t, VideoPacketHeader::byteCount> VideoPacketHeader::serialized() const {
  std::array<std::uint8_t, byteCount> out;
  std::copy(magic.begin(), magic.end(), out.begin());
  out[4] = currentVersion;
  out[5] = flags.rawValue;
  storeBigEndian(out.data() + 6, streamID);
  storeBigEndian(out.data() + 8, frameSequence);
  storeBigEndian(out.data() + 16, packetIndex);
  storeBigEndian(out.data() + 18, packetCount);
  storeBigEndian(out.data() + 20, presentationTimeNanoseconds);
  storeBigEndian(out.data() + 28, payloadLength);
  storeBigEndian(out.data() + 30, finalFragmentPayloadLength);
  return out;
}

VideoPacketHeader VideoPacketHeader::fromSerialized(ByteView bytes) {
  if (bytes.size() < byteCount) fail(VideoPacketError::packetTooSmall);
  if (!std::equal(magic.begin(), magic.end(), bytes.begin())) fail(VideoPacketError::invalidMagic);
  if (bytes[4] != currentVersion) fail(VideoPacketError::unsupportedVersion);
  // The length test above keeps the reads below in range.
  VideoPacketHeader header;
  header.flags = VideoPacketFlags{bytes[5]};
  header.streamID = readBigEndianUInt16(bytes, 6);
  header.frameSequence = readBigEndianUInt64(bytes, 8);
  header.packetIndex = readBigEndianUInt16(bytes, 16);
  header.packetCount = readBigEndianUInt16(bytes, 18);
  header.presentationTimeNanoseconds = readBigEndianUInt64(bytes, 20);
  header.payloadLength = readBigEndianUInt16(bytes, 28);
  header.finalFragmentPayloadLength = readBigEndianUInt16(bytes, 30);
  // Fields read within their widths may still break the count, index or flag rules.
  header.validate();
  return header;
}

void VideoPacketHeader::validate() const {
  // definedBits is the four flags together, so any higher bit fails.
  if (flags.rawValue > VideoPacketFlags::definedBits) fail(VideoPacketError::invalidFlags);
  if (packetCount < 1 || packetCount > maximumPacketCount) fail(VideoPacketError::invalidPacketCount);
  if (presentationTimeNanoseconds > maximumPresentationTimeNanoseconds) {
    fail(VideoPacketError::invalidPresentationTime);
  }
  const bool errorCorrected = flags.contains(VideoPacketFlags::forwardErrorCorrection);
  // A parity packet needs the error correction flag, the last index and at least one data packet
  // before it.
  if (flags.contains(VideoPacketFlags::parity)) {
    if (!errorCorrected) fail(VideoPacketError::invalidFECMetadata);
    if (packetCount < 2) fail(VideoPacketError::invalidPacketCount);
    if (packetIndex != packetCount - 1) fail(VideoPacketError::invalidPacketIndex);
    validateErrorCorrectionFields(*this, true);
  } else if (errorCorrected) {
    if (packetCount < 2) fail(VideoPacketError::invalidPacketCount);
    if (packetIndex >= packetCount - 1) fail(VideoPacketError::invalidPacketIndex);
    validateErrorCorrectionFields(*this, false);
  } else {
    if (packetIndex >= packetCount) fail(VideoPacketError::invalidPacketIndex);
    if (finalFragmentPayloadLength != 0) fail(VideoPacketError::invalidFECMetadata);
    // Only a single-packet frame may be empty.
    if (payloadLength == 0 && packetCount > 1) fail(VideoPacketError::invalidPayloadLength);
  }
}

Bytes VideoPacket::serialized() const {
  const auto head = header.serialized();
  // Sized from payload.size(), not header.payloadLength; validate is what checks that the two
  // agree.
  Bytes out(head.size() + payload.size() + authenticationTag.size());
  auto next = std::copy(head.begin(), head.end(), out.begin());
  next = std::copy(payload.begin(), payload.end(), next);
  std::copy(authenticationTag.begin(), authenticationTag.end(), next);
  return out;
}

VideoPacket VideoPacket::fromSerialized(ByteView bytes) {
  VideoPacket packet;
  packet.assignSerialized(bytes);
  return packet;
}

void VideoPacket::assignSerialized(ByteView bytes) {
  const VideoPacketHeader parsed = VideoPacketHeader::fromSerialized(bytes);
  // Header, declared payload and tag with nothing after, so the tag is the last 16 bytes and
  // cannot overlap the payload.
  if (bytes.size() != minimumByteCount + parsed.payloadLength) fail(VideoPacketError::invalidPayloadLength);
  const ByteView body = bytes.subspan(VideoPacketHeader::byteCount, parsed.payloadLength);
  const ByteView tag = bytes.last(authenticationTagByteCount);
  // Members are assigned only after every check has passed.
  header = parsed;
  payload.assign(body.begin(), body.end());
  authenticationTag.assign(tag.begin(), tag.end());
}

void VideoPacket::validate() const {
  header.validate();
  if (payload.size() != header.payloadLength) fail(VideoPacketError::invalidPayloadLength);
  if (authenticationTag.size() != authenticationTagByteCount) fail(VideoPacketError::invalidAuthenticationTag);
}

}  // namespace quorvex
