// label: discovery
// The advertiser and browser against a real avahi-daemon. Each test re-runs
// its own binary, filtered to itself, inside a private network namespace with
// a private D-Bus and avahi-daemon (tests/discovery_netns.sh), so nothing is
// ever sent on the machine's interfaces; without the privilege for that, the
// tests skip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "discovery_namespace.h"
#include "platform/dns_sd.h"
#include "transport/receiver_advertiser.h"
#include "transport/receiver_browser.h"
#include "transport/transport_parameters.h"
#include "transport/trusted_discovery_record.h"

// Declared here so posix_spawnp below can hand the spawned avahi-publish this process's
// environment, the one the namespace re-run was given.
extern char** environ;

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Multicast DNS announces within a second or two; this only bounds a hang.
constexpr auto wallLimit = std::chrono::seconds(30);

// True only in the re-run copy of the binary. Each test checks it first; when it is false, the
// test hands itself to runInsideNamespace and returns, so the test bodies run only inside the
// namespace.
bool insideNamespace() { return test::insideDiscoveryNamespace(); }
// extraEnvironment is passed on to the re-run. The daemon-less test uses it to ask for a namespace
// without avahi-daemon.
void runInsideNamespace(const std::string& extraEnvironment = "") { test::runInsideDiscoveryNamespace(extraEnvironment); }

// Runs a shell command and gathers all of its standard output in 512-byte reads. If popen fails,
// the result is empty, and callers then see no lines at all.
std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for the command to exit, so the output is complete when it is returned.
    pclose(pipe);
  }
  return output;
}

