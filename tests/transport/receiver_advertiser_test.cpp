// label: discovery
#include "transport/receiver_advertiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/in_memory_dns_sd.h"
#include "transport/transport_parameters.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::InMemoryDnsSd;
using platform::InterfaceType;
using platform::NetworkInterface;

// Bounded waits for loopback sockets; a healthy run takes milliseconds.
constexpr auto wallLimit = std::chrono::seconds(30);

// The three interfaces differ in name, type and index, so the policy case below can tell from a
// publication's interface list which ones the advertiser's filter let through.
const NetworkInterface loopback{"lo", InterfaceType::loopback, 1};
const NetworkInterface wired{"eth0", InterfaceType::wiredEthernet, 2};
const NetworkInterface wireless{"wlan0", InterfaceType::wifi, 3};

// Each test gets its own two-thread pool, a manual executor on which the advertiser's callbacks
// are delivered, and an in-memory responder. states and connections record, in arrival order,
// every report and every handed-over connection.
class ReceiverAdvertiserTest : public ::testing::Test {
 protected:
  // Declared first so that it outlives everything made on it.
  platform::IoContextPool pool{2};
  // Work posted here runs only while a test drives the queue with runUntil or runUntilIdle, so a
  // test can tell what was reported during a call from what was reported after the queue ran.
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<InMemoryDnsSd> dnsSd = InMemoryDnsSd::create();
  std::vector<DiscoveryState> states;
  std::vector<std::shared_ptr<platform::TcpConnection>> connections;

  // Every advertiser is named "Desk" and shares the fixture's pool, responder and queue. Port 0
  // lets the listener take any free port. Both callbacks are set before the caller can call
  // start(), so no report or connection can be missed.
  std::shared_ptr<ReceiverAdvertiser> makeAdvertiser(ConnectionPolicy policy = ConnectionPolicy::automatic,
                                                     std::optional<Bytes> tag = std::nullopt,
                                                     std::uint16_t port = 0) {
    auto advertiser = ReceiverAdvertiser::create("Desk", policy, std::nullopt, std::move(tag),
                                                 {pool, dnsSd, queue, port, platform::NetworkInterfaces()});
    advertiser->onStateChange = [this](const DiscoveryState& state) { states.push_back(state); };
    advertiser->onConnection = [this](std::shared_ptr<platform::TcpConnection> connection) {
      connections.push_back(std::move(connection));
    };
    return advertiser;
  }

  // Returns false if wallLimit passes before done holds; callers wrap it in ASSERT_TRUE so a hang
  // fails the test instead of blocking it.
  bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done, wallLimit); }
  // Only the latest report is compared, so it matches however many reports came before the wanted
  // one.
  bool runUntilState(const DiscoveryState& state) {
    return runUntil([&] { return !states.empty() && states.back() == state; });
  }

  // Reads the first publication's port, or 0 when the responder holds none.
  std::uint16_t publishedPort() {
    const auto publications = dnsSd->publications();
    return publications.empty() ? 0 : publications.front().port;
  }

  // Opens a loopback client as a host would. Because it is started on the fixture queue, its
  // connect and I/O make progress only while the queue runs.
  std::shared_ptr<platform::TcpConnection> connect(std::uint16_t port) {
    auto connection = platform::TcpConnection::create(
        pool, {"127.0.0.1", port}, TransportParameters::tcp(ConnectionPolicy::automatic, std::nullopt));
    connection->start(queue);
    return connection;
  }
};

// Under usbOnly, start() reports stopped synchronously. The stop() and update() calls after it add
// no report, and nothing is ever registered with the responder.
TEST_F(ReceiverAdvertiserTest, UsbOnlyReportsStoppedAtOnceAndCreatesNothing) {
  auto advertiser = makeAdvertiser(ConnectionPolicy::usbOnly);
  advertiser->start();
  EXPECT_EQ(states, std::vector{DiscoveryState::stopped()});  // on this thread, before the queue runs
  advertiser->stop();
  advertiser->update("Other", std::nullopt);
  queue->runUntilIdle();
  EXPECT_EQ(states, std::vector{DiscoveryState::stopped()});
  EXPECT_EQ(dnsSd->registrationCount(), 0u);
}

