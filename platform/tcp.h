// TCP listeners and connections on Asio, shaped like the platform framework
// that the network code was designed against: objects are created unstarted,
// started on an executor of the owner's choosing, report their state through
// a handler, and deliver every completion on that executor. There is never TLS.
//
// Sockets live on an internal strand of an IoContextPool; the owner's
// executor only ever sees posted callbacks, so it may be a SerialQueue, a main
// executor or a test's ManualExecutor. Destroying the last handle to a
// listener or connection cancels it, and no callback of it begins afterwards.
// The IoContextPool must outlive every handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bytes.h"
#include "platform/executor.h"
#include "platform/listener.h"
#include "platform/network_endpoint.h"
#include "platform/network_error.h"
#include "platform/network_interfaces.h"
#include "platform/network_parameters.h"
#include "platform/network_path.h"
#include "platform/serial_queue.h"

namespace quorvex::platform {

// What a connection reports, in the order it can pass through them:
// preparing (an outgoing connection resolves and connects), waiting with the
// last error (it could not connect and tries again every second), ready,
// failed with an error (it cannot be built: a socket option the parameters ask
// for is refused), cancelled. An accepted connection goes straight to ready.
// Errors of reads and writes reach their completions and change no state.
struct ConnectionState {
  enum class Kind { preparing, waiting, ready, failed, cancelled };
  Kind kind;
  std::optional<NetworkError> error;  // waiting and failed

  friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

class TcpListener;

class TcpConnection {
 public:
  using StateHandler = std::function<void(const ConnectionState&)>;
  // The bytes read, whether the peer has ended the stream, and the read's error.
  using ReceiveCompletion = std::function<void(Bytes data, bool isComplete, std::optional<NetworkError> error)>;
  using SendCompletion = std::function<void(std::optional<NetworkError> error)>;

  // An outgoing connection to `endpoint`, not started. The host may be a
  // name; it is resolved on start.
  static std::shared_ptr<TcpConnection> create(IoContextPool& pool, HostPortEndpoint endpoint,
                                               NetworkParameters parameters,
                                               NetworkInterfaces interfaces = NetworkInterfaces());
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Set before start() and left alone afterwards.
  void setStateHandler(StateHandler handler);
  // Begins connecting (an accepted connection: reports ready). Every handler
  // and completion runs on `queue`. Only the first call counts.
  void start(std::shared_ptr<Executor> queue);
  // Delivers at least `minimum` (at least 1) and at most `maximum` bytes, or
  // fewer when the stream ends (isComplete) or fails. Receives queue up and
  // complete in order; those made before ready wait for it.
  void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion);
  // Writes all of `content`; sends queue up and complete in order.
  void send(Bytes content, SendCompletion completion);
  // Ends the connection: pending receives and sends complete with ECANCELED,
  // then cancelled is reported. What was already written still reaches the
  // peer: the socket sends its FIN and drains the peer's bytes briefly before
  // closing, so that unread input cannot turn the close into a reset.
  void cancel();

  // The endpoint given at creation, or the peer of an accepted connection.
  const NetworkEndpoint& endpoint() const { return endpoint_; }
  // The path once ready or while waiting; none before. Any thread.
  std::optional<NetworkPath> currentPath() const;

 private:
  friend class TcpListener;
  struct Core;
  TcpConnection(NetworkEndpoint endpoint, std::shared_ptr<Core> core);

  NetworkEndpoint endpoint_;
  std::shared_ptr<Core> core_;
};

extern template class Listener<TcpConnection>;

// Hands over each accepted connection, unstarted; one the owner does not keep
// is closed.
class TcpListener final : public Listener<TcpConnection> {
 public:
  // Listens on `port` of every address (IPv6 and IPv4), or exactly on the
  // parameters' required local endpoint, which then fixes the port as well
  // unless its own port is 0. Connections arriving over an interface that the
  // parameters do not allow are closed at once and never handed over.
  // Throws Failure<NetworkError> (EINVAL) for parameters that cannot make a
  // TCP listener: UDP, or a required local endpoint that is no numeric address.
  static std::shared_ptr<TcpListener> create(IoContextPool& pool, NetworkParameters parameters, std::uint16_t port,
                                             NetworkInterfaces interfaces = NetworkInterfaces());

 private:
  struct Core;
  explicit TcpListener(std::shared_ptr<Core> core);
};

}  // namespace quorvex::platform
