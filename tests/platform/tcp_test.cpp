// label: platform
#include "platform/tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/failure.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// Bounded waits for loopback events; a healthy run takes milliseconds.
constexpr auto wallLimit = std::chrono::seconds(30);

// Copies received bytes into a string so they can be compared with text literals.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What the callbacks of one test saw, for a test thread to wait on.
class Events {
 public:
  // The change runs under the mutex, and waiters are notified after it is released. All state
  // shared with callbacks is changed only through here.
  void add(std::function<void()> change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  // Waits until `condition` (read under the lock) holds.
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    // The predicate is re-read under the lock on each wakeup. The result is false if it still
    // fails after wallLimit, so callers wrap it in ASSERT or EXPECT.
    return changed_.wait_for(lock, wallLimit, condition);
  }
  template <class T>
  T read(const std::function<T()>& reader) {
    // Returns a copy taken under the lock, so the test thread never reads a value while a callback
    // is changing it.
    std::lock_guard lock(mutex_);
    return reader();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// data is the concatenation of every completion, while complete and error come from the latest
// completion.
struct ReceivedBytes {
  std::string data;
  bool complete = false;
  std::optional<NetworkError> error;
};

class TcpLoopback : public ::testing::Test {
 protected:
  // What the pool's threads report into outlives the pool; what is made on
  // the pool is destroyed before it.
  Events events;
  std::vector<ListenerState> listenerStates;
  IoContextPool pool{2};
  // Held by shared_ptr because start takes the queue as a shared owner.
  std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.tcp", pool);
  std::vector<std::shared_ptr<TcpConnection>> accepted;

  NetworkParameters tcpParameters() {
    NetworkParameters parameters;
    parameters.noDelay = true;
    return parameters;
  }

  // A started listener on a free port, with every accepted connection kept.
  std::shared_ptr<TcpListener> listen(NetworkParameters parameters,
                                      NetworkInterfaces interfaces = NetworkInterfaces()) {
    // Port 0 asks for any free port, and the bound port is read later from port().
    auto listener = TcpListener::create(pool, std::move(parameters), 0, std::move(interfaces));
    listener->setStateHandler(
        [this](const ListenerState& state) { events.add([&] { listenerStates.push_back(state); }); });
    listener->setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
      events.add([&] { accepted.push_back(std::move(connection)); });
    });
    listener->start(queue);
    EXPECT_TRUE(events.waitFor([&] { return !listenerStates.empty(); }));
    return listener;
  }

  std::shared_ptr<TcpConnection> connect(const std::string& host, std::uint16_t port,
                                         std::vector<ConnectionState>& states,
                                         NetworkParameters parameters = NetworkParameters{.noDelay = true}) {
    auto connection = TcpConnection::create(pool, HostPortEndpoint{host, port}, std::move(parameters));
    // The handler writes into the caller's vector, which must outlive the connection's callbacks.
    connection->setStateHandler(
        [this, &states](const ConnectionState& state) { events.add([&] { states.push_back(state); }); });
    connection->start(queue);
    return connection;
  }

  // Looks for any state of a kind anywhere in the log, whatever the order.
  static bool has(const std::vector<ConnectionState>& states, ConnectionState::Kind kind) {
    for (const auto& state : states) {
      if (state.kind == kind) return true;
    }
    return false;
  }

  // Reads until `wanted` bytes or the end of the stream.
  ReceivedBytes receiveAll(TcpConnection& connection, std::size_t wanted) {
    struct Reader {
      ReceivedBytes received;
      bool done = false;
    };
    // The reader is shared so that a completion arriving after a timed-out wait still writes to
    // live memory rather than to a finished stack frame.
    auto reader = std::make_shared<Reader>();
    receiveInto(connection, reader, wanted);
    EXPECT_TRUE(events.waitFor([&] { return reader->done; }));
    return events.read<ReceivedBytes>([&] { return reader->received; });
  }

  // Each completion asks for more until done; what it touches is owned by the
  // shared reader or outlives the test.
  template <class Reader>
  void receiveInto(TcpConnection& connection, std::shared_ptr<Reader> reader, std::size_t wanted) {
    connection.receive(
        1, 65536, [this, &connection, reader, wanted](Bytes data, bool complete, std::optional<NetworkError> error) {
          bool more = false;
          events.add([&] {
            reader->received.data += text(data);
            reader->received.complete = complete;
            reader->received.error = error;
            reader->done = complete || error || reader->received.data.size() >= wanted;
            more = !reader->done;
          });
          // The next receive is issued after events.add returns, so the mutex is not held while
          // calling back into the connection.
          if (more) receiveInto(connection, reader, wanted);
        });
  }

