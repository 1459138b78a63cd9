// What both pairing sessions tell their owner: the state they are in, and
// the authenticated peer they hand over once when pairing succeeds.
#pragma once

#include <string>
#include <variant>

#include "core/devices/device_identifiers.h"
#include "core/pairing/pairing_code.h"
#include "core/pairing/session_keys.h"
#include "platform/bytes.h"

namespace quorvex {

struct PairingSessionState {
  // The receiver shows this code and waits for the host's code proof.
  struct DisplayingCode {
    PairingCode code;
    friend bool operator==(const DisplayingCode&, const DisplayingCode&) = default;
  };
  // The host waits for its user to type the code the receiver shows.
  struct AwaitingCodeEntry {
    std::string peerName;
    friend bool operator==(const AwaitingCodeEntry&, const AwaitingCodeEntry&) = default;
  };
  struct Resuming {
    std::string peerName;
    friend bool operator==(const Resuming&, const Resuming&) = default;
  };
  // The peer is authenticated; the receiver's user must allow it.
  struct AwaitingLocalApproval {
    std::string peerName;
    friend bool operator==(const AwaitingLocalApproval&, const AwaitingLocalApproval&) = default;
  };
  struct Paired {
    DeviceID peerID;
    std::string peerName;
    friend bool operator==(const Paired&, const Paired&) = default;
  };
  // Shown to the user. On the host a refused code is reported so too, and
  // the session goes on.
  struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Connecting {
    friend bool operator==(const Connecting&, const Connecting&) = default;
  };
  struct WaitingForPeer {
    friend bool operator==(const WaitingForPeer&, const WaitingForPeer&) = default;
  };
  struct Verifying {
    friend bool operator==(const Verifying&, const Verifying&) = default;
  };

  using Value = std::variant<DisplayingCode, AwaitingCodeEntry, Resuming, AwaitingLocalApproval, Paired, Failed, Idle,
                             Connecting, WaitingForPeer, Verifying>;
  Value value;

  // For logs and test messages; shows the code, so never log a receiver's
  // states outside its own display.
  std::string description() const;

  friend bool operator==(const PairingSessionState&, const PairingSessionState&) = default;
};

struct PairedPeer {
  DeviceID id;
  std::string name;
  // The raw Ed25519 key of the peer's verified identity claim.
  Bytes signingPublicKey;
  // The owner derives its media keys from these; the session uses only the
  // two control keys.
  DirectionalSessionKeys sessionKeys;
};

}  // namespace quorvex
