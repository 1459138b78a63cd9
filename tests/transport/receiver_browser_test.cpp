// label: discovery
#include "transport/receiver_browser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/in_memory_dns_sd.h"
#include "transport/trusted_discovery_record.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::DnsSdServiceInstance;
using platform::InMemoryDnsSd;
using platform::InterfaceType;
using platform::IpProtocol;
using platform::NetworkInterface;
using platform::TxtRecord;

const NetworkInterface en0{"en0", InterfaceType::wifi, 4};
const NetworkInterface awdl0{"awdl0", InterfaceType::wifi, 9};
const NetworkInterface en2{"en2", InterfaceType::wiredEthernet, 12};
const NetworkInterface en5{"en5", InterfaceType::wiredEthernet, 5};
const NetworkInterface en10{"en10", InterfaceType::wiredEthernet, 20};
const NetworkInterface lo0{"lo0", InterfaceType::loopback, 1};
const NetworkInterface pdp0{"pdp_ip0", InterfaceType::cellular, 30};

// Nanoseconds per millisecond: the executor's clock and the browser's delay constant are both
// counted in nanoseconds.
constexpr std::uint64_t millisecond = 1'000'000;
// Hold-back applied before a list that contains a peer-to-peer receiver is delivered; the tests
// step to deferral - 1 and then one more nanosecond to pin the exact deadline.
constexpr std::uint64_t deferral = ReceiverBrowser::peerToPeerDeliveryDelayNanoseconds;

// TXT record with no QR advertisement and a 16-byte tag of repeated fill bytes; different fill
// values give different tags, which keeps same-named receivers apart when merging.
TxtRecord tagRecord(std::uint8_t fill) {
  return TrustedDiscoveryRecord::makeTXTRecord(std::nullopt, Bytes(16, fill));
}

// The endpoint never carries an interface, and the default TXT argument is an empty record that is
// present, so a result without any TXT record must pass std::nullopt explicitly.
BrowseResult result(std::string name, std::vector<NetworkInterface> interfaces,
                    std::optional<TxtRecord> txt = TxtRecord{}) {
  return {{std::move(name), "_quorvex._tcp", "local", std::nullopt}, std::move(interfaces), std::move(txt)};
}

std::vector<std::string> namesOf(const std::vector<DiscoveredReceiver>& receivers) {
  std::vector<std::string> names;
  for (const auto& receiver : receivers) names.push_back(receiver.displayName);
  return names;
}

// The same "Desk" result is run through each policy: automatic lists it even with no usable
// interface, while the restrictive policies drop it when none of its interfaces qualify.
TEST(ReceiverBrowserResults, PolicyKeepsItsInterfacesAndDropsResultsLeftWithNone) {
  struct Case {
    ConnectionPolicy policy;
    std::vector<NetworkInterface> interfaces;
    std::optional<std::string> preferred;  // "" = listed without an interface; none = dropped
    LinkKind linkKind;
  };
  // Worked rows: automatic over en0 and en5 keeps wired en5; wirelessOnly over awdl0 and en0 picks
  // en0 as wifi over peer-to-peer; usbOnly drops every network result.
  const std::vector<Case> cases = {
      {ConnectionPolicy::automatic, {en0, en5}, "en5", LinkKind::thunderboltOrEthernet},
      {ConnectionPolicy::automatic, {pdp0}, "", LinkKind::other},
      {ConnectionPolicy::automatic, {}, "", LinkKind::other},
      {ConnectionPolicy::automatic, {lo0}, "lo0", LinkKind::other},
      {ConnectionPolicy::wiredOnly, {en0, en5}, "en5", LinkKind::thunderboltOrEthernet},
      {ConnectionPolicy::wiredOnly, {en0}, std::nullopt, LinkKind::other},
      {ConnectionPolicy::ethernetOnly, {awdl0, en2}, "en2", LinkKind::thunderboltOrEthernet},
      {ConnectionPolicy::wirelessOnly, {en5, awdl0}, "awdl0", LinkKind::peerToPeer},
      {ConnectionPolicy::wirelessOnly, {awdl0, en0}, "en0", LinkKind::wifi},
      {ConnectionPolicy::wirelessOnly, {en5}, std::nullopt, LinkKind::other},
      {ConnectionPolicy::wirelessOnly, {}, std::nullopt, LinkKind::other},
      {ConnectionPolicy::usbOnly, {en5, en0, lo0}, std::nullopt, LinkKind::other},
  };
  for (const Case& c : cases) {
    const auto receiver = ReceiverBrowser::makeDiscoveredReceiver(result("Desk", c.interfaces), c.policy);
    // Every row shares the name "Desk", so the trace labels failures with the policy and the
    // interface count instead.
    SCOPED_TRACE(std::string(rawValue(c.policy)) + " " + std::to_string(c.interfaces.size()));
    // Asserted so that a missing receiver stops the row before it is dereferenced below.
    ASSERT_EQ(receiver.has_value(), c.preferred.has_value());
    if (!receiver) continue;
    // value_or("") maps "listed without an interface" onto the empty expected name.
    EXPECT_EQ(receiver->interfaceName.value_or(""), *c.preferred);
    EXPECT_EQ(receiver->preferredInterface.has_value(), !c.preferred->empty());
    EXPECT_EQ(receiver->linkKind, c.linkKind);
  }
}

