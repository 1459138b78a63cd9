// The host's half of one video session: each access unit is sealed under the
// session's video key, cut into tagged packets for the stream the token
// names, and handed to a packet sender.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/video/encoded_access_unit.h"
#include "core/video/video_frame_protector.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "platform/bytes.h"
#include "platform/crypto.h"
#include "transport/video_packet_sending.h"

namespace quorvex::tools {

class HostVideoStream {
 public:
  // Throws Failure<VideoPacketError>{invalidSessionToken} unless the token is 16 bytes.
  HostVideoStream(const platform::SymmetricKey& videoKey, ByteView sessionToken, std::int64_t maximumDatagramSize,
                  std::shared_ptr<VideoPacketSending> sender);

  // Seals and sends the unit as frame `frameSequence`. The caller never
  // repeats a sequence under one video key: it is the seal's nonce. Throws
  // the unit's and the packetizer's failures; nothing is sent then.
  void send(const EncodedAccessUnit& unit, std::uint64_t frameSequence, std::uint64_t presentationTimeNanoseconds);
  void stop();

  std::uint16_t streamID() const { return streamID_; }

 private:
  const std::uint16_t streamID_;
  const VideoPacketAuthenticator authenticator_;
  const VideoFrameProtector protector_;
  const VideoPacketizer packetizer_;
  const std::shared_ptr<VideoPacketSending> sender_;
  // Keeps the packets of two frames from interleaving at the sender.
  std::mutex sendLock_;
};

}  // namespace quorvex::tools
