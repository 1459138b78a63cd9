/*
 * Turns a pairing session state into one line of text by visiting whichever alternative the
 * variant holds and writing that alternative's name, with its payload in parentheses when it has
 * one.
 */
#include "transport/pairing_session_state.h"

#include <type_traits>

namespace quorvex {

std::string PairingSessionState::description() const {
  // The if constexpr chain picks a branch at compile time. The final else catches Verifying, the
  // one alternative not named above, so an alternative added to Value without its own branch here
  // would print as "verifying".
  return std::visit(
      [](const auto& state) -> std::string {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, DisplayingCode>) {
          // Uses the code's own description, so the result reveals the code that is displayed.
          return "displayingCode(" + state.code.description() + ")";
        } else if constexpr (std::is_same_v<State, AwaitingCodeEntry>) {
          return "awaitingCodeEntry(" + state.peerName + ")";
        } else if constexpr (std::is_same_v<State, Resuming>) {
          return "resuming(" + state.peerName + ")";
        } else if constexpr (std::is_same_v<State, AwaitingLocalApproval>) {
          return "awaitingLocalApproval(" + state.peerName + ")";
        } else if constexpr (std::is_same_v<State, Paired>) {
          return "paired(" + state.peerID.description() + ", " + state.peerName + ")";
        } else if constexpr (std::is_same_v<State, Failed>) {
          return "failed(" + state.text + ")";
        } else if constexpr (std::is_same_v<State, Idle>) {
          return "idle";
        } else if constexpr (std::is_same_v<State, Connecting>) {
          return "connecting";
        } else if constexpr (std::is_same_v<State, WaitingForPeer>) {
          return "waitingForPeer";
        } else {
          return "verifying";
        }
      },
      value);
}

}  // namespace quorvex
