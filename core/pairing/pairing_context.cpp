// Creation, hellos, commitment and key agreement of a pairing context.
#include "core/pairing/pairing_context.h"

#include <algorithm>
#include <utility>

#include "core/codec/control_characters.h"
#include "core/codec/json_codec.h"
#include "core/pairing/pairing_error.h"
#include "core/pairing/pairing_labels.h"
#include "platform/failure.h"
#include "platform/unicode.h"

namespace quorvex {

// The two hellos as both ends hash them, placed by role rather than by who
// sent which, so both ends hash the same bytes. Used by this file only.
struct PairingTranscript {
  PairingHello host;
  PairingHello receiver;

  QV_RECORD(PairingTranscript, host, receiver)
};
QV_RECORD_JSON(PairingTranscript)

namespace {

// Uses the given nonce or draws 32 random bytes; the length check applies to both sources.
Bytes checkedNonce(std::optional<Bytes> given) {
  Bytes nonce = given ? std::move(*given) : platform::secureRandomBytes(PairingContext::nonceByteCount);
  if (nonce.size() != PairingContext::nonceByteCount) fail(PairingError::invalidNonce);
  return nonce;
}

std::string checkedDeviceName(std::string name) {
  if (!isValidPairingDeviceName(name)) fail(PairingError::invalidDeviceName);
  return name;
}

// Counts the UTF-8 bytes left after leading and trailing white space and newlines are removed: "
// ab " gives 2, and a name of only blanks gives 0.
std::size_t trimmedUTF8ByteCount(std::string_view name) {
  const std::u32string scalars = platform::unicode::scalars(name);
  std::size_t begin = 0, end = scalars.size();
  while (begin < end && platform::unicode::isWhiteSpaceOrNewline(scalars[begin])) ++begin;
  while (end > begin && platform::unicode::isWhiteSpaceOrNewline(scalars[end - 1])) --end;
  return platform::unicode::fromScalars(std::u32string_view(scalars).substr(begin, end - begin)).size();
}

}  // namespace

bool isValidPairingDeviceName(std::string_view name) {
  const std::size_t trimmed = trimmedUTF8ByteCount(name);
  // The length limits apply to the trimmed name, but control characters are searched for in the
  // untrimmed name, so trimming never hides one.
  return trimmed > 0 && trimmed <= PairingContext::maximumDeviceNameUTF8ByteCount && !containsControlCharacter(name);
}

bool isValidPairingHello(const PairingHello& hello) {
  return hello.nonce.size() == PairingContext::nonceByteCount && hello.ephemeralPublicKey.size() == 32 &&
         isValidPairingDeviceName(hello.deviceName);
}

// ephemeralPublicKey_ is derived from ephemeralPrivateKey_, which must stay declared before it.
// When no key is given, a fresh one is generated here, so each context gets its own ephemeral key
// unless the caller supplies one.
PairingContext::PairingContext(SessionRole role, DeviceID deviceID, std::string deviceName,
                               std::optional<Bytes> nonce,
                               std::optional<platform::X25519PrivateKey> ephemeralPrivateKey,
                               std::uint32_t pinIterations, std::optional<PairingCode> receiverCode)
    : nonce_(checkedNonce(std::move(nonce))),
      role_(role),
      deviceID_(deviceID),
      deviceName_(checkedDeviceName(std::move(deviceName))),
      ephemeralPrivateKey_(ephemeralPrivateKey ? *ephemeralPrivateKey : platform::X25519PrivateKey::generate()),
      ephemeralPublicKey_(ephemeralPrivateKey_.publicKey()),
      receiverCode_(role != SessionRole::receiver ? std::nullopt
                    : receiverCode                ? receiverCode
                                                  : std::optional(PairingCode::random())),
      pinIterations_(pinIterations) {}

// Rebuilt from the stored fields on each call, so the hello revealed later matches the one this
// context committed to.
PairingHello PairingContext::makeHello() const {
  return PairingHello{protocolVersion, role_, deviceID_, deviceName_, nonce_,
                      Bytes(ephemeralPublicKey_.begin(), ephemeralPublicKey_.end())};
}

platform::Digest32 PairingContext::helloCommitmentDigest(const PairingHello& hello) {
  Bytes input(PairingLabels::helloCommitment.begin(), PairingLabels::helloCommitment.end());
  const std::string canonical = hello.canonicalJSON();
  input.insert(input.end(), canonical.begin(), canonical.end());
  // The label prefix separates this digest from other hashes of the same hello JSON.
  return platform::sha256(input);
}

PairingCommitment PairingContext::makeCommitment() const {
  const platform::Digest32 digest = helloCommitmentDigest(makeHello());
  return PairingCommitment{protocolVersion, role_, Bytes(digest.begin(), digest.end())};
}

// All structural checks fold into one flag, so every malformed case fails with the same
// invalidCommitment as a digest mismatch.
void PairingContext::verifyCommitment(const PairingCommitment& commitment, const PairingHello& revealedHello) const {
  const bool wellFormed = commitment.protocolVersion == protocolVersion &&
                          revealedHello.protocolVersion == protocolVersion && revealedHello.role == commitment.role &&
                          commitment.digest.size() == platform::Digest32{}.size() &&
                          isValidPairingHello(revealedHello);
  // The digest is recomputed from the revealed hello, so a hello changed after committing, even in
  // its name alone, gives another digest and fails; the comparison runs in constant time.
  if (!wellFormed || !platform::constantTimeEquals(helloCommitmentDigest(revealedHello), commitment.digest)) {
    fail(PairingError::invalidCommitment);
  }
}

PairingHandshake PairingContext::deriveHandshake(const PairingHello& peerHello) {
  // A context derives once: a second peer hello, or one arriving after secrets exist, is refused
  // and does not overwrite the key.
  if (handshake_ || secrets_) fail(PairingError::unexpectedHandshakeMessage);
  if (peerHello.protocolVersion != protocolVersion) fail(PairingError::protocolVersionMismatch);
  if (peerHello.role == role_) fail(PairingError::sameRole);
  if (peerHello.nonce.size() != nonceByteCount) fail(PairingError::invalidNonce);
  if (!isValidPairingDeviceName(peerHello.deviceName)) fail(PairingError::invalidDeviceName);
  platform::X25519PublicKey peerKey;
  // The length is checked before the copy, so the fixed-size key buffer is never overrun.
  if (peerHello.ephemeralPublicKey.size() != peerKey.size()) fail(PairingError::invalidPublicKey);
  std::copy(peerHello.ephemeralPublicKey.begin(), peerHello.ephemeralPublicKey.end(), peerKey.begin());

  const PairingHello ownHello = makeHello();
  // Ordering by role gives both ends the same transcript: the host's own hello is the receiver's
  // peer hello, so both hash {host, receiver} alike.
  const PairingTranscript transcript = role_ == SessionRole::host ? PairingTranscript{ownHello, peerHello}
                                                                  : PairingTranscript{peerHello, ownHello};
  const platform::Digest32 transcriptHash =
      platform::sha256(asBytes(json::writeCanonical(json::toJson(transcript))));

  // A low-order peer point gives an all-zero secret that anyone could
  // compute; such a key is refused like any unusable one.
  const std::optional<platform::SymmetricKey> shared = ephemeralPrivateKey_.sharedSecret(peerKey);
  if (!shared) fail(PairingError::invalidPublicKey);
  // The transcript hash is mixed into the key derivation, so two ends that saw different hellos
  // end up with different handshake keys.
  handshake_ = HandshakeMaterial{
      platform::hkdfSha256Key(shared->view(), transcriptHash, asBytes(PairingLabels::handshakeKey)), transcriptHash};
  // Only the transcript hash and the code leave here; the key stays in handshake_, and secrets_
  // remains empty.
  return PairingHandshake{transcriptHash, receiverCode_};
}

PairingSecrets PairingContext::sessionSecrets() const {
  // Fails until a later step has stored secrets; deriving the handshake alone does not set them.
  if (!secrets_) fail(PairingError::handshakeNotDerived);
  return *secrets_;
}

}  // namespace quorvex
