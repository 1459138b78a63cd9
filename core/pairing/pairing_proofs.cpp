// The PIN proofs, confirmations, identity claims and trusted-resumption proofs
// of a pairing context: everything that turns the handshake key into agreed
// secrets and shows each side that the other holds them.
#include <algorithm>
#include <initializer_list>

#include "core/codec/json_codec.h"
#include "core/pairing/pairing_context.h"
#include "core/pairing/pairing_error.h"
#include "core/pairing/pairing_labels.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

// Widths are taken from the platform types, so each length check below follows them: 32 for a tag,
// 32 for an Ed25519 key and 64 for a signature.
constexpr std::size_t tagByteCount = platform::Digest32{}.size();
constexpr std::size_t signingKeyByteCount = platform::Ed25519PublicKey{}.size();
constexpr std::size_t signatureByteCount = platform::Ed25519Signature{}.size();

// The role's raw enum text completes each per-role label, so a tag made by the host can never
// match the receiver's tag under the same key and transcript.
ByteView roleName(SessionRole role) { return asBytes(json::enumRawText(role)); }

// HMAC-SHA256 under the given key, computed over the parts in the order they are listed.
platform::Digest32 hmac(ByteView key, std::initializer_list<ByteView> parts) {
  return platform::KeyedHmacSha256(key).authenticate(parts);
}

// Joins the parts end to end, with no separators and no length fields.
Bytes concatenated(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Label completed by the signer's role, the transcript hash, then the key.
Bytes signedMessage(std::string_view label, SessionRole role, const platform::Digest32& transcriptHash,
                    ByteView signingPublicKey) {
  // For an identity claim by the host, this is 26 label bytes, 4 role bytes, a 32-byte hash and a
  // 32-byte key, 94 bytes in all.
  return concatenated({asBytes(label), roleName(role), transcriptHash, signingPublicKey});
}

// The caller has checked both lengths. A key the platform cannot use counts
// as a bad signature; its own error says nothing the peer needs to hear.
bool validSignature(ByteView signingPublicKey, ByteView message, ByteView signature) {
  platform::Ed25519PublicKey key;
  // The copy relies on the caller's length check; a longer view would write past the 32-byte
  // array.
  std::copy(signingPublicKey.begin(), signingPublicKey.end(), key.begin());
  try {
    return platform::ed25519Verify(key, message, signature);
  } catch (const Failure<platform::CryptoError>&) {
    // Any crypto failure, such as a key the platform rejects, is reported as a bad signature so
    // the peer only ever sees the caller's own error.
    return false;
  }
}

template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& array) {
  return Bytes(array.begin(), array.end());
}

}  // namespace

// --- PIN path -------------------------------------------------------------

platform::SymmetricKey PairingContext::derivePINKey(const PairingCode& code,
                                                    const platform::Digest32& transcriptHash) const {
  // The digits are copied into a local string so that this copy can be wiped once the key is made.
  std::string password = code.digits();
  // The salt is the label followed by the transcript hash, 23 + 32 = 55 bytes, so the same code
  // gives a different key in every handshake.
  Bytes derived = platform::pbkdf2HmacSha256(
      asBytes(password), concatenated({asBytes(PairingLabels::pinKeyDerivation), transcriptHash}), pinIterations_,
      platform::SymmetricKey::size());
  platform::SymmetricKey key;
  std::copy(derived.begin(), derived.end(), key.data());
  platform::secureWipe(derived);
  platform::secureWipe({reinterpret_cast<std::uint8_t*>(password.data()), password.size()});
  return key;
}

// Both ends run this with their own copy of the code. The handshake key and the code's key are
// mixed by HMAC, then expanded by HKDF with the transcript hash and the pairingSession label.
// Different codes give different session keys, and every tag made from them then fails.
PairingSecrets PairingContext::pinMixedSecrets(const PairingCode& code, const HandshakeMaterial& handshake) const {
  const platform::SymmetricKey pinKey = derivePINKey(code, handshake.transcriptHash);
  platform::Digest32 mixed =
      hmac(handshake.key.view(), {asBytes(PairingLabels::pinMix), handshake.transcriptHash, pinKey.view()});
  PairingSecrets secrets{
      platform::hkdfSha256Key(mixed, handshake.transcriptHash, asBytes(PairingLabels::pairingSession)),
      handshake.transcriptHash};
  // The intermediate key is wiped; only the HKDF output leaves this function.
  platform::secureWipe(mixed);
  return secrets;
}