  std::optional<NetworkError> sendAndWait(TcpConnection& connection, const std::string& content) {
    // The outer optional records that the completion ran, and the inner one is the error it
    // reported.
    auto result = std::make_shared<std::optional<std::optional<NetworkError>>>();
    connection.send(Bytes(content.begin(), content.end()),
                    [&, result](std::optional<NetworkError> error) { events.add([&] { *result = error; }); });
    EXPECT_TRUE(events.waitFor([&] { return result->has_value(); }));
    // If the wait times out, the EXPECT above fails and no error is returned.
    return events.read<std::optional<NetworkError>>([&] { return result->value_or(std::nullopt); });
  }
};

// Full round trip. The listener is ready, the client reports preparing first, and the accepted
// connection is started before use. Bytes then go both ways, followed by checks of the client's
// path and of the peer address.
TEST_F(TcpLoopback, ConnectSendReceiveBothWays) {
  auto listener = listen(tcpParameters());
  ASSERT_EQ(listenerStates.front().kind, ListenerState::Kind::ready);
  ASSERT_TRUE(listener->port());

  std::vector<ConnectionState> clientStates;
  auto client = connect("127.0.0.1", *listener->port(), clientStates);
  // Client readiness and the accept arrive from different callbacks in no fixed order, so the wait
  // asks for both.
  ASSERT_TRUE(events.waitFor([&] { return has(clientStates, ConnectionState::Kind::ready) && !accepted.empty(); }));
  EXPECT_EQ(clientStates.front().kind, ConnectionState::Kind::preparing);

  // The accepted connection is copied out under the lock because the accept handler writes from a
  // pool thread.
  std::shared_ptr<TcpConnection> server = events.read<std::shared_ptr<TcpConnection>>([&] { return accepted.front(); });
  std::vector<ConnectionState> serverStates;
  server->setStateHandler([&](const ConnectionState& state) { events.add([&] { serverStates.push_back(state); }); });
  server->start(queue);
  ASSERT_TRUE(events.waitFor([&] { return has(serverStates, ConnectionState::Kind::ready); }));

  EXPECT_EQ(sendAndWait(*client, "hello receiver"), std::nullopt);
  // 14 and 10 are the exact lengths of the two messages, so each receive stops once the whole
  // message is in.
  EXPECT_EQ(receiveAll(*server, 14).data, "hello receiver");
  EXPECT_EQ(sendAndWait(*server, "hello host"), std::nullopt);
  EXPECT_EQ(receiveAll(*client, 10).data, "hello host");

  const auto clientPath = client->currentPath();
  ASSERT_TRUE(clientPath);
  EXPECT_EQ(clientPath->status, PathStatus::satisfied);
  EXPECT_EQ(clientPath->remoteEndpoint, NetworkEndpoint(HostPortEndpoint{"127.0.0.1", *listener->port()}));
  EXPECT_TRUE(clientPath->usesInterfaceType(InterfaceType::loopback));
  const auto* peer = std::get_if<HostPortEndpoint>(&server->endpoint());
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->host, "127.0.0.1") << "an IPv4 peer of a dual-stack listener reads as IPv4";
}

TEST_F(TcpLoopback, ReceiveHonoursItsMinimumAndMaximum) {
  auto listener = listen(tcpParameters());
  std::vector<ConnectionState> clientStates;
  auto client = connect("127.0.0.1", *listener->port(), clientStates);
  ASSERT_TRUE(events.waitFor([&] { return !accepted.empty(); }));
  auto server = events.read<std::shared_ptr<TcpConnection>>([&] { return accepted.front(); });
  server->start(queue);

  std::vector<std::string> chunks;
  // The first receive asks for exactly 6 bytes and so must span both writes, giving "abcdef". The
  // second asks for 1 to 3 bytes of what follows.
  server->receive(
      6, 6, [&](Bytes data, bool, std::optional<NetworkError>) { events.add([&] { chunks.push_back(text(data)); }); });
  server->receive(
      1, 3, [&](Bytes data, bool, std::optional<NetworkError>) { events.add([&] { chunks.push_back(text(data)); }); });
  // Sent in two writes, the first shorter than the first receive's minimum.
  EXPECT_EQ(sendAndWait(*client, "abc"), std::nullopt);
  EXPECT_EQ(sendAndWait(*client, "defghij"), std::nullopt);
  ASSERT_TRUE(events.waitFor([&] { return chunks.size() == 2; }));
  EXPECT_EQ(chunks[0], "abcdef");
  EXPECT_GE(chunks[1].size(), 1u);
  EXPECT_LE(chunks[1].size(), 3u);
  // The second chunk's length depends on how the bytes arrive, so only a prefix of "ghi" of that
  // length is required.
  EXPECT_EQ(chunks[1], std::string("ghi").substr(0, chunks[1].size()));
}

