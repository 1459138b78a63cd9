// The listening and takeover discipline every media receiver follows, over
// datagrams or a framed stream alike: one listener; up to four candidate
// connections, each with three seconds to prove itself; one active
// connection, which a proven candidate displaces. What counts as proof, and
// what the active connection delivers, stays with each medium.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bytes.h"
#include "platform/callback_gate.h"
#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "platform/weak_callback.h"
#include "transport/transport_queues.h"

namespace quorvex {

// A stream that ended in order before the bytes asked for had all arrived.
struct StreamEndedEarly {};
// Exactly the bytes asked for of a stream, or why it gave none.
using StreamRead = std::variant<Bytes, platform::NetworkError, StreamEndedEarly>;

// `Self` derives from this and from std::enable_shared_from_this<Self>, has
// the onReady and onError callbacks of its medium's receiving interface, and
// provides (to this class, as a friend):
// - resetFreshness(): forgets what earlier runs delivered; runs on the queue.
// - receiveNext(connection, role): asks the connection for what proves a
//   candidate or what an active connection carries next.
// - for receiveDatagram: candidateDatagram and activeDatagram; for
//   receiveRuns: activeRun; for followConnectionState:
//   activeConnectionFailed.
// It may hide candidateStarting (before a candidate's connection starts) and
// listenerReleasedLocked (under listenerLock_, as stop() lets the listener go).
template <class Self, class Listener, class Connection>
class FlowTakeoverReceiver {
 public:
  static constexpr std::size_t maximumCandidateCount = 4;
  static constexpr std::uint64_t candidateDeadlineNanoseconds = 3'000'000'000;

 protected:
  enum class Role { candidate, active };
  using StreamContinuation = void (Self::*)(const std::shared_ptr<Connection>&, Role, StreamRead);

  // `expectedRemoteHost`: when set, only connections from this address are
  // admitted (any port).
  FlowTakeoverReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                       std::optional<std::string> expectedRemoteHost)
      : pool_(pool), queue_(std::move(queue)), expectedRemoteHost_(std::move(expectedRemoteHost)) {}

  // Makes `listener` the current one and starts it; the one it replaces is
  // cancelled, and once this returns none of its reports runs. The freshness
  // reset is posted first, so that it runs before any packet of this run is
  // looked at.
  void startListening(const std::shared_ptr<Listener>& listener) {
    queue_->post(platform::weakCallback(self().shared_from_this(), [](Self& self) { self.resetFreshness(); }));
    std::shared_ptr<Listener> replaced;
    {
      std::lock_guard lock(listenerLock_);
      replaced = std::exchange(listener_, listener);
    }
    listenerReports_.endRun();
    const platform::CallbackGate::Run listenerRun = listenerReports_.currentRun();
    const std::weak_ptr<Listener> weakListener = listener;
    listener->setStateHandler(platform::weakCallback(
        self().shared_from_this(), [weakListener, listenerRun](Self& self, const platform::ListenerState& state) {
          self.listenerReports_.pass(listenerRun, [&] { self.listenerStateChanged(weakListener, state); });
        }));
    listener->setNewConnectionHandler(platform::weakCallback(
        self().shared_from_this(), [listenerRun](Self& self, std::shared_ptr<Connection> connection) {
          self.listenerReports_.pass(listenerRun, [&] { self.connectionArrived(connection); });
        }));
    // A listener only released would keep its port and its handlers alive.
    if (replaced) replaced->cancel();
    listener->start(queue_);
  }

  // Once this returns, no callback of the stopped run runs: not the
  // listener's, nor one of a connection it accepted.
  void stopListening() {
    std::shared_ptr<Listener> listener;
    {
      std::lock_guard lock(listenerLock_);
      self().listenerReleasedLocked();
      listener = std::exchange(listener_, nullptr);
    }
    listenerReports_.endRun();
    connectionReports_.endRun();
    if (listener) listener->cancel();
    if (auto active = activeConnection_.take()) active->cancel();
    queue_->post(platform::weakCallback(self().shared_from_this(), [](Self& self) {
      auto candidates = std::exchange(self.candidates_, {});
      for (auto& [identity, candidate] : candidates) {
        candidate.deadline.cancel();
        candidate.connection->cancel();
      }
      // A candidate whose proof was already queued when stop() ran may have
      // taken over since; it belongs to the stopped run.
      if (auto late = self.activeConnection_.take()) late->cancel();
      self.resetFreshness();
    }));
  }

