// label: platform
#include "platform/udp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/serial_queue.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// Bounded waits for loopback events; a healthy run takes milliseconds.
constexpr auto wallLimit = std::chrono::seconds(30);

Bytes datagramOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An executor that keeps what is posted until the test runs it, so that a
// test can drop a handle between a callback being posted and it running.
class HeldExecutor final : public Executor {
 public:
  // Appends under the mutex and notifies only after releasing it, so a thread woken in
  // waitForPosts can take the mutex at once. Nothing posted runs until the test calls runHeld.
  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  // The delay is ignored: a delayed task is held like any other and runs at the next runHeld. The
  // returned handle is default-constructed.
  TaskHandle postAfter(std::uint64_t, Task task) override {
    post(std::move(task));
    return {};
  }
  // No held task ever counts as running on this executor, so a run handler given it as owner
  // always records onOwnerQueue as false.
  bool isCurrent() const override { return false; }
  const MonotonicClock& clock() const override { return clock_; }

  // Counts every task still held, not only those posted after the call. Because runHeld empties
  // the list, the count is what was posted since the last runHeld. Returns false if the limit
  // passes first.
  bool waitForPosts(std::size_t count, std::chrono::milliseconds limit = wallLimit) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, limit, [&] { return tasks_.size() >= count; });
  }
  // Swaps the list out under the lock and runs it outside. A task that posts again lands in the
  // fresh list instead of deadlocking on the mutex, and it runs at the next runHeld.
  void runHeld() {
    std::vector<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (Task& task : tasks) task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<Task> tasks_;
  ManualClock clock_;
};

// Only the transport is set; every other field keeps its default. Default parameters alone are
// refused by UdpListener::create, as the creation test shows.
NetworkParameters udpParameters() {
  NetworkParameters parameters;
  parameters.transport = TransportProtocol::udp;
  return parameters;
}

// What a run handler was given, copied out. The handler runs on the socket's
// strand, another thread than the test's unless the listener shares a serial
// queue, so everything here is guarded and the record outlives the handler.
struct RecordedRuns : std::enable_shared_from_this<RecordedRuns> {
  std::mutex lock;
  // One entry per handler call, each holding that call's datagrams in the order they were given.
  std::vector<std::vector<Bytes>> runs;
  // The total across all runs. It is kept separately so the polling predicates need not walk runs.
  std::size_t datagrams = 0;
  // Overwritten by every call, so it reflects the most recent run only.
  bool onOwnerQueue = false;

  // Read under the lock because the handler may write from the socket's strand while the test
  // thread polls this from a runUntil or waitFor predicate.
  std::size_t datagramCount() {
    const std::lock_guard guard(lock);
    return datagrams;
  }

  // Uses shared_from_this, so the record must already be owned by a shared_ptr (the tests use
  // make_shared). The connection's copy of the handler keeps the record alive. Each view is copied
  // into owned Bytes, so the record keeps the data after the call returns.
  UdpConnection::DatagramRunHandler handler(std::shared_ptr<Executor> owner) {
    return [self = shared_from_this(), owner = std::move(owner)](std::span<const ByteView> run) {
      const std::lock_guard guard(self->lock);
      self->runs.emplace_back();
      for (const ByteView datagram : run) self->runs.back().emplace_back(datagram.begin(), datagram.end());
      self->datagrams += run.size();
      // Set true only when the handler runs while owner is the current executor.
      // RunsAreHandedOverOnTheSharedSerialQueueOnly compares this against each case's expectation.
      self->onOwnerQueue = owner->isCurrent();
    };
  }
};

class UdpLoopback : public ::testing::Test {
 protected:
  // Every callback runs on the test thread, inside queue->runUntil. The
  // queue goes before the pool: callbacks it still holds hold sockets.
  IoContextPool pool{2};
  // Holds every callback until runUntil or runUntilIdle drives it, so the handlers below can touch
  // fixture members without locks.
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  // Appended to by the state handler that listen installs, in the order the states are reported.
  std::vector<ListenerState> listenerStates;
  // Every connection the listener offered, in arrival order. The fixture keeps these alive, and
  // they stay unstarted until a test starts them. flows[0] belongs to whichever endpoint sent
  // first.
  std::vector<std::shared_ptr<UdpConnection>> flows;

