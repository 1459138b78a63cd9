// label: device-model
#include "core/devices/relative_pointer_motion_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using E = RemoteInputMotionPacketError;
using Packet = RemoteInputMotionPacket;

// Checks RemoteInputMotionPacket, a fixed-size binary form of one relative pointer move. Packets
// are built from a RemoteInputEnvelope with fromEnvelope, written with serialized and read back
// with fromSerialized. fromSerialized checks the header and then runs the same checks as validate,
// in a fixed order, and hasMagic only looks at the leading four bytes. Every expected failure is
// caught by errorOf as a Failure of RemoteInputMotionPacketError. The last test covers
// RemoteInputAutomationPolicy::isEnabled.
const Uuid kGrantID = *Uuid::parse("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
const DeviceID kReceiver{*Uuid::parse("11111111-2222-4333-8444-555555555555")};
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Turns a thrown Failure<E> into its error and a normal return into nullopt, so a table can hold
// "accepted" and "rejected with X" side by side; other exceptions are not caught and fail the
// test.
std::optional<E> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Sequence and send time use distinct byte values so their order in the known-answer bytes is
// visible, and the deltas 1.5 and -2 are exact in a 32-bit float.
Packet validPacket() { return Packet{0x0102030405060708, 0x1112131415161718, kGrantID, kReceiver, 1.5f, -2.0f}; }

// Sequence is always 7 and the send time defaults to 42; passing nullopt makes an untimed
// envelope, which fromEnvelope rejects.
RemoteInputEnvelope motionEnvelope(double deltaX, double deltaY, std::optional<std::uint64_t> sentAt = 42) {
  return {kGrantID, 7, kReceiver, RemoteInputEvent::RelativePointerMove{deltaX, deltaY}, sentAt};
}

TEST(RemoteInputMotionPacketLayout, KnownAnswerBytesAndRoundTrip) {
  // 64 bytes in all: an 8-byte header, two 8-byte integers, two 16-byte identifiers and two 4-byte
  // floats, each integer and float written high byte first.
  const Bytes expected{
      'Q',  'V',  'I',  'M',  0x01, 0x00, 0x00, 0x00,                                  // magic, version, reserved
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,                                  // sequence
      0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,                                  // sentAtNanoseconds
      0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x47, 0x11, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,  // grantID
      0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x43, 0x33, 0x84, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,  // receiverID
      0x3F, 0xC0, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,                                  // deltaX 1.5, deltaY -2
  };
  const Packet packet = validPacket();
  const Packet::Serialized bytes = packet.serialized();
  // Serialized is copied into Bytes so it can be compared with the expected vector.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(Packet::fromSerialized(bytes), packet);
  EXPECT_TRUE(Packet::hasMagic(bytes));
}

TEST(RemoteInputMotionPacketEnvelope, ThereAndBack) {
  const Packet packet = Packet::fromEnvelope(motionEnvelope(0.1, -12.25));
  EXPECT_EQ(packet.sequence, 7u);
  EXPECT_EQ(packet.sentAtNanoseconds, 42u);
  EXPECT_EQ(packet.receiverID, kReceiver);
  // The envelope's displayID becomes the packet's receiverID and comes back as displayID, so the
  // receiver survives the round trip.
  const RemoteInputEnvelope back = Packet::fromSerialized(packet.serialized()).envelope();
  EXPECT_EQ(back.displayID, kReceiver);
  EXPECT_EQ(back.grantID, kGrantID);
  EXPECT_EQ(back.sequence, 7u);
  EXPECT_EQ(back.sentAtNanoseconds, 42u);
  // Each delta is narrowed to a float in the packet, so it returns as the float nearest to the
  // double that went in.
  const auto& motion = std::get<RemoteInputEvent::RelativePointerMove>(back.event.value);
  // Exact only for values a 32-bit float holds.
  EXPECT_EQ(motion.deltaX, 0.10000000149011612);
  EXPECT_EQ(motion.deltaY, -12.25);
}

TEST(RemoteInputMotionPacketEnvelope, OnlyTimedRelativeMotionBecomesAPacket) {
  // A missing send time is reported as invalidTimestamp.
  EXPECT_EQ(errorOf([] { Packet::fromEnvelope(motionEnvelope(1, 1, std::nullopt)); }), E::invalidTimestamp);
  // The event's case is checked before anything else.
  RemoteInputEnvelope pointer{allZeroUUID, 0, kReceiver, RemoteInputEvent::PointerMove{kReceiver, 0.5, 0.5},
                              std::nullopt};
  // This envelope also has sequence 0 and no send time, yet only the wrong event case is reported.
  EXPECT_EQ(errorOf([&] { Packet::fromEnvelope(pointer); }), E::notRelativePointerMotion);
  pointer.event = RemoteInputEvent::Text{"x"};
  EXPECT_EQ(errorOf([&] { Packet::fromEnvelope(pointer); }), E::notRelativePointerMotion);
}

TEST(RemoteInputMotionPacketEnvelope, DeltaBoundariesAfterNarrowing) {
  // Floats between 1024 and 2048 are spaced 2^-13 apart, so the float after 2000 is 2000 + 1/8192.
  const double nextFloatAbove2000 = std::nextafter(2000.0f, 3000.0f);
  ASSERT_EQ(nextFloatAbove2000, 2000.0 + 1.0 / 8192);
  struct Case {
    double delta;
    bool accepted;
  };
  // A delta is accepted when its float value is finite and at most 2000 in size. 2000 + 1/16384 is
  // the exact midpoint between 2000 and the next float, and a hair more rounds up to the rejected
  // value. 1e39 is beyond the largest float, so it becomes infinite and is rejected. 1e-50 rounds
  // to zero and is accepted.
  const Case cases[] = {
      {2000.0, true},
      {-2000.0, true},
      {2000.0 + 1.0 / 32768, true},  // rounds to 2000.0f
      {nextFloatAbove2000, false},
      {-nextFloatAbove2000, false},
      {2000.0 + 1.0 / 16384 + 1e-12, false},  // just past the midpoint rounds up
      {1e39, false},
      {-1e39, false},
      {static_cast<double>(std::numeric_limits<float>::max()) * 1.0000000001, false},
      {std::numeric_limits<double>::max(), false},
      {std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
      {1e-50, true},
      {0.0, true},
  };
  for (const Case& c : cases) {
    // Each delta is tried on X and on Y, with the other axis at 0.
    EXPECT_EQ(errorOf([&] { Packet::fromEnvelope(motionEnvelope(c.delta, 0)); }), c.accepted ? std::nullopt : std::optional(E::invalidDelta))
        << "deltaX " << c.delta;
    EXPECT_EQ(errorOf([&] { Packet::fromEnvelope(motionEnvelope(0, c.delta)); }), c.accepted ? std::nullopt : std::optional(E::invalidDelta))
        << "deltaY " << c.delta;
  }
}

// The checks run in the order sequence, send time, identifiers, delta. Rows that break several
// fields show this: "sequence 0" breaks every field but reports only invalidSequence, and "zero
// grant" also has an infinite delta but reports invalidIdentifier. Sequences from 1 to max - 1 are
// accepted.
TEST(RemoteInputMotionPacketValidation, FieldsInCheckOrder) {
  struct Case {
    const char* name;
    Packet packet;
    std::optional<E> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"valid", validPacket(), std::nullopt},
      {"sequence 1", Packet{1, 1, kGrantID, kReceiver, 0, 0}, std::nullopt},
      {"sequence max - 1", Packet{kMax - 1, kMax, kGrantID, kReceiver, 0, 0}, std::nullopt},
      {"sequence 0", Packet{0, 0, allZeroUUID, DeviceID{}, inf, 0}, E::invalidSequence},
      {"sequence max", Packet{kMax, 1, kGrantID, kReceiver, 0, 0}, E::invalidSequence},
      {"no send time", Packet{1, 0, allZeroUUID, kReceiver, 0, 0}, E::invalidTimestamp},
      {"zero grant", Packet{1, 1, allZeroUUID, kReceiver, inf, 0}, E::invalidIdentifier},
      {"zero receiver", Packet{1, 1, kGrantID, DeviceID{}, 0, 0}, E::invalidIdentifier},
      {"infinite delta", Packet{1, 1, kGrantID, kReceiver, 0, -inf}, E::invalidDelta},
      {"NaN delta", Packet{1, 1, kGrantID, kReceiver, std::nanf(""), 0}, E::invalidDelta},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { c.packet.validate(); }), c.expected) << c.name;
    // Writing never validates; reading does.
    const Packet::Serialized bytes = c.packet.serialized();
    // serialized wrote these invalid packets without throwing, and fromSerialized reports the same
    // first error as validate.
    EXPECT_EQ(errorOf([&] { Packet::fromSerialized(bytes); }), c.expected) << c.name;
  }
}

