/*
 * Derives a paired session's four directional keys from one session key and the transcript hash,
 * and picks the control cipher for each direction. Sending and receiving ciphers both come from
 * one helper keyed by the role that sends, so the host's sending cipher and the receiver's
 * receiving cipher pair the same key with the same nonce prefix.
 */
#include "core/pairing/session_keys.h"

#include "core/pairing/pairing_labels.h"

namespace quorvex {
namespace {

platform::SymmetricKey directionalKey(const platform::SymmetricKey& sessionKey,
                                      const platform::Digest32& transcriptHash, std::string_view label) {
  // The session key is the input keying material, the transcript hash the salt and the label the
  // info, so the four keys differ only through their labels.
  return platform::hkdfSha256Key(sessionKey.view(), transcriptHash, asBytes(label));
}

OrderedSessionCipher controlCipherSentBy(const DirectionalSessionKeys& keys, SessionRole sender) {
  // Each sending role has its own key and its own nonce prefix, so the two control directions
  // never share a key.
  return sender == SessionRole::host ? OrderedSessionCipher(keys.hostToReceiverControl, ControlNoncePrefix::host)
                                     : OrderedSessionCipher(keys.receiverToHostControl, ControlNoncePrefix::receiver);
}

// With only two roles, this maps each role to the other one.
SessionRole peerOf(SessionRole role) { return role == SessionRole::host ? SessionRole::receiver : SessionRole::host; }

}  // namespace

DirectionalSessionKeys::DirectionalSessionKeys(const platform::SymmetricKey& sessionKey,
                                               const platform::Digest32& transcriptHash)
    : hostToReceiverControl(directionalKey(sessionKey, transcriptHash, SessionKeyLabels::hostToReceiverControl)),
      receiverToHostControl(directionalKey(sessionKey, transcriptHash, SessionKeyLabels::receiverToHostControl)),
      hostToReceiverVideo(directionalKey(sessionKey, transcriptHash, SessionKeyLabels::hostToReceiverVideo)),
      hostToReceiverAudio(directionalKey(sessionKey, transcriptHash, SessionKeyLabels::hostToReceiverAudio)) {}

OrderedSessionCipher DirectionalSessionKeys::sendingControlCipher(SessionRole ownRole) const {
  return controlCipherSentBy(*this, ownRole);
}

OrderedSessionCipher DirectionalSessionKeys::receivingControlCipher(SessionRole ownRole) const {
  // A side opens what its peer sealed, so the cipher is chosen by the peer's role and not its own.
  return controlCipherSentBy(*this, peerOf(ownRole));
}

}  // namespace quorvex
