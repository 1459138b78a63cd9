/*
 * Encodes, parses and checks the 36-byte packet header and frames a packet as header, ciphertext
 * and tag. It seals and opens payloads with ChaCha20-Poly1305 under a key derived from the session
 * key and the session token. seal builds and validates the header, requires strictly rising
 * sequences, and authenticates the encoded header as associated data. On receipt, fromSerialized
 * parses and bounds-checks the datagram, then open revalidates it, re-encodes the header and
 * decrypts, reporting any cryptographic failure as authenticationFailed. Token generation and a
 * peak-level signal check over little-endian samples complete the file.
 */
#include "core/program_audio/program_audio_datagram.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "core/codec/byte_fields.h"
#include "core/program_audio/program_audio_limits.h"
#include "platform/failure.h"

namespace quorvex {

namespace {

// Shared by host and speaker: changing either breaks every datagram between
// builds that disagree.
constexpr std::string_view packetKeyLabel = "quorvex.program-audio.packet.v1";
// These four bytes start every nonce, and the big-endian sequence follows them.
constexpr std::array<std::uint8_t, 4> noncePrefix{'Q', 'V', 'P', 'A'};

constexpr std::size_t headerSize = ProgramAudioPacketHeader::encodedSize;
constexpr std::size_t tagSize = ProgramAudioPacket::authenticationTagSize;
// This value is reserved: header validation rejects it and seal reports sequenceExhausted. Usable
// sequences therefore run from 0 to 2^64 - 2.
constexpr std::uint64_t lastSequence = std::numeric_limits<std::uint64_t>::max();
// 240 frames × 4 bytes = 960 bytes. With the 36-byte header and the 16-byte tag, this gives the
// 1012-byte maximumSerializedSize.
constexpr std::size_t maximumPayloadLength =
    std::size_t{ProgramAudioLimits::maximumFramesPerPacket} * ProgramAudioLimits::bytesPerFrame;

}  // namespace

// Layout: magic in bytes 0–3, version in 4, flags in 5, stream ID in 6–7, sequence in 8–15,
// presentation time in 16–23, sample rate in 24–27, frame count in 28–29, channel count in 30 and
// payload length in 32–33. Magic and version come from the constants, not from fields.
std::array<std::uint8_t, ProgramAudioPacketHeader::encodedSize> ProgramAudioPacketHeader::encoded() const {
  std::array<std::uint8_t, encodedSize> out{};
  std::copy(magic.begin(), magic.end(), out.begin());
  out[4] = version;
  out[5] = flags.rawValue;
  storeBigEndian(&out[6], streamID);
  storeBigEndian(&out[8], sequence);
  storeBigEndian(&out[16], presentationTimeNanoseconds);
  storeBigEndian(&out[24], sampleRate);
  storeBigEndian(&out[28], frameCount);
  out[30] = channelCount;
  storeBigEndian(&out[32], payloadLength);
  return out;  // bytes 31, 34 and 35 are reserved and stay zero
}

Bytes ProgramAudioPacketHeader::serialized() const {
  auto bytes = encoded();
  return Bytes(bytes.begin(), bytes.end());
}

ProgramAudioPacketHeader ProgramAudioPacketHeader::fromSerialized(ByteView bytes) {
  // The size check comes first, so the fixed-offset reads below stay inside the buffer. For
  // example, a 35-byte input fails here before its magic is looked at.
  if (bytes.size() < encodedSize) fail(ProgramAudioError::packetTooSmall);
  if (!std::equal(magic.begin(), magic.end(), bytes.begin())) fail(ProgramAudioError::invalidMagic);
  if (bytes[4] != version) fail(ProgramAudioError::unsupportedVersion);
  ProgramAudioPacketHeader header;
  header.flags = ProgramAudioPacketFlags{bytes[5]};
  header.streamID = readBigEndianUInt16(bytes, 6);
  header.sequence = readBigEndianUInt64(bytes, 8);
  header.presentationTimeNanoseconds = readBigEndianUInt64(bytes, 16);
  header.sampleRate = readBigEndianUInt32(bytes, 24);
  header.frameCount = readBigEndianUInt16(bytes, 28);
  header.channelCount = bytes[30];
  header.payloadLength = readBigEndianUInt16(bytes, 32);
  // Requiring zero reserved bytes keeps exactly one wire form per valid header, which open relies
  // on when it re-encodes the header.
  if (bytes[31] != 0 || readBigEndianUInt16(bytes, 34) != 0) fail(ProgramAudioError::invalidFormat);
  header.validate();
  return header;
}

void ProgramAudioPacketHeader::validate() const {
  // Flags may only be 0 or 1, and stream ID 0 is never valid.
  if (flags.rawValue >= 2) fail(ProgramAudioError::invalidFlags);
  if (streamID == 0) fail(ProgramAudioError::invalidStreamID);
  if (sequence == lastSequence) fail(ProgramAudioError::invalidSequence);
  // The top bit must be clear, so the time fits a signed 64-bit value.
  if (presentationTimeNanoseconds >> 63 != 0) fail(ProgramAudioError::invalidPresentationTime);
  if (sampleRate != ProgramAudioLimits::sampleRate || channelCount != ProgramAudioLimits::channelCount) {
    fail(ProgramAudioError::invalidFormat);
  }
  if (frameCount == 0 || frameCount > ProgramAudioLimits::maximumFramesPerPacket) {
    fail(ProgramAudioError::invalidFrameCount);
  }
  // For example, 120 frames require exactly 480 bytes.
  if (payloadLength != std::uint32_t{frameCount} * ProgramAudioLimits::bytesPerFrame) {
    fail(ProgramAudioError::invalidPayloadLength);
  }
}

// No validation is done here, so a packet with inconsistent sizes is written as it stands.
Bytes ProgramAudioPacket::serialized() const {
  Bytes bytes;
  bytes.reserve(headerSize + encryptedPayload.size() + authenticationTag.size());
  auto head = header.encoded();
  bytes.insert(bytes.end(), head.begin(), head.end());
  bytes.insert(bytes.end(), encryptedPayload.begin(), encryptedPayload.end());
  bytes.insert(bytes.end(), authenticationTag.begin(), authenticationTag.end());
  return bytes;
}

ProgramAudioPacket ProgramAudioPacket::fromSerialized(ByteView datagram) {
  // The size cap is checked before any parsing.
  if (datagram.size() > maximumSerializedSize) fail(ProgramAudioError::invalidPayloadLength);
  ProgramAudioPacket packet;
  packet.header = ProgramAudioPacketHeader::fromSerialized(datagram);
  const std::size_t payloadLength = packet.header.payloadLength;
  // The datagram must hold the header, exactly the declared payload and the tag. For example, a
  // 480-byte payload needs 36 + 480 + 16 = 532 bytes.
  if (datagram.size() != headerSize + payloadLength + tagSize) fail(ProgramAudioError::invalidPayloadLength);
  auto payload = datagram.subspan(headerSize, payloadLength);
  // Because the total length matched, the last 16 bytes are exactly the bytes after the payload.
  auto tag = datagram.last(tagSize);
  packet.encryptedPayload.assign(payload.begin(), payload.end());
  packet.authenticationTag.assign(tag.begin(), tag.end());
  return packet;
}

// Checks a packet assembled in memory, which did not pass the length checks of fromSerialized.
void ProgramAudioPacket::validate() const {
  header.validate();
  if (encryptedPayload.size() != header.payloadLength) fail(ProgramAudioError::invalidPayloadLength);
  if (authenticationTag.size() != tagSize) fail(ProgramAudioError::invalidAuthenticationTag);
}

ProgramAudioPacketProtector::ProgramAudioPacketProtector(const platform::SymmetricKey& sessionKey,
                                                         ByteView audioSessionToken) {
  if (audioSessionToken.size() != ProgramAudioSessionToken::size) fail(ProgramAudioError::invalidSessionToken);
  // Each fresh token yields a different packet key under the same session key, because the token
  // is an HKDF input.
  key_ = platform::hkdfSha256Key(sessionKey.view(), audioSessionToken, asBytes(packetKeyLabel));
}

platform::ChaChaNonce ProgramAudioPacketProtector::nonce(std::uint64_t sequence) {
  // Value-initialized, so any bytes after the prefix and the sequence stay zero. For example,
  // sequence 1 gives the prefix, seven zero bytes and then 0x01.
  platform::ChaChaNonce nonce{};
  std::copy(noncePrefix.begin(), noncePrefix.end(), nonce.begin());
  storeBigEndian(&nonce[noncePrefix.size()], sequence);
  return nonce;
}

ProgramAudioPacket ProgramAudioPacketProtector::seal(ByteView samples, std::uint16_t streamID, std::uint64_t sequence,
                                                     std::uint64_t presentationTimeNanoseconds,
                                                     ProgramAudioPacketFlags flags) {
  // Checked first, so an exhausted sequence is reported as such rather than as invalidSequence.
  if (sequence == lastSequence) fail(ProgramAudioError::sequenceExhausted);
  // Accepts 1 to 240 whole four-byte frames. For example, 6 bytes or 964 bytes fail.
  if (samples.empty() || samples.size() % ProgramAudioLimits::bytesPerFrame != 0 ||
      samples.size() > maximumPayloadLength) {
    fail(ProgramAudioError::invalidPayloadLength);
  }
  ProgramAudioPacket packet;
  packet.header.flags = flags;
  packet.header.streamID = streamID;
  packet.header.sequence = sequence;
  packet.header.presentationTimeNanoseconds = presentationTimeNanoseconds;
  packet.header.sampleRate = ProgramAudioLimits::sampleRate;
  packet.header.frameCount = static_cast<std::uint16_t>(samples.size() / ProgramAudioLimits::bytesPerFrame);
  packet.header.channelCount = ProgramAudioLimits::channelCount;
  packet.header.payloadLength = static_cast<std::uint16_t>(samples.size());
  // Validation runs before the sequence is recorded, so a header that is rejected (stream ID 0,
  // flags of 2 or more, a time with the top bit set) does not consume a sequence.
  packet.header.validate();
  // A sequence sealed twice under one key reuses its nonce, which exposes
  // both plaintexts and lets Poly1305 tags be forged.
  if (lastSealedSequence_ && sequence <= *lastSealedSequence_) fail(ProgramAudioError::invalidSequence);
  // The sequence is recorded before encryption, so a sequence whose encryption fails is still used
  // up.
  lastSealedSequence_ = sequence;

  // Authenticating the header means that changing any header field in transit makes open fail.
  auto associatedData = packet.header.encoded();
  packet.encryptedPayload.resize(samples.size());
  auto tag = platform::chachaSeal(key_, nonce(sequence), samples, associatedData, packet.encryptedPayload);
  packet.authenticationTag.assign(tag.begin(), tag.end());
  return packet;
}

Bytes ProgramAudioPacketProtector::open(const ProgramAudioPacket& packet) const {
  packet.validate();
  // The header is re-serialized rather than kept from the wire: a valid
  // header has exactly one encoding, so this is what the sender sealed.
  auto associatedData = packet.header.encoded();
  // validate() has already confirmed that the tag is exactly tagSize bytes.
  platform::ChaChaTag tag;
  std::copy(packet.authenticationTag.begin(), packet.authenticationTag.end(), tag.begin());
  Bytes plaintext(packet.encryptedPayload.size());
  // A false return and a thrown CryptoError both become authenticationFailed, so callers handle
  // one error. Other failures propagate unchanged.
  try {
    if (!platform::chachaOpen(key_, nonce(packet.header.sequence), packet.encryptedPayload, tag, associatedData,
                              plaintext)) {
      fail(ProgramAudioError::authenticationFailed);
    }
  } catch (const Failure<platform::CryptoError>&) {
    fail(ProgramAudioError::authenticationFailed);
  }
  return plaintext;
}

// Returns 16 bytes from the system's secure generator.
Bytes ProgramAudioSessionToken::generate() { return platform::secureRandomBytes(size); }

bool ProgramAudioSignalDetector::containsSignal(ByteView samples, std::uint16_t threshold) {
  // Whole frames are required, so samples[i + 1] below is always in range.
  if (threshold == 0 || samples.empty() || samples.size() % ProgramAudioLimits::bytesPerFrame != 0) return false;
  // Each step reads one 16-bit sample, covering both channels in turn.
  for (std::size_t i = 0; i < samples.size(); i += ProgramAudioLimits::bytesPerSample) {
    // Little-endian: the low byte comes first. For example, bytes 0xE0 0xFF give -32, which meets
    // a threshold of 32.
    auto sample = static_cast<std::int16_t>(samples[i] | samples[i + 1] << 8);
    // Taken in 32 bits so that -32768 has its true magnitude.
    if (std::abs(std::int32_t{sample}) >= threshold) return true;
  }
  return false;
}

}  // namespace quorvex