// The expected service comes from makeService with the same name and tag, so the publication is
// compared field by field without spelling out the encoding.
TEST_F(ReceiverAdvertiserTest, PublishesOnTheBoundPortAndReportsWaitingThenReady) {
  const Bytes tag(16, 0x2f);
  auto advertiser = makeAdvertiser(ConnectionPolicy::automatic, tag);
  advertiser->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  // Exactly two reports: waiting while the listener binds, then ready once the responder has
  // published.
  EXPECT_EQ(states, (std::vector{DiscoveryState::waiting(), DiscoveryState::ready()}));
  const auto publications = dnsSd->publications();
  ASSERT_EQ(publications.size(), 1u);
  EXPECT_EQ(publications[0].service, ReceiverAdvertiser::makeService("Desk", std::nullopt, tag));
  EXPECT_NE(publications[0].port, 0);

  // The published port is the listener's: a host that connects there is handed over.
  auto client = connect(publications[0].port);
  // The connection reaches the advertiser's onConnection, which shows the listener accepting on
  // the published port.
  ASSERT_TRUE(runUntil([&] { return connections.size() == 1; }));
}

// With no tag and no advertisement, the published service's txtRecord must test false.
TEST_F(ReceiverAdvertiserTest, PublishesWithoutTXTWhenNeitherTagNorAdvertisement) {
  auto advertiser = makeAdvertiser();
  advertiser->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  ASSERT_EQ(dnsSd->publications().size(), 1u);
  EXPECT_FALSE(dnsSd->publications()[0].service.txtRecord);
}

// The table pairs each policy with the interfaces its publication must name, out of the three
// local ones set here.
TEST_F(ReceiverAdvertiserTest, PublishesOnlyOnInterfacesThePolicyAllows) {
  dnsSd->setLocalInterfaces({loopback, wired, wireless});
  struct Case {
    ConnectionPolicy policy;
    std::vector<NetworkInterface> interfaces;
  };
  const std::vector<Case> cases = {
      {ConnectionPolicy::automatic, {loopback, wired, wireless}},
      {ConnectionPolicy::wiredOnly, {wired}},
      {ConnectionPolicy::ethernetOnly, {wired}},
      // The listener's parameters prohibit wired Ethernet and cellular only.
      {ConnectionPolicy::wirelessOnly, {loopback, wireless}},
  };
  for (const Case& c : cases) {
    // states is shared across iterations. Clearing it keeps a ready report from the previous
    // advertiser from satisfying runUntilState before this one publishes.
    states.clear();
    auto advertiser = makeAdvertiser(c.policy);
    advertiser->start();
    ASSERT_TRUE(runUntilState(DiscoveryState::ready())) << rawValue(c.policy);
    ASSERT_EQ(dnsSd->publications().size(), 1u);
    EXPECT_EQ(dnsSd->publications()[0].interfaces, c.interfaces) << rawValue(c.policy);
    advertiser->stop();
    // The registration is withdrawn during stop() itself, before any queued work runs, so the next
    // iteration's publications()[0] belongs to the new advertiser.
    EXPECT_EQ(dnsSd->registrationCount(), 0u);
  }
}

// An update before start() has no effect on what start() publishes. An update while running
// replaces the published service but not displayName(). An update after stop() publishes nothing.
TEST_F(ReceiverAdvertiserTest, UpdateRenamesTheRunningServiceButKeepsTheStoredName) {
  const Bytes tag(16, 0x11);
  auto advertiser = makeAdvertiser(ConnectionPolicy::automatic, tag);
  advertiser->update("Before start", std::nullopt);
  queue->runUntilIdle();
  advertiser->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  EXPECT_EQ(dnsSd->publications()[0].service.name, "Desk");

  // The advertisement fields are filled with fixed bytes; only their round trip through
  // makeService matters here.
  QRPairingAdvertisement advertisement;
  advertisement.invitationID = Uuid::random();
  advertisement.receiverBinding = Bytes(32, 1);
  advertisement.authenticationTag = Bytes(32, 2);
  advertiser->update("Kitchen", advertisement);
  queue->runUntilIdle();
  EXPECT_EQ(dnsSd->publications()[0].service, ReceiverAdvertiser::makeService("Kitchen", advertisement, tag));
  EXPECT_EQ(advertiser->displayName(), "Desk");

  advertiser->stop();
  advertiser->update("After stop", std::nullopt);
  queue->runUntilIdle();
  EXPECT_TRUE(dnsSd->publications().empty());
}

// update() runs right after start(), before the queue has delivered the listener's bind. The
// rename must still be the name that gets published.
TEST_F(ReceiverAdvertiserTest, UpdateWhileTheListenerBindsIsPublished) {
  auto advertiser = makeAdvertiser();
  advertiser->start();
  advertiser->update("Kitchen", std::nullopt);
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  EXPECT_EQ(dnsSd->publications()[0].service.name, "Kitchen");
}

