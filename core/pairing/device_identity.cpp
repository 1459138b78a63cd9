/*
 * Builds a device's Ed25519 identity from fresh random key material or from a stored 32-byte seed,
 * deriving the public key from the private key in both cases.
 */
#include "core/pairing/device_identity.h"

#include <algorithm>

#include "platform/failure.h"

namespace quorvex {
namespace {

platform::Ed25519PrivateKey keyFromRaw(ByteView raw) {
  // The length check comes before the copy, so the copy never writes past the 32-byte seed.
  if (raw.size() != DeviceIdentity::rawRepresentationByteCount) {
    fail(platform::CryptoError{platform::CryptoError::Kind::invalidArgument});
  }
  platform::SecretArray<32> seed;
  std::copy(raw.begin(), raw.end(), seed.data());
  return platform::Ed25519PrivateKey::fromSeed(seed.array());
}

}  // namespace

// publicKey_ is initialised from privateKey_, which works only because privateKey_ is declared
// first in the class.
DeviceIdentity::DeviceIdentity()
    : privateKey_(platform::Ed25519PrivateKey::generate()), publicKey_(privateKey_.publicKey()) {}

DeviceIdentity::DeviceIdentity(ByteView rawRepresentation)
    : privateKey_(keyFromRaw(rawRepresentation)), publicKey_(privateKey_.publicKey()) {}

}  // namespace quorvex
