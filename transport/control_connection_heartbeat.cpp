// The heartbeat of an encrypted control connection: sealed pings at a fixed
// interval keep the peer's established-read timer from firing on a quiet
// channel, and each matching pong gives a round-trip time.
#include <cmath>
#include <limits>
#include <variant>

#include "core/codec/session_crypto_error.h"
#include "transport/control_connection.h"

namespace quorvex {

void ControlConnection::scheduleHeartbeat() {
  cancel(heartbeatTimer_);
  if (!requiresEncryptedFrames_) return;
  arm(&ControlConnection::heartbeatTimer_, timeouts_.heartbeatInterval,
      [](ControlConnection& self) { self.sendHeartbeatPing(); });
}

void ControlConnection::sendHeartbeatPing() {
  if (isTerminal_) return;
  const std::uint64_t sequence = heartbeatSequence_;
  if (sequence == std::numeric_limits<std::uint64_t>::max()) {
    failOnce(SessionCryptoError::sequenceExhausted);
    return;
  }
  ++heartbeatSequence_;
  const std::uint64_t now = nowNanoseconds();
  pendingHeartbeats_[sequence] = now;
  if (pendingHeartbeats_.size() > ControlConnectionLimits::maximumPendingHeartbeats) {
    pendingHeartbeats_.erase(pendingHeartbeats_.begin());
  }
  sendOnQueue(ControlMessage{ControlMessage::Ping{sequence, now}});
  if (!isTerminal_) scheduleHeartbeat();
}

void ControlConnection::handleHeartbeat(const ControlMessage& message) {
  if (const auto* ping = std::get_if<ControlMessage::Ping>(&message.kind)) {
    sendOnQueue(ControlMessage{ControlMessage::Pong{ping->sequence, ping->sentNanoseconds}});
    return;
  }
  const auto& pong = std::get<ControlMessage::Pong>(message.kind);
  const auto pending = pendingHeartbeats_.find(pong.sequence);
  if (pending == pendingHeartbeats_.end()) return;
  const std::uint64_t recordedSentNanoseconds = pending->second;
  // Gone even when the pong turns out forged: a sequence is measured at most once.
  pendingHeartbeats_.erase(pending);
  if (recordedSentNanoseconds != pong.sentNanoseconds) return;
  const std::uint64_t now = nowNanoseconds();
  if (now < pong.sentNanoseconds) return;
  const double milliseconds = static_cast<double>(now - pong.sentNanoseconds) / 1'000'000.0;
  if (!std::isfinite(milliseconds) || milliseconds > ControlConnectionLimits::maximumRoundTripMilliseconds) return;
  if (onRoundTripMeasurement) onRoundTripMeasurement(milliseconds);
}

}  // namespace quorvex
