// label: pairing-crypto
#include "core/pairing/ordered_session_cipher.h"

#include <gtest/gtest.h>

#include "core/pairing/pairing_labels.h"
#include "tests/core/pairing/pairing_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using pairing_test::bytesOf;
using pairing_test::failureOf;

// Sender and receiver both use the receiver prefix. A cipher with the same key and prefix opens
// what another one sealed.
constexpr std::uint32_t prefix = ControlNoncePrefix::receiver;

platform::SymmetricKey keyFilledWith(std::uint8_t byte) {
  std::array<std::uint8_t, 32> raw;
  raw.fill(byte);
  // A key of 32 copies of one byte, so equal bytes give equal keys in separate ciphers.
  return platform::SymmetricKey(raw);
}

Bytes record(std::uint64_t n) {
  // The plaintext names its sequence, so an opened record shows which one came back.
  const std::string text = "record " + std::to_string(n);
  return bytesOf(asBytes(text));
}

// Both ends share key and prefix. The constructor seals count records in order, numbered 0 to
// count − 1.
struct Channel {
  OrderedSessionCipher sender{keyFilledWith(0x11), prefix};
  OrderedSessionCipher receiver{keyFilledWith(0x11), prefix};
  std::vector<Bytes> sealed;

  explicit Channel(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sealed.push_back(sender.seal(record(i), {}));
  }
};

std::optional<SessionCryptoError> openFailure(OrderedSessionCipher& cipher, const Bytes& envelope,
                                              ByteView associatedData = {}) {
  // Returns the error kind or nullopt. The opened plaintext is discarded.
  return failureOf<SessionCryptoError>([&] { cipher.open(envelope, associatedData); });
}

TEST(EncryptedEnvelopeForm, LaysOutSequenceCiphertextAndTag) {
  Channel channel(3);
  const Bytes& third = channel.sealed[2];
  // The layout is an 8-byte sequence, ciphertext as long as the plaintext, and a 16-byte tag.
  ASSERT_EQ(third.size(), 8 + record(2).size() + 16);
  const EncryptedEnvelope envelope = EncryptedEnvelope::parse(third);
  EXPECT_EQ(envelope.sequence, 2u);
  EXPECT_EQ(envelope.ciphertext, Bytes(third.begin() + 8, third.end() - 16));
  EXPECT_EQ(Bytes(envelope.tag.begin(), envelope.tag.end()), Bytes(third.end() - 16, third.end()));
  EXPECT_EQ(envelope.serialized(), third);
  // 23 bytes is one short of the 8 + 16 = 24-byte minimum.
  EXPECT_EQ(failureOf<SessionCryptoError>([] { EncryptedEnvelope::parse(Bytes(23)); }),
            SessionCryptoError::malformedEnvelope);
}

TEST(OrderedSessionCipherOpening, ShortestEnvelopesAreMalformedOrEmpty) {
  OrderedSessionCipher sender(keyFilledWith(1), prefix), receiver(keyFilledWith(1), prefix);
  const Bytes empty = sender.seal({}, {});
  ASSERT_EQ(empty.size(), 24u);
  // Both malformed inputs leave the counter at 0, so the empty record still opens and moves it to
  // 1.
  EXPECT_EQ(openFailure(receiver, Bytes(empty.begin(), empty.end() - 1)), SessionCryptoError::malformedEnvelope);
  EXPECT_EQ(openFailure(receiver, {}), SessionCryptoError::malformedEnvelope);
  EXPECT_TRUE(receiver.open(empty, {}).empty());
  EXPECT_EQ(receiver.nextExpectedReceiveSequence(), 1u);
}

TEST(OrderedSessionCipherOpening, ReplayIsRefused) {
  Channel channel(2);
  EXPECT_EQ(channel.receiver.open(channel.sealed[0], {}), record(0));
  EXPECT_EQ(openFailure(channel.receiver, channel.sealed[0]), SessionCryptoError::replayedSequence);
  EXPECT_EQ(channel.receiver.open(channel.sealed[1], {}), record(1));
  EXPECT_EQ(openFailure(channel.receiver, channel.sealed[1]), SessionCryptoError::replayedSequence);
}

TEST(OrderedSessionCipherOpening, GapChangesNothingAndTheExpectedRecordStillOpens) {
  Channel channel(4);
  channel.receiver.open(channel.sealed[0], {});
  channel.receiver.open(channel.sealed[1], {});
  // Sequence 3 arrives while 2 is expected. The counter stays at 2, and only the exact next number
  // opens.
  EXPECT_EQ(openFailure(channel.receiver, channel.sealed[3]), SessionCryptoError::sequenceGap);
  EXPECT_EQ(channel.receiver.nextExpectedReceiveSequence(), 2u);
  EXPECT_EQ(channel.receiver.open(channel.sealed[2], {}), record(2));
  EXPECT_EQ(channel.receiver.open(channel.sealed[3], {}), record(3));
}