TEST(ReceiverBrowserResults, ReadsTheTXTRecordAndDropsTheInterfaceFromTheEndpoint) {
  QRPairingAdvertisement advertisement;
  advertisement.invitationID = Uuid::random();
  advertisement.receiverBinding = Bytes(32, 1);
  advertisement.authenticationTag = Bytes(32, 2);
  const auto full = ReceiverBrowser::makeDiscoveredReceiver(
      result("Desk", {en5}, TrustedDiscoveryRecord::makeTXTRecord(advertisement, Bytes(16, 9))),
      ConnectionPolicy::automatic);
  ASSERT_TRUE(full);
  // The endpoint keeps name, type and domain but no interface, even though the result came over
  // en5.
  EXPECT_EQ(full->endpoint, (platform::ServiceEndpoint{"Desk", "_quorvex._tcp", "local", std::nullopt}));
  EXPECT_EQ(full->displayName, "Desk");
  EXPECT_EQ(full->trustedDiscoveryTag, Bytes(16, 9));
  EXPECT_EQ(full->qrAdvertisement, advertisement);

  // Neither a result without any TXT record nor one carrying only these two entries yields a tag
  // or an advertisement.
  for (const auto& txt : {std::optional<TxtRecord>(), std::optional<TxtRecord>(TxtRecord{{"iv", "2"}, {"qv", "x"}})}) {
    const auto bare = ReceiverBrowser::makeDiscoveredReceiver(result("Desk", {en5}, txt), ConnectionPolicy::automatic);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->trustedDiscoveryTag);
    EXPECT_FALSE(bare->qrAdvertisement);
  }
}

TEST(ReceiverBrowserResults, MergesOneReceiverOverItsBestLink) {
  struct Case {
    std::string name;
    std::vector<BrowseResult> results;
    std::vector<std::optional<std::string>> interfaceNames;
  };
  // Results with the same name and tag merge into one entry whose interface comes from the best
  // link kind, then from numeric-aware interface-name order (en2 before en10, where plain text
  // order puts en10 first), then from the earlier result. Different tags, or a tag against none,
  // give separate entries.
  const std::vector<Case> cases = {
      {"wired beats peer-to-peer, whichever comes first",
       {result("Desk", {awdl0}), result("Desk", {en5})},
       {"en5"}},
      {"wired beats peer-to-peer, wired first", {result("Desk", {en5}), result("Desk", {awdl0})}, {"en5"}},
      {"same kind: numeric-aware name order", {result("Desk", {en10}), result("Desk", {en2})}, {"en2"}},
      {"same kind: earlier kept on equal names", {result("Desk", {en2}), result("Desk", {en2})}, {"en2"}},
      {"no interface loses to a better link", {result("Desk", {}), result("Desk", {en0})}, {"en0"}},
      // Both other: a missing name counts as empty text, which sorts first.
      {"no interface keeps its place against loopback", {result("Desk", {}), result("Desk", {lo0})}, {std::nullopt}},
      {"different tags stay apart",
       {result("Desk", {en5}, tagRecord(1)), result("Desk", {en0}, tagRecord(2))},
       {"en5", "en0"}},
      {"tag and no tag stay apart", {result("Desk", {en5}, tagRecord(1)), result("Desk", {en0})}, {"en5", "en0"}},
  };
  for (const Case& c : cases) {
    const auto receivers = ReceiverBrowser::mergedReceivers(c.results, ConnectionPolicy::automatic);
    std::vector<std::optional<std::string>> interfaceNames;
    for (const auto& receiver : receivers) interfaceNames.push_back(receiver.interfaceName);
    EXPECT_EQ(interfaceNames, c.interfaceNames) << c.name;
  }
}

