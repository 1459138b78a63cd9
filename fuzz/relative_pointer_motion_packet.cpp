// Compact motion packets as the control channel receives them: any bytes
// must read as a valid packet or fail with a motion-packet error. A packet
// that was read writes back as the same 64 bytes, carries the magic, and
// survives the way through its envelope unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/devices/relative_pointer_motion_packet.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const bool magic = RemoteInputMotionPacket::hasMagic(input);
  RemoteInputMotionPacket packet;
  try {
    packet = RemoteInputMotionPacket::fromSerialized(input);
  } catch (const Failure<RemoteInputMotionPacketError>&) {
    return 0;
  }
  if (!magic) __builtin_trap();
  const RemoteInputMotionPacket::Serialized written = packet.serialized();
  if (!std::equal(written.begin(), written.end(), input.begin(), input.end())) __builtin_trap();
  if (RemoteInputMotionPacket::fromEnvelope(packet.envelope()) != packet) __builtin_trap();
  return 0;
}