// Bytes 0 to 3 are the magic, byte 4 the version (only 1 is accepted) and bytes 5 to 7 must be
// zero. Rows that also zero the sequence (bytes 8 to 15) show that header errors come before field
// errors. The last row sets deltaX's bits to a NaN, which reading rejects as it does for a built
// packet.
TEST(RemoteInputMotionPacketParsing, HeaderErrorsInOrderMagicVersionReserved) {
  struct Case {
    const char* name;
    std::function<void(Packet::Serialized&)> damage;
    E expected;
  };
  const Case cases[] = {
      {"wrong magic with zero sequence", [](auto& b) { b[3] = 'N'; for (int i = 8; i < 16; ++i) b[i] = 0; },
       E::invalidMagic},
      {"lower-case magic", [](auto& b) { b[0] = 'q'; }, E::invalidMagic},
      {"version 2 with reserved byte", [](auto& b) { b[4] = 2; b[6] = 1; }, E::unsupportedVersion},
      {"version 0", [](auto& b) { b[4] = 0; }, E::unsupportedVersion},
      {"reserved byte 5", [](auto& b) { b[5] = 0x80; }, E::invalidReservedBytes},
      {"reserved byte 6", [](auto& b) { b[6] = 1; }, E::invalidReservedBytes},
      {"reserved byte 7 with zero sequence", [](auto& b) { b[7] = 1; for (int i = 8; i < 16; ++i) b[i] = 0; },
       E::invalidReservedBytes},
      {"delta bits set to NaN", [](auto& b) { b[56] = 0x7F; b[57] = 0xC0; }, E::invalidDelta},
  };
  for (const Case& c : cases) {
    // Each row damages its own fresh copy of a valid packet.
    Packet::Serialized bytes = validPacket().serialized();
    c.damage(bytes);
    EXPECT_EQ(errorOf([&] { Packet::fromSerialized(bytes); }), c.expected) << c.name;
  }
}

