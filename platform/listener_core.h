// The part of a listener's core that does not depend on its protocol: its
// phases, its handlers, and the order in which it starts and is cancelled.
// The TCP and UDP cores fill in how their socket opens, listens and closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/error.hpp>

#include "platform/listener.h"
#include "platform/listener_binding.h"
#include "platform/network_interfaces.h"
#include "platform/network_parameters.h"
#include "platform/socket_core.h"

namespace quorvex::platform {

template <class Connection>
class ListenerCore : public SocketCore<ListenerCore<Connection>, ListenerState> {
 public:
  enum class Phase { idle, ready, failed, cancelled };

  ListenerCore(Strand strand, NetworkParameters parameters, NetworkInterfaces interfaces)
      : SocketCore<ListenerCore<Connection>, ListenerState>(std::move(strand)),
        parameters(std::move(parameters)),
        interfaces(std::move(interfaces)) {}
  virtual ~ListenerCore() = default;

  const NetworkParameters parameters;
  const NetworkInterfaces interfaces;
  typename Listener<Connection>::ConnectionHandler connectionHandler;
  Phase phase = Phase::idle;
  std::atomic<std::uint16_t> boundPort{0};  // read from any thread

  void start(const std::shared_ptr<Executor>& ownerQueue) {
    if (!this->takeOwnerQueue(ownerQueue)) return;
    if (phase == Phase::cancelled) {
      this->report({ListenerState::Kind::cancelled, std::nullopt});
      return;
    }
    std::error_code error = openSocket();
    if (error) {
      phase = Phase::failed;
      this->report({ListenerState::Kind::failed, NetworkError::fromErrorCode(error)});
      return;
    }
    phase = Phase::ready;
    boundPort.store(localPort(), std::memory_order_release);
    this->report({ListenerState::Kind::ready, std::nullopt});
    listen();
  }

  void cancel() {
    if (phase == Phase::cancelled) return;
    phase = Phase::cancelled;
    close();
    if (this->started) this->report({ListenerState::Kind::cancelled, std::nullopt});
  }

  // Hands a new connection, unstarted, to the owner.
  void handOver(std::shared_ptr<Connection> connection) {
    this->deliver([self = this->shared_from_this(), connection = std::move(connection)]() mutable {
      if (self->connectionHandler) self->connectionHandler(std::move(connection));
    });
  }

 protected:
  // Opens and binds the socket; listenOn() gives the usual fallback.
  virtual std::error_code openSocket() = 0;
  // The port the open socket is bound to.
  virtual std::uint16_t localPort() = 0;
  // Ready: begins taking connections, or datagrams.
  virtual void listen() = 0;
  // Cancelled: stops taking them.
  virtual void close() = 0;

  // Opens with `openAt(endpoint, acceptBothFamilies)` where `binding` says;
  // a machine without IPv6 still listens on IPv4.
  template <class Protocol, class OpenAt>
  static std::error_code listenOn(const ListenerBinding<Protocol>& binding, OpenAt openAt) {
    std::error_code error = openAt(binding.endpoint, binding.dualStack);
    if (error == asio::error::address_family_not_supported && binding.dualStack) {
      error = openAt(typename Protocol::endpoint(Protocol::v4(), binding.endpoint.port()), false);
    }
    return error;
  }
};

template <class Connection>
Listener<Connection>::Listener(std::shared_ptr<ListenerCore<Connection>> core) : core_(std::move(core)) {}

template <class Connection>
Listener<Connection>::~Listener() {
  core_->detach();
}

template <class Connection>
void Listener<Connection>::setStateHandler(StateHandler handler) {
  core_->stateHandler = std::move(handler);
}

template <class Connection>
void Listener<Connection>::setNewConnectionHandler(ConnectionHandler handler) {
  core_->connectionHandler = std::move(handler);
}

template <class Connection>
void Listener<Connection>::start(std::shared_ptr<Executor> queue) {
  core_->onStrand([core = core_, queue = std::move(queue)] { core->start(queue); });
}

template <class Connection>
void Listener<Connection>::cancel() {
  core_->onStrand([core = core_] { core->cancel(); });
}

template <class Connection>
std::optional<std::uint16_t> Listener<Connection>::port() const {
  const std::uint16_t bound = core_->boundPort.load(std::memory_order_acquire);
  if (bound == 0) return std::nullopt;
  return bound;
}

}  // namespace quorvex::platform
