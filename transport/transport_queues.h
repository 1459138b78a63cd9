// The serial queues of the transport objects, named from one table, and the
// slot in which every media receiver keeps the one connection it delivers from.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "platform/udp.h"

namespace quorvex {

// Kept with each label for diagnostics: the strands of one pool all run at the
// pool's priority.
enum class TransportQueueQuality { unspecified, userInteractive };

struct TransportQueueLabel {
  std::string_view label;
  TransportQueueQuality quality;

  friend bool operator==(const TransportQueueLabel&, const TransportQueueLabel&) = default;
};

// Each object makes its own queue from its entry; two objects of one class
// have two queues with the same label.
struct TransportQueues {
  using enum TransportQueueQuality;
  static constexpr TransportQueueLabel discoveryBrowser{"app.quorvex.discovery.browser", unspecified};
  static constexpr TransportQueueLabel discoveryAdvertiser{"app.quorvex.discovery.advertiser", unspecified};
  static constexpr TransportQueueLabel cursorSender{"app.quorvex.cursor.sender", userInteractive};
  static constexpr TransportQueueLabel cursorReceiver{"app.quorvex.cursor.receiver", userInteractive};
  static constexpr TransportQueueLabel framedCursorSender{"app.quorvex.cursor.usb.sender", userInteractive};
  static constexpr TransportQueueLabel framedCursorReceiver{"app.quorvex.cursor.usb.receiver", userInteractive};
  static constexpr TransportQueueLabel audioSender{"app.quorvex.audio.sender", userInteractive};
  static constexpr TransportQueueLabel audioReceiver{"app.quorvex.audio.receiver", userInteractive};
  static constexpr TransportQueueLabel framedAudioSender{"app.quorvex.audio.usb.sender", userInteractive};
  static constexpr TransportQueueLabel framedAudioReceiver{"app.quorvex.audio.usb.receiver", userInteractive};
  static constexpr TransportQueueLabel hostPairing{"app.quorvex.pairing.host", unspecified};
  static constexpr TransportQueueLabel receiverPairing{"app.quorvex.pairing.receiver", unspecified};
  static constexpr TransportQueueLabel usbControlReceiver{"app.quorvex.usb.receiver", unspecified};
  static constexpr TransportQueueLabel videoSender{"app.quorvex.video.sender", userInteractive};
  static constexpr TransportQueueLabel videoReceiver{"app.quorvex.video.receiver", userInteractive};
  static constexpr TransportQueueLabel framedVideoSender{"app.quorvex.video.usb.sender", userInteractive};
  static constexpr TransportQueueLabel framedVideoReceiver{"app.quorvex.video.usb.receiver", userInteractive};

  // A new serial queue of its own, carrying the entry's label.
  static std::shared_ptr<platform::SerialQueue> make(const TransportQueueLabel& entry, platform::IoContextPool& pool);
};

// The receiver's active connection. Each operation holds the lock only
// around the read or write of the held pointer; the slot never starts,
// cancels or inspects a connection, and whoever takes one out (or displaces
// it) cancels it after the call. Connections compare by object identity.
// Destroying the slot drops its reference without cancelling.
template <class Connection>
class ActiveVideoConnectionSlot {
 public:
  using Pointer = std::shared_ptr<Connection>;

  ActiveVideoConnectionSlot() = default;
  ActiveVideoConnectionSlot(const ActiveVideoConnectionSlot&) = delete;
  ActiveVideoConnectionSlot& operator=(const ActiveVideoConnectionSlot&) = delete;

  Pointer current() const {
    std::lock_guard lock(mutex_);
    return connection_;
  }
  // Holds `connection`; returns the one held before, for the caller to cancel.
  Pointer replace(Pointer connection) {
    std::lock_guard lock(mutex_);
    return std::exchange(connection_, std::move(connection));
  }
  Pointer take() {
    std::lock_guard lock(mutex_);
    return std::exchange(connection_, nullptr);
  }
  // Empties the slot only when it holds exactly `connection`: a failing
  // connection that was displaced meanwhile is left to whoever displaced it.
  Pointer takeIfCurrent(const Pointer& connection) {
    std::lock_guard lock(mutex_);
    if (connection == nullptr || connection_ != connection) return nullptr;
    return std::exchange(connection_, nullptr);
  }

 private:
  mutable std::mutex mutex_;
  Pointer connection_;
};

extern template class ActiveVideoConnectionSlot<platform::UdpConnection>;
extern template class ActiveVideoConnectionSlot<platform::TcpConnection>;

}  // namespace quorvex