// The resolved ("=") lines of avahi-browse's parsable output.
std::vector<std::string> avahiBrowseResolved() {
  std::vector<std::string> lines;
  // -r resolves each service, -p prints semicolon-separated lines, and -t exits after dumping what
  // is known instead of watching. stderr is discarded so that only data lines are parsed.
  std::string output = commandOutput("avahi-browse -rpt _quorvex._tcp 2>/dev/null");
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // A last line with no trailing newline is still taken, up to the end of the output.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    // rfind at position 0 is a prefix test here: only lines that begin with "=;" are kept.
    if (line.rfind("=;", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Callbacks from the advertiser and the browser run on the manual queue and are dispatched only
// while runUntil drives it, so the recorded vectors below change only inside runUntil.
class DiscoveryIntegration : public ::testing::Test {
 protected:
  platform::IoContextPool pool{2};
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  // Every report is appended, so back() is the latest state and front() is the first report after
  // start.
  std::vector<DiscoveryState> advertiserStates;
  std::vector<DiscoveryState> browserStates;
  // Replaced whole on every change, so it always mirrors the browser's current list.
  std::vector<DiscoveredReceiver> receivers;

  // Returns false if done has not held within wallLimit. The tests turn that into an assertion
  // failure instead of a hang.
  bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done, wallLimit); }

  std::shared_ptr<ReceiverAdvertiser> advertise(const std::shared_ptr<platform::DnsSd>& dnsSd, ConnectionPolicy policy,
                                                std::string name, std::optional<Bytes> tag) {
    // Built but not started. Callers start it themselves, which lets the daemon-less test swap
    // onConnection first.
    auto advertiser = ReceiverAdvertiser::create(std::move(name), policy, std::nullopt, std::move(tag),
                                                 {pool, dnsSd, queue, ReceiverAdvertiser::discoveryPort, platform::NetworkInterfaces()});
    advertiser->onStateChange = [this](const DiscoveryState& state) { advertiserStates.push_back(state); };
    // Any host reaching the discovery port is cancelled at once. Only the daemon-less test counts
    // these connections.
    advertiser->onConnection = [](std::shared_ptr<platform::TcpConnection> connection) { connection->cancel(); };
    return advertiser;
  }

  std::shared_ptr<ReceiverBrowser> browse(const std::shared_ptr<platform::DnsSd>& dnsSd) {
    // Unlike advertise, this starts browsing immediately.
    auto browser = ReceiverBrowser::create(ConnectionPolicy::automatic, {dnsSd, queue});
    browser->onStateChange = [this](const DiscoveryState& state) { browserStates.push_back(state); };
    browser->onReceiversChange = [this](const std::vector<DiscoveredReceiver>& list) { receivers = list; };
    browser->start();
    return browser;
  }

  // The pointer aims into receivers and goes stale once the next list replaces it, so the tests
  // look the name up again after each runUntil.
  const DiscoveredReceiver* listed(const std::string& name) const {
    for (const auto& receiver : receivers) {
      if (receiver.displayName == name) return &receiver;
    }
    return nullptr;
  }
};

TEST_F(DiscoveryIntegration, AdvertisedServiceIsSeenByOurBrowserAndByAvahiBrowse) {
  // Outside the namespace, the test only launches its re-run and returns; the child process
  // decides the outcome.
  if (!insideNamespace()) return runInsideNamespace();
  const auto dnsSd = platform::makeAvahiDnsSd();
  // The advertiser must publish this tag as the dt TXT entry in lowercase hex, and the browser
  // must hand it back unchanged.
  const auto tag = TrustedDiscoveryIdentity::tag(DeviceID::random(), Bytes(32, 0x5c));
  auto advertiser = advertise(dnsSd, ConnectionPolicy::automatic, "Quorvex Desk", tag);
  advertiser->start();
  ASSERT_TRUE(runUntil([&] { return !advertiserStates.empty() && advertiserStates.back() == DiscoveryState::ready(); }));

  // A client we did not write sees the service, its port and its TXT entries.
  const std::vector<std::string> lines = avahiBrowseResolved();
  // avahi-browse may print one resolved line per interface and protocol. Each line must carry the
  // same name, port and TXT entries, so every one is checked.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // In avahi-browse's parsable output, the space in the instance name appears as the escape
    // \032.
    EXPECT_NE(line.find(";Quorvex\\032Desk;_quorvex._tcp;local;"), std::string::npos) << line;
    EXPECT_NE(line.find(";51349;"), std::string::npos) << line;
    EXPECT_NE(line.find("\"iv=1\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"dt=" + lowercaseHexText(*tag) + "\""), std::string::npos) << line;
  }

  // Ours sees it too: one entry although it is found on loopback and on both
  // veth ends, reached over a wired interface.
  auto browser = browse(dnsSd);
  // The browser may report lists without the service first; waiting on the name lets those
  // intermediate lists pass.
  ASSERT_TRUE(runUntil([&] { return listed("Quorvex Desk") != nullptr; }));
  const DiscoveredReceiver& desk = *listed("Quorvex Desk");
  // Sightings on loopback and on both veth ends must collapse into a single receiver.
  EXPECT_EQ(receivers.size(), 1u);
  EXPECT_EQ(desk.trustedDiscoveryTag, tag);
  EXPECT_FALSE(desk.qrAdvertisement);
  EXPECT_EQ(desk.linkKind, LinkKind::thunderboltOrEthernet);
  EXPECT_EQ(desk.interfaceName, "qvwire0");
  // front(), not back(): the very first state the browser reports must already be ready.
  EXPECT_EQ(browserStates.front(), DiscoveryState::ready());

  // A TXT change alone is seen live.
  QRPairingAdvertisement advertisement;
  advertisement.invitationID = Uuid::random();
  advertisement.receiverBinding = Bytes(32, 0x01);
  advertisement.expiresAtSeconds = 1'900'000'000;
  advertisement.authenticationTag = Bytes(32, 0x02);
  // The name stays the same and only the TXT record changes. The browser must pick up the new QR
  // advertisement without the service going away.
  advertiser->update("Quorvex Desk", advertisement);
  ASSERT_TRUE(runUntil([&] { return listed("Quorvex Desk") && listed("Quorvex Desk")->qrAdvertisement; }));
  EXPECT_EQ(listed("Quorvex Desk")->qrAdvertisement, advertisement);
  // The trusted tag survives the TXT change.
  EXPECT_EQ(listed("Quorvex Desk")->trustedDiscoveryTag, tag);

  // So is a new name, under the same tag.
  advertiser->update("Quorvex Kitchen", std::nullopt);
  // Updating with nullopt under a new name must list the new name and drop the old one. Both
  // conditions are awaited together.
  ASSERT_TRUE(runUntil([&] { return listed("Quorvex Kitchen") && !listed("Quorvex Desk"); }));
  EXPECT_EQ(listed("Quorvex Kitchen")->trustedDiscoveryTag, tag);

  // Withdrawn on stop.
  advertiser->stop();
  // The browser's empty list and the advertiser's own stopped report are awaited separately.
  ASSERT_TRUE(runUntil([&] { return receivers.empty(); }));
  ASSERT_TRUE(runUntil([&] { return advertiserStates.back() == DiscoveryState::stopped(); }));
  browser->stop();
  ASSERT_TRUE(runUntil([&] { return browserStates.back() == DiscoveryState::stopped(); }));
}

