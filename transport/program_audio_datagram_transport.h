// Program audio from host to speaker, one sealed packet per UDP datagram: the
// interfaces every program-audio transport adopts, the 64-packet sequence
// window its receivers share, and the paced datagram sender and receiver.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/codec/json_record.h"
#include "core/program_audio/program_audio_datagram.h"
#include "platform/bytes.h"
#include "platform/callback_gate.h"
#include "platform/executor.h"
#include "platform/network_error.h"
#include "platform/network_interfaces.h"
#include "platform/serial_queue.h"
#include "platform/udp.h"
#include "transport/connection_policy.h"
#include "transport/flow_takeover_receiver.h"

namespace quorvex {

// What a program-audio transport reports besides the network's own errors.
// The first two are stream faults of the framed receiver; the last two are the
// senders' refusals of a packet that would put a second, different packet on
// the wire under a sequence number (the sequence is the nonce of the
// session's key).
enum class ProgramAudioTransportError {
  // The stream ended before the bytes of a record part had all arrived.
  connectionClosed,
  // A record's length could not be read (the stream ended there, or failed),
  // or lies outside 52...1012.
  invalidRecordLength,
  // The packet's sequence is not above the last one this sender sent.
  sequenceNotIncreasing,
  // This sender has sent the highest sequence a packet may carry; the session
  // needs a fresh token and a new sender.
  sequenceExhausted,
};
QV_STRING_ENUM(ProgramAudioTransportError, connectionClosed, invalidRecordLength, sequenceNotIncreasing,
               sequenceExhausted)

using ProgramAudioTransportFailure = std::variant<platform::NetworkError, ProgramAudioTransportError>;

enum class ProgramAudioSequenceDisposition { reordered, duplicate, tooOld };
QV_STRING_ENUM(ProgramAudioSequenceDisposition, reordered, duplicate, tooOld)

enum class ProgramAudioSequenceOutcome { advanced, reordered, duplicate, tooOld };
QV_STRING_ENUM(ProgramAudioSequenceOutcome, advanced, reordered, duplicate, tooOld)

// The highest sequence accepted and which of the 63 below it have been seen
// (bit k stands for highest - k). Anything 64 or more below the highest is too
// old; a jump of 64 or more forgets everything older.
struct ProgramAudioSequenceWindow {
  std::optional<std::uint64_t> highestSequence;
  std::uint64_t seenMask = 0;

  ProgramAudioSequenceOutcome record(std::uint64_t sequence);

  friend bool operator==(const ProgramAudioSequenceWindow&, const ProgramAudioSequenceWindow&) = default;
};

// A sender's record of the sequences it has put on the wire. Sealing already
// refuses a repeated sequence within one protector; this guards the wire
// itself, whatever the caller hands over.
struct ProgramAudioSendSequenceGuard {
  std::optional<std::uint64_t> lastSentSequence;

  // Records `sequence` as sent and returns none, or returns why it must not go.
  std::optional<ProgramAudioTransportError> admit(std::uint64_t sequence);

  friend bool operator==(const ProgramAudioSendSequenceGuard&, const ProgramAudioSendSequenceGuard&) = default;
};

// The creator's own test of every packet that has proven its origin.
using ProgramAudioPacketValidator = std::function<bool(const ProgramAudioPacket&)>;

// The receivers' check of one packet's bytes: parse, then open with the
// session's protector, then the creator's validator; none when any step
// refuses. Only a packet that passes may touch the sequence window or take
// over a flow: an unauthenticated sequence near 2^64 would otherwise push the
// window past every genuine packet for good.
std::optional<ProgramAudioPacket> admitProgramAudioPacket(ByteView wire, const ProgramAudioPacketProtector& protector,
                                                          const ProgramAudioPacketValidator& validator);

// The host side of a program-audio transport. Callbacks are set before
// start() and run on the transport's queue; start(), send() and stop() may be
// called from any thread and never fail. One sender carries one audio
// session: its packets' sequences must rise, and a session with a fresh token
// needs a new sender.
class ProgramAudioPacketSending {
 public:
  virtual ~ProgramAudioPacketSending() = default;

  std::function<void(const ProgramAudioTransportFailure&)> onError;
  // Once per packet dropped unsent because the backlog was full.
  std::function<void()> onPacketDropped;

  virtual void start() = 0;
  virtual void send(ProgramAudioPacket packet) = 0;
  // Final: afterwards nothing is sent and start() does nothing.
  virtual void stop() = 0;
};

// The speaker side. Callbacks are set before start() and run on the
// transport's queue. start() throws Failure<platform::NetworkError> when the
// listener cannot be made; a repeated start() cancels the listener it
// replaces. stop() never fails and leaves the callbacks in place.
class ProgramAudioPacketReceiving {
 public:
  virtual ~ProgramAudioPacketReceiving() = default;

  std::function<void(const ProgramAudioPacket&)> onPacket;
  std::function<void(const ProgramAudioTransportFailure&)> onError;
  // The local port listened on, once known.
  std::function<void(std::uint16_t port)> onReady;
  std::function<void(ProgramAudioSequenceDisposition)> onSequenceDisposition;

  virtual void start() = 0;
  virtual void stop() = 0;

