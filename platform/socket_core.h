// What the cores behind the TCP and UDP handles share: the strand their
// socket work runs on, and the link to the owner's executor that every report
// and completion is posted through. Only the socket layers include this.
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "platform/executor.h"
#include "platform/network_endpoint.h"
#include "platform/network_error.h"

namespace quorvex::platform {

using Strand = asio::strand<asio::io_context::executor_type>;

// What pending receives and sends complete with once their socket is cancelled.
inline NetworkError cancelledError() {
  return NetworkError::posix(ECANCELED);
}

// A peer as callers see it: IPv4 peers of a dual-stack socket as IPv4.
template <class Endpoint>
HostPortEndpoint hostPortOf(const Endpoint& endpoint) {
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return {address.to_string(), endpoint.port()};
}

// The base of a core: `Self` is the core (it provides cancel()), `State` what
// its state handler is told.
template <class Self, class State>
struct SocketCore : std::enable_shared_from_this<Self> {
  explicit SocketCore(Strand strand) : strand(std::move(strand)) {}

  // The cores' own state is touched on `strand` only, except `detached`, and
  // the handlers, written before start.
  Strand strand;
  std::function<void(const State&)> stateHandler;
  // Held weakly: the owner keeps its queue, and a queue holding this core's
  // callbacks must not in turn be kept alive by the core.
  std::weak_ptr<Executor> queue;
  bool started = false;
  std::atomic<bool> detached{false};

  void onStrand(Task task) { asio::post(strand, std::move(task)); }

  // The first start fixes the owner's executor; a later one counts for
  // nothing and returns false.
  bool takeOwnerQueue(const std::shared_ptr<Executor>& ownerQueue) {
    if (started) return false;
    started = true;
    queue = ownerQueue;
    return true;
  }

  // Runs `task` on the owner's executor unless the owner has let go.
  void deliver(Task task) {
    if (detached.load(std::memory_order_acquire)) return;
    if (const std::shared_ptr<Executor> owner = queue.lock()) {
      owner->post([self = this->shared_from_this(), task = std::move(task)] {
        if (!self->detached.load(std::memory_order_acquire)) task();
      });
    }
  }

  void report(State state) {
    deliver([self = this->shared_from_this(), state = std::move(state)] {
      if (self->stateHandler) self->stateHandler(state);
    });
  }

  // The owner's last handle is gone: nothing more is delivered, and the core
  // cancels on its strand.
  void detach() {
    detached.store(true, std::memory_order_release);
    onStrand([self = this->shared_from_this()] { self->cancel(); });
  }
};

}  // namespace quorvex::platform