// stop() adds no report during the call but withdraws the registration at once. The stopped report
// arrives only when the queue runs, and it is exactly one more report.
TEST_F(ReceiverAdvertiserTest, StopReportsNothingItselfAndStoppedFollowsWhileAlive) {
  auto advertiser = makeAdvertiser();
  advertiser->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  const std::size_t reportsBefore = states.size();
  advertiser->stop();
  EXPECT_EQ(states.size(), reportsBefore);
  EXPECT_EQ(dnsSd->registrationCount(), 0u);
  ASSERT_TRUE(runUntilState(DiscoveryState::stopped()));
  EXPECT_EQ(states.size(), reportsBefore + 1);
}

// Two hosts connect in turn. After stop() and its stopped report, the first handed-over connection
// still carries data from its client.
TEST_F(ReceiverAdvertiserTest, HandsConnectionsOverInArrivalOrderAndTheyOutliveStop) {
  auto advertiser = makeAdvertiser();
  advertiser->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  const std::uint16_t port = publishedPort();

  // The second host connects only once the first is handed over, so arrival
  // order is known; the hand-over must keep it.
  std::vector<std::shared_ptr<platform::TcpConnection>> clients;
  for (std::size_t i = 0; i < 2; ++i) {
    clients.push_back(connect(port));
    // The next client connects only after this one has been handed over, which fixes the order the
    // check relies on.
    ASSERT_TRUE(runUntil([&] { return connections.size() == i + 1; }));
  }
  // Different endpoints show these are two separate connections, not one reported twice.
  EXPECT_NE(connections[0]->endpoint(), connections[1]->endpoint());

  advertiser->stop();
  ASSERT_TRUE(runUntilState(DiscoveryState::stopped()));

  std::optional<std::string> received;
  // A handed-over connection is not started by the advertiser, so it is started here on the queue
  // before data is received from it.
  connections[0]->start(queue);
  // Both length arguments are 5, the length of "hello", so the handler's data is the whole
  // message.
  connections[0]->receive(5, 5, [&](Bytes data, bool, std::optional<platform::NetworkError>) {
    received = std::string(data.begin(), data.end());
  });
  clients[0]->send(Bytes{'h', 'e', 'l', 'l', 'o'}, [](std::optional<platform::NetworkError>) {});
  ASSERT_TRUE(runUntil([&] { return received.has_value(); }));
  EXPECT_EQ(*received, "hello");
}

// The second advertiser asks for the port the first one holds, so its bind fails. The failure text
// must equal the platform's description of EADDRINUSE, and stop() still ends in a stopped report.
TEST_F(ReceiverAdvertiserTest, ListenerFailureReportsThePlatformText) {
  auto first = makeAdvertiser();
  first->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  const std::uint16_t taken = publishedPort();

  // Both advertisers report into the same vector. Clearing it means the checks below look only at
  // reports made after the second one starts.
  states.clear();
  auto second = makeAdvertiser(ConnectionPolicy::automatic, std::nullopt, taken);
  second->start();
  // runUntil returns as soon as one report exists, so the failed state is what the queue delivers
  // first.
  ASSERT_TRUE(runUntil([&] { return !states.empty(); }));
  ASSERT_EQ(states.back().kind, DiscoveryState::Kind::failed);
  EXPECT_EQ(states.back().failureText, describe(platform::NetworkError::posix(EADDRINUSE)));
  second->stop();
  ASSERT_TRUE(runUntilState(DiscoveryState::stopped()));
}