  // Returns false if done is still false once wallLimit has passed. The tests wrap it in ASSERT or
  // EXPECT to turn a hang into a failure.
  bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done, wallLimit); }

  // Port 0 lets the system choose the port, which port() then reports. Both handlers are set
  // before start so the first state and the first connection are not missed.
  std::shared_ptr<UdpListener> listen(NetworkParameters parameters = udpParameters()) {
    auto listener = UdpListener::create(pool, std::move(parameters), 0);
    listener->setStateHandler([this](const ListenerState& state) { listenerStates.push_back(state); });
    listener->setNewConnectionHandler(
        [this](std::shared_ptr<UdpConnection> connection) { flows.push_back(std::move(connection)); });
    listener->start(queue);
    EXPECT_TRUE(runUntil([&] { return !listenerStates.empty(); }));
    EXPECT_EQ(listenerStates.front().kind, ListenerState::Kind::ready);
    return listener;
  }

  // The state handler captures states by reference, so the vector must outlive the connection;
  // callers keep it in test scope. The wait accepts the ready state only as the latest entry, for
  // example the sequence preparing then ready.
  std::shared_ptr<UdpConnection> connect(std::uint16_t port, std::vector<ConnectionState>& states) {
    auto connection = UdpConnection::create(pool, HostPortEndpoint{"127.0.0.1", port}, udpParameters());
    connection->setStateHandler([&states](const ConnectionState& state) { states.push_back(state); });
    connection->start(queue);
    EXPECT_TRUE(runUntil([&] { return !states.empty() && states.back().kind == ConnectionState::Kind::ready; }));
    return connection;
  }

  // The outer optional stays empty until the completion runs, and the inner one is the error. On a
  // timeout the EXPECT fails and the helper returns "no error", so the failure shows up once, at
  // the wait.
  std::optional<NetworkError> sendAndWait(UdpConnection& connection, Bytes datagram) {
    std::optional<std::optional<NetworkError>> result;
    connection.send(std::move(datagram), [&](std::optional<NetworkError> error) { result = error; });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
  }

  // The next datagram, checked to be whole and error-free.
  Bytes receive(UdpConnection& connection) {
    // Asks for one message. If nothing arrives within the limit, an empty Bytes is returned after
    // the EXPECT fails.
    std::optional<Bytes> received;
    connection.receiveMessage([&](Bytes datagram, bool isComplete, std::optional<NetworkError> error) {
      EXPECT_TRUE(isComplete);
      EXPECT_EQ(error, std::nullopt);
      received = std::move(datagram);
    });
    EXPECT_TRUE(runUntil([&] { return received.has_value(); }));
    return received.value_or(Bytes{});
  }

  // A listener, a client, and the flow (unstarted) that the client's first
  // datagram, "first", opened on the listener.
  struct OpenedFlow {
    std::shared_ptr<UdpListener> listener;
    std::shared_ptr<UdpConnection> client;
    std::shared_ptr<UdpConnection> flow;
  };
  // Uses the fixture's clientStates. flow stays null if no connection was offered in time, so
  // callers must ASSERT_TRUE(flow) before using it.
  OpenedFlow openFlow() {
    OpenedFlow opened;
    opened.listener = listen();
    opened.client = connect(*opened.listener->port(), clientStates);
    EXPECT_EQ(sendAndWait(*opened.client, datagramOf("first")), std::nullopt);
    // Waiting for exactly one flow relies on "first" being the only datagram the listener has
    // seen.
    if (runUntil([&] { return flows.size() == 1; })) opened.flow = flows.front();
    return opened;
  }
  std::vector<ConnectionState> clientStates;

  // Sends through a second client and receives it on its own flow, beside
  // the one flow under test: the listener reads its socket in order, so once
  // the marker is in, so is everything sent before it.
  void awaitMarker(std::uint16_t port) {
    // Connected lazily, once per test. Later calls, such as one per flood burst, reuse the same
    // marker client and its flow.
    if (!marker) marker = connect(port, markerStates);
    ASSERT_EQ(sendAndWait(*marker, datagramOf("marker")), std::nullopt);
    if (!markerFlow) {
      // The one other flow sent first, so its connection came first.
      ASSERT_TRUE(runUntil([&] { return flows.size() == 2; }));
      // Relies on the flow under test being flows[0]. A test with more flows before its first
      // awaitMarker would pick the wrong one.
      markerFlow = flows[1];
      // Started only once. Later markers are read through the same started flow.
      markerFlow->start(queue);
    }
    // Reading the marker proves the listener has taken everything sent before it off the socket
    // and queued it on the unread flow.
    EXPECT_EQ(text(receive(*markerFlow)), "marker");
  }

  std::vector<ConnectionState> markerStates;
  std::shared_ptr<UdpConnection> marker;
  std::shared_ptr<UdpConnection> markerFlow;
};

TEST_F(UdpLoopback, DemultiplexesEachRemoteEndpointIntoItsOwnConnection) {
  // Demultiplexing is keyed on the remote endpoint. Each client socket has its own source port, so
  // A and B must become separate connections.
  auto listener = listen();
  ASSERT_TRUE(listener->port());
  std::vector<ConnectionState> statesA;
  std::vector<ConnectionState> statesB;
  auto clientA = connect(*listener->port(), statesA);
  auto clientB = connect(*listener->port(), statesB);
  EXPECT_EQ(statesA.front().kind, ConnectionState::Kind::preparing);

  EXPECT_EQ(sendAndWait(*clientA, datagramOf("a1")), std::nullopt);
  // The wait before B sends fixes the order, making flows[0] A's flow and flows[1] B's.
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  EXPECT_EQ(sendAndWait(*clientB, datagramOf("b1")), std::nullopt);
  // a2 comes from a known endpoint, so it must be queued on A's existing flow rather than open a
  // third connection, which the size check below confirms.
  EXPECT_EQ(sendAndWait(*clientA, datagramOf("a2")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 2; }));

  auto flowA = flows[0];
  auto flowB = flows[1];
  std::vector<ConnectionState> flowStates;
  // Set before start so the ready state is recorded.
  flowA->setStateHandler([&](const ConnectionState& state) { flowStates.push_back(state); });
  // Both flows have held their datagrams since they were offered. Starting them and then asking to
  // receive yields what was queued, in order.
  flowA->start(queue);
  flowB->start(queue);
  EXPECT_EQ(text(receive(*flowA)), "a1");
  EXPECT_EQ(text(receive(*flowA)), "a2") << "a known endpoint's later datagrams arrive on its connection";
  EXPECT_EQ(text(receive(*flowB)), "b1");
  EXPECT_EQ(flows.size(), 2u);
  ASSERT_FALSE(flowStates.empty());
  EXPECT_EQ(flowStates.front().kind, ConnectionState::Kind::ready);

  // endpoint() is a variant; get_if yields null unless the peer is a HostPortEndpoint, which the
  // ASSERT then catches.
  const auto* endpointA = std::get_if<HostPortEndpoint>(&flowA->endpoint());
  const auto* endpointB = std::get_if<HostPortEndpoint>(&flowB->endpoint());
  ASSERT_TRUE(endpointA && endpointB);
  EXPECT_EQ(endpointA->host, "127.0.0.1") << "an IPv4 peer of a dual-stack listener reads as IPv4";
  // The clients share a host, so the peers differ only by source port.
  EXPECT_NE(endpointA->port, endpointB->port);

  // Replies go back to each flow's own peer.
  EXPECT_EQ(sendAndWait(*flowB, datagramOf("to b")), std::nullopt);
  EXPECT_EQ(sendAndWait(*flowA, datagramOf("to a")), std::nullopt);
  EXPECT_EQ(text(receive(*clientA)), "to a");
  EXPECT_EQ(text(receive(*clientB)), "to b");
}

