// TCP listeners and connections over Asio sockets.
#include "platform/tcp.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "platform/failure.h"
#include "platform/listener_core.h"

namespace quorvex::platform {
namespace {

using Tcp = asio::ip::tcp;

// A connection that cannot connect tries again after this long, as long as
// its owner lets it wait.
constexpr auto reconnectInterval = std::chrono::seconds(1);
// After cancel, how long the peer's unread bytes are drained before closing.
constexpr auto closeLinger = std::chrono::seconds(2);
// Pause after an accept failure that the next accept may not repeat (out of
// descriptors, an aborted handshake), so that it cannot spin.
constexpr auto acceptRetryInterval = std::chrono::milliseconds(100);

// The ready path of a connected socket: its peer and the interface holding
// its local address.
NetworkPath connectedPath(const Tcp::socket& socket, const NetworkInterfaces& interfaces) {
  // The path starts out satisfied and empty, and each field is filled only when its query
  // succeeds. `error` is reused, so the local query clears any failure left by the remote one.
  NetworkPath path{PathStatus::satisfied, std::nullopt, std::nullopt, {}};
  std::error_code error;
  const Tcp::endpoint remote = socket.remote_endpoint(error);
  if (!error) path.remoteEndpoint = hostPortOf(remote);
  const Tcp::endpoint local = socket.local_endpoint(error);
  if (!error) {
    // When no known interface holds the local address, availableInterfaces stays empty, and
    // callers then test allowsInterface against a default NetworkInterface.
    if (auto interface = interfaces.interfaceWithAddress(local.address())) {
      path.availableInterfaces.push_back(std::move(*interface));
    }
  }
  return path;
}

// Only posix errors with these codes count. enterWaiting uses this to choose between an
// unsatisfied path (notAvailable) and a satisfied one.
bool isUnreachable(const NetworkError& error) {
  return error.kind == NetworkError::Kind::posix &&
         (error.code == ENETUNREACH || error.code == ENETDOWN || error.code == ENODEV);
}

// The value is matched first and its category checked afterwards, so an error from another
// category that has one of these numbers is not taken as transient. Any error that is not
// transient makes the listener fail for good.
bool isTransientAcceptError(const std::error_code& error) {
  switch (error.value()) {
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO:
    case EPERM:
    case EINTR: return error.category() == asio::error::get_system_category();
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection

struct TcpConnection::Core : SocketCore<TcpConnection::Core, ConnectionState> {
  // Every asynchronous handler checks the phase and returns if it has moved on. This is how cancel
  // and fail stop resolve, connect and retry callbacks that are still queued.
  enum class Phase { idle, connecting, waiting, ready, failed, cancelled };

  struct PendingReceive {
    std::size_t minimum;
    std::size_t maximum;
    ReceiveCompletion completion;
  };
  // The bytes are shared so that the async_write handler, which captures a copy of the pointer,
  // keeps them alive for the whole write.
  struct PendingSend {
    std::shared_ptr<Bytes> content;
    SendCompletion completion;
  };

  // The connection's I/O objects all use the same context, while the core's handlers run on a
  // strand of their own.
  Core(asio::io_context& context, NetworkParameters parameters, NetworkInterfaces interfaces)
      : SocketCore(asio::make_strand(context)),
        socket(context),
        resolver(context),
        retryTimer(context),
        lingerTimer(context),
        parameters(std::move(parameters)),
        interfaces(std::move(interfaces)) {}

  // Everything below is touched on `strand` only, except the path (under its
  // mutex).
  Tcp::socket socket;
  Tcp::resolver resolver;
  asio::steady_timer retryTimer;
  asio::steady_timer lingerTimer;
  const NetworkParameters parameters;
  const NetworkInterfaces interfaces;
  std::optional<HostPortEndpoint> target;  // outgoing connections
  Phase phase = Phase::idle;
  std::optional<NetworkError> failure;
  // This is the error last reported as waiting. It suppresses a repeat report on each one-second
  // retry that fails the same way.
  std::optional<NetworkError> reportedWaitingError;
  std::deque<PendingReceive> receives;
  // While `receiving` is true, the front of `receives` belongs to the read in flight. It is taken
  // out only by that read's handler. The same holds for `sending` and `sends`.
  bool receiving = false;
  std::deque<PendingSend> sends;
  bool sending = false;
  // The path has its own lock because currentPath reads it from any thread, while everything else
  // stays on the strand.
  mutable std::mutex pathMutex;
  std::optional<NetworkPath> path;

  void setPath(std::optional<NetworkPath> newPath) {
    std::lock_guard lock(pathMutex);
    path = std::move(newPath);
  }

  // Nothing happens unless takeOwnerQueue accepts the queue. A cancel before start reports nothing
  // because `started` is false, so the cancelled state is reported here. A core in the ready phase
  // was set up by the listener's adopt. Its pump serves receives and sends queued before start.
  void start(const std::shared_ptr<Executor>& ownerQueue) {
    if (!takeOwnerQueue(ownerQueue)) return;
    switch (phase) {
      case Phase::cancelled: report({ConnectionState::Kind::cancelled, std::nullopt}); return;
      case Phase::ready:  // accepted
        report({ConnectionState::Kind::ready, std::nullopt});
        pump();
        return;
      default:
        phase = Phase::connecting;
        report({ConnectionState::Kind::preparing, std::nullopt});
        resolve();
        return;
    }
  }

  void resolve() {
    // The port is passed as a numeric service string. The results are copied into a vector so that
    // connect can index them and carry them across callbacks. An empty result reaches connect with
    // next == size == 0 and so goes straight to waiting.
    resolver.async_resolve(
        target->host, std::to_string(target->port), Tcp::resolver::numeric_service,
        asio::bind_executor(
            strand, [self = shared_from_this()](const std::error_code& error, Tcp::resolver::results_type results) {
              if (self->phase != Phase::connecting) return;
              if (error) {
                self->enterWaiting(NetworkError::fromErrorCode(error));
                return;
              }
              std::vector<Tcp::endpoint> endpoints;
              for (const auto& entry : results) endpoints.push_back(entry.endpoint());
              self->connect(std::move(endpoints), 0, std::nullopt);
            }));
  }

  // Endpoints are tried one by one in resolver order, and each failure is carried as lastError.
  // With two endpoints where both are refused, the waiting state carries the second refusal.
  // EHOSTUNREACH is reported only when nothing was tried. A failure to open the socket or set its
  // options fails the connection outright instead of moving on.
  void connect(std::vector<Tcp::endpoint> endpoints, std::size_t next, std::optional<NetworkError> lastError) {
    if (next == endpoints.size()) {
      enterWaiting(lastError.value_or(NetworkError::posix(EHOSTUNREACH)));
      return;
    }
    const Tcp::endpoint endpoint = endpoints[next];
    std::error_code error;
    // The socket is opened again for each endpoint, because the protocol family can differ between
    // endpoints and a failed attempt closes the socket.
    socket.open(endpoint.protocol(), error);
    if (!error) error = applySocketOptions(socket.native_handle(), endpoint.protocol().family(), parameters);
    if (error) {
      fail(NetworkError::fromErrorCode(error));
      return;
    }
    socket.async_connect(endpoint,
                         asio::bind_executor(strand, [self = shared_from_this(), endpoints = std::move(endpoints),
                                                      next](const std::error_code& error) mutable {
                           if (self->phase != Phase::connecting) return;
                           std::error_code ignored;
                           if (error) {
                             self->socket.close(ignored);
                             self->connect(std::move(endpoints), next + 1, NetworkError::fromErrorCode(error));
                             return;
                           }
                           NetworkPath path = connectedPath(self->socket, self->interfaces);
                           const NetworkInterface interface =
                               path.availableInterfaces.empty() ? NetworkInterface{} : path.availableInterfaces.front();
                           if (!allowsInterface(self->parameters, interface)) {
                             // Reached over an interface the parameters rule out: as if that
                             // route did not exist.
                             self->socket.close(ignored);
                             self->connect(std::move(endpoints), next + 1, NetworkError::posix(ENETUNREACH));
                             return;
                           }
                           // The phase must be ready before pump is called, because pump does
                           // nothing in any other phase.
                           self->phase = Phase::ready;
                           self->setPath(std::move(path));
                           self->report({ConnectionState::Kind::ready, std::nullopt});
                           self->pump();
                         }));
  }

  // Waiting keeps retrying every reconnectInterval until a connect succeeds or cancel stops the
  // timer. A cancelled timer runs its handler with an error, and the handler returns without
  // resolving.
  void enterWaiting(NetworkError error) {
    phase = Phase::waiting;
    if (isUnreachable(error)) {
      setPath(NetworkPath{PathStatus::unsatisfied, UnsatisfiedReason::notAvailable, std::nullopt, {}});
    } else {
      setPath(NetworkPath{PathStatus::satisfied, std::nullopt, std::nullopt, {}});
    }
    if (reportedWaitingError != error) {
      reportedWaitingError = error;
      report({ConnectionState::Kind::waiting, std::move(error)});
    }
    retryTimer.expires_after(reconnectInterval);
    retryTimer.async_wait(asio::bind_executor(strand, [self = shared_from_this()](const std::error_code& error) {
      if (error || self->phase != Phase::waiting) return;
      self->phase = Phase::connecting;
      self->resolve();
    }));
  }

  // `failure` is kept so that receives and sends added later complete with the same error.
  // Operations already in the socket's hands finish through their own handlers once the socket is
  // closed.
  void fail(NetworkError error) {
    phase = Phase::failed;
    failure = error;
    std::error_code ignored;
    socket.close(ignored);
    completePending(error);
    report({ConnectionState::Kind::failed, std::move(error)});
  }

  // Completes every receive and send that is not in the socket's hands.
  void completePending(const NetworkError& error) {
    // The loop starts past the in-flight front entry, which its read handler still owns and will
    // pop.
    for (std::size_t i = receiving ? 1 : 0; i < receives.size(); ++i) {
      deliver([completion = std::move(receives[i].completion), error] { completion({}, false, error); });
    }
    receives.erase(receives.begin() + (receiving ? 1 : 0), receives.end());
    for (std::size_t i = sending ? 1 : 0; i < sends.size(); ++i) {
      deliver([completion = std::move(sends[i].completion), error] { completion(error); });
    }
    sends.erase(sends.begin() + (sending ? 1 : 0), sends.end());
  }

  // A second call does nothing. `wasReady` must be read before the phase changes. socket.cancel
  // aborts in-flight operations, and their handlers then see the cancelled phase and deliver
  // ECANCELED themselves. Only a connected socket closes gracefully. In any other phase it closes
  // at once.
  void cancel() {
    if (phase == Phase::cancelled) return;
    const bool wasReady = phase == Phase::ready;
    phase = Phase::cancelled;
    resolver.cancel();
    retryTimer.cancel();
    std::error_code ignored;
    socket.cancel(ignored);
    completePending(cancelledError());
    if (started) report({ConnectionState::Kind::cancelled, std::nullopt});
    if (wasReady) {
      closeGracefully();
    } else {
      socket.close(ignored);
    }
  }

  // Shutting down the send side sends FIN after the data already queued. Draining then reads until
  // an error such as EOF, closes the socket and cancels the linger timer. If the peer never
  // closes, the timer closes the socket after closeLinger. Both handlers hold `self`, so the core
  // lives until they run.
  void closeGracefully() {
    std::error_code ignored;
    socket.shutdown(Tcp::socket::shutdown_send, ignored);
    lingerTimer.expires_after(closeLinger);
    lingerTimer.async_wait(asio::bind_executor(strand, [self = shared_from_this()](const std::error_code& error) {
      std::error_code ignored;
      if (!error) self->socket.close(ignored);
    }));
    drain(std::make_shared<std::array<std::uint8_t, 4096>>());
  }

  void drain(std::shared_ptr<std::array<std::uint8_t, 4096>> scratch) {
    socket.async_read_some(
        asio::buffer(*scratch),
        asio::bind_executor(strand, [self = shared_from_this(), scratch](const std::error_code& error, std::size_t) {
          if (error) {
            std::error_code ignored;
            self->socket.close(ignored);
            self->lingerTimer.cancel();
            return;
          }
          self->drain(scratch);
        }));
  }

  // After cancel or failure the completion is delivered at once with the stored error. Otherwise
  // it is queued, and pump leaves it alone until the phase is ready.
  void addReceive(PendingReceive receive) {
    if (phase == Phase::cancelled || phase == Phase::failed) {
      const NetworkError error = phase == Phase::failed ? *failure : cancelledError();
      deliver([completion = std::move(receive.completion), error] { completion({}, false, error); });
      return;
    }
    receives.push_back(std::move(receive));
    pump();
  }

  void addSend(PendingSend send) {
    if (phase == Phase::cancelled || phase == Phase::failed) {
      const NetworkError error = phase == Phase::failed ? *failure : cancelledError();
      deliver([completion = std::move(send.completion), error] { completion(error); });
      return;
    }
    sends.push_back(std::move(send));
    pump();
  }

  void pump() {
    if (phase != Phase::ready) return;
    pumpReceive();
    pumpSend();
  }

  // Only one read runs at a time. The minimum is raised to 1, so a receive with a minimum of 0
  // still waits for a byte. The buffer grows to at least the minimum. For receive(10, 4), it is 10
  // bytes and the read waits for all 10 of them.
  void pumpReceive() {
    if (receiving || receives.empty()) return;
    receiving = true;
    const PendingReceive& next = receives.front();
    const std::size_t minimum = std::max<std::size_t>(next.minimum, 1);
    auto buffer = std::make_shared<Bytes>(std::max(next.maximum, minimum));
    asio::async_read(
        socket, asio::buffer(*buffer), asio::transfer_at_least(minimum),
        asio::bind_executor(
            strand, [self = shared_from_this(), buffer](const std::error_code& error, std::size_t count) {
              self->receiving = false;
              PendingReceive done = std::move(self->receives.front());
              self->receives.pop_front();
              // The buffer is trimmed to the bytes actually read. At EOF this can be fewer than
              // the minimum, or zero.
              buffer->resize(count);
              // After cancel, any bytes read are dropped, ECANCELED is delivered, and no further
              // read starts.
              if (self->phase == Phase::cancelled) {
                self->deliver([completion = std::move(done.completion)] { completion({}, false, cancelledError()); });
                return;
              }
              // EOF is reported as completion (isComplete), not as an error. The bytes read before
              // it are still delivered.
              const bool ended = error == asio::error::eof;
              std::optional<NetworkError> failure;
              if (error && !ended) failure = NetworkError::fromErrorCode(error);
              self->deliver([completion = std::move(done.completion), buffer, ended, failure] {
                completion(std::move(*buffer), ended, failure);
              });
              self->pumpReceive();
            }));
  }

  // One async_write at a time keeps the sends in byte order. async_write returns only after all of
  // content is written or an error occurs.
  void pumpSend() {
    if (sending || sends.empty()) return;
    sending = true;
    auto content = sends.front().content;
    asio::async_write(
        socket, asio::buffer(*content),
        asio::bind_executor(strand, [self = shared_from_this(), content](const std::error_code& error, std::size_t) {
          self->sending = false;
          PendingSend done = std::move(self->sends.front());
          self->sends.pop_front();
          std::optional<NetworkError> failure;
          // Cancellation takes precedence over the error the aborted write produced.
          if (self->phase == Phase::cancelled) {
            failure = cancelledError();
          } else if (error) {
            failure = NetworkError::fromErrorCode(error);
          }
          self->deliver([completion = std::move(done.completion), failure] { completion(failure); });
          if (self->phase != Phase::cancelled) self->pumpSend();
        }));
  }
};

TcpConnection::TcpConnection(NetworkEndpoint endpoint, std::shared_ptr<Core> core)
    : endpoint_(std::move(endpoint)), core_(std::move(core)) {}

// `target` is what resolve uses. The endpoint kept in the handle is what endpoint() returns.
std::shared_ptr<TcpConnection> TcpConnection::create(IoContextPool& pool, HostPortEndpoint endpoint,
                                                     NetworkParameters parameters, NetworkInterfaces interfaces) {
  auto core = std::make_shared<Core>(pool.context(), std::move(parameters), std::move(interfaces));
  core->target = endpoint;
  return std::shared_ptr<TcpConnection>(new TcpConnection(std::move(endpoint), std::move(core)));
}

// Pending handlers hold the core, so it can outlive this handle. detach is called on it here.
TcpConnection::~TcpConnection() {
  core_->detach();
}

// The handler is set directly, not through the strand. This is why it has to be set before start.
void TcpConnection::setStateHandler(StateHandler handler) {
  core_->stateHandler = std::move(handler);
}

// Each public call hops onto the strand and captures the core, which keeps it alive until the call
// has run.
void TcpConnection::start(std::shared_ptr<Executor> queue) {
  core_->onStrand([core = core_, queue = std::move(queue)] { core->start(queue); });
}

void TcpConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) {
  core_->onStrand([core = core_, pending = Core::PendingReceive{minimum, maximum, std::move(completion)}]() mutable {
    core->addReceive(std::move(pending));
  });
}

void TcpConnection::send(Bytes content, SendCompletion completion) {
  core_->onStrand([core = core_, pending = Core::PendingSend{std::make_shared<Bytes>(std::move(content)),
                                                             std::move(completion)}]() mutable {
    core->addSend(std::move(pending));
  });
}

void TcpConnection::cancel() {
  core_->onStrand([core = core_] { core->cancel(); });
}

// The path is copied out under its mutex. It is empty before start and while preparing.
std::optional<NetworkPath> TcpConnection::currentPath() const {
  std::lock_guard lock(core_->pathMutex);
  return core_->path;
}

// ---------------------------------------------------------------------------
// Listener

struct TcpListener::Core final : ListenerCore<TcpConnection> {
  // The context is kept so that accepted sockets and their connection cores are built on the same
  // io_context as the acceptor.
  Core(asio::io_context& context, NetworkParameters parameters, ListenerBinding<Tcp> binding,
       NetworkInterfaces interfaces)
      : ListenerCore(asio::make_strand(context), std::move(parameters), std::move(interfaces)),
        context(context),
        acceptor(context),
        retryTimer(context),
        binding(binding) {}

  asio::io_context& context;
  Tcp::acceptor acceptor;
  asio::steady_timer retryTimer;
  const ListenerBinding<Tcp> binding;

  std::shared_ptr<Core> sharedCore() { return std::static_pointer_cast<Core>(shared_from_this()); }

  std::error_code openSocket() override {
    return listenOn(binding, [this](const Tcp::endpoint& endpoint, bool acceptBothFamilies) {
      return open(endpoint, acceptBothFamilies);
    });
  }

  // The order matters. Dual-stack is enabled before bind, address reuse is set before bind, the
  // parameters' options are applied before bind, and listen uses the system's largest backlog. Any
  // failure closes the acceptor, so it can be opened again.
  std::error_code open(const Tcp::endpoint& endpoint, bool acceptBothFamilies) {
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error && acceptBothFamilies) acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error) acceptor.set_option(Tcp::acceptor::reuse_address(true), error);
    if (!error) error = applySocketOptions(acceptor.native_handle(), endpoint.protocol().family(), parameters);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      std::error_code ignored;
      acceptor.close(ignored);
    }
    return error;
  }

