// Pairs two processes over TCP by hand:
//   pair-demo receiver [port]      listens on 127.0.0.1 (port 51349 unless given),
//                                  shows the code and asks its user to approve;
//   pair-demo host <host> <port>   connects and reads the code from stdin.
// Once paired, the host asks for a stream, the receiver answers and then ends
// the session with a disconnect notice. Identities are fresh on every run.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/pairing/device_identity.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "platform/worker_pool.h"
#include "transport/control_connection.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"
#include "transport/receiver_pairing_session.h"

namespace {

using namespace quorvex;

// The listening port used when the receiver is started without one.
constexpr std::uint16_t defaultPort = 51349;
constexpr ConnectionPolicy automaticPolicy = ConnectionPolicy::automatic;
// Both modes pass these five values to every control connection they make.
const ControlConnectionTimeouts timeouts{15, 180, 10, 2, 30};

// What the session's queue asks of the terminal, handed to the main thread.
class Prompts {
 public:
  enum class Ask { none, approval, code };

  // Only one pending question is held: a second ask before next reads it replaces the first.
  void ask(Ask ask) { change([&] { pending_ = ask; }); }
  void finish() { change([&] { finished_ = true; }); }
  // The next question, or none once the session has ended.
  Ask next() {
    std::unique_lock lock(mutex_);
    // finished_ is checked first, so a question still pending when the session ends is dropped.
    changed_.wait(lock, [&] { return finished_ || pending_ != Ask::none; });
    if (finished_) return Ask::none;
    const Ask ask = pending_;
    pending_ = Ask::none;
    return ask;
  }

 private:
  // Each change is made under the mutex, and notify_all follows outside it, so the main thread
  // waiting in next always sees the new state.
  template <class Change>
  void change(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Ask pending_ = Ask::none;
  bool finished_ = false;
};

void print(const std::string& line) {
  // A function-local mutex keeps whole lines from the pool threads and the main thread from
  // mixing.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

void describeMessage(const ControlMessage& message) {
  if (const auto* notice = std::get_if<ControlMessage::Disconnect>(&message.kind)) {
    print("peer says: disconnect (" + notice->reason + ")");
  } else {
    print("peer says: " + std::string(message.kindName()));
  }
}

int runReceiver(std::uint16_t port) {
  // Outlives the pool, whose threads may still report while it stops.
  Prompts prompts;
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);

  platform::NetworkParameters parameters;
  parameters.noDelay = true;
  // The listener is bound to the loopback address, so only local processes can reach it.
  parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", port};
  const auto listenerQueue = std::make_shared<platform::SerialQueue>("pair-demo.listener", pool);
  const auto sessionQueue = std::make_shared<platform::SerialQueue>("app.quorvex.pairing.receiver", pool);
  const DeviceID receiverID = DeviceID::random();
  std::shared_ptr<ReceiverPairingSession> session;
  // Guards session between the listener's connection handler and the main thread's approve or
  // reject.
  std::mutex sessionMutex;

  auto listener = platform::TcpListener::create(pool, parameters, port);
  listener->setStateHandler([&](const platform::ListenerState& state) {
    if (state.kind == platform::ListenerState::Kind::ready) {
      // Once the listener is ready it reports the bound port; the requested port is printed when
      // it reports none.
      print("listening on 127.0.0.1:" + std::to_string(listener->port().value_or(port)));
    } else if (state.kind == platform::ListenerState::Kind::failed) {
      print("cannot listen: " + (state.error ? state.error->description : std::string("?")));
      // Finishing the prompts lets the main loop return when listening fails.
      prompts.finish();
    }
  });
  listener->setNewConnectionHandler([&](std::shared_ptr<platform::TcpConnection> connection) {
    std::lock_guard lock(sessionMutex);
    if (session) return;  // one host per run; the listener closes the others
    auto control = ControlConnection::accepted(ControlConnection::makeQueue(pool, "pair-demo"), std::move(connection),
                                               false, false, timeouts);
    session = ReceiverPairingSession::create(makePairingChannel(std::move(control)), sessionQueue, workers,
                                             receiverID, "pair-demo receiver", DeviceIdentity(),
                                             std::nullopt, [](const DeviceID&) { return std::nullopt; });
    // The handlers hold a weak pointer, so the session is not kept alive by its own callbacks.
    std::weak_ptr<ReceiverPairingSession> weak = session;
    // prompts is captured by reference, so it must outlive every session callback. It is declared
    // first in runReceiver for that reason.
    session->onStateChange = [&prompts](const PairingSessionState& state) {
      // The code goes to this terminal only.
      print("state: " + state.description());
      if (std::holds_alternative<PairingSessionState::AwaitingLocalApproval>(state.value)) {
        prompts.ask(Prompts::Ask::approval);
      }
    };
    session->onPaired = [weak, receiverID](const PairedPeer& peer) {
      print("paired with " + peer.name);
      // Once paired, the receiver sends InputControllerReady carrying its own ID.
      if (auto self = weak.lock()) self->sendSecureMessage(ControlMessage::InputControllerReady{receiverID});
    };
    session->onSecureMessage = [weak](const DeviceID&, const ControlMessage& message) {
      describeMessage(message);
      if (std::holds_alternative<ControlMessage::BeginStream>(message.kind)) {
        // The host's BeginStream ends the demo: the receiver closes the session with a reason
        // text.
        if (auto self = weak.lock()) self->close("데모를 마칩니다.");
      }
    };
    session->onTerminated = [&prompts](const std::string& reason) {
      print("ended: " + reason);
      prompts.finish();
    };
    session->start();
  });
  listener->start(listenerQueue);

  // Every question in receiver mode is an approval. Only y or Y approves, and anything else,
  // including an empty line, rejects.
  while (true) {
    const Prompts::Ask ask = prompts.next();
    if (ask == Prompts::Ask::none) break;
    std::cout << "allow this host? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // The lock is taken only after stdin is read, so the handler is not blocked during the wait.
    // session is set by then, because an approval is asked only from a session's state handler.
    std::lock_guard lock(sessionMutex);
    if (answer == "y" || answer == "Y") {
      session->approve();
    } else {
      session->reject();
    }
  }
  // The listener is cancelled only after the session has ended or listening failed.
  listener->cancel();
  return 0;
}

int runHost(const std::string& host, std::uint16_t port) {
  // Outlives the pool, whose threads may still report while it stops.
  Prompts prompts;
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);

