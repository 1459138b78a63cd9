/*
 * Adapts a ControlConnection to the PairingChannel interface: setHandlers turns the connection's
 * callbacks into the channel's handlers, and every other call is passed straight to the
 * connection. The adapter shares ownership of the connection for as long as it lives.
 */
#include "transport/pairing_channel.h"

#include <utility>

#include "platform/monotonic_clock.h"
#include "transport/control_connection.h"

namespace quorvex {

namespace {

class ControlConnectionPairingChannel final : public PairingChannel {
 public:
  explicit ControlConnectionPairingChannel(std::shared_ptr<ControlConnection> connection)
      : connection_(std::move(connection)) {}

  void setHandlers(Handlers handlers) override {
    // Connection states map onto three handlers; setup and waiting are dropped, so the session
    // hears only of ready, cancellation and failure. Each handler is copied into the lambda.
    connection_->onStateChange = [onReady = handlers.onReady, onCancelled = handlers.onCancelled,
                                  onFailedState = handlers.onFailedState](const ControlConnectionState& state) {
      switch (state.kind) {
        case ControlConnectionState::Kind::ready:
          onReady();
          break;
        case ControlConnectionState::Kind::cancelled:
          onCancelled();
          break;
        case ControlConnectionState::Kind::failed:
          onFailedState(state.failureDescription);
          break;
        case ControlConnectionState::Kind::setup:
        case ControlConnectionState::Kind::waiting:
          break;
      }
    };
    connection_->onMessage = [onMessage = handlers.onMessage](const ControlMessage& message) {
      // The receive time is read as the connection hands the message over, in monotonic
      // nanoseconds, so any later queueing delay does not shift it.
      onMessage(message, platform::SystemMonotonicClock().nowNanoseconds());
    };
    // The error and round-trip handlers need no translation and are moved in as they are.
    connection_->onError = std::move(handlers.onError);
    connection_->onRoundTripMeasurement = std::move(handlers.onRoundTripMeasurement);
  }

  void start() override { connection_->start(); }
  void send(ControlMessage message) override { connection_->send(std::move(message)); }
  void sendThenClose(ControlMessage message, double delaySeconds) override {
    connection_->sendThenClose(std::move(message), delaySeconds);
  }
  void enableEncryption(const platform::SymmetricKey& sendKey, const platform::SymmetricKey& receiveKey,
                        std::uint32_t sendNoncePrefix, std::uint32_t receiveNoncePrefix,
                        std::function<void()> completion) override {
    connection_->enableEncryption(sendKey, receiveKey, sendNoncePrefix, receiveNoncePrefix, std::move(completion));
  }
  void close() override { connection_->close(); }
  void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion) override {
    connection_->outboundQueueSnapshot(std::move(completion));
  }
  platform::NetworkEndpoint remoteEndpoint() const override { return connection_->remoteEndpoint(); }

 private:
  const std::shared_ptr<ControlConnection> connection_;
};

}  // namespace

// The returned channel installs no callbacks on the connection until setHandlers is called.
std::shared_ptr<PairingChannel> makePairingChannel(std::shared_ptr<ControlConnection> connection) {
  return std::make_shared<ControlConnectionPairingChannel>(std::move(connection));
}

}  // namespace quorvex
