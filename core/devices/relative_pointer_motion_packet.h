// The compact fixed-layout form of one relative pointer motion: a 64-byte
// big-endian record that stands for a RemoteInputEnvelope carrying a
// relativePointerMove, told apart from JSON by its magic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/remote_input_grant.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

enum class RemoteInputMotionPacketError {
  invalidByteCount,
  invalidMagic,
  unsupportedVersion,
  invalidReservedBytes,
  invalidSequence,
  invalidTimestamp,
  invalidIdentifier,
  invalidDelta,
  notRelativePointerMotion,
};
QV_STRING_ENUM(RemoteInputMotionPacketError, invalidByteCount, invalidMagic, unsupportedVersion, invalidReservedBytes,
               invalidSequence, invalidTimestamp, invalidIdentifier, invalidDelta, notRelativePointerMotion)

// Layout: magic "QVIM" (4), version (1), three zero bytes, sequence (8),
// sentAtNanoseconds (8), grantID (16), receiverID (16), deltaX and deltaY as
// IEEE 754 single-precision bit patterns (4 each).
struct RemoteInputMotionPacket {
  static constexpr std::size_t byteCount = 64;
  static constexpr std::uint32_t magic = 0x5156494D;  // "QVIM"
  static constexpr std::uint8_t version = 1;
  static constexpr float maximumDeltaMagnitude = 2000;

  using Serialized = std::array<std::uint8_t, byteCount>;

  std::uint64_t sequence = 0;
  // 0 stands for an envelope without a send time, which validation refuses.
  std::uint64_t sentAtNanoseconds = 0;
  Uuid grantID;
  // The envelope's displayID: a receiver names its one display by its own identifier.
  DeviceID receiverID;
  float deltaX = 0;
  float deltaY = 0;

  // Both validate and throw Failure<RemoteInputMotionPacketError>; building
  // from the fields alone checks nothing.
  static RemoteInputMotionPacket fromEnvelope(const RemoteInputEnvelope& envelope);
  static RemoteInputMotionPacket fromSerialized(ByteView serialized);

  void validate() const;
  // Writes whatever the fields hold; does not validate.
  Serialized serialized() const;
  // The deltas widen exactly; the send time is always present.
  RemoteInputEnvelope envelope() const;
  // Only the first four bytes are looked at: a JSON payload starts with a
  // brace and never matches.
  static bool hasMagic(ByteView bytes);

  friend bool operator==(const RemoteInputMotionPacket&, const RemoteInputMotionPacket&) = default;
};

struct RemoteInputAutomationPolicy {
  // Switched on only when allowed and the value is one of "1", "true", "yes"
  // or "on" in any letter case; nothing is trimmed.
  static bool isEnabled(bool allowed, std::optional<std::string_view> value);
};

}  // namespace quorvex