TEST_F(UdpLoopback, EachReceiveDeliversExactlyOneDatagram) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);
  // The sizes cover one byte, zero bytes, a typical 1400, exactly the maximum, and a small one.
  // Each is filled with the byte i+1, so a mix-up shows which one came: index 3, for example, is
  // maximumDatagramBytes bytes of value 4.
  const std::vector<std::size_t> sizes{1, 0, 1400, UdpLimits::maximumDatagramBytes, 44};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(sendAndWait(*client, Bytes(sizes[i], static_cast<std::uint8_t>(i + 1))), std::nullopt);
  }
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  // Started only after all five sends, so every datagram waits on the flow before the first
  // receive.
  flows[0]->start(queue);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(receive(*flows[0]), Bytes(sizes[i], static_cast<std::uint8_t>(i + 1))) << "datagram " << i;
  }
}

TEST_F(UdpLoopback, SendsTooLargeForOneDatagramFailWithoutStoppingLaterSends) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);
  // One byte over the maximum is refused and reported through the completion as EMSGSIZE rather
  // than thrown.
  const auto refused = sendAndWait(*client, Bytes(UdpLimits::maximumDatagramBytes + 1, 0));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, EMSGSIZE);
  EXPECT_EQ(sendAndWait(*client, datagramOf("after")), std::nullopt);
  // The refused datagram never left, so "after" is what opens the only flow and is its first
  // datagram.
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  flows[0]->start(queue);
  EXPECT_EQ(text(receive(*flows[0])), "after");
}

TEST_F(UdpLoopback, BatchedSendsLeaveAsSeparateDatagramsInOrder) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);
  std::vector<int> completed;
  // The hundred sends are all issued inside one batch. The checks below demand that the
  // completions run in order and that each payload arrives as its own datagram.
  client->batch([&] {
    for (int i = 0; i < 100; ++i) {
      // completed is captured by reference and i by value, so each completion records its own
      // index.
      client->send(datagramOf("packet " + std::to_string(i)), [&completed, i](std::optional<NetworkError> error) {
        EXPECT_EQ(error, std::nullopt);
        completed.push_back(i);
      });
    }
  });
  ASSERT_TRUE(runUntil([&] { return completed.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(completed[i], i);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  flows[0]->start(queue);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(text(receive(*flows[0])), "packet " + std::to_string(i));
}

// Writes the index into the first four bytes, low byte first, and leaves the rest zero. For
// example, index 258 with size 1400 gives bytes 2, 1, 0, 0 followed by 1396 zeros. size must be at
// least 4.
Bytes numberedDatagram(std::size_t index, std::size_t size) {
  Bytes datagram(size, 0);
  for (int shift = 0; shift < 4; ++shift) datagram[shift] = static_cast<std::uint8_t>(index >> (8 * shift));
  return datagram;
}

TEST_F(UdpLoopback, ARunHandlerTakesTheHeldDatagramsThenEveryRunAsItIsRead) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);
  constexpr std::size_t waiting = 20;
  constexpr std::size_t size = 1400;
  // "single" goes first, then 20 numbered datagrams. awaitMarker then ensures all 21 are held on
  // the unread flow before it starts.
  ASSERT_EQ(sendAndWait(*client, datagramOf("single")), std::nullopt);
  for (std::size_t i = 0; i < waiting; ++i) ASSERT_EQ(sendAndWait(*client, numberedDatagram(i, size)), std::nullopt);
  awaitMarker(*listener->port());
  auto flow = flows.front();
  flow->start(queue);

  // A receive asked for first takes its datagram first; the held ones then
  // come as one run.
  EXPECT_EQ(text(receive(*flow)), "single");
  // queue is the owner here, but this listener has no shared queue, so the handler is expected to
  // run on the socket's strand with onOwnerQueue false.
  const auto runs = std::make_shared<RecordedRuns>();
  flow->receiveEach(runs->handler(queue));
  // With "single" taken, exactly the 20 held datagrams remain.
  ASSERT_TRUE(runUntil([&] { return runs->datagramCount() == waiting; }));
  {
    const std::lock_guard guard(runs->lock);
    ASSERT_EQ(runs->runs.size(), 1u) << "the held datagrams are one run";
    EXPECT_FALSE(runs->onOwnerQueue) << "a listener of its own runs the handler on its strand";
  }
  for (std::size_t i = waiting; i < 3 * waiting; ++i) {
    // Forty more are sent one at a time after the handler is installed, bringing the total to 60.
    // These may come in any number of runs.
    ASSERT_EQ(sendAndWait(*client, numberedDatagram(i, size)), std::nullopt);
  }
  ASSERT_TRUE(runUntil([&] { return runs->datagramCount() == 3 * waiting; }));
  const std::lock_guard guard(runs->lock);
  std::size_t index = 0;
  // The index runs on from 0 to 59 across all runs. This checks that nothing was lost, repeated or
  // reordered, however the reads split the datagrams into runs.
  for (const std::vector<Bytes>& run : runs->runs) {
    ASSERT_FALSE(run.empty()) << "a run is never empty";
    for (const Bytes& datagram : run) EXPECT_EQ(datagram, numberedDatagram(index++, size)) << "datagram " << index;
  }
}

