// A script of video packets against one frame reassembler: frames cut by the
// packetizer, with or without parity, delivered whole, in part, reordered,
// repeated or mutated; packets made of raw bytes; jumps of the sequence, back
// as well as ahead. Whatever the script, the reassembler's tables stay within
// their bounds, and a frame all of whose ingested packets were its own,
// untouched, comes out byte for byte as it was cut (rebuilt from parity or not).
//
// The first four bytes choose the pending-frame count, parity, the datagram
// size and the frame limit; then each byte is an operation, some followed by
// their operands (see the switch below).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/video/video_frame_reassembler.h"
#include "core/video/video_packet.h"
#include "core/video/video_packet_authenticator.h"
#include "core/video/video_packetizer.h"
#include "platform/failure.h"

namespace {

using namespace quorvex;

constexpr std::uint16_t scriptedStream = 7;

// The script's bytes; reads past the end give zeros.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return position_ >= size_; }
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
  ByteView take(std::size_t count) {
    const std::size_t taken = std::min(count, size_ - std::min(position_, size_));
    const ByteView view(data_ + position_, taken);
    position_ += taken;
    return view;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

struct ScriptedFrame {
  Bytes data;
  std::uint64_t presentationTimeNanoseconds = 0;
  VideoCodec codec = VideoCodec::hevc;
  bool isKeyFrame = false;
  std::vector<VideoPacket> packets;
  std::size_t nextPacket = 0;
  // A packet of this frame's key that is not one of its own was ingested.
  bool touched = false;
};

const VideoPacketAuthenticator& authenticator() {
  static const VideoPacketAuthenticator instance(
      platform::SymmetricKey(std::array<std::uint8_t, 32>{0x21, 0x42, 0x63}),
      Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  return instance;
}

void checkBounds(const VideoFrameReassembler& reassembler) {
  const VideoFrameReassembler::Occupancy occupancy = reassembler.occupancy();
  if (occupancy.pendingFrames > reassembler.maximumPendingFrames ||
      occupancy.recentObservations > reassembler.maximumRecentObservations ||
      occupancy.retiredFrames > reassembler.maximumRetiredFrames ||
      occupancy.trackedStreams > reassembler.maximumTrackedStreams ||
      occupancy.reservedBytes > reassembler.reservedBytesLimit()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  const std::int64_t pendingFrames = 1 + script.byte() % 8;
  const bool withParity = (script.byte() & 1) != 0;
  // Small datagrams, so that small frames already span many packets.
  const std::int64_t datagramSize = VideoPacketizer::smallestDatagramSize + script.byte();
  const std::int64_t frameLimit = 1 + std::int64_t{script.u16()} * 4;
  VideoFrameReassembler reassembler(pendingFrames, frameLimit);
  const VideoPacketizer packetizer(datagramSize, withParity, frameLimit);

  std::map<std::uint64_t, ScriptedFrame> frames;
  // Sequences that a foreign packet of the scripted stream has used.
  std::set<std::uint64_t> tainted;
  std::optional<std::uint64_t> current;
  std::uint64_t sequence = 1;

  const auto touch = [&](const VideoPacket& packet) {
    if (packet.header.streamID != scriptedStream) return;
    tainted.insert(packet.header.frameSequence);
    if (const auto found = frames.find(packet.header.frameSequence); found != frames.end()) found->second.touched = true;
  };
  const auto ingest = [&](const VideoPacket& packet) {
    std::optional<ReassembledVideoFrame> frame;
    try {
      frame = reassembler.ingest(packet);
    } catch (const Failure<VideoPacketError>&) {
    }
    checkBounds(reassembler);
    if (!frame || frame->streamID != scriptedStream) return;
    const auto found = frames.find(frame->frameSequence);
    if (found == frames.end() || found->second.touched) return;
    const ScriptedFrame& expected = found->second;
    if (frame->data != expected.data || frame->presentationTimeNanoseconds != expected.presentationTimeNanoseconds ||
        frame->codec != expected.codec || frame->isKeyFrame != expected.isKeyFrame) {
      std::abort();
    }
  };
  const auto currentFrame = [&]() -> ScriptedFrame* {
    if (!current) return nullptr;
    const auto found = frames.find(*current);
    return found == frames.end() || found->second.packets.empty() ? nullptr : &found->second;
  };

  while (!script.done()) {
    switch (script.byte() % 8) {
      case 0: {  // cut a new frame: its length, flags, then its bytes from the script
        const std::size_t length = script.u16() % static_cast<std::size_t>(frameLimit + 1);
        const std::uint8_t flags = script.byte();
        ScriptedFrame frame;
        const ByteView given = script.take(length);
        frame.data.assign(given.begin(), given.end());
        for (std::size_t i = frame.data.size(); i < length; ++i) frame.data.push_back(static_cast<std::uint8_t>(i * 31));
        frame.presentationTimeNanoseconds = sequence * 16'666'667;
        frame.codec = (flags & 1) ? VideoCodec::h264 : VideoCodec::hevc;
        frame.isKeyFrame = (flags & 2) != 0;
        try {
          frame.packets = packetizer.packetize(frame.data, scriptedStream, sequence, frame.presentationTimeNanoseconds,
                                               frame.codec, frame.isKeyFrame, authenticator());
        } catch (const Failure<VideoPacketError>&) {
          break;
        }
        // A sequence used again: neither frame can be told from the other.
        if (const auto existing = frames.find(sequence); existing != frames.end()) {
          existing->second.touched = true;
          frame.touched = true;
        }
        if (tainted.contains(sequence)) frame.touched = true;
        frames[sequence] = std::move(frame);
        current = sequence;
        sequence = sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
        break;
      }
      case 1:  // the current frame's next packet
        if (ScriptedFrame* frame = currentFrame(); frame && frame->nextPacket < frame->packets.size()) {
          ingest(frame->packets[frame->nextPacket++]);
        }
        break;
      case 2: {  // any packet of any frame: reordered, late or repeated
        const std::uint8_t which = script.byte();
        const std::uint8_t index = script.byte();
        if (frames.empty()) break;
        auto frame = frames.begin();
        std::advance(frame, which % frames.size());
        if (!frame->second.packets.empty()) ingest(frame->second.packets[index % frame->second.packets.size()]);
        break;
      }
      case 3: {  // a packet of the current frame with one bit flipped
        const std::uint8_t index = script.byte();
        const std::uint16_t bit = script.u16();
        ScriptedFrame* frame = currentFrame();
        if (!frame) break;
        Bytes bytes = frame->packets[index % frame->packets.size()].serialized();
        bytes[(bit / 8) % bytes.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        try {
          const VideoPacket mutated = VideoPacket::fromSerialized(bytes);
          touch(mutated);
          ingest(mutated);
        } catch (const Failure<VideoPacketError>&) {
        }
        break;
      }
      case 4: {  // raw bytes as a packet
        const ByteView raw = script.take(script.u16() % 512);
        try {
          const VideoPacket packet = VideoPacket::fromSerialized(raw);
          touch(packet);
          ingest(packet);
        } catch (const Failure<VideoPacketError>&) {
        }
        break;
      }
      case 5:  // the rest of the current frame, last packet first
        if (ScriptedFrame* frame = currentFrame()) {
          for (std::size_t i = frame->packets.size(); i > frame->nextPacket; --i) ingest(frame->packets[i - 1]);
          frame->nextPacket = frame->packets.size();
        }
        break;
      case 6:  // the current frame's next packet is lost
        if (ScriptedFrame* frame = currentFrame(); frame && frame->nextPacket < frame->packets.size()) {
          ++frame->nextPacket;
        }
        break;
      case 7: {  // the sequence jumps ahead or back
        const std::uint8_t shift = script.byte();
        const std::uint64_t distance = std::uint64_t{script.u16()} << (shift % 48);
        if (shift & 0x80) {
          sequence = sequence > distance ? sequence - distance : 0;
        } else {
          sequence = distance > std::numeric_limits<std::uint64_t>::max() - sequence
                         ? std::numeric_limits<std::uint64_t>::max()
                         : sequence + distance;
        }
        break;
      }
    }
  }
  return 0;
}