  bool holdsRole(const std::shared_ptr<Connection>& connection, Role role) const {
    if (role == Role::candidate) return candidates_.contains(connection.get());
    return activeConnection_.current() == connection;
  }

  // Removes and cancels a candidate, if it still is one.
  void dropCandidate(const std::shared_ptr<Connection>& connection) {
    auto entry = candidates_.find(connection.get());
    if (entry == candidates_.end()) return;
    Candidate candidate = std::move(entry->second);
    candidates_.erase(entry);
    candidate.deadline.cancel();
    candidate.connection->cancel();
  }

  // The candidate that proved itself becomes the active connection; the one
  // it displaces is cancelled.
  void promote(const std::shared_ptr<Connection>& connection) {
    auto entry = candidates_.find(connection.get());
    entry->second.deadline.cancel();
    candidates_.erase(entry);
    if (auto displaced = activeConnection_.replace(connection)) displaced->cancel();
  }

  // Empties the slot if `connection` is still active and cancels it. Only the
  // one who empties the slot may report: a connection displaced meanwhile was
  // cancelled by its successor, and one taken by stop() by the stopped run;
  // neither is anybody's failure.
  bool releaseActive(const std::shared_ptr<Connection>& connection) {
    auto released = activeConnection_.takeIfCurrent(connection);
    if (!released) return false;
    released->cancel();
    return true;
  }

  // One datagram for a connection in `role`, handed on only while it keeps
  // the role.
  void receiveDatagram(const std::shared_ptr<Connection>& connection, Role role) {
    if (!holdsRole(connection, role)) return;
    connection->receiveMessage(platform::weakCallback(
        self().shared_from_this(),
        [weakConnection = std::weak_ptr<Connection>(connection), role, run = connectionReports_.currentRun()](
            Self& self, Bytes content, bool, std::optional<platform::NetworkError> error) {
          self.connectionReports_.pass(run, [&] {
            auto connection = weakConnection.lock();
            if (!connection || !self.holdsRole(connection, role)) return;
            if (role == Role::candidate) {
              self.candidateDatagram(connection, content, error);
            } else {
              self.activeDatagram(connection, content, error);
            }
          });
        }));
  }

  // Every datagram that reaches the active connection from now on, a run at
  // a time, handed to Self::activeRun while it stays active. activeRun runs
  // on the connection's socket strand (UdpConnection::receiveEach): the queue
  // only when the listener shares it.
  void receiveRuns(const std::shared_ptr<Connection>& connection) {
    if (!holdsRole(connection, Role::active)) return;
    connection->receiveEach(platform::weakCallback(
        self().shared_from_this(), [weakConnection = std::weak_ptr<Connection>(connection),
                                    run = connectionReports_.currentRun()](Self& self,
                                                                          std::span<const ByteView> datagrams) {
          self.connectionReports_.pass(run, [&] {
            auto connection = weakConnection.lock();
            if (!connection || !self.holdsRole(connection, Role::active)) return;
            self.activeRun(connection, datagrams);
          });
        }));
  }

  // Reads exactly `count` bytes for a connection that keeps `role`; a read
  // whose connection has lost the role ends silently. Never more than the
  // record still needs: the next record's bytes stay in the stream.
  void readExactly(const std::shared_ptr<Connection>& connection, Role role, std::size_t count, Bytes buffer,
                   StreamContinuation continuation) {
    if (!holdsRole(connection, role)) return;
    const std::size_t missing = count - buffer.size();
    connection->receive(
        missing, missing,
        platform::weakCallback(
            self().shared_from_this(),
            [weakConnection = std::weak_ptr<Connection>(connection), role, count, buffer = std::move(buffer),
             continuation, run = connectionReports_.currentRun()](Self& self, Bytes data, bool isComplete,
                                                                  std::optional<platform::NetworkError> error) {
              self.connectionReports_.pass(run, [&] {
                auto connection = weakConnection.lock();
                if (!connection || !self.holdsRole(connection, role)) return;
                if (error) {
                  (self.*continuation)(connection, role, std::move(*error));
                  return;
                }
                Bytes gathered = buffer;
                gathered.insert(gathered.end(), data.begin(), data.end());
                if (gathered.size() == count) {
                  (self.*continuation)(connection, role, std::move(gathered));
                } else if (isComplete) {
                  (self.*continuation)(connection, role, StreamEndedEarly{});
                } else {
                  self.readExactly(connection, role, count, std::move(gathered), continuation);
                }
              });
            }));
  }

