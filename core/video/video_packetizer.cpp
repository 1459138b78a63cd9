/*
 * Splits one frame into fragments whose size is set by the datagram limit, tags each, and with
 * error correction XORs all fragments into a parity packet sent last. One header is filled once
 * and reused, with only index and payload length changing per packet, so every packet of a frame
 * repeats the same shape.
 */
#include "core/video/video_packetizer.h"

#include <algorithm>

#include "platform/failure.h"

namespace quorvex {

VideoPacketizer::VideoPacketizer(std::int64_t maximumDatagramSize, bool fecEnabled, std::int64_t maximumFrameBytes)
    : maximumDatagramSize(maximumDatagramSize),
      fecEnabled(fecEnabled),
      maximumFrameBytes(std::clamp<std::int64_t>(maximumFrameBytes, 0, maximumVideoFrameBytes)) {}

std::vector<VideoPacket> VideoPacketizer::packetize(ByteView frame, std::uint16_t streamID,
                                                    std::uint64_t frameSequence,
                                                    std::uint64_t presentationTimeNanoseconds, VideoCodec codec,
                                                    bool isKeyFrame,
                                                    const VideoPacketAuthenticator& authenticator) const {
  // The range check keeps fragmentSize between 1 and 65535, so each payload length fits its 16-bit
  // field.
  if (maximumDatagramSize < smallestDatagramSize || maximumDatagramSize > largestDatagramSize) {
    fail(VideoPacketError::frameTooLarge);
  }
  const auto frameBytes = static_cast<std::int64_t>(frame.size());
  if (frameBytes > maximumFrameBytes) fail(VideoPacketError::frameTooLarge);

  const std::int64_t fragmentSize = maximumDatagramSize - static_cast<std::int64_t>(VideoPacket::minimumByteCount);
  // Ceiling division with at least one packet: a 1200-byte datagram leaves 1152-byte fragments, so
  // a 3000-byte frame becomes 3 data packets with a final fragment of 3000 - 2 * 1152 = 696, and
  // an empty frame becomes one empty packet.
  const std::int64_t dataPacketCount = std::max<std::int64_t>(1, (frameBytes + fragmentSize - 1) / fragmentSize);
  const std::int64_t packetCount = dataPacketCount + (fecEnabled ? 1 : 0);
  if (packetCount > VideoPacketHeader::maximumPacketCount) fail(VideoPacketError::frameTooLarge);

  // A frame that fills its last fragment exactly has a final fragment of
  // full size, not 0; only the empty frame has 0.
  const std::int64_t finalFragmentLength =
      frameBytes == 0 ? 0 : frameBytes - (dataPacketCount - 1) * fragmentSize;

  VideoPacketFlags flags;
  if (isKeyFrame) flags.formUnion(VideoPacketFlags::keyFrame);
  if (codec == VideoCodec::h264) flags.formUnion(VideoPacketFlags::h264);
  if (fecEnabled) flags.formUnion(VideoPacketFlags::forwardErrorCorrection);

  VideoPacketHeader header;
  header.flags = flags;
  header.streamID = streamID;
  header.frameSequence = frameSequence;
  header.packetCount = static_cast<std::uint16_t>(packetCount);
  header.presentationTimeNanoseconds = presentationTimeNanoseconds;
  // Frames without error correction carry 0 here, as validate requires.
  header.finalFragmentPayloadLength = fecEnabled ? static_cast<std::uint16_t>(finalFragmentLength) : 0;

  // Shorter fragments count as if padded with zeros to the parity's length.
  Bytes parity(fecEnabled ? static_cast<std::size_t>(std::min(fragmentSize, frameBytes)) : 0, 0);
  std::vector<VideoPacket> packets;
  packets.reserve(static_cast<std::size_t>(packetCount));
  for (std::int64_t i = 0; i < dataPacketCount; ++i) {
    const auto begin = static_cast<std::size_t>(i * fragmentSize);
    // The last fragment takes what remains; for the empty frame this is a zero-length view at
    // offset 0.
    const ByteView fragment = frame.subspan(begin, std::min<std::size_t>(fragmentSize, frame.size() - begin));
    if (fecEnabled) {
      for (std::size_t b = 0; b < fragment.size(); ++b) parity[b] ^= fragment[b];
    }
    header.packetIndex = static_cast<std::uint16_t>(i);
    header.payloadLength = static_cast<std::uint16_t>(fragment.size());
    packets.push_back(authenticator.authenticate(header, Bytes(fragment.begin(), fragment.end())));
  }
  if (fecEnabled) {
    // The parity header keeps the frame's shared fields, final length included, and adds only the
    // parity bit; for the empty frame its payload is empty, the case validate allows with
    // packetCount 2.
    header.flags = flags.unionWith(VideoPacketFlags::parity);
    header.packetIndex = static_cast<std::uint16_t>(packetCount - 1);
    header.payloadLength = static_cast<std::uint16_t>(parity.size());
    packets.push_back(authenticator.authenticate(header, std::move(parity)));
  }
  return packets;
}

}  // namespace quorvex
