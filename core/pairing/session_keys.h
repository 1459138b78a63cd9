// The four directional keys a paired session protects its traffic with, and
// the control ciphers each side builds from them.
#pragma once

#include "core/pairing/ordered_session_cipher.h"
#include "core/pairing/pairing_context.h"
#include "core/pairing/pairing_records.h"
#include "platform/crypto.h"

namespace quorvex {

struct DirectionalSessionKeys {
  platform::SymmetricKey hostToReceiverControl;
  platform::SymmetricKey receiverToHostControl;
  // Seals video frames; also the root of each video session's packet key.
  platform::SymmetricKey hostToReceiverVideo;
  platform::SymmetricKey hostToReceiverAudio;

  // Each key is HKDF-SHA256 of the session key, salted with the transcript
  // hash, under its own label: knowing one says nothing about another.
  DirectionalSessionKeys(const platform::SymmetricKey& sessionKey, const platform::Digest32& transcriptHash);
  explicit DirectionalSessionKeys(const PairingSecrets& secrets)
      : DirectionalSessionKeys(secrets.sessionKey, secrets.transcriptHash) {}

  // The control cipher a side seals with, and the one it opens the peer's
  // records with; each starts at sequence 0. One side's sending cipher is the
  // other side's receiving one.
  OrderedSessionCipher sendingControlCipher(SessionRole ownRole) const;
  OrderedSessionCipher receivingControlCipher(SessionRole ownRole) const;
};

}  // namespace quorvex
