// Fixed keys, nonces and identities for the pairing tests, and the vectors
// they lead to. The expected values were computed by an independent
// implementation (Python's hashlib and the `cryptography` package) from the
// same inputs, not by this code.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/pairing/device_identity.h"
#include "core/pairing/pairing_context.h"
#include "core/pairing/pairing_error.h"
#include "platform/failure.h"

namespace quorvex::pairing_test {

inline Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> arrayFromHex(std::string_view hex) {
  const Bytes bytes = fromHex(hex);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

inline Bytes bytesOf(ByteView view) { return Bytes(view.begin(), view.end()); }

// The X25519 key pair of RFC 7748, section 6.1.
inline constexpr std::string_view hostEphemeralKeyHex =
    "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
inline constexpr std::string_view receiverEphemeralKeyHex =
    "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
// The Ed25519 seeds of RFC 8032, section 7.1, tests 1 and 2.
inline constexpr std::string_view hostIdentitySeedHex =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr std::string_view receiverIdentitySeedHex =
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

inline DeviceID hostDevice() { return DeviceID{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}; }
inline DeviceID receiverDevice() { return DeviceID{*Uuid::parse("0F5A36C2-4B9E-4F19-8E0A-7C3D2B1A9F60")}; }
inline constexpr std::string_view hostName = "Studio Mac";
inline constexpr std::string_view receiverName = "거실 수신기";

// The host nonce's base64 holds "/", which the hashed JSON must not escape.
inline Bytes hostNonce() {
  Bytes nonce{0xFB, 0xFF, 0xBF};
  for (std::uint8_t i = 3; i < 32; ++i) nonce.push_back(i);
  return nonce;
}
inline Bytes receiverNonce() {
  Bytes nonce;
  for (std::uint8_t i = 0xA0; i < 0xC0; ++i) nonce.push_back(i);
  return nonce;
}

// The hashed transcript of the two fixed hellos, and its SHA-256.
inline constexpr std::string_view goldenTranscriptJSON =
    R"({"host":{"deviceID":{"rawValue":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"deviceName":"Studio Mac",)"
    R"("ephemeralPublicKey":"hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=",)"
    R"("nonce":"+/+/AwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","protocolVersion":33,"role":"host"},)"
    R"("receiver":{"deviceID":{"rawValue":"0F5A36C2-4B9E-4F19-8E0A-7C3D2B1A9F60"},"deviceName":"거실 수신기",)"
    R"("ephemeralPublicKey":"3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=",)"
    R"("nonce":"oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr8=","protocolVersion":33,"role":"receiver"}})";
inline constexpr std::string_view goldenTranscriptHashHex =
    "50bc6f8be9224dd8ea3b9827b27027a6e737608768ab396d7773f39024840493";
// The receiver's commitment digest of its fixed hello.
inline constexpr std::string_view goldenReceiverCommitmentHex =
    "2b91af7e21cf9335efba91f5e8db6de51eaa72d2e62b1a11ae8017c1cd818144";
// The host's PIN-proof tag for the typed code "123456" at the full iteration count.
inline constexpr std::string_view goldenPINProofTagFor123456Hex =
    "213ac67cdff06c314805cb511cbcc39aff322022837883195d089dd19859472d";
// The session key of the trusted path.
inline constexpr std::string_view goldenResumptionSessionKeyHex =
    "a2358d503877ffe816178523740ec1efb8cd2ef754ae1fca5fb98c29a8eedf5f";

// Enough rounds to exercise the derivation without the production cost.
inline constexpr std::uint32_t fastPINIterations = 16;

inline std::unique_ptr<PairingContext> fixedHost(std::uint32_t pinIterations = fastPINIterations) {
  return std::make_unique<PairingContext>(
      SessionRole::host, hostDevice(), std::string(hostName), hostNonce(),
      platform::X25519PrivateKey::fromRaw(arrayFromHex<32>(hostEphemeralKeyHex)), pinIterations);
}
inline std::unique_ptr<PairingContext> fixedReceiver(std::uint32_t pinIterations = fastPINIterations) {
  return std::make_unique<PairingContext>(
      SessionRole::receiver, receiverDevice(), std::string(receiverName), receiverNonce(),
      platform::X25519PrivateKey::fromRaw(arrayFromHex<32>(receiverEphemeralKeyHex)), pinIterations);
}
inline DeviceIdentity hostIdentity() { return DeviceIdentity(fromHex(hostIdentitySeedHex)); }
inline DeviceIdentity receiverIdentity() { return DeviceIdentity(fromHex(receiverIdentitySeedHex)); }

// Two fixed contexts after commitment, both hellos and the key agreement.
struct AgreedPair {
  std::unique_ptr<PairingContext> host;
  std::unique_ptr<PairingContext> receiver;
  PairingCode code{0};

  explicit AgreedPair(std::uint32_t pinIterations = fastPINIterations)
      : host(fixedHost(pinIterations)), receiver(fixedReceiver(pinIterations)) {
    const PairingCommitment commitment = receiver->makeCommitment();
    const PairingHello hostHello = host->makeHello();
    code = *receiver->deriveHandshake(hostHello).displayedCode;
    const PairingHello receiverHello = receiver->makeHello();
    host->verifyCommitment(commitment, receiverHello);
    host->deriveHandshake(receiverHello);
  }

  // The PIN path with the receiver's own code, up to agreed secrets on both sides.
  void pairByCode() {
    receiver->verifyPINProof(host->makePINProof(code.description()));
    EXPECT_TRUE(host->verifyPINResponse(receiver->makePINResponse(true)));
  }
  // Trusted resumption with each side holding the other's signing key.
  void pairByResumption() {
    const TrustedResumptionProof receiverProof = receiver->makeTrustedResumptionProof(receiverIdentity());
    host->verifyTrustedResumptionProof(receiverProof, receiverIdentity().signingPublicKey());
    const TrustedResumptionProof hostProof = host->makeTrustedResumptionProof(hostIdentity());
    receiver->verifyTrustedResumptionProof(hostProof, hostIdentity().signingPublicKey());
  }
};

// The error of the Failure<E> that `action` throws; nothing when it succeeds.
template <class E = PairingError>
std::optional<E> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

inline bool sameKey(const platform::SymmetricKey& a, const platform::SymmetricKey& b) {
  return a.array() == b.array();
}

}  // namespace quorvex::pairing_test
