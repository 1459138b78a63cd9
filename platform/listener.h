// The handle that TCP and UDP listeners share: created unstarted by the
// protocol's own create(), started on the owner's executor, handing each new
// connection over unstarted. Destroying the last handle cancels the listener,
// and no callback of it begins afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/executor.h"
#include "platform/network_error.h"

namespace quorvex::platform {

// ready once listening; failed with the error of binding or accepting;
// cancelled after cancel().
struct ListenerState {
  enum class Kind { ready, failed, cancelled };
  Kind kind;
  std::optional<NetworkError> error;  // failed

  friend bool operator==(const ListenerState&, const ListenerState&) = default;
};

template <class Connection>
class ListenerCore;

// Instantiated once per connection type, next to that protocol's core.
template <class Connection>
class Listener {
 public:
  using StateHandler = std::function<void(const ListenerState&)>;
  using ConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Set before start() and left alone afterwards.
  void setStateHandler(StateHandler handler);
  void setNewConnectionHandler(ConnectionHandler handler);
  // Binds (a TCP listener also listens); a bind that fails (the port is
  // taken) reports failed. Every handler runs on `queue`. Only the first call
  // counts.
  void start(std::shared_ptr<Executor> queue);
  // Idempotent; cancelled is reported once.
  void cancel();

  // The port bound, once ready. Any thread.
  std::optional<std::uint16_t> port() const;

 protected:
  explicit Listener(std::shared_ptr<ListenerCore<Connection>> core);
  ~Listener();

  std::shared_ptr<ListenerCore<Connection>> core_;
};

}  // namespace quorvex::platform