TEST_F(DiscoveryIntegration, BrowserSeesAServicePublishedByAvahiPublish) {
  if (!insideNamespace()) return runInsideNamespace();
  const auto dnsSd = platform::makeAvahiDnsSd();
  // The browser is started before anything is published, so the service arrives as a live
  // addition.
  auto browser = browse(dnsSd);

  const std::string tagText = "00112233445566778899aabbccddeeff";
  const std::string dtEntry = "dt=" + tagText;
  // avahi-publish -s takes the name, type and port, then each TXT entry as its own argument. The
  // array ends with nullptr, as posix_spawnp requires.
  const char* const arguments[] = {"avahi-publish", "-s", "Other Receiver", "_quorvex._tcp", "4242", "iv=1",
                                   dtEntry.c_str(), nullptr};
  pid_t publisher = 0;
  // environ passes this process's environment to the child.
  ASSERT_EQ(posix_spawnp(&publisher, "avahi-publish", nullptr, nullptr, const_cast<char* const*>(arguments), environ),
            0);
  const bool seen = runUntil([&] { return listed("Other Receiver") != nullptr; });
  // The publisher is terminated and reaped before any assertion, so a failing ASSERT cannot leave
  // it running.
  kill(publisher, SIGTERM);
  waitpid(publisher, nullptr, 0);
  ASSERT_TRUE(seen);
  // The 32 hex digits of tagText must come back decoded as the tag.
  EXPECT_EQ(listed("Other Receiver")->trustedDiscoveryTag, decodeLowercaseHex(tagText));
  EXPECT_EQ(listed("Other Receiver")->endpoint,
            (platform::ServiceEndpoint{"Other Receiver", "_quorvex._tcp", "local", std::nullopt}));
  // Killing avahi-publish withdraws its service, and the withdrawal empties the list.
  ASSERT_TRUE(runUntil([&] { return receivers.empty(); }));
  browser->stop();
  ASSERT_TRUE(runUntil([&] { return browserStates.back() == DiscoveryState::stopped(); }));
}

TEST_F(DiscoveryIntegration, WiredOnlyPublishesOnWiredInterfacesOnly) {
  if (!insideNamespace()) return runInsideNamespace();
  const auto dnsSd = platform::makeAvahiDnsSd();
  auto advertiser = advertise(dnsSd, ConnectionPolicy::wiredOnly, "Wired Desk", std::nullopt);
  advertiser->start();
  ASSERT_TRUE(runUntil([&] { return !advertiserStates.empty() && advertiserStates.back() == DiscoveryState::ready(); }));
  const std::vector<std::string> lines = avahiBrowseResolved();
  ASSERT_FALSE(lines.empty());
  // Every resolved line must name an interface that starts with qvwire. A sighting on loopback or
  // on any other interface fails the test.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("=;qvwire", 0), 0u) << line;
  advertiser->stop();
}

// Without a responder the service is not published, but the listener on the
// discovery port stays and takes hosts that come to it directly.
TEST_F(DiscoveryIntegration, AdvertiserWithoutADaemonKeepsListening) {
  // The re-run gets QV_DISCOVERY_NETNS_NO_AVAHI=1, so its namespace has no avahi-daemon.
  if (!insideNamespace()) return runInsideNamespace("QV_DISCOVERY_NETNS_NO_AVAHI=1");
  const auto dnsSd = platform::makeAvahiDnsSd();
  auto advertiser = advertise(dnsSd, ConnectionPolicy::automatic, "Lonely", std::nullopt);
  int handedOver = 0;
  // Replaces the fixture's handler to count hand-overs. Each connection is still cancelled.
  advertiser->onConnection = [&handedOver](std::shared_ptr<platform::TcpConnection> connection) {
    ++handedOver;
    connection->cancel();
  };
  advertiser->start();
  ASSERT_TRUE(runUntil([&] { return !advertiserStates.empty(); }));
  // Without a daemon, the state is unpublished with the daemon's reason, while the listener keeps
  // running, as the direct connection below shows.
  EXPECT_EQ(advertiserStates.back(), DiscoveryState::unpublished("Daemon not running"));
  // Connects straight to the fixed discovery port on loopback, with no discovery involved.
  auto host = platform::TcpConnection::create(pool, {"127.0.0.1", ReceiverAdvertiser::discoveryPort},
                                              TransportParameters::tcp(ConnectionPolicy::automatic, std::nullopt));
  host->start(queue);
  // A single hand-over shows that the listener accepts connections while the service is
  // unpublished.
  ASSERT_TRUE(runUntil([&] { return handedOver == 1; }));

  // Asked again, the responder is still missing and says so again.
  advertiserStates.clear();
  advertiser->publishAgain();
  ASSERT_TRUE(runUntil([&] { return !advertiserStates.empty(); }));
  EXPECT_EQ(advertiserStates.back(), DiscoveryState::unpublished("Daemon not running"));

  auto browser = browse(dnsSd);
  ASSERT_TRUE(runUntil([&] { return !browserStates.empty(); }));
  // For the browser, a missing daemon is reported as failed, not as unpublished.
  EXPECT_EQ(browserStates.back(), DiscoveryState::failed("Daemon not running"));
  advertiser->stop();
}

}  // namespace
}  // namespace quorvex