TEST_F(UdpLoopback, ACancelledConnectionEndsItsRunsAndTakesNoSecondHandler) {
  auto [listener, client, flow] = openFlow();
  ASSERT_TRUE(flow);
  std::vector<ConnectionState> flowStates;
  flow->setStateHandler([&](const ConnectionState& state) { flowStates.push_back(state); });
  flow->start(queue);
  const auto runs = std::make_shared<RecordedRuns>();
  const auto ignored = std::make_shared<RecordedRuns>();
  flow->receiveEach(runs->handler(queue));
  // A second handler on the same connection is ignored. Its record must stay at zero.
  flow->receiveEach(ignored->handler(queue));
  // The one datagram is "first", delivered to the first handler.
  ASSERT_TRUE(runUntil([&] { return runs->datagramCount() == 1; }));
  flow->cancel();
  ASSERT_TRUE(runUntil([&] { return !flowStates.empty() && flowStates.back().kind == ConnectionState::Kind::cancelled; }));
  // The endpoint's next datagram opens a new connection; the old handler
  // hears nothing more.
  ASSERT_EQ(sendAndWait(*client, datagramOf("second")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 2; }));
  EXPECT_EQ(runs->datagramCount(), 1u);
  EXPECT_EQ(ignored->datagramCount(), 0u) << "only the first handler counts";
}

TEST_F(UdpLoopback, ARunHandlerThatThrowsIsLoggedAndTheReadsGoOn) {
  auto [listener, client, flow] = openFlow();
  ASSERT_TRUE(flow);
  flow->start(queue);
  const auto runs = std::make_shared<RecordedRuns>();
  flow->receiveEach([record = runs->handler(queue)](std::span<const ByteView> run) {
    record(run);
    // "first" is a run of one 5-byte datagram, so the first call throws. "second" has 6 bytes and
    // does not throw. Reaching a count of 2 shows reading went on after the throw.
    if (run.size() == 1 && run[0].size() == 5) throw std::runtime_error("handler failed");
  });
  ASSERT_TRUE(runUntil([&] { return runs->datagramCount() == 1; }));
  ASSERT_EQ(sendAndWait(*client, datagramOf("second")), std::nullopt);
  EXPECT_TRUE(runUntil([&] { return runs->datagramCount() == 2; }));
}