  // A candidate that fails or is cancelled is dropped at once; the active
  // connection's failure goes to Self::activeConnectionFailed.
  void followConnectionState(const std::shared_ptr<Connection>& connection) {
    connection->setStateHandler(platform::weakCallback(
        self().shared_from_this(), [weakConnection = std::weak_ptr<Connection>(connection),
                                    run = connectionReports_.currentRun()](Self& self,
                                                                          const platform::ConnectionState& state) {
          self.connectionReports_.pass(run, [&] {
            auto connection = weakConnection.lock();
            if (!connection) return;
            using Kind = platform::ConnectionState::Kind;
            if (self.activeConnection_.current() == connection) {
              if (state.kind == Kind::failed && state.error) {
                self.activeConnectionFailed(connection, *state.error);
              } else if (state.kind == Kind::cancelled) {
                self.activeConnection_.takeIfCurrent(connection);
              }
              return;
            }
            if (state.kind == Kind::failed || state.kind == Kind::cancelled) self.dropCandidate(connection);
          });
        }));
  }

  void candidateStarting(const std::shared_ptr<Connection>&) {}
  void listenerReleasedLocked() {}

  platform::IoContextPool& pool_;
  const std::shared_ptr<platform::Executor> queue_;
  ActiveVideoConnectionSlot<Connection> activeConnection_;

  // Touched by start() and stop() on the owner's thread and by the queue.
  mutable std::mutex listenerLock_;
  std::shared_ptr<Listener> listener_;

  // Every handler runs through one of these, so that what it reports cannot
  // outlast the start() or stop() that ends its run: the listener's run ends
  // with either, the connections' run with stop() alone (a repeated start()
  // keeps the active connection).
  platform::CallbackGate listenerReports_;
  platform::CallbackGate connectionReports_;

 private:
  struct Candidate {
    std::shared_ptr<Connection> connection;
    platform::TaskHandle deadline;
  };

  Self& self() { return static_cast<Self&>(*this); }

  // Runs only while the listener is current (listenerReports_): one replaced
  // or stopped is no longer this receiver's.
  void listenerStateChanged(const std::weak_ptr<Listener>& weakListener, const platform::ListenerState& state) {
    switch (state.kind) {
      case platform::ListenerState::Kind::ready:
        if (const auto listener = weakListener.lock()) {
          if (auto port = listener->port(); port && self().onReady) self().onReady(*port);
        }
        return;
      case platform::ListenerState::Kind::failed:
        if (state.error && self().onError) self().onError(*state.error);
        return;
      case platform::ListenerState::Kind::cancelled:
        return;
    }
  }

  bool admitsRemoteEndpoint(const platform::NetworkEndpoint& endpoint) const {
    if (!expectedRemoteHost_) return true;
    const auto* hostPort = std::get_if<platform::HostPortEndpoint>(&endpoint);
    return hostPort != nullptr && platform::isSameHost(hostPort->host, *expectedRemoteHost_);
  }

  void connectionArrived(const std::shared_ptr<Connection>& connection) {
    if (!admitsRemoteEndpoint(connection->endpoint()) || candidates_.size() >= maximumCandidateCount) {
      connection->cancel();
      return;
    }
    const std::weak_ptr<Connection> weakConnection = connection;
    auto deadline = queue_->postAfter(
        candidateDeadlineNanoseconds, platform::weakCallback(self().shared_from_this(), [weakConnection](Self& self) {
          if (auto expired = weakConnection.lock()) self.dropCandidate(expired);
        }));
    candidates_.emplace(connection.get(), Candidate{connection, std::move(deadline)});
    self().candidateStarting(connection);
    connection->start(queue_);
    self().receiveNext(connection, Role::candidate);
  }

  const std::optional<std::string> expectedRemoteHost_;

  // On the queue only.
  std::unordered_map<Connection*, Candidate> candidates_;
};

}  // namespace quorvex