  auto control = ControlConnection::outgoing(ControlConnection::makeQueue(pool, "pair-demo"), pool, {host, port},
                                             automaticPolicy, std::nullopt, false, timeouts);
  auto session = HostPairingSession::create(makePairingChannel(std::move(control)),
                                            std::make_shared<platform::SerialQueue>("app.quorvex.pairing.host", pool),
                                            workers, DeviceID::random(), "pair-demo host", DeviceIdentity(),
                                            [](const DeviceID&) { return std::nullopt; }, false);
  std::weak_ptr<HostPairingSession> weak = session;
  session->onStateChange = [&prompts](const PairingSessionState& state) {
    print("state: " + state.description());
    // Entering the code-entry state asks for the code, and so does failing with the wrong-code
    // text, which lets the user try again.
    if (std::holds_alternative<PairingSessionState::AwaitingCodeEntry>(state.value) ||
        state == PairingSessionState{PairingSessionState::Failed{std::string(HostPairingSession::wrongCodeText)}}) {
      prompts.ask(Prompts::Ask::code);
    }
  };
  session->onPaired = [weak](const PairedPeer& peer) {
    print("paired with " + peer.name);
    // After pairing, the host asks the paired receiver to begin a stream, naming it by its ID.
    if (auto self = weak.lock()) self->sendSecureMessage(ControlMessage::BeginStream{peer.id});
  };
  session->onSecureMessage = [](const DeviceID&, const ControlMessage& message) { describeMessage(message); };
  session->onTerminated = [&prompts](const std::string& reason) {
    print("ended: " + reason);
    prompts.finish();
  };
  session->start();

  // In host mode the only question is the code; Ask::none, which comes after the session finishes,
  // ends the loop.
  while (prompts.next() == Prompts::Ask::code) {
    std::cout << "code shown on the receiver: " << std::flush;
    std::string typed;
    // End of input cancels the session instead of submitting an empty code.
    if (!std::getline(std::cin, typed)) {
      session->cancel();
      break;
    }
    session->submitCode(typed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  // The receiver mode takes an optional port and the host mode exactly two arguments. Anything
  // else prints the usage and exits with status 2.
  if (mode == "receiver" && argc <= 3) {
    return runReceiver(argc == 3 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : defaultPort);
  }
  if (mode == "host" && argc == 4) return runHost(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])));
  std::cerr << "usage: pair-demo receiver [port]\n       pair-demo host <host> <port>\n";
  return 2;
}