TEST(ReceiverBrowserResults, SortsByDisplayNameWithNumbersByValue) {
  // Order is case-insensitive and reads digit runs as numbers: "mac 2" lands after "Attic" and
  // before "Mac 10" and "Studio", where byte order would put lowercase "mac 2" last and "Mac 10"
  // ahead of it.
  const auto receivers = ReceiverBrowser::mergedReceivers(
      {result("Mac 10", {en5}), result("mac 2", {en5}), result("Studio", {en5}), result("Attic", {en5})},
      ConnectionPolicy::automatic);
  EXPECT_EQ(namesOf(receivers), (std::vector<std::string>{"Attic", "mac 2", "Mac 10", "Studio"}));

  // Same name, two tags: two entries next to each other.
  const auto twins = ReceiverBrowser::mergedReceivers(
      {result("Desk", {en5}, tagRecord(1)), result("Attic", {en5}), result("Desk", {en5}, tagRecord(2))},
      ConnectionPolicy::automatic);
  EXPECT_EQ(namesOf(twins), (std::vector<std::string>{"Attic", "Desk", "Desk"}));
}

class ReceiverBrowserTest : public ::testing::Test {
 protected:
  // Nothing the browser posts runs until a test calls runUntilIdle or advanceBy, so every delivery
  // happens at a step the test chooses.
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  // Sightings are simulated with addRemoteService and removeRemoteService; browseCount and
  // resolveCount show which operations are still open.
  std::shared_ptr<InMemoryDnsSd> dnsSd = InMemoryDnsSd::create();
  std::vector<DiscoveryState> states;
  std::vector<std::vector<DiscoveredReceiver>> lists;
  // Each report in order: "state:<kind>" or "list:<names>".
  std::vector<std::string> reports;

  std::shared_ptr<ReceiverBrowser> makeBrowser(ConnectionPolicy policy = ConnectionPolicy::automatic) {
    auto browser = ReceiverBrowser::create(policy, {dnsSd, queue});
    // The callbacks capture the fixture, which outlives each browser within a test.
    browser->onStateChange = [this](const DiscoveryState& state) {
      states.push_back(state);
      // Labels are looked up by the state kind's integer value, so this table must follow the
      // order of the kinds in the enum.
      static const char* const kinds[] = {"failed", "stopped", "waiting", "ready"};
      reports.push_back(std::string("state:") + kinds[static_cast<int>(state.kind)]);
    };
    browser->onReceiversChange = [this](const std::vector<DiscoveredReceiver>& receivers) {
      lists.push_back(receivers);
      std::string names;
      // Names are joined with commas, so an empty list is logged as "list:".
      for (const auto& name : namesOf(receivers)) names += (names.empty() ? "" : ",") + name;
      reports.push_back("list:" + names);
    };
    return browser;
  }

  // Protocol defaults to IPv4; the same name and interface over IPv6 is a second sighting of one
  // receiver.
  static DnsSdServiceInstance instance(const std::string& name, const NetworkInterface& interface,
                                       IpProtocol protocol = IpProtocol::ipv4) {
    return {name, "_quorvex._tcp", "local", interface, protocol};
  }
  // After start the queue is drained and the log cleared, so tests see only what follows the
  // initial "state:ready"; states and lists are not cleared.
  std::shared_ptr<ReceiverBrowser> browsing(ConnectionPolicy policy = ConnectionPolicy::automatic) {
    auto browser = makeBrowser(policy);
    browser->start();
    queue->runUntilIdle();
    reports.clear();
    return browser;
  }
};

TEST_F(ReceiverBrowserTest, ReportsReadyAndDeliversWiredReceiversAtOnce) {
  auto browser = makeBrowser();
  browser->start();
  queue->runUntilIdle();
  EXPECT_EQ(reports, std::vector<std::string>{"state:ready"});
  dnsSd->addRemoteService(instance("Desk", en5), tagRecord(3));
  // Draining alone is enough: a wired receiver needs no clock advance.
  queue->runUntilIdle();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0].trustedDiscoveryTag, Bytes(16, 3));
  EXPECT_EQ(lists[0][0].linkKind, LinkKind::thunderboltOrEthernet);
}