// A listener that shares its owner's serial queue hands runs over on that
// queue; any other queue leaves it a strand of its own.
TEST(UdpSharedQueue, RunsAreHandedOverOnTheSharedSerialQueueOnly) {
  IoContextPool pool(2);
  IoContextPool otherPool(1);
  // name labels the case in SCOPED_TRACE, queue is passed both to create and as owner, and shares
  // is the expected onOwnerQueue.
  struct Case {
    const char* name;
    std::shared_ptr<Executor> queue;
    bool shares;
  };
  const std::vector<Case> cases = {
      {"serial queue of the pool", std::make_shared<SerialQueue>("shared", pool), true},
      {"serial queue of another pool", std::make_shared<SerialQueue>("other", otherPool), false},
      {"manual executor", std::make_shared<ManualExecutor>(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The queue passed here is the one the listener may share. Only the serial queue built on the
    // same pool is expected to be used for handing over runs.
    auto listener = UdpListener::create(pool, udpParameters(), 0, NetworkInterfaces(), c.queue);
    std::mutex lock;
    std::shared_ptr<UdpConnection> flow;
    listener->setNewConnectionHandler([&](std::shared_ptr<UdpConnection> connection) {
      const std::lock_guard guard(lock);
      flow = std::move(connection);
    });
    listener->start(c.queue);
    // The manual executor runs what is posted to it; the serial queues run
    // on their own, and the test looks now and then.
    auto* manual = dynamic_cast<ManualExecutor*>(c.queue.get());
    // Serial queues run on pool threads, so the test only polls, once a millisecond, until done
    // holds or wallLimit passes.
    const auto waitFor = [&](const std::function<bool()>& done) {
      if (manual != nullptr) return manual->runUntil(done, wallLimit);
      const auto deadline = std::chrono::steady_clock::now() + wallLimit;
      while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    };
    // The new-connection handler may run on another thread, so flow is read under the same lock it
    // is written under.
    const auto flowArrived = [&] {
      const std::lock_guard guard(lock);
      return flow != nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return listener->port().has_value(); }));
    // A plain socket, not a UdpConnection, so the fixture-free test opens no flows of its own.
    // sendto counts as success only if every byte went out.
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(*listener->port());
    const auto send = [&](const std::string& content) {
      return ::sendto(sender, content.data(), content.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == static_cast<ssize_t>(content.size());
    };
    ASSERT_TRUE(send("first"));
    ASSERT_TRUE(waitFor(flowArrived));
    const auto runs = std::make_shared<RecordedRuns>();
    {
      const std::lock_guard guard(lock);
      flow->start(c.queue);
      flow->receiveEach(runs->handler(c.queue));
    }
    ASSERT_TRUE(send("second"));
    // Two datagrams: "first", which was held before the handler existed, and "second".
    ASSERT_TRUE(waitFor([&] { return runs->datagramCount() == 2; }));
    {
      const std::lock_guard guard(runs->lock);
      EXPECT_EQ(runs->onOwnerQueue, c.shares);
    }
    ::close(sender);
    // The flow is dropped under the lock before the listener is cancelled, and the listener goes
    // out of scope at the end of each case. Each case gets a fresh listener.
    const std::lock_guard guard(lock);
    flow.reset();
    listener->cancel();
  }
}

struct FloodCase {
  const char* name;
  // Payload size of every flood datagram. It must be at least 4 for numberedDatagram.
  std::size_t datagramBytes;
  // Number of numbered datagrams sent to the unread flow.
  std::size_t count;
  // Datagrams per burst: small enough that the socket's own buffer never
  // overflows before the listener drains it.
  std::size_t burst;
  // How many of the newest datagrams the flow should still hold: the last expectedKept indexes,
  // ending at count - 1.
  std::size_t expectedKept;
};

class UdpFlood : public UdpLoopback, public ::testing::WithParamInterface<FloodCase> {
 protected:
  Bytes numbered(std::size_t index) const { return numberedDatagram(index, GetParam().datagramBytes); }

  // Sends the whole flood to a flow nobody reads yet; returns it, started.
  std::shared_ptr<UdpConnection> flood(UdpConnection& flooder, std::uint16_t port) {
    // After each burst, awaitMarker makes the listener drain the socket. Any loss therefore comes
    // from the flow's own queue bounds and not from the socket buffer.
    const FloodCase& flood = GetParam();
    for (std::size_t sent = 0; sent < flood.count;) {
      // The inner loop stops at count even mid-burst. For example, 40 sends with a burst of 2 make
      // 20 bursts, each followed by a marker.
      for (std::size_t i = 0; i < flood.burst && sent < flood.count; ++i, ++sent) {
        EXPECT_EQ(sendAndWait(flooder, numbered(sent)), std::nullopt);
      }
      awaitMarker(port);
      // An ASSERT inside awaitMarker returns only from awaitMarker. This check stops the flood,
      // and the null return makes the caller's ASSERT_TRUE fail.
      if (::testing::Test::HasFatalFailure()) return nullptr;
    }
    // The flooder sent first, so its flow is flows[0], and the marker's flow is flows[1].
    auto floodFlow = flows.front();
    floodFlow->start(queue);
    return floodFlow;
  }
};

// A flow nobody reads keeps only its newest datagrams, within both bounds.
TEST_P(UdpFlood, KeepsOnlyTheNewestDatagramsWithinTheQueueBounds) {
  const FloodCase& flood = GetParam();
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto flooder = connect(*listener->port(), states);
  auto floodFlow = this->flood(*flooder, *listener->port());
  ASSERT_TRUE(floodFlow);
  // For countBound, 500 more are sent than are kept, so the first datagram received is index 500
  // and the last is count - 1.
  for (std::size_t i = flood.count - flood.expectedKept; i < flood.count; ++i) {
    ASSERT_EQ(receive(*floodFlow), numbered(i));
  }
  ASSERT_EQ(sendAndWait(*flooder, datagramOf("last")), std::nullopt);
  // If any older datagram were still queued, it would come out before "last".
  EXPECT_EQ(text(receive(*floodFlow)), "last") << "nothing older was left behind";
}

// A run handler takes what the bounds kept, oldest first, in one run.
TEST_P(UdpFlood, ARunHandlerTakesTheNewestDatagramsInOrder) {
  const FloodCase& flood = GetParam();
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto flooder = connect(*listener->port(), states);
  auto floodFlow = this->flood(*flooder, *listener->port());
  ASSERT_TRUE(floodFlow);

  const auto runs = std::make_shared<RecordedRuns>();
  floodFlow->receiveEach(runs->handler(queue));
  ASSERT_TRUE(runUntil([&] { return runs->datagramCount() == flood.expectedKept; }));
  ASSERT_EQ(sendAndWait(*flooder, datagramOf("last")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return runs->datagramCount() == flood.expectedKept + 1; }));
  const std::lock_guard guard(runs->lock);
  // The kept datagrams arrive as one run because they were all held when the handler was
  // installed. "last" arrives alone, as a second run.
  ASSERT_EQ(runs->runs.size(), 2u);
  for (std::size_t i = 0; i < runs->runs[0].size(); ++i) {
    ASSERT_EQ(runs->runs[0][i], numbered(flood.count - flood.expectedKept + i)) << "datagram " << i;
  }
  EXPECT_EQ(text(runs->runs[1].at(0)), "last") << "nothing older was left behind";
}

