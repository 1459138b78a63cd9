// The USB device tunnel: the fixed loopback ports it carries, a device
// reached through it, the failures of tunnel requests, and the listener on
// the control port that hands each tunnelled connection to its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/json_record.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"

namespace quorvex {

// All on 127.0.0.1. 51349, between them, is the network listener of the
// receiver advertiser, not a tunnel port.
struct USBMuxPorts {
  static constexpr std::uint16_t control = 51347;
  static constexpr std::uint16_t video = 51348;
  // Carried by the tunnel; nothing here listens or connects on it.
  static constexpr std::uint16_t auxiliary = 51350;
  static constexpr std::uint16_t cursor = 51351;
};

struct USBMuxDevice {
  // The tunnel's identifier of the attached device: the value's identity.
  std::uint32_t deviceID = 0;
  std::string serialNumber;
  // How the device is attached, as the tunnel reports it.
  std::string connectionType;

  std::uint32_t id() const { return deviceID; }
  // "iPhone / iPad · " and the serial number's last six characters (all of
  // it when shorter).
  std::string displayName() const;

  QV_RECORD(USBMuxDevice, deviceID, serialNumber, connectionType)
};

struct USBMuxError {
  enum class Kind { connectionFailed, deviceRejected, unavailable, requestTimedOut, invalidResponse };

  Kind kind = Kind::unavailable;
  std::string reason;     // connectionFailed
  std::uint64_t code = 0;  // deviceRejected

  static USBMuxError connectionFailed(std::string reason) { return {Kind::connectionFailed, std::move(reason), 0}; }
  static USBMuxError deviceRejected(std::uint64_t code) { return {Kind::deviceRejected, {}, code}; }
  static USBMuxError unavailable() { return {Kind::unavailable, {}, 0}; }
  static USBMuxError requestTimedOut() { return {Kind::requestTimedOut, {}, 0}; }
  static USBMuxError invalidResponse() { return {Kind::invalidResponse, {}, 0}; }

  friend bool operator==(const USBMuxError&, const USBMuxError&) = default;
};

std::string describe(const USBMuxError& error);

// Listens on 127.0.0.1:51347 only, so that nothing but the tunnel (and local
// processes) can reach it, and hands every connection, unstarted, to
// onConnection; the owner starts or cancels it. Callbacks are set before
// start() and run on the receiver's own queue; start() and stop() are called
// from one owner thread. It can be started again after a stop.
class USBControlReceiver : public std::enable_shared_from_this<USBControlReceiver> {
 public:
  static constexpr std::uint16_t listenPort = USBMuxPorts::control;

  static std::shared_ptr<USBControlReceiver> create(platform::IoContextPool& pool);
  USBControlReceiver(const USBControlReceiver&) = delete;
  USBControlReceiver& operator=(const USBControlReceiver&) = delete;

  std::function<void()> onReady;
  std::function<void(std::shared_ptr<platform::TcpConnection>)> onConnection;
  // The listener failed (the port is taken, say); it is not retried.
  std::function<void(const platform::NetworkError&)> onError;

  // Throws Failure<platform::NetworkError> when the listener cannot be made,
  // keeping none and calling nothing. A listener kept earlier is stopped.
  void start();
  // Cancels and drops the listener; reports nothing. Nothing to do before start().
  void stop();

 private:
  explicit USBControlReceiver(platform::IoContextPool& pool);

  // On the queue.
  void startWhenThePortIsFree(std::shared_ptr<platform::TcpListener> listener);
  void retire(std::shared_ptr<platform::TcpListener> listener);
  void listenerStateChanged(const platform::TcpListener* listener, const platform::ListenerState& state);

  platform::IoContextPool& pool_;
  std::shared_ptr<platform::SerialQueue> queue_;
  // On the owner's thread.
  std::shared_ptr<platform::TcpListener> listener_;
  // On the queue. The platform releases a cancelled listener's port
  // asynchronously; a listener started before that would find the port taken,
  // so a restart waits for every stopped listener to report cancelled.
  std::vector<std::shared_ptr<platform::TcpListener>> closing_;
  std::shared_ptr<platform::TcpListener> waiting_;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::USBMuxDevice> {
  // Consistent with equality, which compares texts by canonical equivalence.
  std::size_t operator()(const quorvex::USBMuxDevice& device) const noexcept;
};