// The responder's failures leave the listener alone: hosts still connect to
// the port, and publishAgain() asks the responder anew on the same listener.
TEST_F(ReceiverAdvertiserTest, ResponderFailuresLeaveTheListenerAndPublishAgainRecovers) {
  // The responder is down from the start, so the listener binds but the first publish is reported
  // as unpublished, carrying the responder's own text.
  dnsSd->setRunning(false);
  auto advertiser = makeAdvertiser();
  advertiser->start();
  ASSERT_TRUE(runUntil([&] { return !states.empty(); }));
  EXPECT_EQ(states.back(), DiscoveryState::unpublished(std::string(InMemoryDnsSd::notRunningText)));
  EXPECT_TRUE(dnsSd->publications().empty());

  // Asked while the responder is still away, it says so again.
  advertiser->publishAgain();
  queue->runUntilIdle();
  // Each publishAgain() while the responder is down adds exactly one identical unpublished report.
  EXPECT_EQ(states, std::vector(2, DiscoveryState::unpublished(std::string(InMemoryDnsSd::notRunningText))));

  dnsSd->setRunning(true);
  advertiser->publishAgain();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  ASSERT_EQ(dnsSd->publications().size(), 1u);
  // Only one registration exists after the earlier failed attempts.
  EXPECT_EQ(dnsSd->registrationCount(), 1u);
  auto client = connect(publishedPort());
  ASSERT_TRUE(runUntil([&] { return connections.size() == 1; }));
  // A publication that stands is left alone.
  const std::size_t reported = states.size();
  // publishAgain() while a publication stands changes nothing: no new report and still one
  // registration.
  advertiser->publishAgain();
  queue->runUntilIdle();
  EXPECT_EQ(states.size(), reported);
  EXPECT_EQ(dnsSd->registrationCount(), 1u);

  // The in-memory responder fails the standing registration with this text. The listener keeps
  // accepting on the same port, and the recovered publication reuses that port with a single
  // registration.
  dnsSd->failRegistrations("Local name collision");
  queue->runUntilIdle();
  EXPECT_EQ(states.back(), DiscoveryState::unpublished("Local name collision"));
  const std::uint16_t port = publishedPort();
  auto second = connect(port);
  ASSERT_TRUE(runUntil([&] { return connections.size() == 2; }));
  advertiser->publishAgain();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  EXPECT_EQ(dnsSd->registrationCount(), 1u);
  EXPECT_EQ(publishedPort(), port);
}

// A remote service already named "Desk" of the same type takes the name. The advertiser publishes
// as "Desk #2" and reports ready, not unpublished.
TEST_F(ReceiverAdvertiserTest, NameTakenByAnotherServiceIsRenamedAndStillReady) {
  dnsSd->addRemoteService({"Desk", "_quorvex._tcp", "local", wired, platform::IpProtocol::ipv4}, std::nullopt);
  auto advertiser = makeAdvertiser();
  advertiser->start();
  ASSERT_TRUE(runUntilState(DiscoveryState::ready()));
  EXPECT_EQ(dnsSd->publications()[0].service.name, "Desk #2");
}

// Every order of the three operations, then release: nothing crashes, nothing
// stays published, no listener or registration outlives the advertiser.
TEST_F(ReceiverAdvertiserTest, StartStopUpdateInEveryOrderLeaveNothingBehind) {
  // Starting from the empty sequence, each round extends every listed sequence by each step and
  // appends the results: 1+3=4, then 4+12=16, then 16+48=64 entries. Every sequence of zero to
  // three steps is among them.
  enum class Step { start, stop, update };
  const std::vector<Step> steps = {Step::start, Step::stop, Step::update};
  std::vector<std::vector<Step>> sequences = {{}};
  for (int length = 0; length < 3; ++length) {
    std::vector<std::vector<Step>> longer;
    for (const auto& sequence : sequences) {
      for (Step step : steps) {
        auto next = sequence;
        next.push_back(step);
        longer.push_back(next);
      }
    }
    sequences.insert(sequences.end(), longer.begin(), longer.end());
  }
  for (const auto& sequence : sequences) {
    // Without draining, each call runs with the previous calls' queued work still pending. With
    // draining, each call's queued work finishes first.
    for (const bool drainBetween : {false, true}) {
      auto advertiser = makeAdvertiser();
      for (Step step : sequence) {
        switch (step) {
          case Step::start: advertiser->start(); break;
          case Step::stop: advertiser->stop(); break;
          case Step::update: advertiser->update("Renamed", std::nullopt); break;
        }
        if (drainBetween) queue->runUntilIdle();
      }
      // Releasing the advertiser, then running what it left on the queue, must leave the responder
      // with no registrations.
      advertiser.reset();
      queue->runUntilIdle();
      EXPECT_EQ(dnsSd->registrationCount(), 0u);
    }
  }
}

// A responder whose publish() is held until the test lets it go, as Avahi's
// is while it talks to the daemon over D-Bus, under locks of its own.
class HeldResponder final : public platform::DnsSd {
 public:
  // Forwards every call to the in-memory responder. publish() first blocks the calling thread
  // until release(), and flags that it has been entered so that the test knows the advertiser has
  // reached the responder.
  explicit HeldResponder(std::shared_ptr<InMemoryDnsSd> inner) : inner_(std::move(inner)) {}