TEST_F(ReceiverBrowserTest, OneReceiverOverWiredAndPeerToPeerIsOneWiredEntryAtOnce) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", awdl0), TxtRecord{});
  dnsSd->addRemoteService(instance("Desk", en5), TxtRecord{});
  queue->runUntilIdle();
  // The peer-to-peer sighting alone was held back, then superseded at once.
  EXPECT_EQ(reports, std::vector<std::string>{"list:Desk"});
  ASSERT_EQ(lists.back().size(), 1u);
  EXPECT_EQ(lists.back()[0].linkKind, LinkKind::thunderboltOrEthernet);
  // Ten times the delay passes without a late delivery of the held peer-to-peer list.
  queue->advanceBy(10 * deferral);
  EXPECT_EQ(lists.size(), 1u);
}

TEST_F(ReceiverBrowserTest, PeerToPeerListArrivesAfterTheDelay) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", awdl0), TxtRecord{});
  queue->runUntilIdle();
  // One nanosecond short of the delay nothing has arrived; the next nanosecond delivers.
  queue->advanceBy(deferral - 1);
  EXPECT_TRUE(lists.empty());
  queue->advanceBy(1);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0][0].linkKind, LinkKind::peerToPeer);
}

TEST_F(ReceiverBrowserTest, SameListAgainDoesNotPostponeTheDelivery) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", awdl0), TxtRecord{});
  queue->runUntilIdle();
  // Two seconds into the wait, so the unsigned subtraction below relies on the delay being longer
  // than that.
  queue->advanceBy(2000 * millisecond);
  // A second sighting of the same receiver rebuilds an identical list.
  dnsSd->addRemoteService(instance("Desk", awdl0, IpProtocol::ipv6), TxtRecord{});
  queue->runUntilIdle();
  // The remaining time lands exactly on the first sighting's deadline, so the delivery shows the
  // identical list kept the original timer.
  queue->advanceBy(deferral - 2000 * millisecond);
  EXPECT_EQ(lists.size(), 1u);
}

TEST_F(ReceiverBrowserTest, DifferentPeerToPeerListStartsTheDelayAgain) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", awdl0), TxtRecord{});
  queue->runUntilIdle();
  queue->advanceBy(2000 * millisecond);
  // Adding Attic two seconds in changes the list, so the wait starts over: the first deadline
  // passes with nothing delivered.
  dnsSd->addRemoteService(instance("Attic", awdl0), TxtRecord{});
  queue->runUntilIdle();
  queue->advanceBy(deferral - 1);
  EXPECT_TRUE(lists.empty());
  queue->advanceBy(1);
  EXPECT_EQ(reports, std::vector<std::string>{"list:Attic,Desk"});
}

TEST_F(ReceiverBrowserTest, ListWithoutPeerToPeerSupersedesTheHeldOne) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", awdl0), TxtRecord{});
  queue->runUntilIdle();
  queue->advanceBy(1000 * millisecond);
  // Removing Desk leaves an empty list with no peer-to-peer entry, delivered at once; the held
  // Desk list never arrives.
  dnsSd->removeRemoteService(instance("Desk", awdl0));
  dnsSd->addRemoteService(instance("Attic", en5), TxtRecord{});
  queue->runUntilIdle();
  queue->advanceBy(10 * deferral);
  EXPECT_EQ(reports, (std::vector<std::string>{"list:", "list:Attic"}));
}

TEST_F(ReceiverBrowserTest, StopDropsTheHeldListAndReportsEmptyThenStopped) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", awdl0), TxtRecord{});
  queue->runUntilIdle();
  // Stopping reports an empty list, then the stopped state, and closes both the browse and the
  // resolves; the held list never fires afterwards.
  browser->stop();
  queue->advanceBy(10 * deferral);
  EXPECT_EQ(reports, (std::vector<std::string>{"list:", "state:stopped"}));
  EXPECT_EQ(dnsSd->browseCount(), 0u);
  EXPECT_EQ(dnsSd->resolveCount(), 0u);
}