 protected:
  // Reports what the sequence window made of a genuine packet (a duplicate
  // only when `reportsDuplicates`) and says whether the packet is fresh:
  // delivered on the active flow, or proof enough for a candidate.
  bool takeSequenceOutcome(ProgramAudioSequenceOutcome outcome, bool reportsDuplicates) const;
};

// Paces datagrams out one at a time (every 5 ms, 2 ms with redundant copies,
// 1 ms while more than 7 wait), with at most 64 waiting. A redundant copy is
// the same datagram once more after a fixed delay; a full backlog gives up a
// waiting copy before it gives up a packet.
class ProgramAudioDatagramSender final : public ProgramAudioPacketSending,
                                         public std::enable_shared_from_this<ProgramAudioDatagramSender> {
 public:
  static constexpr std::size_t maximumPendingCount = 64;
  // Above this many waiting datagrams the sender catches up at the fast pace.
  static constexpr std::size_t catchUpPendingCount = 7;
  static constexpr std::uint64_t catchUpIntervalNanoseconds = 1'000'000;
  static constexpr std::uint64_t intervalNanoseconds = 5'000'000;
  static constexpr std::uint64_t redundantIntervalNanoseconds = 2'000'000;
  // A copy later than this is of no use to any jitter buffer; the bound keeps
  // the delay within what a timer can express.
  static constexpr std::uint64_t maximumRedundantCopyDelayMilliseconds = 60'000;

  // The pacing interval after a datagram has left with `pendingCount` others
  // still waiting.
  static std::uint64_t pacingIntervalNanoseconds(std::size_t pendingCount, bool sendsRedundantCopies);

  // A delay of 0 means no copies; a delay above the maximum is clamped to it.
  // Without `queue`, the sender makes its own labelled serial queue on `pool`.
  static std::shared_ptr<ProgramAudioDatagramSender> create(
      platform::IoContextPool& pool, std::string host, std::uint16_t port, ConnectionPolicy policy,
      const std::optional<platform::NetworkInterface>& requiredInterface,
      std::optional<std::uint64_t> redundantCopyDelayMilliseconds, std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void send(ProgramAudioPacket packet) override;
  void stop() override;

 private:
  struct PendingDatagram {
    ProgramAudioPacket packet;
    bool isRedundantCopy = false;
  };

  ProgramAudioDatagramSender(std::shared_ptr<platform::Executor> queue,
                             std::shared_ptr<platform::UdpConnection> connection,
                             std::optional<std::uint64_t> redundantCopyDelayMilliseconds);

  bool isTerminated() const;
  void sendOnQueue(ProgramAudioPacket packet);
  void enqueue(ProgramAudioPacket packet, bool isRedundantCopy);
  void transmit();

  const std::shared_ptr<platform::Executor> queue_;
  const std::shared_ptr<platform::UdpConnection> connection_;
  const std::optional<std::uint64_t> redundantCopyDelayMilliseconds_;

  mutable std::mutex lifecycleLock_;
  bool started_ = false;
  bool terminated_ = false;
  // onError and onPacketDropped run through it: none once stop() has returned.
  platform::CallbackGate reports_;

  // On the queue only.
  bool isSending_ = false;
  std::deque<PendingDatagram> pending_;
  ProgramAudioSendSequenceGuard sequenceGuard_;
};

// Listens for program-audio flows. Up to 4 candidate flows may each prove
// themselves with one packet within 3 seconds; the first whose packet is
// genuine, passes the validator and is fresh for the sequence window becomes
// the one active flow, displacing the earlier one. Duplicates on the active
// flow (the sender's redundant copies) are dropped without a report.
class ProgramAudioDatagramReceiver final
    : public ProgramAudioPacketReceiving,
      public FlowTakeoverReceiver<ProgramAudioDatagramReceiver, platform::UdpListener, platform::UdpConnection>,
      public std::enable_shared_from_this<ProgramAudioDatagramReceiver> {
 public:
  // `expectedRemoteHost`: when set, only flows from this numeric address are
  // admitted (any port). `protector` opens the session's packets; every packet
  // must open before the validator or the sequence window sees it.
  static std::shared_ptr<ProgramAudioDatagramReceiver> create(
      platform::IoContextPool& pool, ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
      std::shared_ptr<const ProgramAudioPacketProtector> protector, ProgramAudioPacketValidator packetValidator,
      std::shared_ptr<platform::Executor> queue = nullptr);

  void start() override;
  void stop() override;

 private:
  using Takeover =
      FlowTakeoverReceiver<ProgramAudioDatagramReceiver, platform::UdpListener, platform::UdpConnection>;
  friend Takeover;
  using Connection = platform::UdpConnection;

  ProgramAudioDatagramReceiver(platform::IoContextPool& pool, std::shared_ptr<platform::Executor> queue,
                               ConnectionPolicy policy, std::optional<std::string> expectedRemoteHost,
                               std::shared_ptr<const ProgramAudioPacketProtector> protector,
                               ProgramAudioPacketValidator packetValidator);

  void resetFreshness();
  void receiveNext(const std::shared_ptr<Connection>& connection, Role role);
  void candidateDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                         const std::optional<platform::NetworkError>& error);
  void activeDatagram(const std::shared_ptr<Connection>& connection, const Bytes& content,
                      const std::optional<platform::NetworkError>& error);

  const ConnectionPolicy policy_;
  const std::shared_ptr<const ProgramAudioPacketProtector> protector_;
  const ProgramAudioPacketValidator packetValidator_;

  // On the queue only.
  ProgramAudioSequenceWindow sequenceWindow_;
};

}  // namespace quorvex