platform::Digest32 PairingContext::authenticationTag(std::string_view label, SessionRole role,
                                                     const PairingSecrets& secrets) {
  // The tag is HMAC under the session key over the label, the sender's role name and the
  // transcript hash.
  return hmac(secrets.sessionKey.view(), {asBytes(label), roleName(role), secrets.transcriptHash});
}

// Host only. The secrets stay a candidate until the receiver's accepting response proves it
// reached the same key; only then are they promoted to secrets_.
PairingPINProof PairingContext::makePINProof(std::string_view typedCode) {
  if (role_ != SessionRole::host || !handshake_) fail(PairingError::handshakeNotDerived);
  const PairingCode code = PairingCode::parsing(typedCode);
  PairingSecrets candidate = pinMixedSecrets(code, *handshake_);
  const platform::Digest32 tag = authenticationTag(PairingLabels::pinProof, SessionRole::host, candidate);
  candidateSecrets_ = std::move(candidate);
  return PairingPINProof{protocolVersion, SessionRole::host, bytesOf(tag)};
}

void PairingContext::verifyPINProof(const PairingPINProof& proof) {
  // Receiver only, with its own code already set. An existing secrets_ means a proof already
  // succeeded, so a second proof is refused.
  if (role_ != SessionRole::receiver || !handshake_ || !receiverCode_ || secrets_) {
    fail(PairingError::handshakeNotDerived);
  }
  // Version, sender role and tag width are checked before any key work, so a malformed proof costs
  // no PBKDF2 run.
  if (proof.protocolVersion != protocolVersion || proof.role != SessionRole::host ||
      proof.authenticationTag.size() != tagByteCount) {
    fail(PairingError::invalidPINProof);
  }
  PairingSecrets secrets = pinMixedSecrets(*receiverCode_, *handshake_);
  if (!platform::constantTimeEquals(authenticationTag(PairingLabels::pinProof, SessionRole::host, secrets),
                                    proof.authenticationTag)) {
    fail(PairingError::invalidPINProof);
  }
  // secrets_ is set only after the tag matches; on a mismatch the method fails and secrets_ stays
  // empty.
  secrets_ = std::move(secrets);
}

PairingPINResponse PairingContext::makePINResponse(bool accepted) const {
  if (role_ != SessionRole::receiver || !handshake_) fail(PairingError::handshakeNotDerived);
  // A refusal carries no tag, so it can be sent even when no secrets were derived.
  if (!accepted) return PairingPINResponse{protocolVersion, SessionRole::receiver, false, {}};
  if (!secrets_) fail(PairingError::handshakeNotDerived);
  // The receiver's tag uses the same label as the host's proof but its own role name, so the host
  // cannot take its own proof back as an acceptance.
  return PairingPINResponse{protocolVersion, SessionRole::receiver, true,
                            bytesOf(authenticationTag(PairingLabels::pinProof, SessionRole::receiver, *secrets_))};
}

bool PairingContext::verifyPINResponse(const PairingPINResponse& response) {
  // Needs a pending candidate from makePINProof; a second response after it is settled fails here.
  if (role_ != SessionRole::host || !candidateSecrets_) fail(PairingError::handshakeNotDerived);
  if (response.protocolVersion != protocolVersion || response.role != SessionRole::receiver) {
    fail(PairingError::invalidPINResponse);
  }
  if (!response.accepted) {
    // A refusal proves nothing, so it may carry nothing either.
    if (!response.authenticationTag.empty()) fail(PairingError::invalidPINResponse);
    // Dropping the candidate means the host must call makePINProof again before it can check a new
    // response.
    candidateSecrets_.reset();
    return false;
  }
  if (response.authenticationTag.size() != tagByteCount ||
      !platform::constantTimeEquals(
          authenticationTag(PairingLabels::pinProof, SessionRole::receiver, *candidateSecrets_),
          response.authenticationTag)) {
    fail(PairingError::invalidPINResponse);
  }
  secrets_ = std::move(candidateSecrets_);
  // Moving out of an optional leaves it engaged, so it is reset explicitly to empty it.
  candidateSecrets_.reset();
  return true;
}

// --- Confirmations and identity claims ---------------------------------------

PairingConfirmation PairingContext::makeConfirmation() const {
  if (!secrets_) fail(PairingError::handshakeNotDerived);
  // Each side tags the confirmation under its own role; the peer checks it under that role.
  return PairingConfirmation{role_, bytesOf(authenticationTag(PairingLabels::confirmation, role_, *secrets_))};
}

