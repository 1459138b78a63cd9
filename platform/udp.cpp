// UDP listeners and connections over Asio sockets, with the datagrams moved
// by recvmmsg/sendmmsg on the sockets' descriptors.
#include "platform/udp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/bind_executor.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>

#include "platform/failure.h"
#include "platform/listener_core.h"

namespace quorvex::platform {
namespace {

using Udp = asio::ip::udp;

// An outgoing connection that cannot resolve or reach its host tries again
// after this long.
constexpr auto retryInterval = std::chrono::seconds(1);
// Room for any datagram: IPv6 payloads reach 65,527 bytes.
constexpr std::size_t receiveBufferBytes = 65'536;
// Datagrams taken per recvmmsg, and system calls per readiness event before
// the strand is given back to other work.
constexpr std::size_t receiveBatch = 16;
constexpr int readsPerTurn = 8;
constexpr std::size_t sendBatch = 64;

}  // namespace

// What UdpConnection::Core and UdpListener::Core hold: not file-local, as
// those classes are not.
namespace udp_detail {

// Datagrams waiting for receives, bounded in count and bytes; the oldest go
// first. A ring, so that a steady stream allocates nothing once it has run a
// while: the buffers of delivered datagrams come back through recycle() and
// are filled again by take().
class InboundQueue {
 public:
  void push(Bytes datagram) {
    if (count_ == ring_.size()) grow();
    bytes_ += datagram.size();
    ring_[(head_ + count_) % ring_.size()] = std::move(datagram);
    ++count_;
    while (count_ > UdpLimits::inboundQueueDatagrams || bytes_ > UdpLimits::inboundQueueBytes) {
      recycle(pop());
    }
  }
  bool empty() const { return count_ == 0; }
  Bytes pop() {
    Bytes datagram = std::move(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    --count_;
    bytes_ -= datagram.size();
    return datagram;
  }
  void popAllInto(std::vector<Bytes>& out) {
    while (!empty()) out.push_back(pop());
  }
  void clear() {
    while (!empty()) pop();
    spare_.clear();
  }

  // A buffer holding a copy of `bytes`, reusing a spent one when there is one.
  Bytes take(ByteView bytes) {
    Bytes buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.assign(bytes.begin(), bytes.end());
    return buffer;
  }
  // Keeps a spent buffer for take(), as long as it is of a size worth keeping.
  void recycle(Bytes buffer) {
    if (spare_.size() >= maximumSpareBuffers || buffer.capacity() == 0 ||
        buffer.capacity() > maximumSpareBufferBytes) {
      return;
    }
    buffer.clear();
    spare_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t maximumSpareBuffers = 256;
  static constexpr std::size_t maximumSpareBufferBytes = 2048;

  void grow() {
    std::vector<Bytes> larger(std::max<std::size_t>(16, ring_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
    ring_ = std::move(larger);
    head_ = 0;
  }

  std::vector<Bytes> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::vector<Bytes> spare_;
};

// A remote endpoint as the demultiplexing key: its address as 16 bytes (IPv4
// as IPv4-mapped IPv6), scope and port.
struct FlowKey {
  std::array<std::uint8_t, 16> address{};
  std::uint32_t scope = 0;
  std::uint16_t port = 0;

  friend bool operator==(const FlowKey&, const FlowKey&) = default;
};

struct FlowKeyHash {
  std::size_t operator()(const FlowKey& key) const noexcept {
    std::size_t hash = 1469598103934665603ull;
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (std::uint8_t byte : key.address) mix(byte);
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(key.scope >> shift));
    mix(static_cast<std::uint8_t>(key.port >> 8));
    mix(static_cast<std::uint8_t>(key.port));
    return hash;
  }
};

// A socket address in the form the system calls take.
struct RawAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

struct PendingSend {
  Bytes content;
  UdpConnection::SendCompletion completion;
};

}  // namespace udp_detail
namespace {

using udp_detail::FlowKey;
using udp_detail::FlowKeyHash;
using udp_detail::InboundQueue;
using udp_detail::PendingSend;
using udp_detail::RawAddress;

FlowKey flowKeyOf(const Udp::endpoint& endpoint) {
  FlowKey key;
  const asio::ip::address address = endpoint.address();
  if (address.is_v4()) {
    key.address = asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
  } else {
    key.address = address.to_v6().to_bytes();
    key.scope = address.to_v6().scope_id();
  }
  key.port = endpoint.port();
  return key;
}

RawAddress rawAddressOf(const Udp::endpoint& endpoint) {
  RawAddress raw;
  std::memcpy(&raw.storage, endpoint.data(), endpoint.size());
  raw.length = static_cast<socklen_t>(endpoint.size());
  return raw;
}

Udp::endpoint endpointOf(const sockaddr_storage& storage, socklen_t length) {
  Udp::endpoint endpoint;
  std::memcpy(endpoint.data(), &storage, std::min<std::size_t>(length, sizeof(sockaddr_storage)));
  endpoint.resize(length);
  return endpoint;
}

// Whether the parameters restrict interfaces at all: only then does a
// listener ask the system which interface each datagram came in on.
bool restrictsInterfaces(const NetworkParameters& parameters) {
  return parameters.requiredInterface || parameters.requiredInterfaceType ||
         !parameters.prohibitedInterfaceTypes.empty();
}

// The socket's drop counter that the system attached to a datagram, if any.
std::optional<std::uint32_t> systemDropsOf(const msghdr& message) {
  for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
       control = CMSG_NXTHDR(const_cast<msghdr*>(&message), control)) {
    if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SO_RXQ_OVFL) {
      std::uint32_t drops = 0;
      std::memcpy(&drops, CMSG_DATA(control), sizeof drops);
      return drops;
    }
  }
  return std::nullopt;
}

// The interface index a datagram arrived on, from its packet-info control
// message; 0 when there is none.
unsigned arrivalInterface(const msghdr& message) {
  for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
       control = CMSG_NXTHDR(const_cast<msghdr*>(&message), control)) {
    if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(control), sizeof info);
      return static_cast<unsigned>(info.ipi_ifindex);
    }
    if (control->cmsg_level == IPPROTO_IPV6 && control->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(control), sizeof info);
      return info.ipi6_ifindex;
    }
  }
  return 0;
}

