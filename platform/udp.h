// UDP listeners and connections on Asio, shaped like tcp.h: created
// unstarted, started on the owner's executor, every handler and completion
// posted to that executor. A listener presents each remote endpoint (address
// and port) as a connection of its own, on which the later datagrams of that
// endpoint arrive; one receive delivers one datagram, one send sends one.
//
// Sockets live on an internal strand of an IoContextPool. Destroying the last
// handle to a listener or connection cancels it, and no callback of it begins
// afterwards. The IoContextPool must outlive every handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "platform/executor.h"
#include "platform/listener.h"
#include "platform/network_endpoint.h"
#include "platform/network_error.h"
#include "platform/network_interfaces.h"
#include "platform/network_parameters.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"

namespace quorvex::platform {

struct UdpLimits {
  // The largest payload one IPv4 datagram can carry.
  static constexpr std::size_t maximumDatagramBytes = 65'507;
  // Datagrams a connection holds for receives not yet made. When either bound
  // would be passed the OLDEST datagram is dropped: media receivers want the
  // newest packets, and their sequence checks cope with gaps.
  static constexpr std::size_t inboundQueueDatagrams = 1024;
  static constexpr std::size_t inboundQueueBytes = 1 << 20;
  // Connections a listener holds at once; a datagram from a new endpoint
  // beyond this is dropped, so a flood of source ports cannot grow memory.
  static constexpr std::size_t maximumFlows = 64;
  // Kernel receive buffer asked for on a listener's socket, so that a key
  // frame's burst of datagrams is not dropped before it is read. Best effort:
  // the system may grant less.
  static constexpr int socketReceiveBufferBytes = 4 << 20;
};

class UdpListener;

// States as ConnectionState of tcp.h. An outgoing connection is preparing
// until its host is resolved and the socket connected, waiting (retrying every
// second) while the host cannot be resolved or reached over an allowed
// interface, failed when a socket option is refused. A connection of a
// listener goes straight to ready. Errors of receives and sends reach their
// completions and change no state.
class UdpConnection {
 public:
  using StateHandler = std::function<void(const ConnectionState&)>;
  // One whole datagram, always complete, or an error and no data.
  using ReceiveCompletion = std::function<void(Bytes datagram, bool isComplete, std::optional<NetworkError> error)>;
  using SendCompletion = std::function<void(std::optional<NetworkError> error)>;
  // A run of datagrams as they were read (in order, at least one): views of
  // the socket layer's own buffers, valid for the call only.
  using DatagramRunHandler = std::function<void(std::span<const ByteView> datagrams)>;

  // An outgoing connection to `endpoint`, not started. The host may be a
  // name; it is resolved on start.
  static std::shared_ptr<UdpConnection> create(IoContextPool& pool, HostPortEndpoint endpoint,
                                               NetworkParameters parameters,
                                               NetworkInterfaces interfaces = NetworkInterfaces());
  ~UdpConnection();
  UdpConnection(const UdpConnection&) = delete;
  UdpConnection& operator=(const UdpConnection&) = delete;

  // Set before start() and left alone afterwards.
  void setStateHandler(StateHandler handler);
  // Every handler and completion runs on `queue`. Only the first call counts.
  void start(std::shared_ptr<Executor> queue);
  // Completes once with the next datagram. Receives queue up and complete in
  // order; datagrams that arrive before a receive wait in the bounded queue.
  void receiveMessage(ReceiveCompletion completion);
  // Hands every datagram from now on to `handler`, a run at a time, until the
  // connection is cancelled or fails (its state handler tells which): a
  // stream of datagrams costs one call per run of reads and no copy. Unlike
  // every other handler, `handler` runs on the socket's strand, at once as
  // the datagrams are read: that is the owner's queue only for a listener
  // made to share it (UdpListener::create), and otherwise another thread, so
  // it must touch nothing of the owner's that is not safe there. Datagrams
  // held from before go first; receives asked for earlier still complete
  // first. Only the first call counts.
  void receiveEach(DatagramRunHandler handler);
  // Sends `content` as one datagram; sends complete in order. More than
  // UdpLimits::maximumDatagramBytes completes with EMSGSIZE.
  void send(Bytes content, SendCompletion completion);
  // Runs `sends` at once on the calling thread; the sends it makes on this
  // connection are handed to the socket together (sendmmsg), in order.
  void batch(const std::function<void()>& sends);
  // Idempotent. Pending receives and sends complete with ECANCELED, then
  // cancelled is reported. A cancelled connection of a listener leaves it: a
  // later datagram from the same endpoint makes a new connection.
  void cancel();

  // The endpoint given at creation, or the remote endpoint of a listener's
  // connection (a numeric address; IPv4-mapped addresses as IPv4).
  const NetworkEndpoint& endpoint() const { return endpoint_; }

 private:
  friend class UdpListener;
  struct Core;
  UdpConnection(NetworkEndpoint endpoint, std::shared_ptr<Core> core);

  NetworkEndpoint endpoint_;
  std::shared_ptr<Core> core_;
};

extern template class Listener<UdpConnection>;

// Hands over each new remote endpoint's connection, unstarted, holding the
// datagram that made it; one the owner does not keep is cancelled. Once the
// listener is cancelled its connections receive nothing more, but they can
// still send until they are cancelled themselves.
class UdpListener final : public Listener<UdpConnection> {
 public:
  // Listens on `port` (0: the system chooses) of every address (IPv6 and
  // IPv4), or exactly on the parameters' required local endpoint. Datagrams
  // that arrive over an interface the parameters do not allow are dropped.
  // Throws Failure<NetworkError> (EINVAL) for parameters that cannot make a
  // UDP listener: TCP, or a required local endpoint that is no numeric address.
  //
  // When `sharedQueue` is a SerialQueue of `pool`, the listener and its
  // connections do their socket work on that queue instead of a strand of
  // their own; started on it, they hand their connections' runs of datagrams
  // (receiveEach) to the owner without a hop. Anything else is ignored.
  static std::shared_ptr<UdpListener> create(IoContextPool& pool, NetworkParameters parameters, std::uint16_t port,
                                             NetworkInterfaces interfaces = NetworkInterfaces(),
                                             const std::shared_ptr<Executor>& sharedQueue = nullptr);

  // Datagrams the system dropped at the socket, its receive buffer full,
  // since listening began: as the system last told, with a datagram read
  // after the drops (SO_RXQ_OVFL). 0 where the system does not tell. Any
  // thread.
  std::uint64_t droppedDatagramCount() const;

 private:
  friend class UdpConnection;  // its connections leave the listener's table
  struct Core;
  explicit UdpListener(std::shared_ptr<Core> core);
};

}  // namespace quorvex::platform
