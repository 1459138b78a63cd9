/*
 * Names USB-tunnelled devices, turns tunnel errors into user text, and listens on the loopback
 * address for control connections arriving through the tunnel. USBControlReceiver keeps one
 * current listener: start() retires the previous one through stop() and defers the new listener's
 * start to its serial queue. A cancelled listener may still hold the port, so a new listener waits
 * in waiting_ until every listener in closing_ has reported cancellation. The bookkeeping runs in
 * tasks posted to that queue and in handlers of listeners started on it, and each callback holds
 * the receiver only weakly. Devices hash by identifier, serial and connection type.
 */
#include "transport/usb_tunnel.h"

#include "core/codec/json_codec.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/unicode.h"
#include "platform/weak_callback.h"

namespace quorvex {

namespace {

constexpr std::size_t displayedSerialCharacters = 6;

}  // namespace

std::string USBMuxDevice::displayName() const {
  // Made valid UTF-8 first, so the cluster offsets index the very string that substr cuts.
  const std::string serial = platform::unicode::toValidUtf8(serialNumber);
  const auto clusters = platform::unicode::graphemeClusters(serial);
  std::size_t tailOffset = 0;
  // For a serial of 10 clusters, the tail starts at the byte offset of cluster 4 and keeps
  // clusters 4 to 9; a serial of 6 or fewer clusters is shown whole.
  if (clusters.size() > displayedSerialCharacters) {
    tailOffset = clusters[clusters.size() - displayedSerialCharacters].offset;
  }
  return "iPhone / iPad \u00B7 " + serial.substr(tailOffset);
}

std::string describe(const USBMuxError& error) {
  switch (error.kind) {
    case USBMuxError::Kind::connectionFailed: return "USB 연결 실패: " + error.reason;
    case USBMuxError::Kind::deviceRejected:
      return "USB 기기가 연결을 거부했습니다. 코드: " + std::to_string(error.code);
    case USBMuxError::Kind::unavailable: return "macOS USB 기기 터널을 사용할 수 없습니다.";
    case USBMuxError::Kind::requestTimedOut: return "USB 기기 연결 요청 시간이 만료되었습니다.";
    case USBMuxError::Kind::invalidResponse: return "USB 기기에서 올바르지 않은 응답을 받았습니다.";
  }
  // Reached only for a kind outside the listed ones.
  return {};
}

std::shared_ptr<USBControlReceiver> USBControlReceiver::create(platform::IoContextPool& pool) {
  // Uses new rather than make_shared because the constructor is private; shared ownership is
  // required, as start() calls shared_from_this.
  return std::shared_ptr<USBControlReceiver>(new USBControlReceiver(pool));
}

USBControlReceiver::USBControlReceiver(platform::IoContextPool& pool)
    : pool_(pool), queue_(std::make_shared<platform::SerialQueue>("app.quorvex.usb.receiver", pool)) {}

void USBControlReceiver::start() {
  // No connection policy: the tunnel always arrives on the loopback address,
  // and binding exactly there keeps every other address and IPv6 out.
  platform::NetworkParameters parameters;
  parameters.noDelay = true;
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", listenPort};
  auto listener = platform::TcpListener::create(pool_, std::move(parameters), listenPort);

  const std::shared_ptr<USBControlReceiver> self = shared_from_this();
  // A raw pointer used only to find this listener in closing_; the handler does not own the
  // listener it is installed on.
  const platform::TcpListener* identity = listener.get();
  listener->setStateHandler(
      platform::weakCallback(self, [identity](USBControlReceiver& receiver, const platform::ListenerState& state) {
        receiver.listenerStateChanged(identity, state);
      }));
  listener->setNewConnectionHandler(platform::weakCallback(
      self, [](USBControlReceiver& receiver, std::shared_ptr<platform::TcpConnection> connection) {
        if (receiver.onConnection) receiver.onConnection(std::move(connection));
      }));

  // stop() posts the old listener's retirement before the start below is posted, so the new
  // listener finds the old one in closing_ and waits.
  stop();
  listener_ = listener;
  queue_->post(platform::weakCallback(self, [listener](USBControlReceiver& receiver) {
    receiver.startWhenThePortIsFree(listener);
  }));
}

void USBControlReceiver::stop() {
  if (!listener_) return;
  std::shared_ptr<platform::TcpListener> listener = std::move(listener_);
  listener_.reset();
  // Posted before the cancel, so the queue knows the listener is closing
  // before its cancelled state can arrive there.
  queue_->post(platform::weakCallback(shared_from_this(), [listener](USBControlReceiver& receiver) {
    receiver.retire(listener);
  }));
  listener->cancel();
}

void USBControlReceiver::startWhenThePortIsFree(std::shared_ptr<platform::TcpListener> listener) {
  if (closing_.empty()) {
    listener->start(queue_);
  } else {
    waiting_ = std::move(listener);
  }
}

void USBControlReceiver::retire(std::shared_ptr<platform::TcpListener> listener) {
  // One still waiting for the port never bound it: nothing to wait for.
  if (waiting_ == listener) {
    waiting_.reset();
    return;
  }
  closing_.push_back(std::move(listener));
}

void USBControlReceiver::listenerStateChanged(const platform::TcpListener* listener,
                                              const platform::ListenerState& state) {
  const auto closing = std::find_if(closing_.begin(), closing_.end(),
                                    [listener](const auto& candidate) { return candidate.get() == listener; });
  if (closing != closing_.end()) {
    // A stopped listener reports nothing; its cancellation frees the port.
    if (state.kind != platform::ListenerState::Kind::cancelled) return;
    closing_.erase(closing);
    // The cancellation of the last retiring listener starts the waiting one; exchange clears
    // waiting_ before the start.
    if (closing_.empty() && waiting_) std::exchange(waiting_, nullptr)->start(queue_);
    return;
  }
  switch (state.kind) {
    case platform::ListenerState::Kind::ready:
      // States of a listener that is not being retired go to the owner's callbacks; a failure that
      // carries no error is not reported.
      if (onReady) onReady();
      break;
    case platform::ListenerState::Kind::failed:
      if (onError && state.error) onError(*state.error);
      break;
    case platform::ListenerState::Kind::cancelled: break;
  }
}

}  // namespace quorvex

std::size_t std::hash<quorvex::USBMuxDevice>::operator()(const quorvex::USBMuxDevice& device) const noexcept {
  using quorvex::platform::unicode::canonicalDecomposition;
  std::size_t seed = std::hash<std::uint32_t>{}(device.deviceID);
  // The serial number and connection type are hashed in canonical decomposition, so texts that
  // differ only in Unicode normalization hash alike.
  for (const std::string& text : {canonicalDecomposition(device.serialNumber),
                                  canonicalDecomposition(device.connectionType)}) {
    seed ^= std::hash<std::string>{}(text) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
  }
  return seed;
}

namespace quorvex {

QV_RECORD_JSON(USBMuxDevice)

}  // namespace quorvex