NetworkInterface interfaceAtIndex(unsigned index, const NetworkInterfaces& interfaces) {
  char name[IF_NAMESIZE] = {};
  if (index == 0 || if_indextoname(index, name) == nullptr) return {};
  return interfaces.interfaceNamed(name).value_or(NetworkInterface{});
}

// The sends collected by batch() on this thread for one connection; nested
// batches of other connections chain outwards.
struct BatchCollector {
  const void* core;
  std::vector<PendingSend> sends;
  BatchCollector* outer;
};
thread_local BatchCollector* currentBatch = nullptr;

BatchCollector* collectorFor(const void* core) {
  for (BatchCollector* collector = currentBatch; collector != nullptr; collector = collector->outer) {
    if (collector->core == core) return collector;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection

struct UdpConnection::Core : SocketCore<UdpConnection::Core, ConnectionState> {
  enum class Phase { idle, connecting, waiting, ready, failed, cancelled };

  // An outgoing connection: a strand and socket of its own.
  Core(asio::io_context& context, NetworkParameters parameters, NetworkInterfaces interfaces)
      : SocketCore(asio::make_strand(context)),
        socket(std::make_shared<Udp::socket>(context)),
        parameters(std::move(parameters)),
        interfaces(std::move(interfaces)),
        resolver(std::make_unique<Udp::resolver>(context)),
        retryTimer(std::make_unique<asio::steady_timer>(context)) {}

  // A listener's connection: the listener's strand and socket, sending to
  // `peer`. It holds its first datagrams before it is started.
  Core(Strand strand, std::shared_ptr<Udp::socket> socket, NetworkParameters parameters, RawAddress peer,
       std::weak_ptr<UdpListener::Core> listener, FlowKey key)
      : SocketCore(std::move(strand)),
        socket(std::move(socket)),
        parameters(std::move(parameters)),
        peer(peer),
        listener(std::move(listener)),
        key(key),
        phase(Phase::ready) {}

  // Everything below is touched on `strand` only.
  std::shared_ptr<Udp::socket> socket;
  const NetworkParameters parameters;
  const NetworkInterfaces interfaces;
  std::optional<RawAddress> peer;  // a listener's connection; an outgoing one is connected
  std::weak_ptr<UdpListener::Core> listener;
  FlowKey key;
  std::optional<HostPortEndpoint> target;  // outgoing connections
  std::unique_ptr<Udp::resolver> resolver;
  std::unique_ptr<asio::steady_timer> retryTimer;
  Phase phase = Phase::idle;
  std::optional<NetworkError> failure;
  std::optional<NetworkError> reportedWaitingError;
  std::deque<ReceiveCompletion> receives;
  InboundQueue inbound;
  // receiveEach's handler, and the run of datagrams being read for it: views
  // of the reader's buffers, or of held datagrams.
  DatagramRunHandler runHandler;
  std::vector<ByteView> runViews;
  std::vector<Bytes> heldRun;
  std::deque<PendingSend> sends;
  bool awaitingWritable = false;
  std::vector<std::uint8_t> readBuffer;  // outgoing connections

  bool isOpen() const { return started && phase == Phase::ready; }

  void start(const std::shared_ptr<Executor>& ownerQueue) {
    if (!takeOwnerQueue(ownerQueue)) return;
    switch (phase) {
      case Phase::cancelled: report({ConnectionState::Kind::cancelled, std::nullopt}); return;
      case Phase::ready:  // a listener's connection
        report({ConnectionState::Kind::ready, std::nullopt});
        matchReceives();
        flushSends();
        return;
      default:
        phase = Phase::connecting;
        report({ConnectionState::Kind::preparing, std::nullopt});
        resolve();
        return;
    }
  }

  void resolve() {
    resolver->async_resolve(
        target->host, std::to_string(target->port), Udp::resolver::numeric_service,
        asio::bind_executor(
            strand, [self = shared_from_this()](const std::error_code& error, Udp::resolver::results_type results) {
              if (self->phase != Phase::connecting) return;
              if (error) {
                self->enterWaiting(NetworkError::fromErrorCode(error));
                return;
              }
              std::vector<Udp::endpoint> endpoints;
              for (const auto& entry : results) endpoints.push_back(entry.endpoint());
              self->connect(endpoints);
            }));
  }

  // A UDP connect only picks a route and fixes the peer, so it is done at
  // once: the first resolved address that routes over an allowed interface.
  void connect(const std::vector<Udp::endpoint>& endpoints) {
    NetworkError lastError = NetworkError::posix(EHOSTUNREACH);
    for (const Udp::endpoint& endpoint : endpoints) {
      std::error_code error;
      socket->open(endpoint.protocol(), error);
      if (!error) error = applySocketOptions(socket->native_handle(), endpoint.protocol().family(), parameters);
      if (!error) socket->non_blocking(true, error);
      if (error) {
        fail(NetworkError::fromErrorCode(error));
        return;
      }
      socket->connect(endpoint, error);
      if (!error) {
        const Udp::endpoint local = socket->local_endpoint(error);
        const NetworkInterface interface =
            error ? NetworkInterface{} : interfaces.interfaceWithAddress(local.address()).value_or(NetworkInterface{});
        if (!error && allowsInterface(parameters, interface)) {
          phase = Phase::ready;
          report({ConnectionState::Kind::ready, std::nullopt});
          readBuffer.resize(receiveBufferBytes);
          read();
          flushSends();
          return;
        }
        // Routed over an interface the parameters rule out: as if that route
        // did not exist.
        if (!error) error = std::error_code(ENETUNREACH, std::system_category());
      }
      lastError = NetworkError::fromErrorCode(error);
      std::error_code ignored;
      socket->close(ignored);
    }
    enterWaiting(std::move(lastError));
  }

  void enterWaiting(NetworkError error) {
    phase = Phase::waiting;
    if (reportedWaitingError != error) {
      reportedWaitingError = error;
      report({ConnectionState::Kind::waiting, std::move(error)});
    }
    retryTimer->expires_after(retryInterval);
    retryTimer->async_wait(asio::bind_executor(strand, [self = shared_from_this()](const std::error_code& error) {
      if (error || self->phase != Phase::waiting) return;
      self->phase = Phase::connecting;
      self->resolve();
    }));
  }

  void fail(NetworkError error) {
    phase = Phase::failed;
    failure = error;
    std::error_code ignored;
    socket->close(ignored);
    completePending(error);
    report({ConnectionState::Kind::failed, std::move(error)});
  }

  void completePending(const NetworkError& error) {
    runHandler = nullptr;
    runViews.clear();
    std::vector<ReceiveCompletion> receiveCompletions(std::make_move_iterator(receives.begin()),
                                                      std::make_move_iterator(receives.end()));
    receives.clear();
    std::vector<SendCompletion> sendCompletions;
    for (PendingSend& send : sends) sendCompletions.push_back(std::move(send.completion));
    sends.clear();
    inbound.clear();
    if (receiveCompletions.empty() && sendCompletions.empty()) return;
    deliver([receiveCompletions = std::move(receiveCompletions), sendCompletions = std::move(sendCompletions),
             error]() mutable {
      for (const ReceiveCompletion& completion : receiveCompletions) completion({}, false, error);
      for (const SendCompletion& completion : sendCompletions) completion(error);
    });
  }

  void cancel() {
    if (phase == Phase::cancelled) return;
    phase = Phase::cancelled;
    if (resolver) resolver->cancel();
    if (retryTimer) retryTimer->cancel();
    completePending(cancelledError());
    if (started) report({ConnectionState::Kind::cancelled, std::nullopt});
    if (peer) {
      leaveListener();
    } else {
      std::error_code ignored;
      socket->close(ignored);
    }
  }

  void leaveListener();

  bool takesDatagrams() const { return phase != Phase::cancelled && phase != Phase::failed; }

  // A datagram for this connection (from the listener, or read below). A run
  // handler with nothing waiting before it takes the reader's buffer as it
  // stands, so the reader leaves that buffer alone until flushArrivals() has
  // run; otherwise a copy waits for a receive.
  void arrive(ByteView datagram) {
    if (!takesDatagrams()) return;
    if (runHandler && isOpen() && receives.empty() && inbound.empty()) {
      runViews.push_back(datagram);
      return;
    }
    inbound.push(inbound.take(datagram));
  }

  // Once per run of reads: the run handler takes what it was given, and
  // receives what waits.
  void flushArrivals() {
    if (!runViews.empty()) {
      handRun();
      runViews.clear();
    }
    matchReceives();
  }

  // The handler is the owner's code on the socket's strand: what it throws
  // is logged, as on the owner's queue, and the reads go on.
  void handRun() {
    if (detached.load(std::memory_order_acquire)) return;
    runCatching([this] { runHandler(runViews); }, "UDP datagram run");
  }

  void addReceive(ReceiveCompletion receive) {
    if (phase == Phase::cancelled || phase == Phase::failed) {
      const NetworkError error = phase == Phase::failed ? *failure : cancelledError();
      deliver([receive = std::move(receive), error] { receive({}, false, error); });
      return;
    }
    receives.push_back(std::move(receive));
    matchReceives();
  }

  void setRunHandler(DatagramRunHandler handler) {
    if (runHandler || !takesDatagrams()) return;
    runHandler = std::move(handler);
    matchReceives();
  }

  void matchReceives() {
    if (!isOpen()) return;
    while (!receives.empty() && !inbound.empty()) {
      deliver([completion = std::move(receives.front()), datagram = inbound.pop()]() mutable {
        completion(std::move(datagram), true, std::nullopt);
      });
      receives.pop_front();
    }
    if (receives.empty() && runHandler && !inbound.empty()) handHeldRun();
  }

  // Datagrams that waited (for the start, or behind receives) go to the run
  // handler as one run, and their buffers back to the queue's spares.
  void handHeldRun() {
    inbound.popAllInto(heldRun);
    runViews.assign(heldRun.begin(), heldRun.end());
    handRun();
    runViews.clear();
    for (Bytes& buffer : heldRun) inbound.recycle(std::move(buffer));
    heldRun.clear();
  }

  // An error of the connected socket (a peer's port unreachable) goes to the
  // receive waiting, if any.
  void receiveFailed(NetworkError error) {
    if (receives.empty() || !isOpen()) return;
    deliver([receive = std::move(receives.front()), error = std::move(error)] { receive({}, false, error); });
    receives.pop_front();
  }

  void read() {
    socket->async_wait(Udp::socket::wait_read,
                       asio::bind_executor(strand, [self = shared_from_this()](const std::error_code& error) {
                         if (error || self->phase != Phase::ready) return;
                         self->drainSocket();
                         self->read();
                       }));
  }

  void drainSocket() {
    for (int turn = 0; turn < readsPerTurn * static_cast<int>(receiveBatch); ++turn) {
      const ssize_t count = ::recv(socket->native_handle(), readBuffer.data(), readBuffer.size(), MSG_DONTWAIT);
      if (count < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        receiveFailed(NetworkError::posix(errno));
        continue;
      }
      arrive(ByteView(readBuffer.data(), static_cast<std::size_t>(count)));
      // The next read reuses the buffer.
      flushArrivals();
    }
  }

  void addSends(std::vector<PendingSend> batch) {
    if (phase == Phase::cancelled || phase == Phase::failed) {
      const NetworkError error = phase == Phase::failed ? *failure : cancelledError();
      deliver([batch = std::move(batch), error] {
        for (const PendingSend& send : batch) send.completion(error);
      });
      return;
    }
    for (PendingSend& send : batch) sends.push_back(std::move(send));
    flushSends();
  }

  // Hands the queued datagrams to the socket in runs of up to sendBatch, in
  // order; waits for the socket when its buffer is full.
  void flushSends() {
    if (!isOpen() || awaitingWritable || sends.empty()) return;
    std::vector<std::pair<SendCompletion, std::optional<NetworkError>>> done;
    std::array<mmsghdr, sendBatch> messages;
    std::array<iovec, sendBatch> pieces;
    while (!sends.empty()) {
      if (sends.front().content.size() > UdpLimits::maximumDatagramBytes) {
        done.emplace_back(std::move(sends.front().completion), NetworkError::posix(EMSGSIZE));
        sends.pop_front();
        continue;
      }
      std::size_t count = 0;
      while (count < sends.size() && count < sendBatch &&
             sends[count].content.size() <= UdpLimits::maximumDatagramBytes) {
        pieces[count] = iovec{sends[count].content.data(), sends[count].content.size()};
        messages[count] = mmsghdr{};
        messages[count].msg_hdr.msg_iov = &pieces[count];
        messages[count].msg_hdr.msg_iovlen = 1;
        if (peer) {
          messages[count].msg_hdr.msg_name = &peer->storage;
          messages[count].msg_hdr.msg_namelen = peer->length;
        }
        ++count;
      }
      const int sent = ::sendmmsg(socket->native_handle(), messages.data(), static_cast<unsigned>(count),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          awaitWritable();
          break;
        }
        // The first datagram's own error (a refused peer, a size the path
        // cannot carry, a full device queue); the rest are tried again.
        done.emplace_back(std::move(sends.front().completion), NetworkError::posix(errno));
        sends.pop_front();
        continue;
      }
      for (int i = 0; i < sent; ++i) {
        done.emplace_back(std::move(sends.front().completion), std::nullopt);
        sends.pop_front();
      }
    }
    if (done.empty()) return;
    deliver([done = std::move(done)] {
      for (const auto& [completion, error] : done) completion(error);
    });
  }

  void awaitWritable() {
    awaitingWritable = true;
    socket->async_wait(Udp::socket::wait_write,
                       asio::bind_executor(strand, [self = shared_from_this()](const std::error_code&) {
                         self->awaitingWritable = false;
                         self->flushSends();
                       }));
  }
};

UdpConnection::UdpConnection(NetworkEndpoint endpoint, std::shared_ptr<Core> core)
    : endpoint_(std::move(endpoint)), core_(std::move(core)) {}

std::shared_ptr<UdpConnection> UdpConnection::create(IoContextPool& pool, HostPortEndpoint endpoint,
                                                     NetworkParameters parameters, NetworkInterfaces interfaces) {
  auto core = std::make_shared<Core>(pool.context(), std::move(parameters), std::move(interfaces));
  core->target = endpoint;
  return std::shared_ptr<UdpConnection>(new UdpConnection(std::move(endpoint), std::move(core)));
}

UdpConnection::~UdpConnection() {
  core_->detach();
}

void UdpConnection::setStateHandler(StateHandler handler) {
  core_->stateHandler = std::move(handler);
}

void UdpConnection::start(std::shared_ptr<Executor> queue) {
  core_->onStrand([core = core_, queue = std::move(queue)] { core->start(queue); });
}

void UdpConnection::receiveMessage(ReceiveCompletion completion) {
  core_->onStrand(
      [core = core_, completion = std::move(completion)]() mutable { core->addReceive(std::move(completion)); });
}

void UdpConnection::receiveEach(DatagramRunHandler handler) {
  core_->onStrand([core = core_, handler = std::move(handler)]() mutable { core->setRunHandler(std::move(handler)); });
}

void UdpConnection::send(Bytes content, SendCompletion completion) {
  PendingSend pending{std::move(content), std::move(completion)};
  if (BatchCollector* collector = collectorFor(core_.get())) {
    collector->sends.push_back(std::move(pending));
    return;
  }
  std::vector<PendingSend> single;
  single.push_back(std::move(pending));
  core_->onStrand([core = core_, single = std::move(single)]() mutable { core->addSends(std::move(single)); });
}

void UdpConnection::batch(const std::function<void()>& sends) {
  if (collectorFor(core_.get()) != nullptr) {
    sends();
    return;
  }
  // Submits what was collected even when `sends` throws, so that every send
  // made still completes.
  struct Scope {
    std::shared_ptr<Core> core;
    BatchCollector collector;
    explicit Scope(std::shared_ptr<Core> owner) : core(std::move(owner)), collector{core.get(), {}, currentBatch} {
      currentBatch = &collector;
    }
    ~Scope() {
      currentBatch = collector.outer;
      if (collector.sends.empty()) return;
      asio::post(core->strand, [core = core, batch = std::move(collector.sends)]() mutable {
        core->addSends(std::move(batch));
      });
    }
  } scope(core_);
  sends();
}

void UdpConnection::cancel() {
  core_->onStrand([core = core_] { core->cancel(); });
}

// ---------------------------------------------------------------------------
// Listener

struct UdpListener::Core final : ListenerCore<UdpConnection> {
  Core(asio::io_context& context, Strand strand, NetworkParameters parameters, ListenerBinding<Udp> binding,
       NetworkInterfaces interfaces)
      : ListenerCore(std::move(strand), std::move(parameters), std::move(interfaces)),
        socket(std::make_shared<Udp::socket>(context)),
        binding(binding),
        checksInterfaces(restrictsInterfaces(this->parameters)) {}

  std::shared_ptr<Udp::socket> socket;
  const ListenerBinding<Udp> binding;
  const bool checksInterfaces;
  // The system's drop counter as last read (it wraps at 2^32), and the drops
  // it has told of in all; the total is read from any thread.
  std::uint32_t systemDrops = 0;
  std::atomic<std::uint64_t> droppedDatagrams{0};
  std::unordered_map<FlowKey, std::weak_ptr<UdpConnection::Core>, FlowKeyHash> flows;
  // The flow of the last datagram dispatched and its source as the system
  // wrote it: a stream's next datagram finds its flow without the table.
  std::weak_ptr<UdpConnection::Core> lastFlow;
  RawAddress lastSource;
  // The flows that took datagrams in the current run of reads.
  std::vector<std::shared_ptr<UdpConnection::Core>> arrived;
  // Whether the parameters allow each interface index seen, so that the
  // system's interface tables are read once per interface, not per datagram.
  std::unordered_map<unsigned, bool> allowedInterfaces;

  // recvmmsg's buffers, allocated when listening starts.
  struct Slot {
    std::vector<std::uint8_t> data;
    iovec piece{};
    sockaddr_storage source{};
    alignas(cmsghdr) std::array<std::uint8_t, 128> control{};
  };
  std::vector<Slot> slots;
  std::vector<mmsghdr> messages;

  std::shared_ptr<Core> sharedCore() { return std::static_pointer_cast<Core>(shared_from_this()); }

  // SO_RCVBUFFORCE passes the system's cap where we may; otherwise the capped
  // SO_RCVBUF. Neither failing is an error: the default buffer still works.
  void enlargeReceiveBuffer() {
    const int bytes = UdpLimits::socketReceiveBufferBytes;
    if (::setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
      ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
  }

  std::error_code openSocket() override {
    return listenOn(binding, [this](const Udp::endpoint& endpoint, bool acceptBothFamilies) {
      return open(endpoint, acceptBothFamilies);
    });
  }

  std::error_code open(const Udp::endpoint& endpoint, bool acceptBothFamilies) {
    std::error_code error;
    socket->open(endpoint.protocol(), error);
    if (!error && acceptBothFamilies) socket->set_option(asio::ip::v6_only(false), error);
    if (!error) error = applySocketOptions(socket->native_handle(), endpoint.protocol().family(), parameters);
    if (!error && checksInterfaces) error = requestPacketInfo(endpoint.protocol().family());
    if (!error) enlargeReceiveBuffer();
    if (!error) countSystemDrops();
    if (!error) socket->non_blocking(true, error);
    if (!error) socket->bind(endpoint, error);
    if (error) {
      std::error_code ignored;
      socket->close(ignored);
    }
    return error;
  }

  // Each datagram read after the socket dropped some carries the socket's
  // count of drops. Best effort: without it the count stays 0.
  void countSystemDrops() {
    const int on = 1;
    ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
  }

  void noteSystemDrops(const msghdr& header) {
    const std::optional<std::uint32_t> told = systemDropsOf(header);
    if (!told || *told == systemDrops) return;
    droppedDatagrams.fetch_add(static_cast<std::uint32_t>(*told - systemDrops), std::memory_order_relaxed);
    systemDrops = *told;
  }

  std::error_code requestPacketInfo(int family) {
    const int on = 1;
    if (family == AF_INET6 &&
        setsockopt(socket->native_handle(), IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) != 0) {
      return {errno, std::system_category()};
    }
    // IPv4 datagrams on a dual-stack socket carry IP_PKTINFO.
    if (setsockopt(socket->native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 && family == AF_INET) {
      return {errno, std::system_category()};
    }
    return {};
  }

  std::uint16_t localPort() override {
    std::error_code error;
    return socket->local_endpoint(error).port();
  }

  void listen() override {
    slots.resize(receiveBatch);
    messages.resize(receiveBatch);
    for (Slot& slot : slots) slot.data.resize(receiveBufferBytes);
    read();
  }

  // The socket stays open for the connections that still send on it; it
  // closes with the last of them.
  void close() override {
    std::error_code ignored;
    socket->cancel(ignored);
  }

  void read() {
    socket->async_wait(Udp::socket::wait_read,
                       asio::bind_executor(strand, [self = sharedCore()](const std::error_code& error) {
                         if (self->phase != Phase::ready) return;
                         if (error) {
                           self->phase = Phase::failed;
                           self->report({ListenerState::Kind::failed, NetworkError::fromErrorCode(error)});
                           return;
                         }
                         self->drainSocket();
                         self->read();
                       }));
  }

  void drainSocket() {
    for (int turn = 0; turn < readsPerTurn; ++turn) {
      for (std::size_t i = 0; i < receiveBatch; ++i) {
        Slot& slot = slots[i];
        slot.piece = iovec{slot.data.data(), slot.data.size()};
        messages[i] = mmsghdr{};
        msghdr& header = messages[i].msg_hdr;
        header.msg_name = &slot.source;
        header.msg_namelen = sizeof slot.source;
        header.msg_iov = &slot.piece;
        header.msg_iovlen = 1;
        header.msg_control = slot.control.data();
        header.msg_controllen = slot.control.size();
      }
      const int count = ::recvmmsg(socket->native_handle(), messages.data(), static_cast<unsigned>(receiveBatch),
                                   MSG_DONTWAIT, nullptr);
      if (count < 0) {
        if (errno == EINTR) continue;
        // Would block, or an error queued by an earlier send to an
        // unreachable peer: nothing to read now.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        continue;
      }
      for (int i = 0; i < count; ++i) dispatch(messages[i], slots[i].data);
      flushArrivals();
      if (static_cast<std::size_t>(count) < receiveBatch) return;
    }
  }

  // The flows that took datagrams in this run have their receives matched
  // now, once each.
  void flushArrivals() {
    for (const std::shared_ptr<UdpConnection::Core>& flow : arrived) flow->flushArrivals();
    arrived.clear();
  }

  void noteArrival(const std::shared_ptr<UdpConnection::Core>& flow) {
    if (std::find(arrived.begin(), arrived.end(), flow) == arrived.end()) arrived.push_back(flow);
  }

  bool allowsArrival(const msghdr& header) {
    const unsigned index = arrivalInterface(header);
    auto [entry, inserted] = allowedInterfaces.try_emplace(index, false);
    if (inserted) entry->second = allowsInterface(parameters, interfaceAtIndex(index, interfaces));
    return entry->second;
  }

  void remember(const msghdr& header, const std::shared_ptr<UdpConnection::Core>& flow) {
    lastFlow = flow;
    lastSource.length = header.msg_namelen;
    std::memcpy(&lastSource.storage, header.msg_name,
                std::min<std::size_t>(header.msg_namelen, sizeof lastSource.storage));
  }

  bool isLastSource(const msghdr& header) const {
    return header.msg_namelen == lastSource.length &&
           std::memcmp(header.msg_name, &lastSource.storage, lastSource.length) == 0;
  }

  // The flow that takes the datagrams of this source: the last one seen, the
  // table's, or a new one handed to the owner; none when the table is full.
  std::shared_ptr<UdpConnection::Core> flowOf(const msghdr& header) {
    if (isLastSource(header)) {
      if (auto flow = lastFlow.lock(); flow && flow->takesDatagrams()) return flow;
    }
    const Udp::endpoint source = endpointOf(*static_cast<const sockaddr_storage*>(header.msg_name), header.msg_namelen);
    const FlowKey key = flowKeyOf(source);
    std::shared_ptr<UdpConnection::Core> flow;
    if (auto found = flows.find(key); found != flows.end()) {
      flow = found->second.lock();
      // A flow that has ended no longer takes datagrams: its endpoint starts
      // a new one.
      if (!flow || !flow->takesDatagrams()) {
        flow = nullptr;
        flows.erase(found);
      }
    }
    if (!flow) {
      if (flows.size() >= UdpLimits::maximumFlows) return nullptr;
      flow = std::make_shared<UdpConnection::Core>(strand, socket, parameters, rawAddressOf(source),
                                                   std::weak_ptr<Core>(sharedCore()), key);
      flows.emplace(key, flow);
      handOver(std::shared_ptr<UdpConnection>(new UdpConnection(hostPortOf(source), flow)));
    }
    remember(header, flow);
    return flow;
  }

  void dispatch(const mmsghdr& message, const std::vector<std::uint8_t>& data) {
    const msghdr& header = message.msg_hdr;
    noteSystemDrops(header);
    if ((header.msg_flags & MSG_TRUNC) != 0) return;
    if (checksInterfaces && !allowsArrival(header)) return;
    if (const std::shared_ptr<UdpConnection::Core> flow = flowOf(header)) {
      flow->arrive(ByteView(data.data(), message.msg_len));
      noteArrival(flow);
    }
  }
};

void UdpConnection::Core::leaveListener() {
  const std::shared_ptr<UdpListener::Core> owner = listener.lock();
  if (!owner) return;
  const auto found = owner->flows.find(key);
  if (found == owner->flows.end()) return;
  const std::shared_ptr<Core> registered = found->second.lock();
  if (registered == nullptr || registered.get() == this) owner->flows.erase(found);
}

template class Listener<UdpConnection>;

UdpListener::UdpListener(std::shared_ptr<Core> core) : Listener(std::move(core)) {}

std::uint64_t UdpListener::droppedDatagramCount() const {
  return std::static_pointer_cast<Core>(core_)->droppedDatagrams.load(std::memory_order_relaxed);
}

std::shared_ptr<UdpListener> UdpListener::create(IoContextPool& pool, NetworkParameters parameters, std::uint16_t port,
                                                 NetworkInterfaces interfaces,
                                                 const std::shared_ptr<Executor>& sharedQueue) {
  if (parameters.transport != TransportProtocol::udp) fail(NetworkError::posix(EINVAL));
  const ListenerBinding<Udp> binding = listenerBinding<Udp>(parameters, port);
  const auto* serial = dynamic_cast<const SerialQueue*>(sharedQueue.get());
  Strand strand = serial != nullptr && &serial->strand().get_inner_executor().context() == &pool.context()
                      ? serial->strand()
                      : asio::make_strand(pool.context());
  auto core = std::make_shared<Core>(pool.context(), std::move(strand), std::move(parameters), binding,
                                     std::move(interfaces));
  return std::shared_ptr<UdpListener>(new UdpListener(std::move(core)));
}

}  // namespace quorvex::platform
