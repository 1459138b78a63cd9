// What a pairing session needs of its control connection, reduced to the
// events the session reacts to. The session owns its channel; the channel's
// handlers hold the session weakly and run on the connection's own queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/control/control_message.h"
#include "platform/crypto.h"
#include "platform/network_endpoint.h"
#include "transport/control_connection_error.h"
#include "transport/control_outbound_queue.h"

namespace quorvex {

class ControlConnection;

class PairingChannel {
 public:
  struct Handlers {
    std::function<void()> onReady;
    std::function<void()> onCancelled;
    // The network connection itself failed; the text is its description.
    std::function<void(const std::string& text)> onFailedState;
    // The receive time is monotonic uptime, read when the message is handed over.
    std::function<void(const ControlMessage& message, std::uint64_t receivedAtNanoseconds)> onMessage;
    std::function<void(const ControlChannelFailure& failure)> onError;
    std::function<void(double milliseconds)> onRoundTripMeasurement;
  };

  virtual ~PairingChannel() = default;

  // Set once, before start().
  virtual void setHandlers(Handlers handlers) = 0;
  virtual void start() = 0;
  virtual void send(ControlMessage message) = 0;
  virtual void sendThenClose(ControlMessage message, double delaySeconds) = 0;
  // Runs after every operation asked for before it; `completion` is called on
  // the connection's queue right after the ciphers are installed, and never
  // when the connection has already ended.
  virtual void enableEncryption(const platform::SymmetricKey& sendKey, const platform::SymmetricKey& receiveKey,
                                std::uint32_t sendNoncePrefix, std::uint32_t receiveNoncePrefix,
                                std::function<void()> completion) = 0;
  virtual void close() = 0;
  virtual void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion) = 0;
  // Readable from any thread.
  virtual platform::NetworkEndpoint remoteEndpoint() const = 0;
};

// The channel of a real control connection, which it owns. The receive time
// of a message is read on the connection's queue as it hands the message over.
std::shared_ptr<PairingChannel> makePairingChannel(std::shared_ptr<ControlConnection> connection);

}  // namespace quorvex