// Reading needs exactly 64 bytes, so one extra byte fails even though hasMagic is true. hasMagic
// needs at least the four magic bytes and ignores the rest, and a JSON text does not pass it.
TEST(RemoteInputMotionPacketParsing, LengthAndMagicTest) {
  const Packet::Serialized valid = validPacket().serialized();
  Bytes longer(valid.begin(), valid.end());
  longer.push_back(0);
  EXPECT_TRUE(Packet::hasMagic(longer));
  EXPECT_EQ(errorOf([&] { Packet::fromSerialized(longer); }), E::invalidByteCount);
  const Bytes shorter(valid.begin(), valid.end() - 1);
  EXPECT_EQ(errorOf([&] { Packet::fromSerialized(shorter); }), E::invalidByteCount);
  EXPECT_EQ(errorOf([&] { Packet::fromSerialized(ByteView()); }), E::invalidByteCount);
  EXPECT_FALSE(Packet::hasMagic(Bytes{'Q', 'V', 'I'}));
  EXPECT_TRUE(Packet::hasMagic(Bytes{'Q', 'V', 'I', 'M'}));
  EXPECT_FALSE(Packet::hasMagic(asBytes(R"({"input":{}})")));
  EXPECT_FALSE(Packet::hasMagic(ByteView()));
}

// Only allowed turns the switch on, and then only for "1", "true", "yes" or "on" in any case.
// Surrounding spaces, abbreviations, other numbers, an empty value and an absent value are all
// refused.
TEST(RemoteInputAutomationSwitch, AcceptedWordsInAnyCaseOnlyWhenAllowed) {
  struct Case {
    bool allowed;
    std::optional<std::string_view> value;
    bool enabled;
  };
  const Case cases[] = {
      {true, "1", true},      {true, "true", true},   {true, "TRUE", true},  {true, "Yes", true},
      {true, "oN", true},     {true, " true", false}, {true, "true ", false}, {true, "y", false},
      {true, "2", false},     {true, "", false},      {true, std::nullopt, false}, {true, "enabled", false},
      {false, "true", false}, {false, "1", false},    {false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // value_or prints absent values readably in the failure message.
    EXPECT_EQ(RemoteInputAutomationPolicy::isEnabled(c.allowed, c.value), c.enabled)
        << c.allowed << " '" << c.value.value_or("<absent>") << "'";
  }
}

}  // namespace
}  // namespace quorvex
