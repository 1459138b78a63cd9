// Program-audio datagrams as they arrive from the network: any bytes must
// either read as a packet or fail with a program-audio error; a packet that
// was read must write back as the same bytes and then open only when it is
// exactly what the fixed test session sealed. The seed corpus holds packets
// sealed under that session, so mutations reach the authentication path.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/program_audio/program_audio_datagram.h"
#include "fuzz/allocation_meter.h"

namespace {

using namespace quorvex;

platform::SymmetricKey sessionKey() {
  std::array<std::uint8_t, 32> key;
  key.fill(0x11);
  return platform::SymmetricKey(key);
}

// Built once and used once for a good and a forged packet before any input
// is measured: the first use of the cipher and the first thrown error
// allocate the library's lasting state.
const ProgramAudioPacketProtector& speaker() {
  static const ProgramAudioPacketProtector protector(sessionKey(), Bytes(16, 0x22));
  static const bool warmedUp = [] {
    ProgramAudioPacketProtector host(sessionKey(), Bytes(16, 0x22));
    ProgramAudioPacket packet = host.seal(Bytes(4), 1, 0, 0, {});
    protector.open(packet);
    packet.authenticationTag[0] ^= 1;
    try {
      protector.open(packet);
    } catch (const Failure<ProgramAudioError>&) {
    }
    return true;
  }();
  (void)warmedUp;
  return protector;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView datagram(data, size);
  const ProgramAudioPacketProtector& protector = speaker();
  ProgramAudioSignalDetector::containsSignal(datagram, ProgramAudioSignalDetector::defaultThreshold);

  std::optional<ProgramAudioPacket> packet;
  {
    const fuzzing::AllocationMeter meter;
    try {
      packet = ProgramAudioPacket::fromSerialized(datagram);
    } catch (const Failure<ProgramAudioError>&) {
    }
    // The payload and tag copies, or the refusal alone; never more than the
    // largest datagram whatever the input's length.
    if (meter.measures() && meter.peakBytes() > static_cast<std::int64_t>(std::min<std::size_t>(size, 1012)) + 512) {
      __builtin_trap();
    }
  }
  if (!packet) return 0;
  // What the reader accepted is whole and valid, and writes back unchanged.
  packet->validate();
  if (packet->serialized() != Bytes(datagram.begin(), datagram.end())) __builtin_trap();
  if (ProgramAudioPacketHeader::fromSerialized(datagram) != packet->header) __builtin_trap();

  const fuzzing::AllocationMeter meter;
  try {
    Bytes samples = protector.open(*packet);
    if (samples.size() != packet->header.payloadLength) __builtin_trap();
  } catch (const Failure<ProgramAudioError>& failure) {
    if (failure.error() != ProgramAudioError::authenticationFailed) __builtin_trap();
  }
  // The plaintext, the cipher's working state (about 1 KiB) and a refusal.
  if (meter.measures() && meter.peakBytes() > static_cast<std::int64_t>(size) + 2048) __builtin_trap();
  return 0;
}