// countBound sends 8-byte datagrams 500 beyond the datagram bound in bursts of 50. byteBound sends
// 40 datagrams of 60000 bytes in bursts of 2 and expects as many as fit whole in
// inboundQueueBytes, using integer division.
INSTANTIATE_TEST_SUITE_P(
    Bounds, UdpFlood,
    ::testing::Values(FloodCase{"countBound", 8, UdpLimits::inboundQueueDatagrams + 500, 50,
                                UdpLimits::inboundQueueDatagrams},
                      FloodCase{"byteBound", 60'000, 40, 2, UdpLimits::inboundQueueBytes / 60'000}),
    [](const auto& info) { return std::string(info.param.name); });

// A flood of source ports cannot grow the table: a new endpoint beyond the
// bound is dropped until a connection leaves.
TEST_F(UdpLoopback, NewEndpointsBeyondTheFlowBoundAreDropped) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  std::vector<std::shared_ptr<UdpConnection>> clients;
  // The <= makes maximumFlows + 1 clients. All share one states vector, which only the connect
  // waits read.
  for (std::size_t i = 0; i <= UdpLimits::maximumFlows; ++i) clients.push_back(connect(*listener->port(), states));
  for (std::size_t i = 0; i < UdpLimits::maximumFlows; ++i) {
    ASSERT_EQ(sendAndWait(*clients[i], datagramOf("hello")), std::nullopt);
  }
  // Only the first maximumFlows clients have sent, so the table is exactly full.
  ASSERT_TRUE(runUntil([&] { return flows.size() == UdpLimits::maximumFlows; }));
  auto& extra = *clients.back();
  // UDP gives the sender no word of a drop, so the send itself succeeds.
  EXPECT_EQ(sendAndWait(extra, datagramOf("dropped")), std::nullopt);
  // The listener reads its socket in order, so once this marker reaches flows[0], "dropped" has
  // been read and discarded. The flow count must not have grown.
  EXPECT_EQ(sendAndWait(*clients[0], datagramOf("marker")), std::nullopt);
  flows[0]->start(queue);
  EXPECT_EQ(text(receive(*flows[0])), "hello");
  EXPECT_EQ(text(receive(*flows[0])), "marker");
  EXPECT_EQ(flows.size(), UdpLimits::maximumFlows);

  std::vector<ConnectionState> leftStates;
  flows[5]->setStateHandler([&](const ConnectionState& state) { leftStates.push_back(state); });
  flows[5]->start(queue);
  // Cancelling one flow frees a slot, so the extra endpoint's next datagram must be admitted as a
  // new connection.
  flows[5]->cancel();
  ASSERT_TRUE(runUntil([&] { return !leftStates.empty() && leftStates.back().kind == ConnectionState::Kind::cancelled; }));
  EXPECT_EQ(sendAndWait(extra, datagramOf("admitted")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == UdpLimits::maximumFlows + 1; }));
  flows.back()->start(queue);
  EXPECT_EQ(text(receive(*flows.back())), "admitted");
}

TEST_F(UdpLoopback, CancelIsIdempotentAndReportedOnce) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);

  std::optional<NetworkError> pendingError;
  // This receive is pending when cancel runs and must complete with ECANCELED.
  client->receiveMessage([&](Bytes, bool, std::optional<NetworkError> error) { pendingError = error; });
  client->cancel();
  // The second cancel must neither report a second cancelled state nor complete anything twice.
  client->cancel();
  // Completes after both cancels have run.
  std::optional<NetworkError> lateError;
  client->receiveMessage([&](Bytes, bool, std::optional<NetworkError> error) { lateError = error; });
  ASSERT_TRUE(runUntil([&] { return lateError.has_value(); }));
  ASSERT_TRUE(pendingError);
  EXPECT_EQ(pendingError->code, ECANCELED);
  EXPECT_EQ(lateError->code, ECANCELED);
  // Exactly one cancelled state, and it is the last one reported.
  EXPECT_EQ(std::count_if(states.begin(), states.end(),
                          [](const ConnectionState& state) { return state.kind == ConnectionState::Kind::cancelled; }),
            1);
  EXPECT_EQ(states.back().kind, ConnectionState::Kind::cancelled);

  listener->cancel();
  listener->cancel();
  ASSERT_TRUE(runUntil([&] { return listenerStates.back().kind == ListenerState::Kind::cancelled; }));
  // Draining whatever is left lets any duplicate cancelled report show up. The two expected states
  // are ready and cancelled.
  queue->runUntilIdle();
  EXPECT_EQ(listenerStates.size(), 2u);
}

TEST_F(UdpLoopback, ACancelledFlowLeavesItsEndpointToANewConnection) {
  auto listener = listen();
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);
  EXPECT_EQ(sendAndWait(*client, datagramOf("first")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  std::vector<ConnectionState> flowStates;
  flows[0]->setStateHandler([&](const ConnectionState& state) { flowStates.push_back(state); });
  // The flow is started before cancelling so its state handler reports the cancellation.
  flows[0]->start(queue);
  flows[0]->cancel();
  ASSERT_TRUE(runUntil([&] { return !flowStates.empty() && flowStates.back().kind == ConnectionState::Kind::cancelled; }));

  EXPECT_EQ(sendAndWait(*client, datagramOf("second")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 2; }));
  // The new flow holds only "second"; "first" went with the cancelled one.
  flows[1]->start(queue);
  EXPECT_EQ(text(receive(*flows[1])), "second");
}

