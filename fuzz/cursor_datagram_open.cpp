// Cursor datagrams as they arrive from the network, and authentic datagrams
// with arbitrary contents. Any bytes must open to a valid packet or be
// refused with a cursor error; a datagram that opens must be exactly what
// sealing that packet gives. The first 28 bytes are also sealed as a
// plaintext under the fixed test key, and opening that must agree with
// reading the plaintext directly: the content error for bad contents, never
// authenticationFailed. The seed corpus holds datagrams sealed under the
// same key, so mutations reach the paths behind the tag check.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/codec/byte_fields.h"
#include "core/devices/cursor_datagram.h"

namespace {

using namespace quorvex;

platform::SymmetricKey videoKey() {
  std::array<std::uint8_t, 32> key;
  key.fill(0x11);
  return platform::SymmetricKey(key);
}
const Bytes sessionToken(16, 0x22);

const CursorPacketProtector& receiver() {
  static const CursorPacketProtector protector(videoKey(), sessionToken);
  return protector;
}

// Seals a plaintext without validating it, as a sender holding the key could.
CursorPacketProtector::Sealed sealPlaintext(ByteView plaintext) {
  static const platform::SymmetricKey key =
      platform::hkdfSha256Key(videoKey().view(), sessionToken, asBytes(CursorPacketProtector::keyLabel));
  const ByteView header = plaintext.first(8);
  const std::uint64_t sequence = readBigEndianUInt64(header, 0);
  CursorPacketProtector::Sealed sealed{};
  std::copy(header.begin(), header.end(), sealed.begin());
  const platform::ChaChaTag tag = platform::chachaSeal(key, CursorPacketProtector::nonce(sequence),
                                                       plaintext.subspan(8), header,
                                                       std::span(sealed.data() + 8, 20));
  std::copy(tag.begin(), tag.end(), sealed.begin() + 28);
  return sealed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);

  const CursorPacketProtector::OpenResult opened = receiver().tryOpen(input);
  if (const auto* packet = std::get_if<CursorPacket>(&opened)) {
    packet->validate();
    const CursorPacketProtector::Sealed again = receiver().seal(*packet);
    if (!std::equal(again.begin(), again.end(), input.begin(), input.end())) __builtin_trap();
  }

  if (size < CursorPacket::byteCount) return 0;
  const ByteView plaintext = input.first(CursorPacket::byteCount);
  std::optional<CursorPacketError> contentError;
  std::optional<CursorPacket> direct;
  try {
    direct = CursorPacket::fromSerialized(plaintext);
  } catch (const Failure<CursorPacketError>& failure) {
    contentError = failure.error();
  }
  const CursorPacketProtector::OpenResult authentic = receiver().tryOpen(sealPlaintext(plaintext));
  if (contentError) {
    const auto* error = std::get_if<CursorPacketError>(&authentic);
    if (!error || *error != *contentError) __builtin_trap();
  } else {
    const auto* packet = std::get_if<CursorPacket>(&authentic);
    // Bit patterns, not float equality: NaN never reaches here, but -0.0 does.
    if (!packet || packet->serialized() != direct->serialized()) __builtin_trap();
  }
  return 0;
}