  std::unique_ptr<platform::DnsSdRegistration> publish(platform::DnsSdService service, std::uint16_t port,
                                                       platform::InterfaceFilter filter,
                                                       std::shared_ptr<platform::Executor> queue,
                                                       RegistrationHandler handler) override {
    {
      // The flag is set and signalled under the mutex before the wait, so waitPublishing() cannot
      // miss it. The wait releases the mutex until release() sets released_.
      std::unique_lock lock(mutex_);
      publishing_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    // Runs outside the mutex, after release, so the inner responder's callbacks never run under
    // this lock.
    return inner_->publish(std::move(service), port, std::move(filter), std::move(queue), std::move(handler));
  }
  std::unique_ptr<platform::DnsSdOperation> browse(std::string type, std::shared_ptr<platform::Executor> queue,
                                                   platform::DnsSdBrowseHandlers handlers) override {
    return inner_->browse(std::move(type), std::move(queue), std::move(handlers));
  }
  std::unique_ptr<platform::DnsSdOperation> resolve(platform::DnsSdServiceInstance instance,
                                                    std::shared_ptr<platform::Executor> queue,
                                                    platform::DnsSdResolveHandlers handlers) override {
    return inner_->resolve(std::move(instance), std::move(queue), std::move(handlers));
  }

  bool waitPublishing() {
    std::unique_lock lock(mutex_);
    // Returns false if publish() is not entered within wallLimit.
    return changed_.wait_for(lock, wallLimit, [&] { return publishing_; });
  }
  // release() is one-way: any later publish() call passes straight through.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::shared_ptr<InMemoryDnsSd> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool publishing_ = false;
  bool released_ = false;
};

// The advertiser's lock is not held while the responder publishes: a stop()
// meanwhile returns at once, and the registration that the held publish()
// then makes is withdrawn and never reports.
TEST_F(ReceiverAdvertiserTest, StopReturnsWhileThePublicationIsWithTheResponder) {
  // The advertiser is built directly, not through makeAdvertiser, so that it publishes through the
  // held responder. Reports are locked because they arrive on queueRunner's thread while the test
  // thread reads states at the end.
  const auto responder = std::make_shared<HeldResponder>(dnsSd);
  auto advertiser = ReceiverAdvertiser::create("Desk", ConnectionPolicy::automatic, std::nullopt, std::nullopt,
                                               {pool, responder, queue, 0, platform::NetworkInterfaces()});
  std::mutex statesLock;
  advertiser->onStateChange = [&](const DiscoveryState& state) {
    const std::lock_guard guard(statesLock);
    states.push_back(state);
  };
  advertiser->start();
  std::atomic<bool> finished{false};
  // The queue runs on its own thread because the held publish() blocks whichever thread calls it;
  // finished ends that run.
  std::thread queueRunner([&] { queue->runUntil([&] { return finished.load(); }, wallLimit); });
  // The stop() below is called only once publish() is blocked in the responder.
  ASSERT_TRUE(responder->waitPublishing());

  std::mutex stopLock;
  std::condition_variable stopChanged;
  bool stopReturned = false;
  // stop() runs on another thread so the test thread can bound how long it takes; if stop() waited
  // for the responder, it would block until release() below.
  std::thread stopper([&] {
    advertiser->stop();
    const std::lock_guard guard(stopLock);
    stopReturned = true;
    stopChanged.notify_all();
  });
  bool returnedWhileHeld = false;
  {
    std::unique_lock lock(stopLock);
    // returnedWhileHeld is false if stop() had not returned within two seconds while publish() was
    // still held.
    returnedWhileHeld = stopChanged.wait_for(lock, std::chrono::seconds(2), [&] { return stopReturned; });
  }
  // Release comes before the joins in every case, so neither the stopper nor the queue runner can
  // block the test forever.
  responder->release();
  stopper.join();
  finished = true;
  queueRunner.join();
  EXPECT_TRUE(returnedWhileHeld) << "stop() waited for the responder";

  // Any work left on the queue is run on this thread. After that, the registration made by the
  // released publish() must be gone, and no ready report may have been made.
  queue->runUntilIdle();
  EXPECT_EQ(dnsSd->registrationCount(), 0u);
  EXPECT_TRUE(dnsSd->publications().empty());
  const std::lock_guard guard(statesLock);
  EXPECT_EQ(std::count(states.begin(), states.end(), DiscoveryState::ready()), 0) << "a withdrawn publication reported";
}

}  // namespace
}  // namespace quorvex
