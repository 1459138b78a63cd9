// What the scripted host has heard from its receiver, kept for whoever drives
// it: the pairing states, every control message with its receive time, and
// how the session ended. The session's queue writes; any thread reads or
// waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/control/control_message.h"
#include "transport/pairing_session_state.h"

namespace quorvex::tools {

struct ReceivedControlMessage {
  ControlMessage message;
  // The host's monotonic uptime when the control connection handed it over.
  std::uint64_t receivedAtNanoseconds = 0;
};

struct HostInboxContents {
  std::vector<PairingSessionState> states;
  std::vector<ReceivedControlMessage> messages;
  // Set once, when the pairing session has ended.
  std::optional<std::string> terminationReason;
};

class HostInbox {
 public:
  using Predicate = std::function<bool(const HostInboxContents&)>;

  void addState(PairingSessionState state);
  void addMessage(ControlMessage message, std::uint64_t receivedAtNanoseconds);
  void addTermination(std::string reason);

  // Whether `predicate` held within `timeout`. It runs under the inbox's lock
  // after every change, so it must be quick and must not call the inbox.
  bool waitFor(const Predicate& predicate, std::chrono::milliseconds timeout) const;
  HostInboxContents snapshot() const;
  std::size_t messageCount() const;

  // The first message of kind `Kind`, at position `from` or later, that
  // `accept` takes (any, without it), waiting up to `timeout` for one to
  // arrive. Nothing when the wait ends without one.
  template <class Kind>
  std::optional<Kind> waitForMessage(std::chrono::milliseconds timeout, std::size_t from = 0,
                                     const std::function<bool(const Kind&)>& accept = {}) const {
    std::optional<Kind> found;
    waitFor(
        [&](const HostInboxContents& contents) {
          for (std::size_t i = from; i < contents.messages.size(); ++i) {
            const auto* kind = std::get_if<Kind>(&contents.messages[i].message.kind);
            if (kind && (!accept || accept(*kind))) {
              found = *kind;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

 private:
  void change(const std::function<void(HostInboxContents&)>& update);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  HostInboxContents contents_;
};

}  // namespace quorvex::tools