TEST_F(ReceiverBrowserTest, RemovalAndTXTChangesRebuildTheList) {
  auto browser = browsing();
  // Desk starts with no TXT record at all, so after sorting it sits at index 1 with no tag.
  dnsSd->addRemoteService(instance("Desk", en5), std::nullopt);
  dnsSd->addRemoteService(instance("Attic", en0), TxtRecord{});
  queue->runUntilIdle();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(namesOf(lists.back()), (std::vector<std::string>{"Attic", "Desk"}));
  EXPECT_FALSE(lists.back()[1].trustedDiscoveryTag);

  // Re-adding the same instance with a new TXT record replaces the old record rather than adding a
  // second entry.
  dnsSd->addRemoteService(instance("Desk", en5), tagRecord(7));
  queue->runUntilIdle();
  EXPECT_EQ(lists.back()[1].trustedDiscoveryTag, Bytes(16, 7));

  dnsSd->removeRemoteService(instance("Attic", en0));
  queue->runUntilIdle();
  EXPECT_EQ(namesOf(lists.back()), std::vector<std::string>{"Desk"});
}

TEST_F(ReceiverBrowserTest, PolicyFiltersWhatIsListed) {
  auto browser = browsing(ConnectionPolicy::wiredOnly);
  dnsSd->addRemoteService(instance("Wireless", en0), TxtRecord{});
  dnsSd->addRemoteService(instance("Wired", en5), TxtRecord{});
  queue->runUntilIdle();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(namesOf(lists.back()), std::vector<std::string>{"Wired"});
}

TEST_F(ReceiverBrowserTest, UpdatePolicyToTheSameDoesNothingAndToUsbOnlyStops) {
  auto browser = browsing();
  // Setting the current policy neither reports nor reopens the browse, so one browse stays open.
  browser->updatePolicy(ConnectionPolicy::automatic);
  queue->runUntilIdle();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(dnsSd->browseCount(), 1u);

  browser->updatePolicy(ConnectionPolicy::usbOnly);
  queue->runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"list:", "state:stopped"}));
  EXPECT_EQ(dnsSd->browseCount(), 0u);

  // Back to a network policy: browsing again, without an empty list first.
  reports.clear();
  // Desk appears while browsing is stopped and is found once a network policy restarts browsing.
  dnsSd->addRemoteService(instance("Desk", en0), TxtRecord{});
  browser->updatePolicy(ConnectionPolicy::wirelessOnly);
  queue->runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"state:ready", "list:Desk"}));
}

TEST_F(ReceiverBrowserTest, RestartReportsEmptyListThenWaitingAndBrowsesAgain) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", en5), TxtRecord{});
  queue->runUntilIdle();
  reports.clear();
  // A restart reports an empty list and waiting, then browses again and lists the known receiver.
  browser->restart();
  queue->runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"list:", "state:waiting", "state:ready", "list:Desk"}));

  auto usb = makeBrowser(ConnectionPolicy::usbOnly);
  reports.clear();
  // Under usbOnly both restart and start only report an empty list and stopped, opening no browse;
  // the single count is the first browser's.
  usb->restart();
  usb->start();
  queue->runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"list:", "state:stopped", "list:", "state:stopped"}));
  EXPECT_EQ(dnsSd->browseCount(), 1u);
}

TEST_F(ReceiverBrowserTest, ResponderFailuresAreReportedWithTheirText) {
  auto browser = browsing();
  // The responder's failure text passes through unchanged into the failed state.
  dnsSd->failBrowses("Daemon connection failed");
  queue->runUntilIdle();
  EXPECT_EQ(states.back(), DiscoveryState::failed("Daemon connection failed"));

  // With the responder not running, starting fails with the in-memory responder's own not-running
  // text.
  dnsSd->setRunning(false);
  auto offline = makeBrowser();
  offline->start();
  queue->runUntilIdle();
  EXPECT_EQ(states.back(), DiscoveryState::failed(std::string(InMemoryDnsSd::notRunningText)));
}

TEST_F(ReceiverBrowserTest, ReleasedBrowserLeavesNoOperationBehind) {
  auto browser = browsing();
  dnsSd->addRemoteService(instance("Desk", en5), TxtRecord{});
  queue->runUntilIdle();
  browser->stop();
  browser.reset();
  queue->runUntilIdle();
  EXPECT_EQ(dnsSd->browseCount(), 0u);
  EXPECT_EQ(dnsSd->resolveCount(), 0u);
  // Work posted for a browser that is gone does nothing.
  auto gone = makeBrowser();
  // Start posts work, but the browser is released before the queue runs, so that work finds no
  // browser and opens no browse.
  gone->start();
  gone.reset();
  queue->runUntilIdle();
  EXPECT_EQ(dnsSd->browseCount(), 0u);
}

}  // namespace
}  // namespace quorvex
