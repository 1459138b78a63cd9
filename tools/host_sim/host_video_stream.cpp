/*
 * Turns each access unit into sealed, authenticated video packets for one stream. The constructor
 * derives the stream identifier from the session token and builds the authenticator, protector and
 * packetizer around it. send then seals, packetizes and hands off, in that order, so a failure in
 * the first two steps leaves nothing sent.
 */
#include "tools/host_sim/host_video_stream.h"

#include <utility>
#include <vector>

#include "core/video/stream_identifier.h"
#include "core/video/video_packet.h"

namespace quorvex::tools {

HostVideoStream::HostVideoStream(const platform::SymmetricKey& videoKey, ByteView sessionToken,
                                 std::int64_t maximumDatagramSize, std::shared_ptr<VideoPacketSending> sender)
    : streamID_(StreamIdentifier::streamID(sessionToken)),
      authenticator_(videoKey, sessionToken),
      // The receiver opens with the stream identifier as the nonce prefix.
      protector_(videoKey, streamID_),
      packetizer_(maximumDatagramSize, true, maximumVideoFrameBytes),
      sender_(std::move(sender)) {}

void HostVideoStream::send(const EncodedAccessUnit& unit, std::uint64_t frameSequence,
                           std::uint64_t presentationTimeNanoseconds) {
  // The seal's authenticated data is built from the same stream, sequence, time, codec and
  // key-frame values that are passed to the packetizer below.
  const Bytes authenticatedData = VideoFrameMetadata::authenticatedData(
      streamID_, frameSequence, presentationTimeNanoseconds, unit.codec, unit.isKeyFrame);
  const Bytes sealed = protector_.seal(unit.serialized(), frameSequence, authenticatedData);
  std::vector<VideoPacket> packets = packetizer_.packetize(sealed, streamID_, frameSequence,
                                                           presentationTimeNanoseconds, unit.codec, unit.isKeyFrame,
                                                           authenticator_);
  // The lock covers only the hand-off, after sealing and packetizing. Concurrent callers can
  // therefore do the costly work in parallel, and only their packet runs are serialized.
  std::lock_guard lock(sendLock_);
  for (VideoPacket& packet : packets) sender_->send(std::move(packet));
}

void HostVideoStream::stop() { sender_->stop(); }

}  // namespace quorvex::tools