  std::uint16_t localPort() override {
    std::error_code error;
    // On failure, local_endpoint returns a default endpoint, so the port read is 0.
    return acceptor.local_endpoint(error).port();
  }

  void listen() override { accept(); }

  // Closing the acceptor ends the pending accept, and cancelling the timer ends a pending retry.
  void close() override {
    std::error_code ignored;
    acceptor.close(ignored);
    retryTimer.cancel();
  }

  // Accepts run one at a time, and a new one starts after each accepted socket. A transient error
  // retries after acceptRetryInterval, so that errors such as a full descriptor table do not spin
  // the loop. The accepted socket is bound to the context itself, not to the strand.
  void accept() {
    acceptor.async_accept(
        context,
        asio::bind_executor(strand, [self = sharedCore()](const std::error_code& error, Tcp::socket socket) {
          // Once the listener has stopped or failed, a socket accepted late is dropped here, and
          // destroying it closes it.
          if (self->phase != Phase::ready) return;
          if (error) {
            if (!isTransientAcceptError(error)) {
              self->phase = Phase::failed;
              self->report({ListenerState::Kind::failed, NetworkError::fromErrorCode(error)});
              return;
            }
            self->retryTimer.expires_after(acceptRetryInterval);
            self->retryTimer.async_wait(asio::bind_executor(self->strand, [self](const std::error_code& error) {
              if (!error && self->phase == Phase::ready) self->accept();
            }));
            return;
          }
          self->adopt(std::move(socket));
          self->accept();
        }));
  }

