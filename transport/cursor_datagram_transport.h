// The host's pointer samples on a channel of their own: the interfaces every
// cursor transport adopts, and the UDP sender (newest sample first, superseded
// ones dropped) and receiver (a new flow takes over only with a newer sample).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/devices/cursor_datagram.h"
#include "platform/bytes.h"
#include "platform/callback_gate.h"
#include "platform/crypto.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/network_interfaces.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"
#include "transport/connection_policy.h"
#include "transport/flow_takeover_receiver.h"

namespace quorvex {

// What a cursor transport reports: the network's errors, and a sample that
// cannot be sealed (its validation failure, or the cipher's own).
using CursorTransportFailure = std::variant<platform::NetworkError, CursorPacketError, platform::CryptoError>;

// The host side. Callbacks are set before start() and run on the transport's
// queue; send() and stop() may be called from any thread. stop() is final.
class CursorPacketSending {
 public:
  virtual ~CursorPacketSending() = default;

  std::function<void(const CursorTransportFailure&)> onError;
  // Once for every waiting sample that a newer one replaced unsent.
  std::function<void()> onPacketDropped;

  virtual void start() = 0;
  virtual void send(CursorPacket packet) = 0;
  virtual void stop() = 0;
};

// The receiver side. Callbacks are set before start() and run on the
// transport's queue. start() throws Failure<platform::NetworkError> when the
// listener cannot be made; a repeated start() cancels the listener it
// replaces. stop() may be called from any thread and leaves the callbacks set.
class CursorPacketReceiving {
 public:
  virtual ~CursorPacketReceiving() = default;

  // Each opened, strictly newer sample with its receive time: seconds on the
  // monotonic clock of the transport's queue.
  std::function<void(const CursorPacket& packet, double receiveTime)> onPacket;
  std::function<void(const CursorTransportFailure&)> onError;
  // The local port listened on, once known.
  std::function<void(std::uint16_t port)> onReady;
  std::function<void()> onPacketDropped;

  virtual void start() = 0;
  virtual void stop() = 0;
};

// The sending core both cursor senders share: one sealed sample in flight on
// `Connection` (a UdpConnection or a TcpConnection), at most one waiting,
// and a waiting sample replaced by a newer one counted as dropped.
template <class Connection>
class LatestCursorPacketSender : public CursorPacketSending,
                                 public std::enable_shared_from_this<LatestCursorPacketSender<Connection>> {
 public:
  void send(CursorPacket packet) final;
  // Cancels the connection, also one its owner started.
  void stop() final;

 protected:
  LatestCursorPacketSender(std::shared_ptr<platform::Executor> queue, std::shared_ptr<Connection> connection,
                           CursorPacketProtector protector);

  bool isTerminated() const;
  // True for the first call while not terminated: a second start() does nothing.
  bool claimStart();
  // Calls onError or onPacketDropped through `report`; none runs once stop()
  // has returned.
  template <class Report>
  void reportToOwner(Report&& report) {
    reports_.pass(platform::CallbackGate::firstRun, std::forward<Report>(report));
  }

  const std::shared_ptr<platform::Executor> queue_;
  const std::shared_ptr<Connection> connection_;

 private:
  void enqueue(const CursorPacket& packet);
  void transmit(const CursorPacket& packet);
  void complete(const std::optional<platform::NetworkError>& error);

  const CursorPacketProtector protector_;

  mutable std::mutex lifecycleLock_;
  bool terminated_ = false;
  bool started_ = false;
  platform::CallbackGate reports_;

  // On the queue only.
  bool isSending_ = false;
  std::optional<CursorPacket> pendingLatest_;
};

extern template class LatestCursorPacketSender<platform::UdpConnection>;
extern template class LatestCursorPacketSender<platform::TcpConnection>;

class CursorDatagramSender final : public LatestCursorPacketSender<platform::UdpConnection> {
 public:
  // A UDP connection to host and port with the policy and interface applied;
  // nothing is started. Without `queue` the sender makes its own labelled
  // serial queue on `pool`.
  static std::shared_ptr<CursorDatagramSender> create(platform::IoContextPool& pool, std::string host,
                                                      std::uint16_t port, CursorPacketProtector protector,
                                                      ConnectionPolicy policy,
                                                      const std::optional<platform::NetworkInterface>& requiredInterface,
                                                      std::shared_ptr<platform::Executor> queue = nullptr);

  // Starts the connection; its failure is reported through onError. Does
  // nothing after stop() or a first start().
  void start() override;

 private:
  using LatestCursorPacketSender::LatestCursorPacketSender;
};

// Listens for cursor flows on a port the system chooses. Up to 4 candidate
// flows may each prove themselves with their first datagram within 3
// seconds; a candidate whose first sample opens and is newer than every one
// delivered becomes the one active flow, displacing the earlier one.
class CursorDatagramReceiver final
    : public CursorPacketReceiving,
      public FlowTakeoverReceiver<CursorDatagramReceiver, platform::UdpListener, platform::UdpConnection>,
      public std::enable_shared_from_this<CursorDatagramReceiver> {
 public:
  // `expectedRemoteHost`: when set, only flows from this numeric address are
  // admitted (any port). Without `queue` the receiver makes its own labelled
  // serial queue on `pool`.
  static std::shared_ptr<CursorDatagramReceiver> create(platform::IoContextPool& pool, ConnectionPolicy policy,
                                                        CursorPacketProtector protector,
                                                        std::optional<std::string> expectedRemoteHost,
                                                        std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

 private:
  using Takeover = FlowTakeoverReceiver<CursorDatagramReceiver, platform::UdpListener, platform::UdpConnection>;
  friend Takeover;
  using Connection = platform::UdpConnection;

  CursorDatagramReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                         ConnectionPolicy policy, CursorPacketProtector protector,
                         std::optional<std::string> expectedRemoteHost);

  void resetFreshness();
  void receiveNext(const std::shared_ptr<Connection>& connection, Role role);
  void candidateDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                         const std::optional<platform::NetworkError>& error);
  void activeDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                      const std::optional<platform::NetworkError>& error);

  const ConnectionPolicy policy_;
  const CursorPacketProtector protector_;

  // On the queue only.
  CursorSequenceFilter sequenceFilter_;
};

// Seconds on the monotonic clock of `queue`: the receive time the cursor
// receivers stamp on each sample.
double cursorReceiveTime(const platform::Executor& queue);

}  // namespace quorvex
