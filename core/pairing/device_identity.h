// A device's long-term Ed25519 signing key: what it proves itself with in
// identity claims and trusted resumption. The private key is wiped from
// memory when the identity is destroyed.
#pragma once

#include "platform/bytes.h"
#include "platform/crypto.h"

namespace quorvex {

class DeviceIdentity {
 public:
  static constexpr std::size_t rawRepresentationByteCount = 32;

  // A fresh random key.
  DeviceIdentity();
  // The key from its 32 raw bytes; any other length throws
  // Failure<platform::CryptoError>{invalidArgument}.
  explicit DeviceIdentity(ByteView rawRepresentation);

  // The raw private key: only for the identity store to keep.
  const platform::SecretArray<32>& rawRepresentation() const { return privateKey_.seed(); }
  const platform::Ed25519PublicKey& signingPublicKey() const { return publicKey_; }
  platform::Ed25519Signature sign(ByteView message) const { return privateKey_.sign(message); }

 private:
  platform::Ed25519PrivateKey privateKey_;
  platform::Ed25519PublicKey publicKey_;
};

}  // namespace quorvex