TEST_F(TcpLoopback, WhatIsSentBeforeCancelArrivesBeforeTheEndOfTheStream) {
  auto listener = listen(tcpParameters());
  std::vector<ConnectionState> clientStates;
  auto client = connect("127.0.0.1", *listener->port(), clientStates);
  ASSERT_TRUE(events.waitFor([&] { return !accepted.empty() && has(clientStates, ConnectionState::Kind::ready); }));
  auto server = events.read<std::shared_ptr<TcpConnection>>([&] { return accepted.front(); });
  std::vector<ConnectionState> serverStates;
  server->setStateHandler([&](const ConnectionState& state) { events.add([&] { serverStates.push_back(state); }); });
  server->start(queue);

  // The client's unread bytes sit at the server when it closes: a plain
  // close would reset the connection and could destroy the goodbye.
  EXPECT_EQ(sendAndWait(*client, std::string(100000, 'x')), std::nullopt);
  EXPECT_EQ(sendAndWait(*server, "goodbye"), std::nullopt);
  server->cancel();
  ASSERT_TRUE(events.waitFor([&] { return has(serverStates, ConnectionState::Kind::cancelled); }));

  // The limit is larger than anything sent, so the read runs on until the end of the stream.
  const ReceivedBytes received = receiveAll(*client, 1'000'000);
  EXPECT_EQ(received.data, "goodbye");
  EXPECT_TRUE(received.complete);
  EXPECT_EQ(received.error, std::nullopt);
}

// Checks four things. Two pending receives end with posix ECANCELED, and then the cancelled state
// follows. A second cancel reports nothing, and a send after it completes with ECANCELED. Exactly
// one cancelled state is logged.
TEST_F(TcpLoopback, CancelCompletesPendingWorkWithCanceledThenReportsCancelled) {
  auto listener = listen(tcpParameters());
  std::vector<ConnectionState> clientStates;
  auto client = connect("127.0.0.1", *listener->port(), clientStates);
  ASSERT_TRUE(events.waitFor([&] { return has(clientStates, ConnectionState::Kind::ready); }));

  std::vector<std::optional<NetworkError>> receiveErrors;
  for (int i = 0; i < 2; ++i) {
    client->receive(1, 10, [&](Bytes, bool, std::optional<NetworkError> error) {
      events.add([&] { receiveErrors.push_back(error); });
    });
  }
  client->cancel();
  ASSERT_TRUE(
      events.waitFor([&] { return receiveErrors.size() == 2 && has(clientStates, ConnectionState::Kind::cancelled); }));
  for (const auto& error : receiveErrors) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, NetworkError::Kind::posix);
    EXPECT_EQ(error->code, ECANCELED);
  }
  client->cancel();
  // The send's completion follows the second cancel, so it also shows that
  // the second cancel reported nothing.
  const auto sendError = sendAndWait(*client, "late");
  ASSERT_TRUE(sendError);
  EXPECT_EQ(sendError->code, ECANCELED);
  // Counts cancelled states; a second one would mean the repeated cancel reported again.
  EXPECT_EQ(events.read<std::size_t>([&] {
    std::size_t count = 0;
    for (const auto& s : clientStates) count += s.kind == ConnectionState::Kind::cancelled;
    return count;
  }),
            1u);
}

// A port is taken from a listener that is then cancelled, so connecting to it is refused. The
// client then waits with ECONNREFUSED, its path carries no unsatisfied reason, and it stays
// waiting until cancelled.
TEST_F(TcpLoopback, ARefusedConnectionWaitsWithThePosixErrorUntilCancelled) {
  std::uint16_t closedPort;
  {
    auto listener = listen(tcpParameters());
    closedPort = *listener->port();
    listener->cancel();
    // Waits for the listener's second state before the listener leaves scope and the client
    // connects.
    ASSERT_TRUE(events.waitFor([&] { return listenerStates.size() == 2; }));
  }
  std::vector<ConnectionState> states;
  auto client = connect("127.0.0.1", closedPort, states);
  ASSERT_TRUE(events.waitFor([&] { return has(states, ConnectionState::Kind::waiting); }));
  const ConnectionState waiting = events.read<ConnectionState>([&] { return states.back(); });
  ASSERT_TRUE(waiting.error);
  EXPECT_EQ(waiting.error->kind, NetworkError::Kind::posix);
  EXPECT_EQ(waiting.error->code, ECONNREFUSED);
  const auto path = client->currentPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->unsatisfiedReason, std::nullopt);

  client->cancel();
  // states is read inside the predicate, which runs under the lock.
  ASSERT_TRUE(events.waitFor([&] { return states.back().kind == ConnectionState::Kind::cancelled; }));
}

