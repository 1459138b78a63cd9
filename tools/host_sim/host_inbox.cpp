/*
 * Keeps the receiver's pairing states, messages and termination reason behind one mutex: every
 * write goes through change, which edits the contents under the lock and then wakes all waiters,
 * and waitFor re-checks its predicate on each wake.
 */
#include "tools/host_sim/host_inbox.h"

#include <utility>

namespace quorvex::tools {

void HostInbox::addState(PairingSessionState state) {
  change([&](HostInboxContents& contents) { contents.states.push_back(std::move(state)); });
}

void HostInbox::addMessage(ControlMessage message, std::uint64_t receivedAtNanoseconds) {
  change([&](HostInboxContents& contents) {
    contents.messages.push_back(ReceivedControlMessage{std::move(message), receivedAtNanoseconds});
  });
}

void HostInbox::addTermination(std::string reason) {
  change([&](HostInboxContents& contents) {
    // Only the first reason is kept; later terminations leave it as it is.
    if (!contents.terminationReason) contents.terminationReason = std::move(reason);
  });
}

bool HostInbox::waitFor(const Predicate& predicate, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return predicate(contents_); });
}

HostInboxContents HostInbox::snapshot() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

std::size_t HostInbox::messageCount() const {
  std::lock_guard lock(mutex_);
  return contents_.messages.size();
}

void HostInbox::change(const std::function<void(HostInboxContents&)>& update) {
  {
    std::lock_guard lock(mutex_);
    update(contents_);
  }
  // Notifies after the lock is released, so woken waiters need not block on it at once.
  changed_.notify_all();
}

}  // namespace quorvex::tools