TEST(OrderedSessionCipherOpening, TamperedRecordsFailAndTheGenuineOneStillOpens) {
  using Tamper = std::function<std::optional<SessionCryptoError>(const Bytes&)>;
  struct Case {
    const char* fault;
    Tamper attempt;
  };
  const auto flipped = [](Bytes envelope, std::size_t index) {
    envelope[index] ^= 0x20;
    return envelope;
  };
  // Each attempt uses a fresh receiver expecting 0, so the sequence check passes and only
  // authentication can fail.
  const Case cases[] = {
      {"ciphertext",
       [&](const Bytes& e) {
         Channel c(0);
         // Byte 9 is the second ciphertext byte, just after the 8-byte sequence.
         return openFailure(c.receiver, flipped(e, 9));
       }},
      {"first tag byte",
       [&](const Bytes& e) {
         Channel c(0);
         return openFailure(c.receiver, flipped(e, e.size() - 16));
       }},
      {"last tag byte",
       [&](const Bytes& e) {
         Channel c(0);
         return openFailure(c.receiver, flipped(e, e.size() - 1));
       }},
      {"associated data",
       [&](const Bytes& e) {
         Channel c(0);
         // The record was sealed with empty associated data but is opened with a header.
         return openFailure(c.receiver, e, asBytes("frame header"));
       }},
      {"truncated ciphertext",
       [&](const Bytes& e) {
         Channel c(0);
         Bytes shorter = e;
         // Removing the first ciphertext byte shifts the tag boundary and shortens the ciphertext.
         shorter.erase(shorter.begin() + 8);
         return openFailure(c.receiver, shorter);
       }},
      {"other direction's key",
       [&](const Bytes& e) {
         OrderedSessionCipher other(keyFilledWith(0x22), prefix);
         return openFailure(other, e);
       }},
      {"other direction's prefix",
       [&](const Bytes& e) {
         // Same key, but the other direction's prefix goes into the nonce, so the tag no longer
         // matches.
         OrderedSessionCipher other(keyFilledWith(0x11), ControlNoncePrefix::host);
         return openFailure(other, e);
       }},
  };
  Channel channel(1);
  for (const Case& c : cases) {
    EXPECT_EQ(c.attempt(channel.sealed[0]), SessionCryptoError::authenticationFailed) << c.fault;
  }
  // Each attempt above ran on a fresh receiver; now one receiver takes a
  // forgery and then the genuine record.
  EXPECT_EQ(openFailure(channel.receiver, flipped(channel.sealed[0], 9)), SessionCryptoError::authenticationFailed);
  // A failed authentication does not advance the counter, so the genuine record with the same
  // number still opens.
  EXPECT_EQ(channel.receiver.nextExpectedReceiveSequence(), 0u);
  EXPECT_EQ(channel.receiver.open(channel.sealed[0], {}), record(0));
}

TEST(OrderedSessionCipherOpening, AlteredSequenceFieldIsRefused) {
  Channel channel(3);
  channel.receiver.open(channel.sealed[0], {});
  const auto renumbered = [](Bytes envelope, std::uint8_t sequence) {
    // Byte 7 is the last byte of the sequence field. Writing 0 there reads back as sequence 0, so
    // for small numbers it is the low byte.
    envelope[7] = sequence;
    return envelope;
  };
  EXPECT_EQ(openFailure(channel.receiver, renumbered(channel.sealed[1], 0)), SessionCryptoError::replayedSequence);
  // The replay and the gap are reported from the sequence field alone, before any decryption.
  EXPECT_EQ(openFailure(channel.receiver, renumbered(channel.sealed[1], 9)), SessionCryptoError::sequenceGap);
  // The expected number on another record's body: only the nonce gives it away.
  EXPECT_EQ(openFailure(channel.receiver, renumbered(channel.sealed[2], 1)), SessionCryptoError::authenticationFailed);
  // None of the refused attempts moved the counter.
  EXPECT_EQ(channel.receiver.open(channel.sealed[1], {}), record(1));
}

TEST(OrderedSessionCipherSealing, TheLastSequenceSealsOnceThenTheSpaceIsExhausted) {
  constexpr std::uint64_t last = OrderedSessionCipher::exhaustedSequence - 1;
  // The third argument sets the first send number. Starting at the last usable number leaves room
  // for exactly one seal.
  OrderedSessionCipher sender(keyFilledWith(3), prefix, last);
  const Bytes envelope = sender.seal(asBytes("final"), {});
  EXPECT_EQ(EncryptedEnvelope::parse(envelope).sequence, last);
  EXPECT_EQ(sender.sendSequence(), OrderedSessionCipher::exhaustedSequence);
  // Once exhausted, every further seal fails and the counter stays at the sentinel.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failureOf<SessionCryptoError>([&] { sender.seal(asBytes("more"), {}); }),
              SessionCryptoError::sequenceExhausted);
  }
  EXPECT_EQ(sender.sendSequence(), OrderedSessionCipher::exhaustedSequence);
}

TEST(OrderedSessionCipherSealing, EverySealUsesTheNextNumberAndItsAssociatedData) {
  Channel channel(2);
  for (std::uint64_t i = 0; i < 2; ++i) EXPECT_EQ(EncryptedEnvelope::parse(channel.sealed[i]).sequence, i);
  // The same text again goes out under a new nonce.
  const Bytes again = channel.sender.seal(record(1), {});
  EXPECT_NE(Bytes(again.begin() + 8, again.end()), Bytes(channel.sealed[1].begin() + 8, channel.sealed[1].end()));
  const Bytes withHeader = channel.sender.seal(record(3), asBytes("frame header"));
  // The receiver must open 0 and 1 first, since the resealed copy carries 2 and the header record
  // 3.
  channel.receiver.open(channel.sealed[0], {});
  channel.receiver.open(channel.sealed[1], {});
  EXPECT_EQ(channel.receiver.open(again, {}), record(1));
  EXPECT_EQ(channel.receiver.open(withHeader, asBytes("frame header")), record(3));
}

}  // namespace
}  // namespace quorvex
