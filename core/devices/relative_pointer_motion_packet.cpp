/*
 * Converts one relative pointer motion between a RemoteInputEnvelope and a fixed 64-byte
 * big-endian packet, and checks the packet in both directions. fromEnvelope rounds the double
 * deltas to float, and fromSerialized checks size, magic, version and reserved bytes before it
 * reads the fields. Both end in validate, while serialized and envelope write their output without
 * checks. A separate policy reads an automation setting string.
 */
#include "core/devices/relative_pointer_motion_packet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/codec/byte_fields.h"

namespace quorvex {

namespace {

using Error = RemoteInputMotionPacketError;

// Round to nearest like the hardware does, without a conversion that ISO C++
// leaves undefined: a double beyond the float range is never cast. From the
// midpoint between the largest float and 2^128 up, the nearest is infinity
// (ties go to the even neighbour, and the largest float is odd).
float nearestFloat(double value) {
  constexpr double overflowMidpoint = 0x1.ffffffp127;
  constexpr double largestFloat = std::numeric_limits<float>::max();
  // NaN stays NaN, so validate rejects it as an invalid delta.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  const double magnitude = std::fabs(value);
  // signbit also keeps the sign of negative zero and of out-of-range negatives.
  const float sign = std::signbit(value) ? -1.0f : 1.0f;
  // At or above the midpoint the result is infinity, just past the largest float it rounds down to
  // that float, and everything else fits a plain cast. validate later rejects infinity and
  // anything beyond 2000 either way.
  if (magnitude >= overflowMidpoint) return sign * std::numeric_limits<float>::infinity();
  if (magnitude > largestFloat) return sign * std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

bool isAcceptableDelta(float delta) {
  // Example: 2000 passes, 2000.5 fails, and NaN or infinity always fail.
  return std::isfinite(delta) && std::fabs(delta) <= RemoteInputMotionPacket::maximumDeltaMagnitude;
}

Uuid uuidAt(ByteView bytes, std::size_t offset) {
  // Checks the bounds before 16 bytes are copied from the offset.
  if (bytes.size() < offset + 16) fail(Error::invalidByteCount);
  Uuid uuid;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 16, uuid.bytes.begin());
  return uuid;
}

}  // namespace

RemoteInputMotionPacket RemoteInputMotionPacket::fromEnvelope(const RemoteInputEnvelope& envelope) {
  const auto* motion = std::get_if<RemoteInputEvent::RelativePointerMove>(&envelope.event.value);
  // Any other event kind is refused before any field is read.
  if (!motion) fail(Error::notRelativePointerMotion);
  const RemoteInputMotionPacket packet{envelope.sequence,
                                       envelope.sentAtNanoseconds.value_or(0),
                                       envelope.grantID,
                                       envelope.displayID,
                                       nearestFloat(motion->deltaX),
                                       nearestFloat(motion->deltaY)};
  packet.validate();
  return packet;
}

RemoteInputMotionPacket RemoteInputMotionPacket::fromSerialized(ByteView serialized) {
  // Fields sit at fixed offsets, so the size must be exact. The checks run in layout order, so the
  // first bad header field decides the error.
  if (serialized.size() != byteCount) fail(Error::invalidByteCount);
  if (readBigEndianUInt32(serialized, 0) != magic) fail(Error::invalidMagic);
  if (serialized[4] != version) fail(Error::unsupportedVersion);
  // Bytes 5 to 7 must be zero, and any other value is refused.
  if (serialized[5] != 0 || serialized[6] != 0 || serialized[7] != 0) fail(Error::invalidReservedBytes);
  const RemoteInputMotionPacket packet{readBigEndianUInt64(serialized, 8),
                                       readBigEndianUInt64(serialized, 16),
                                       uuidAt(serialized, 24),
                                       DeviceID{uuidAt(serialized, 40)},
                                       readBigEndianFloat32(serialized, 56),
                                       readBigEndianFloat32(serialized, 60)};
  packet.validate();
  return packet;
}

void RemoteInputMotionPacket::validate() const {
  // Both 0 and the largest 64-bit value are refused as sequence numbers.
  if (sequence == 0 || sequence == std::numeric_limits<std::uint64_t>::max()) fail(Error::invalidSequence);
  if (sentAtNanoseconds == 0) fail(Error::invalidTimestamp);
  if (grantID == allZeroUUID) fail(Error::invalidIdentifier);
  if (receiverID.rawValue == allZeroUUID) fail(Error::invalidIdentifier);
  if (!isAcceptableDelta(deltaX) || !isAcceptableDelta(deltaY)) fail(Error::invalidDelta);
}

RemoteInputMotionPacket::Serialized RemoteInputMotionPacket::serialized() const {
  // Value-initialised, so bytes 5 to 7 stay zero, as fromSerialized requires.
  Serialized out{};
  storeBigEndian(out.data(), magic);
  out[4] = version;
  storeBigEndian(out.data() + 8, sequence);
  storeBigEndian(out.data() + 16, sentAtNanoseconds);
  std::copy(grantID.bytes.begin(), grantID.bytes.end(), out.begin() + 24);
  std::copy(receiverID.rawValue.bytes.begin(), receiverID.rawValue.bytes.end(), out.begin() + 40);
  // The float's bit pattern is stored unchanged, including negative zero, and readBigEndianFloat32
  // reads it back.
  storeBigEndian(out.data() + 56, std::bit_cast<std::uint32_t>(deltaX));
  storeBigEndian(out.data() + 60, std::bit_cast<std::uint32_t>(deltaY));
  return out;
}

RemoteInputEnvelope RemoteInputMotionPacket::envelope() const {
  // Widening float to double is exact, so a packet built by fromEnvelope gives back its rounded
  // deltas.
  return RemoteInputEnvelope{grantID, sequence, receiverID,
                             RemoteInputEvent::RelativePointerMove{static_cast<double>(deltaX),
                                                                   static_cast<double>(deltaY)},
                             sentAtNanoseconds};
}

bool RemoteInputMotionPacket::hasMagic(ByteView bytes) {
  // The size is checked first, so fewer than four bytes are rejected without being read.
  return bytes.size() >= 4 && readBigEndianUInt32(bytes, 0) == magic;
}

bool RemoteInputAutomationPolicy::isEnabled(bool allowed, std::optional<std::string_view> value) {
  if (!allowed || !value) return false;
  // The accepted words are ASCII, and no other character lower-cases into
  // one of their letters, so ASCII lower-casing decides exactly.
  std::string lowered(*value);
  // Only ASCII letters are lowered. "TRUE" and "On" pass, but " yes" and "1 " do not.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "on";
}

}  // namespace quorvex
