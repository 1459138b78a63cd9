// The fixed texts that both ends of a pairing mix into every derivation, tag
// and signed message, and the control-channel nonce prefixes. Host and
// receiver are built from this one file: a changed byte here is a new
// protocol, so each length is pinned.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvex {

struct PairingLabels {
  // Prefix of the hashed input of a hello commitment.
  static constexpr std::string_view helloCommitment = "quorvex-pair-hello-commitment-v3";
  // HKDF info of the handshake key drawn from the X25519 secret.
  static constexpr std::string_view handshakeKey = "quorvex-pair-x25519-key-v9";
  // Start of the PBKDF2 salt of a pairing code (the transcript hash follows).
  static constexpr std::string_view pinKeyDerivation = "quorvex-pair-pin-kdf-v9";
  // Start of the HMAC input that mixes the code's key into the handshake key.
  static constexpr std::string_view pinMix = "quorvex-pair-pin-mix-v9";
  // HKDF info of the session key reached through the code.
  static constexpr std::string_view pairingSession = "quorvex-pair-pin-session-key-v9";
  // HKDF info of the session key reached through trusted resumption.
  static constexpr std::string_view trustedResumption = "quorvex-pair-trusted-resumption-v1";

  // Completed by the sender's role name ("host" or "receiver"), so a tag or
  // signature made by one side can never be reflected back as the other's.
  static constexpr std::string_view pinProof = "quorvex-pair-pin-proof-v9-";
  static constexpr std::string_view confirmation = "quorvex-pair-key-conf-v9-";
  static constexpr std::string_view identity = "quorvex-pair-id-claims-v2-";
  static constexpr std::string_view identityChannelBinding = "quorvex-pairing-identity-binding-mac-v2-";
  static constexpr std::string_view trustedResumptionProof = "quorvex-pairing-trusted-resume-proof-v1-";

  static_assert(helloCommitment.size() == 32);
  static_assert(handshakeKey.size() == 26);
  static_assert(pinKeyDerivation.size() == 23);
  static_assert(pinMix.size() == 23);
  static_assert(pairingSession.size() == 31);
  static_assert(trustedResumption.size() == 34);
  static_assert(pinProof.size() == 26);
  static_assert(confirmation.size() == 25);
  static_assert(identity.size() == 26);
  static_assert(identityChannelBinding.size() == 40);
  static_assert(trustedResumptionProof.size() == 40);
};

struct SessionKeyLabels {
  // HKDF info of each directional key, in the order the keys are derived.
  static constexpr std::string_view hostToReceiverControl = "quorvex-session-host-to-receiver-ctl-v1";
  static constexpr std::string_view receiverToHostControl = "quorvex-session-receiver-to-host-ctl-v1";
  static constexpr std::string_view hostToReceiverVideo = "quorvex-session-host-to-rcvr-video-v1";
  static constexpr std::string_view hostToReceiverAudio = "quorvex-session-host-to-rcvr-audio-v1";

  static_assert(hostToReceiverControl.size() == 39);
  static_assert(receiverToHostControl.size() == 39);
  static_assert(hostToReceiverVideo.size() == 37);
  static_assert(hostToReceiverAudio.size() == 37);
};

// First four nonce bytes of each direction's control cipher, naming the
// sender in ASCII capitals. The directions also have different keys; distinct
// prefixes keep the nonces apart should a key ever be shared by mistake.
struct ControlNoncePrefix {
  static constexpr std::uint32_t host = 0x484F5354;      // "HOST"
  static constexpr std::uint32_t receiver = 0x52435652;  // "RCVR"
};

}  // namespace quorvex
