// One side's state of one pairing handshake: it builds every record this side
// sends and checks every record the peer sends, in the order of the exchange
//   commitment -> hellos -> key agreement -> PIN proofs or trusted
//   resumption -> confirmations and identity claims -> session secrets.
// It does no input or output and is used on one queue only. Secret material
// is wiped when the context is destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/devices/device_identifiers.h"
#include "core/pairing/device_identity.h"
#include "core/pairing/pairing_code.h"
#include "core/pairing/pairing_records.h"
#include "platform/bytes.h"
#include "platform/crypto.h"

namespace quorvex {

// What a completed handshake leaves both sides holding.
struct PairingSecrets {
  platform::SymmetricKey sessionKey;
  platform::Digest32 transcriptHash;
};

// What the key agreement tells the session.
struct PairingHandshake {
  platform::Digest32 transcriptHash;
  // The code to show: set on the receiver, absent on the host.
  std::optional<PairingCode> displayedCode;
};

// A device name is usable when, trimmed of white space and newlines, it is
// neither empty nor longer than 128 UTF-8 bytes, and holds no control or
// format character anywhere.
bool isValidPairingDeviceName(std::string_view name);
// Nonce and key of 32 bytes and a usable name; version and role not checked.
bool isValidPairingHello(const PairingHello& hello);

class PairingContext final {
 public:
  static constexpr std::int64_t protocolVersion = PairingHello::currentProtocolVersion;
  static constexpr std::size_t nonceByteCount = 32;
  static constexpr std::size_t maximumDeviceNameUTF8ByteCount = 128;
  // PBKDF2 rounds over a pairing code: each guess at a code costs this much.
  static constexpr std::uint32_t pinKeyIterations = 600'000;

  // Throws Failure<PairingError> {invalidNonce} for a given nonce of another
  // length than 32, then {invalidDeviceName}; and the random source's
  // Failure<platform::CryptoError>. Sessions give neither nonce nor key; the
  // receiver draws its code here unless it is given one (attempts that run
  // side by side share the one code the receiver shows); a host ignores a
  // given code. Tests may lower `pinIterations`.
  PairingContext(SessionRole role, DeviceID deviceID, std::string deviceName,
                 std::optional<Bytes> nonce = std::nullopt,
                 std::optional<platform::X25519PrivateKey> ephemeralPrivateKey = std::nullopt,
                 std::uint32_t pinIterations = pinKeyIterations,
                 std::optional<PairingCode> receiverCode = std::nullopt);
  PairingContext(const PairingContext&) = delete;
  PairingContext& operator=(const PairingContext&) = delete;

  SessionRole role() const { return role_; }
  const DeviceID& deviceID() const { return deviceID_; }
  const std::string& deviceName() const { return deviceName_; }

  // Every operation below throws Failure<PairingError> and changes nothing
  // when it fails.

  // --- Commit, reveal and key agreement ---
  PairingHello makeHello() const;
  PairingCommitment makeCommitment() const;
  // Throws only invalidCommitment.
  void verifyCommitment(const PairingCommitment& commitment, const PairingHello& revealedHello) const;
  PairingHandshake deriveHandshake(const PairingHello& peerHello);
  PairingSecrets sessionSecrets() const;

  // --- PIN path (host: proof and response check; receiver: the reverse) ---
  PairingPINProof makePINProof(std::string_view typedCode);
  void verifyPINProof(const PairingPINProof& proof);
  PairingPINResponse makePINResponse(bool accepted) const;
  // The response's `accepted`, once it checks out.
  bool verifyPINResponse(const PairingPINResponse& response);

  // --- Key confirmation and identity ---
  PairingConfirmation makeConfirmation() const;
  void verifyConfirmation(const PairingConfirmation& confirmation) const;
  IdentityClaim makeIdentityClaim(const DeviceIdentity& identity) const;
  void verifyIdentityClaim(const IdentityClaim& claim) const;

  // --- Trusted resumption ---
  TrustedResumptionProof makeTrustedResumptionProof(const DeviceIdentity& identity) const;
  void verifyTrustedResumptionProof(const TrustedResumptionProof& proof, ByteView trustedSigningKey);

  // SHA-256 of the commitment label and the hello's canonical JSON.
  static platform::Digest32 helloCommitmentDigest(const PairingHello& hello);

 private:
  struct HandshakeMaterial {
    platform::SymmetricKey key;
    platform::Digest32 transcriptHash;
  };

  platform::SymmetricKey derivePINKey(const PairingCode& code, const platform::Digest32& transcriptHash) const;
  PairingSecrets pinMixedSecrets(const PairingCode& code, const HandshakeMaterial& handshake) const;
  static platform::Digest32 authenticationTag(std::string_view label, SessionRole role,
                                              const PairingSecrets& secrets);

  // The nonce comes first: its check runs before the name's.
  Bytes nonce_;
  SessionRole role_;
  DeviceID deviceID_;
  std::string deviceName_;
  platform::X25519PrivateKey ephemeralPrivateKey_;
  // Computed once: every hello repeats it.
  platform::X25519PublicKey ephemeralPublicKey_;
  std::optional<PairingCode> receiverCode_;
  std::uint32_t pinIterations_;
  std::optional<HandshakeMaterial> handshake_;
  std::optional<PairingSecrets> candidateSecrets_;
  std::optional<PairingSecrets> secrets_;
};

}  // namespace quorvex