TEST_F(UdpLoopback, ListenerOnARequiredLoopbackEndpoint) {
  NetworkParameters parameters = udpParameters();
  // A numeric loopback address with port 0. listen still reports the chosen port through port().
  parameters.requiredLocalEndpoint = HostPortEndpoint{"127.0.0.1", 0};
  auto listener = listen(parameters);
  std::vector<ConnectionState> states;
  auto client = connect(*listener->port(), states);
  EXPECT_EQ(sendAndWait(*client, datagramOf("bound")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  flows[0]->start(queue);
  EXPECT_EQ(text(receive(*flows[0])), "bound");
}

class UdpInterfaceRule : public UdpLoopback, public ::testing::WithParamInterface<const char*> {};

// With an interface rule in force the listener learns each datagram's arrival
// interface (IPv4 and IPv6 packet information) and lets loopback through.
TEST_P(UdpInterfaceRule, ADatagramOverAnAllowedInterfaceIsAdmitted) {
  NetworkParameters parameters = udpParameters();
  // Requires loopback and prohibits cellular and wifi. The listener then has to learn each
  // datagram's arrival interface to admit it.
  parameters.requiredInterfaceType = InterfaceType::loopback;
  parameters.prohibitedInterfaceTypes = {InterfaceType::cellular, InterfaceType::wifi};
  auto listener = listen(parameters);
  // Built inline rather than with connect because connect insists on ready. Here any state after
  // preparing ends the wait, and one that is not ready skips the case.
  auto client = UdpConnection::create(pool, HostPortEndpoint{GetParam(), *listener->port()}, udpParameters());
  std::vector<ConnectionState> states;
  client->setStateHandler([&states](const ConnectionState& state) { states.push_back(state); });
  client->start(queue);
  ASSERT_TRUE(runUntil([&] { return !states.empty() && states.back().kind != ConnectionState::Kind::preparing; }));
  if (states.back().kind != ConnectionState::Kind::ready) GTEST_SKIP() << GetParam() << " is not reachable here";
  EXPECT_EQ(sendAndWait(*client, datagramOf("over loopback")), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return flows.size() == 1; }));
  flows[0]->start(queue);
  EXPECT_EQ(text(receive(*flows[0])), "over loopback");
  const auto* peer = std::get_if<HostPortEndpoint>(&flows[0]->endpoint());
  ASSERT_TRUE(peer);
  // The peer reads back in the family it was sent from. For "::1", the flow's endpoint host is
  // "::1".
  EXPECT_EQ(peer->host, GetParam());
}

// Names the cases ipv4 and ipv6 by index, since the address strings are not valid test names.
INSTANTIATE_TEST_SUITE_P(Families, UdpInterfaceRule, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.index == 0 ? "ipv4" : "ipv6"); });

TEST(UdpListenerCreation, RefusesParametersThatCannotMakeAUdpListener) {
  IoContextPool pool(1);
  NetworkParameters tcp;
  // tcp keeps the defaults, which are not UDP. named asks for a host name instead of a numeric
  // address. Both must be refused at creation.
  NetworkParameters named = udpParameters();
  named.requiredLocalEndpoint = HostPortEndpoint{"localhost", 0};
  for (const NetworkParameters& parameters : {tcp, named}) {
    try {
      // A refusal is thrown as Failure<NetworkError> with EINVAL. ADD_FAILURE is reached only if
      // create returns.
      UdpListener::create(pool, parameters, 0);
      ADD_FAILURE() << "created";
    } catch (const Failure<NetworkError>& failure) {
      EXPECT_EQ(failure.error().code, EINVAL);
    }
  }
}

TEST(UdpListenerCreation, ABoundPortReportsFailed) {
  IoContextPool pool(1);
  auto queue = std::make_shared<ManualExecutor>();
  std::vector<ListenerState> states;
  auto first = UdpListener::create(pool, udpParameters(), 0);
  first->setStateHandler([&](const ListenerState& state) { states.push_back(state); });
  first->start(queue);
  ASSERT_TRUE(queue->runUntil([&] { return states.size() == 1; }, wallLimit));
  // Creation on an already bound port does not throw. The bind failure arrives after start as a
  // failed state carrying EADDRINUSE.
  auto second = UdpListener::create(pool, udpParameters(), *first->port());
  second->setStateHandler([&](const ListenerState& state) { states.push_back(state); });
  second->start(queue);
  ASSERT_TRUE(queue->runUntil([&] { return states.size() == 2; }, wallLimit));
  EXPECT_EQ(states[1].kind, ListenerState::Kind::failed);
  ASSERT_TRUE(states[1].error);
  EXPECT_EQ(states[1].error->code, EADDRINUSE);
}