  // A socket is closed and never handed over when its local address cannot be read, when it came
  // in over an interface the parameters rule out, when its peer is unknown, or when the options
  // cannot be applied to it. The `error` variable is reused by close, and its result is ignored.
  void adopt(Tcp::socket socket) {
    std::error_code error;
    const Tcp::endpoint local = socket.local_endpoint(error);
    NetworkPath path = connectedPath(socket, interfaces);
    const NetworkInterface interface =
        path.availableInterfaces.empty() ? NetworkInterface{} : path.availableInterfaces.front();
    if (error || !allowsInterface(parameters, interface) || !path.remoteEndpoint) {
      socket.close(error);
      return;
    }
    if (auto optionError = applySocketOptions(socket.native_handle(), local.protocol().family(), parameters)) {
      socket.close(error);
      return;
    }
    auto core = std::make_shared<TcpConnection::Core>(context, parameters, interfaces);
    // The new core is not shared yet, and its strand runs nothing: setting it
    // up here races with nothing.
    core->socket = std::move(socket);
    // A core in the ready phase makes start report ready at once and serve whatever was queued
    // before it.
    core->phase = TcpConnection::Core::Phase::ready;
    core->setPath(path);
    handOver(std::shared_ptr<TcpConnection>(new TcpConnection(*path.remoteEndpoint, std::move(core))));
  }
};

// This explicit instantiation pairs with the extern template declaration in the header.
template class Listener<TcpConnection>;

TcpListener::TcpListener(std::shared_ptr<Core> core) : Listener(std::move(core)) {}

// A parameter set for another transport throws before anything is built. create only constructs
// the core; the socket is opened later through openSocket.
std::shared_ptr<TcpListener> TcpListener::create(IoContextPool& pool, NetworkParameters parameters, std::uint16_t port,
                                                 NetworkInterfaces interfaces) {
  if (parameters.transport != TransportProtocol::tcp) fail(NetworkError::posix(EINVAL));
  const ListenerBinding<Tcp> binding = listenerBinding<Tcp>(parameters, port);
  auto core = std::make_shared<Core>(pool.context(), std::move(parameters), binding, std::move(interfaces));
  return std::shared_ptr<TcpListener>(new TcpListener(std::move(core)));
}

}  // namespace quorvex::platform