TEST_F(TcpLoopback, HostNamesAreResolved) {
  auto listener = listen(tcpParameters());
  std::vector<ConnectionState> states;
  // The name must be resolved before connecting; reaching ready shows it was.
  auto client = connect("localhost", *listener->port(), states);
  ASSERT_TRUE(events.waitFor([&] { return has(states, ConnectionState::Kind::ready); }));
}

TEST_F(TcpLoopback, AListenerOnATakenPortFailsWithTheBindError) {
  auto first = listen(tcpParameters());
  // Made directly rather than through listen() so that its single state lands in its own variable.
  auto second = TcpListener::create(pool, tcpParameters(), *first->port());
  std::optional<ListenerState> state;
  second->setStateHandler([&](const ListenerState& s) { events.add([&] { state = s; }); });
  second->start(queue);
  ASSERT_TRUE(events.waitFor([&] { return state.has_value(); }));
  EXPECT_EQ(state->kind, ListenerState::Kind::failed);
  ASSERT_TRUE(state->error);
  EXPECT_EQ(state->error->code, EADDRINUSE);
  // A failed listener has no port.
  EXPECT_FALSE(second->port());
}

// Both UDP transport and a required local endpoint given as a host name make create throw, before
// anything is started.
TEST_F(TcpLoopback, ParametersThatCannotMakeAListenerAreRefusedAtCreation) {
  NetworkParameters udp;
  udp.transport = TransportProtocol::udp;
  EXPECT_THROW(TcpListener::create(pool, udp, 0), Failure<NetworkError>);
  NetworkParameters named = tcpParameters();
  named.requiredLocalEndpoint = HostPortEndpoint{"localhost", 0};
  EXPECT_THROW(TcpListener::create(pool, named, 0), Failure<NetworkError>);
}

TEST_F(TcpLoopback, ARequiredIPv4LoopbackEndpointIsNotReachableOverIPv6) {
  NetworkParameters parameters = tcpParameters();
  parameters.requiredLocalEndpoint = HostPortEndpoint{"127.0.0.1", 0};
  auto listener = listen(parameters);
  ASSERT_EQ(listenerStates.front().kind, ListenerState::Kind::ready);

  std::vector<ConnectionState> v4States;
  auto v4 = connect("127.0.0.1", *listener->port(), v4States);
  ASSERT_TRUE(events.waitFor([&] { return has(v4States, ConnectionState::Kind::ready); }));
  std::vector<ConnectionState> v6States;
  auto v6 = connect("::1", *listener->port(), v6States);
  ASSERT_TRUE(events.waitFor([&] { return has(v6States, ConnectionState::Kind::waiting); }));
  EXPECT_FALSE(has(v6States, ConnectionState::Kind::ready));
}

TEST_F(TcpLoopback, ConnectionsOverAnInterfaceTheParametersRuleOutAreNeverHandedOver) {
  // A fake sysfs in which the loopback interface is a Wi-Fi interface.
  const auto root = std::filesystem::temp_directory_path() / ("tcp-sysnet-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "lo" / "wireless");
  std::ofstream(root / "lo" / "type") << "1\n";

  NetworkParameters noWifi = tcpParameters();
  noWifi.prohibitedInterfaceTypes = {InterfaceType::wifi};
  // Both listeners read interface types from the fake tree. One rules Wi-Fi out, and the other
  // requires it.
  auto refusing = listen(noWifi, NetworkInterfaces(root));
  NetworkParameters allowWifi = tcpParameters();
  allowWifi.requiredInterfaceType = InterfaceType::wifi;
  auto accepting = listen(allowWifi, NetworkInterfaces(root));

  std::vector<ConnectionState> refusedStates;
  auto refused = connect("127.0.0.1", *refusing->port(), refusedStates);
  // The client still becomes ready; the refusal shows only as its stream ending or failing.
  ASSERT_TRUE(events.waitFor([&] { return has(refusedStates, ConnectionState::Kind::ready); }));
  const ReceivedBytes closed = receiveAll(*refused, 1);
  EXPECT_TRUE(closed.complete || closed.error) << "the listener closes the refused connection at once";

  std::vector<ConnectionState> acceptedStates;
  auto admitted = connect("127.0.0.1", *accepting->port(), acceptedStates);
  ASSERT_TRUE(events.waitFor([&] { return accepted.size() == 1; }));
  // Exactly one connection was handed over, the admitted one; the refused connection never reached
  // the handler.
  EXPECT_EQ(events.read<std::size_t>([&] { return accepted.size(); }), 1u);
  std::filesystem::remove_all(root);
}

// Prohibiting loopback for a loopback destination makes the client wait with ENETUNREACH and never
// become ready. Its path reads unsatisfied, with reason notAvailable.
TEST_F(TcpLoopback, AnOutgoingConnectionOverAProhibitedInterfaceWaitsAsUnreachable) {
  auto listener = listen(tcpParameters());
  NetworkParameters noLoopback = tcpParameters();
  noLoopback.prohibitedInterfaceTypes = {InterfaceType::loopback};
  std::vector<ConnectionState> states;
  auto client = connect("127.0.0.1", *listener->port(), states, noLoopback);
  ASSERT_TRUE(events.waitFor([&] { return has(states, ConnectionState::Kind::waiting); }));
  EXPECT_FALSE(has(states, ConnectionState::Kind::ready));
  const ConnectionState waiting = events.read<ConnectionState>([&] { return states.back(); });
  EXPECT_EQ(waiting.error, NetworkError::posix(ENETUNREACH));
  const auto path = client->currentPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->status, PathStatus::unsatisfied);
  EXPECT_EQ(path->unsatisfiedReason, UnsatisfiedReason::notAvailable);
}