// Handlers hold nothing of their owner: once the last handle is dropped,
// callbacks already posted do not run.
TEST(UdpOwnerGone, NoHandlerRunsAfterTheLastHandleIsDropped) {
  IoContextPool pool(2);
  // Both the listener and its flow post to held, so the test controls exactly when their callbacks
  // run. The client uses the manual queue.
  auto held = std::make_shared<HeldExecutor>();
  auto queue = std::make_shared<ManualExecutor>();

  int listenerCalls = 0;
  auto listener = UdpListener::create(pool, udpParameters(), 0);
  listener->setStateHandler([&](const ListenerState&) { ++listenerCalls; });
  std::shared_ptr<UdpConnection> flow;
  listener->setNewConnectionHandler([&](std::shared_ptr<UdpConnection> connection) {
    ++listenerCalls;
    flow = std::move(connection);
  });
  listener->start(held);
  ASSERT_TRUE(held->waitForPosts(1));
  // The ready state is the only post so far.
  held->runHeld();  // ready
  ASSERT_EQ(listenerCalls, 1);

  std::vector<ConnectionState> states;
  auto client = UdpConnection::create(pool, HostPortEndpoint{"127.0.0.1", *listener->port()}, udpParameters());
  client->setStateHandler([&](const ConnectionState& state) { states.push_back(state); });
  client->start(queue);
  int sends = 0;
  client->send(datagramOf("one"), [&](std::optional<NetworkError>) { ++sends; });
  client->send(datagramOf("two"), [&](std::optional<NetworkError>) { ++sends; });
  ASSERT_TRUE(queue->runUntil([&] { return sends == 2; }, wallLimit));
  ASSERT_TRUE(held->waitForPosts(1));
  // The single post after both sends is the offer of the new connection. Both datagrams come from
  // one endpoint, so they join that one flow.
  held->runHeld();  // the new connection
  ASSERT_TRUE(flow);

  int flowCalls = 0;
  flow->setStateHandler([&](const ConnectionState&) { ++flowCalls; });
  flow->start(held);
  // Both datagrams must have reached this flow before it is dropped: one that
  // the listener read only afterwards would open a second flow.
  flow->receiveMessage([&](Bytes, bool, std::optional<NetworkError>) { ++flowCalls; });
  flow->receiveMessage([&](Bytes, bool, std::optional<NetworkError>) { ++flowCalls; });
  // The three posts are the flow's ready state and the completions of both receives. They are
  // already posted, but none has run yet.
  ASSERT_TRUE(held->waitForPosts(3));  // ready and the two datagrams
  // This drops the last handle while the three callbacks are still held. Running them afterwards
  // must call no handler, leaving flowCalls at 0.
  flow.reset();
  held->runHeld();
  EXPECT_EQ(flowCalls, 0);

  // A datagram that meets the flow while its cancellation is still on the
  // way is dropped like any lost datagram, so the client sends until the
  // listener offers a new connection for the same endpoint.
  bool offered = false;
  // Up to 50 attempts, each waiting 200 ms for the listener to post a new connection for the same
  // endpoint.
  for (int attempt = 0; attempt < 50 && !offered; ++attempt) {
    sends = 0;
    client->send(datagramOf("three"), [&](std::optional<NetworkError>) { ++sends; });
    ASSERT_TRUE(queue->runUntil([&] { return sends == 1; }, wallLimit));
    offered = held->waitForPosts(1, std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(offered);
  // The listener is dropped before the offer is run, so that offer's handler never runs and
  // listenerCalls stays at 2.
  listener.reset();
  held->runHeld();
  EXPECT_EQ(listenerCalls, 2) << "ready and the first connection only";
}

// Datagrams the system drops at a listener's full socket are counted, so a
// receiver can tell a loss at the socket from one of its own.
TEST(UdpSystemDrops, DatagramsDroppedAtAFullSocketAreCounted) {
  IoContextPool pool(2);
  // The listener shares this serial queue and reads on it, so a task that blocks the queue also
  // blocks reading.
  const auto shared = std::make_shared<SerialQueue>("shared", pool);
  auto listener = UdpListener::create(pool, udpParameters(), 0, NetworkInterfaces(), shared);
  std::mutex lock;
  std::vector<std::shared_ptr<UdpConnection>> connections;
  listener->setNewConnectionHandler([&](std::shared_ptr<UdpConnection> connection) {
    const std::lock_guard guard(lock);
    connections.push_back(std::move(connection));
  });
  listener->start(shared);
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + wallLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return listener->port().has_value(); }));
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*listener->port());
  // Every datagram is 1400 bytes of 0x42. sendto's result is ignored: a send that fails just means
  // fewer datagrams arrive.
  const Bytes datagram(1'400, 0x42);
  const auto send = [&] {
    ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  };
  send();
  ASSERT_TRUE(waitFor([&] {
    const std::lock_guard guard(lock);
    return !connections.empty();
  }));
  // One datagram, read promptly, gives a count of zero before the flood.
  EXPECT_EQ(listener->droppedDatagramCount(), 0u);

  // The listener reads on the shared queue: held busy, it reads nothing
  // while far more than the socket's buffer arrives.
  std::mutex gate;
  // The test thread holds the gate, so the posted task blocks the shared queue until
  // closed.unlock.
  std::unique_lock closed(gate);
  shared->post([&] { const std::lock_guard wait(gate); });
  // 40,000 sends of 1400 bytes is 56,000,000 bytes offered while the listener reads nothing.
  constexpr std::uint64_t flood = 40'000;
  for (std::uint64_t i = 0; i < flood; ++i) send();
  closed.unlock();
  // The count comes with a datagram read after the drops.
  EXPECT_TRUE(waitFor([&] {
    // A datagram is sent on each poll because the count is updated with a read after the drops.
    send();
    return listener->droppedDatagramCount() > 0;
  }));
  // The count is checked against the number sent in the flood.
  EXPECT_LE(listener->droppedDatagramCount(), flood);
  ::close(sender);
  listener->cancel();
}

}  // namespace
}  // namespace quorvex::platform