void PairingContext::verifyConfirmation(const PairingConfirmation& confirmation) const {
  if (!secrets_) fail(PairingError::handshakeNotDerived);
  // A confirmation that claims this side's own role is refused, so a side's own confirmation sent
  // back to it fails.
  if (confirmation.role == role_ || confirmation.authenticationTag.size() != tagByteCount ||
      !platform::constantTimeEquals(authenticationTag(PairingLabels::confirmation, confirmation.role, *secrets_),
                                    confirmation.authenticationTag)) {
    fail(PairingError::invalidConfirmation);
  }
}

IdentityClaim PairingContext::makeIdentityClaim(const DeviceIdentity& identity) const {
  if (!secrets_) fail(PairingError::handshakeNotDerived);
  const platform::Ed25519PublicKey& key = identity.signingPublicKey();
  const platform::Ed25519Signature signature =
      identity.sign(signedMessage(PairingLabels::identity, role_, secrets_->transcriptHash, key));
  // The binding MACs the key and the signature under the session key, so only a side holding this
  // session's secrets can produce it.
  const platform::Digest32 binding = hmac(secrets_->sessionKey.view(),
                                          {asBytes(PairingLabels::identityChannelBinding), roleName(role_),
                                           secrets_->transcriptHash, key, signature});
  return IdentityClaim{role_, bytesOf(key), bytesOf(signature), bytesOf(binding)};
}

void PairingContext::verifyIdentityClaim(const IdentityClaim& claim) const {
  if (!secrets_) fail(PairingError::handshakeNotDerived);
  if (claim.role == role_ || claim.signingPublicKey.size() != signingKeyByteCount ||
      claim.signature.size() != signatureByteCount || claim.channelBindingTag.size() != tagByteCount) {
    fail(PairingError::invalidIdentityClaim);
  }
  // The binding is checked first: it is cheap, and a claim lifted from
  // another session fails it before any signature work.
  const platform::Digest32 binding = hmac(secrets_->sessionKey.view(),
                                          {asBytes(PairingLabels::identityChannelBinding), roleName(claim.role),
                                           secrets_->transcriptHash, claim.signingPublicKey, claim.signature});
  // The binding is compared first and the signature is checked only if it matches; either failure
  // gives the same error.
  if (!platform::constantTimeEquals(binding, claim.channelBindingTag) ||
      !validSignature(claim.signingPublicKey,
                      signedMessage(PairingLabels::identity, claim.role, secrets_->transcriptHash,
                                    claim.signingPublicKey),
                      claim.signature)) {
    fail(PairingError::invalidIdentityClaim);
  }
}

// --- Trusted resumption ------------------------------------------------------

TrustedResumptionProof PairingContext::makeTrustedResumptionProof(const DeviceIdentity& identity) const {
  // Needs only the handshake, not secrets: the proof replaces the code step and is what produces
  // the secrets.
  if (!handshake_) fail(PairingError::handshakeNotDerived);
  const platform::Ed25519PublicKey& key = identity.signingPublicKey();
  const platform::Ed25519Signature signature =
      identity.sign(signedMessage(PairingLabels::trustedResumptionProof, role_, handshake_->transcriptHash, key));
  return TrustedResumptionProof{protocolVersion, role_, bytesOf(key), bytesOf(signature)};
}

void PairingContext::verifyTrustedResumptionProof(const TrustedResumptionProof& proof, ByteView trustedSigningKey) {
  // Refused once secrets exist, whether they came from a code or from an earlier resumption.
  if (!handshake_ || secrets_) fail(PairingError::handshakeNotDerived);
  // All widths are checked before constantTimeEquals runs, so the two keys compared always have
  // equal length. The presented key must equal the key stored for this peer.
  const bool matchesStoredKey =
      proof.protocolVersion == protocolVersion && proof.role != role_ &&
      proof.signingPublicKey.size() == signingKeyByteCount && trustedSigningKey.size() == signingKeyByteCount &&
      proof.signature.size() == signatureByteCount &&
      platform::constantTimeEquals(proof.signingPublicKey, trustedSigningKey);
  if (!matchesStoredKey ||
      !validSignature(proof.signingPublicKey,
                      signedMessage(PairingLabels::trustedResumptionProof, proof.role, handshake_->transcriptHash,
                                    proof.signingPublicKey),
                      proof.signature)) {
    fail(PairingError::invalidTrustedResumptionProof);
  }
  // Neither role nor code enters this key, so both ends reach it alike; its
  // label keeps it apart from the key the code would have given.
  secrets_ = PairingSecrets{platform::hkdfSha256Key(handshake_->key.view(), handshake_->transcriptHash,
                                                    asBytes(PairingLabels::trustedResumption)),
                            handshake_->transcriptHash};
}

}  // namespace quorvex
