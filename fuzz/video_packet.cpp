// Outside bytes as one video packet (a datagram or framed record): parsing
// either refuses them or gives a packet that writes back to the same bytes,
// and never holds more memory than the input plus a constant.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/video/video_packet.h"
#include "fuzz/allocation_meter.h"
#include "platform/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const ByteView bytes(data, size);
  std::optional<VideoPacket> packet;
  {
    const fuzzing::AllocationMeter meter;
    try {
      packet = VideoPacket::fromSerialized(bytes);
    } catch (const Failure<VideoPacketError>&) {
    }
    // The payload and tag copies, or the refusal alone.
    if (meter.measures() && meter.peakBytes() > static_cast<std::int64_t>(size) + 512) std::abort();
  }
  if (!packet) return 0;
  packet->validate();
  const Bytes written = packet->serialized();
  if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) std::abort();
  if (!(VideoPacketHeader::fromSerialized(bytes) == packet->header)) std::abort();
  return 0;
}
