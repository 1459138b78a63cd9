// Program audio over the USB tunnel: each packet travels as one record on a
// loopback TCP stream, a 4-byte big-endian length (52...1012) and then the
// packet's wire form, records back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/program_audio/program_audio_datagram.h"
#include "platform/bytes.h"
#include "platform/callback_gate.h"
#include "platform/executor.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "transport/flow_takeover_receiver.h"
#include "transport/program_audio_datagram_transport.h"

namespace quorvex {

struct FramedProgramAudioRecord {
  static constexpr std::size_t lengthFieldSize = 4;
  // A header and a tag around an empty payload.
  static constexpr std::uint32_t minimumLength =
      ProgramAudioPacketHeader::encodedSize + ProgramAudioPacket::authenticationTagSize;
  static constexpr std::uint32_t maximumLength = ProgramAudioPacket::maximumSerializedSize;

  static bool isValidLength(std::uint32_t length) { return length >= minimumLength && length <= maximumLength; }
  // The length field, then the packet's wire form.
  static Bytes encode(const ProgramAudioPacket& packet);
};

// Writes one record at a time on a stream its creator supplies; packets that
// arrive while a record is in flight wait, at most 8, and the oldest waiting
// one gives way. There is no pacing: the next record goes as soon as the
// stream has taken the last. A write error is reported and sending goes on.
class FramedProgramAudioSender final : public ProgramAudioPacketSending,
                                       public std::enable_shared_from_this<FramedProgramAudioSender> {
 public:
  static constexpr std::size_t maximumPendingCount = 8;

  // `alreadyStarted`: the creator has started the connection on a queue of
  // its own and this sender must not start it. Without `queue`, the sender
  // makes its own labelled serial queue on `pool`.
  static std::shared_ptr<FramedProgramAudioSender> create(platform::IoContextPool& pool,
                                                          std::shared_ptr<platform::TcpConnection> connection,
                                                          bool alreadyStarted,
                                                          std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void send(ProgramAudioPacket packet) override;
  void stop() override;

 private:
  FramedProgramAudioSender(std::shared_ptr<platform::Executor> queue,
                           std::shared_ptr<platform::TcpConnection> connection, bool alreadyStarted);

  bool isTerminated() const;
  void sendOnQueue(ProgramAudioPacket packet);
  void transmit(const ProgramAudioPacket& packet);
  void handleSendCompletion(const std::optional<platform::NetworkError>& error);

  const std::shared_ptr<platform::Executor> queue_;
  const std::shared_ptr<platform::TcpConnection> connection_;
  const bool alreadyStarted_;

  mutable std::mutex lifecycleLock_;
  bool started_ = false;
  bool terminated_ = false;
  // onError and onPacketDropped run through it: none once stop() has returned.
  platform::CallbackGate reports_;

  // On the queue only.
  bool isSending_ = false;
  std::deque<ProgramAudioPacket> pending_;
  ProgramAudioSendSequenceGuard sequenceGuard_;
};

// Listens on 127.0.0.1:port. Up to 4 candidate streams may each prove
// themselves with one record within 3 seconds; the first whose packet is
// genuine, passes the validator and is fresh for the sequence window becomes
// the one active stream. Unlike the datagram receiver, duplicates are
// reported: a stream never carries redundant copies.
class FramedProgramAudioReceiver final
    : public ProgramAudioPacketReceiving,
      public FlowTakeoverReceiver<FramedProgramAudioReceiver, platform::TcpListener, platform::TcpConnection>,
      public std::enable_shared_from_this<FramedProgramAudioReceiver> {
 public:
  // `protector` opens the session's packets; every packet must open before
  // the validator or the sequence window sees it.
  static std::shared_ptr<FramedProgramAudioReceiver> create(
      platform::IoContextPool& pool, std::uint16_t port, std::shared_ptr<const ProgramAudioPacketProtector> protector,
      ProgramAudioPacketValidator packetValidator, std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

 private:
  using Takeover =
      FlowTakeoverReceiver<FramedProgramAudioReceiver, platform::TcpListener, platform::TcpConnection>;
  friend Takeover;
  using Connection = platform::TcpConnection;

  FramedProgramAudioReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                             std::uint16_t port, std::shared_ptr<const ProgramAudioPacketProtector> protector,
                             ProgramAudioPacketValidator packetValidator);

  void resetFreshness();
  void receiveNext(const std::shared_ptr<Connection>& connection, Role role);
  void lengthRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read);
  void recordRead(const std::shared_ptr<Connection>& connection, Role role, StreamRead read);
  void candidatePacket(const std::shared_ptr<Connection>& connection, const Bytes& wire);
  void activePacket(const std::shared_ptr<Connection>& connection, const Bytes& wire);
  void endActive(const std::shared_ptr<Connection>& connection, const ProgramAudioTransportFailure& failure);

  const std::uint16_t port_;
  const std::shared_ptr<const ProgramAudioPacketProtector> protector_;
  const ProgramAudioPacketValidator packetValidator_;

  // On the queue only.
  ProgramAudioSequenceWindow sequenceWindow_;
};

}  // namespace quorvex