TEST_F(TcpLoopback, ADroppedConnectionIsClosedAndCallsNothingMore) {
  auto listener = listen(tcpParameters());
  std::vector<ConnectionState> clientStates;
  auto client = connect("127.0.0.1", *listener->port(), clientStates);
  ASSERT_TRUE(events.waitFor([&] { return !accepted.empty() && has(clientStates, ConnectionState::Kind::ready); }));
  std::size_t statesBefore = events.read<std::size_t>([&] { return clientStates.size(); });
  // Drops the test's reference to the client; the server must then see the end of its stream.
  client.reset();

  auto server = events.read<std::shared_ptr<TcpConnection>>([&] { return accepted.front(); });
  server->start(queue);
  const ReceivedBytes received = receiveAll(*server, 1);
  EXPECT_TRUE(received.complete) << "the dropped client must close its end";
  // Draining the queue runs any client callback still queued, so a late state would be counted.
  queue->sync([] {});
  EXPECT_EQ(events.read<std::size_t>([&] { return clientStates.size(); }), statesBefore);
}

// A ManualExecutor runs callbacks only inside runUntil on the test thread, so plain variables need
// no lock. onExecutor stays true only if every callback saw executor->isCurrent().
TEST(TcpOnManualExecutor, DeliversEveryCallbackOnTheOwnersExecutor) {
  IoContextPool pool(1);
  auto executor = std::make_shared<ManualExecutor>();
  auto listener = TcpListener::create(pool, NetworkParameters{}, 0);
  std::shared_ptr<TcpConnection> server;
  bool listening = false;
  bool onExecutor = true;
  listener->setStateHandler([&](const ListenerState& state) {
    onExecutor = onExecutor && executor->isCurrent();
    listening = state.kind == ListenerState::Kind::ready;
  });
  listener->setNewConnectionHandler([&](std::shared_ptr<TcpConnection> connection) {
    onExecutor = onExecutor && executor->isCurrent();
    server = std::move(connection);
  });
  listener->start(executor);
  // runUntil runs queued callbacks until the predicate holds, giving up after wallLimit.
  ASSERT_TRUE(executor->runUntil([&] { return listening; }, wallLimit));

  auto client = TcpConnection::create(pool, HostPortEndpoint{"127.0.0.1", *listener->port()}, NetworkParameters{});
  client->start(executor);
  ASSERT_TRUE(executor->runUntil([&] { return server != nullptr; }, wallLimit));
  server->start(executor);
  std::string received;
  // Asks for exactly 4 bytes, the length of "ping".
  server->receive(4, 4, [&](Bytes data, bool, std::optional<NetworkError>) {
    onExecutor = onExecutor && executor->isCurrent();
    received = text(data);
  });
  // The send's completion is ignored; the wait is on the receive.
  client->send(Bytes{'p', 'i', 'n', 'g'}, [](std::optional<NetworkError>) {});
  ASSERT_TRUE(executor->runUntil([&] { return !received.empty(); }, wallLimit));
  EXPECT_EQ(received, "ping");
  EXPECT_TRUE(onExecutor);
}

}  // namespace
}  // namespace quorvex::platform
