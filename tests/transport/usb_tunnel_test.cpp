// label: discovery
#include "transport/usb_tunnel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The ports are fixed constants, and the control receiver listens on the control port, which is
// why every listening check below uses it.
TEST(USBMuxPortValues, FixedTunnelPorts) {
  EXPECT_EQ(USBMuxPorts::control, 51347);
  EXPECT_EQ(USBMuxPorts::video, 51348);
  EXPECT_EQ(USBMuxPorts::auxiliary, 51350);
  EXPECT_EQ(USBMuxPorts::cursor, 51351);
  EXPECT_EQ(USBControlReceiver::listenPort, USBMuxPorts::control);
}

// The name is the fixed prefix plus the last six characters; shorter serials are shown whole, and
// an empty one leaves only the prefix.
TEST(USBMuxDeviceName, ShowsTheSerialNumbersLastSixCharacters) {
  struct Case {
    std::string serial;
    std::string name;
  };
  // Ends in a middle dot and a space; every expected name starts with it.
  const std::string prefix = "iPhone / iPad \u00B7 ";
  // Seven characters drop the first one. In the last row the accented e made of two scalars counts
  // as one of the six, which leaves 23456 before it.
  const std::vector<Case> cases = {
      {"00008110001A2B3C4D5E", prefix + "3C4D5E"},
      {"ABC", prefix + "ABC"},
      {"", prefix},
      {"ABCDEF", prefix + "ABCDEF"},
      {"XABCDEF", prefix + "ABCDEF"},
      // Characters, not bytes: an accent built from two scalars counts once.
      {"12345e\u0301\u00E96789", prefix + "e\u0301\u00E96789"},
      {"0123456e\u0301", prefix + "23456e\u0301"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((USBMuxDevice{1, c.serial, "USB"}.displayName()), c.name) << c.serial;
  }
  // Ill-formed bytes are shown as replacement characters rather than cut apart.
  EXPECT_EQ((USBMuxDevice{1, "AB\xFF", "USB"}.displayName()), prefix + "AB\uFFFD");
}

TEST(USBMuxDeviceIdentity, IdentifiedByDeviceIDComparedOnEveryField) {
  const USBMuxDevice a{7, "SERIAL-A", "USB"};
  const USBMuxDevice b{7, "SERIAL-B", "USB"};
  // id() follows the first field alone, while equality needs all three fields to match.
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
  EXPECT_NE(a, (USBMuxDevice{7, "SERIAL-A", "Network"}));
  EXPECT_NE(a, (USBMuxDevice{8, "SERIAL-A", "USB"}));
  // Canonically equivalent texts are equal and hash alike.
  const USBMuxDevice composed{9, "\u00E9", "USB"};
  const USBMuxDevice decomposed{9, "e\u0301", "USB"};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<USBMuxDevice>{}(composed), std::hash<USBMuxDevice>{}(decomposed));
  const std::unordered_set<USBMuxDevice> devices{a, b, composed, decomposed};
  // Four inserts leave three entries: a and b stay apart, and the two accent forms collapse into
  // one.
  EXPECT_EQ(devices.size(), 3u);
}

TEST(USBMuxErrorText, DescribesEveryCase) {
  struct Case {
    USBMuxError error;
    std::string text;
  };
  // The detail text follows the colon verbatim, even when it is empty, and the rejection code
  // prints as an unsigned 64-bit number up to 18446744073709551615.
  const std::vector<Case> cases = {
      {USBMuxError::connectionFailed("케이블 분리"), "USB 연결 실패: 케이블 분리"},
      {USBMuxError::connectionFailed(""), "USB 연결 실패: "},
      {USBMuxError::deviceRejected(7), "USB 기기가 연결을 거부했습니다. 코드: 7"},
      {USBMuxError::deviceRejected(18446744073709551615ull),
       "USB 기기가 연결을 거부했습니다. 코드: 18446744073709551615"},
      {USBMuxError::unavailable(), "macOS USB 기기 터널을 사용할 수 없습니다."},
      {USBMuxError::requestTimedOut(), "USB 기기 연결 요청 시간이 만료되었습니다."},
      {USBMuxError::invalidResponse(), "USB 기기에서 올바르지 않은 응답을 받았습니다."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.error), c.text);
    // Failure's what() must return the same text that describe gives.
    EXPECT_EQ(std::string(Failure<USBMuxError>(c.error).what()), c.text);
  }
}

// What the receiver's callbacks saw, for the test thread to wait on. The
// waits are bounded only against a hang; a healthy run takes milliseconds.
class ReceiverEvents {
 public:
  // Each callback changes state under the lock and then wakes all waiters through change.
  void ready() { change([this] { ++readyCount_; }); }
  void error(const platform::NetworkError& error) { change([&] { errors_.push_back(error); }); }
  void connection(std::shared_ptr<platform::TcpConnection> connection) {
    change([&] { connections_.push_back(std::move(connection)); });
  }

  // Counts are totals over the receiver's life, so callers pass the running total they expect, not
  // an increment.
  bool waitForReady(int count) {
    return waitFor([&] { return readyCount_ >= count; });
  }
  bool waitForConnections(std::size_t count) {
    return waitFor([&] { return connections_.size() >= count; });
  }
  bool waitForError() {
    return waitFor([&] { return !errors_.empty(); });
  }
  // Copies under the lock, so the caller can read the list while callbacks keep appending.
  std::vector<platform::NetworkError> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<std::shared_ptr<platform::TcpConnection>> connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  int readyCount() {
    std::lock_guard lock(mutex_);
    return readyCount_;
  }

 private:
  void change(const std::function<void()>& update) {
    {
      std::lock_guard lock(mutex_);
      update();
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    changed_.notify_all();
  }
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns false only when 30 seconds pass and the condition still
    // fails.
    return changed_.wait_for(lock, std::chrono::seconds(30), condition);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int readyCount_ = 0;
  std::vector<platform::NetworkError> errors_;
  std::vector<std::shared_ptr<platform::TcpConnection>> connections_;
};

// Members initialise in declaration order, so make() runs after pool and events exist; receiver
// must stay declared after them.
struct ReceiverFixture {
  platform::IoContextPool pool{2};
  std::shared_ptr<ReceiverEvents> events = std::make_shared<ReceiverEvents>();
  std::shared_ptr<USBControlReceiver> receiver = make();

  std::shared_ptr<USBControlReceiver> make() {
    auto made = USBControlReceiver::create(pool);
    // Each callback holds its own shared_ptr to events, so events lives as long as any callback
    // that writes to it.
    made->onReady = [events = events] { events->ready(); };
    made->onError = [events = events](const platform::NetworkError& error) { events->error(error); };
    made->onConnection = [events = events](std::shared_ptr<platform::TcpConnection> connection) {
      events->connection(std::move(connection));
    };
    return made;
  }
  // Resets the receiver before cancelling the accepted connections; the members are then destroyed
  // in reverse order, the pool last.
  ~ReceiverFixture() {
    receiver.reset();
    for (const auto& connection : events->connections()) connection->cancel();
  }
};

// A blocking connect over the given family; the errno when it fails.
std::optional<int> connectError(int family, const std::string& address, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  // A socket that cannot be created reports its errno just as a failed connect would.
  if (fd < 0) return errno;
  int result = -1;
  if (family == AF_INET) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } else {
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address.c_str(), &target.sin6_addr);
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  }
  // Reads errno before close, which may overwrite it.
  const int error = errno;
  ::close(fd);
  // std::nullopt means connected; the socket has been closed either way.
  if (result == 0) return std::nullopt;
  return error;
}

// Every IPv4 address of this machine outside 127.0.0.0/8.
std::vector<std::string> nonLoopbackIPv4Addresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // The address is in network order, so ntohl puts the first octet in the top eight bits;
    // 127.x.x.x is left out because loopback is checked on its own.
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    addresses.emplace_back(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

void checkReachableOnIPv4LoopbackOnly() {
  ReceiverFixture fixture;
  fixture.receiver->start();
  ASSERT_TRUE(fixture.events->waitForReady(1));

  EXPECT_EQ(connectError(AF_INET, "127.0.0.1", USBMuxPorts::control), std::nullopt);
  ASSERT_TRUE(fixture.events->waitForConnections(1));
  const auto connection = fixture.events->connections().front();
  // The endpoint is a variant; get_if yields null when it holds anything other than a host and
  // port.
  const auto* peer = std::get_if<platform::HostPortEndpoint>(&connection->endpoint());
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->host, "127.0.0.1");

  // Another loopback address, IPv6 loopback and the machine's own addresses
  // on the same port find nobody listening.
  std::vector<std::pair<int, std::string>> elsewhere = {{AF_INET, "127.0.0.2"}, {AF_INET6, "::1"}};
  for (const auto& address : nonLoopbackIPv4Addresses()) elsewhere.emplace_back(AF_INET, address);
  for (const auto& [family, address] : elsewhere) {
    // Any errno passes; only a successful connect fails the check.
    EXPECT_NE(connectError(family, address, USBMuxPorts::control), std::nullopt) << address;
  }
  // Still one connection and no error, so the refused attempts reached neither callback.
  EXPECT_EQ(fixture.events->connections().size(), 1u);
  EXPECT_TRUE(fixture.events->errors().empty());
}

void checkStopBeforeStartDoesNothing() {
  ReceiverFixture fixture;
  // Stopping twice with nothing started must neither signal ready nor leave a listener, so a
  // connect is refused outright.
  fixture.receiver->stop();
  fixture.receiver->stop();
  EXPECT_EQ(fixture.events->readyCount(), 0);
  EXPECT_EQ(connectError(AF_INET, "127.0.0.1", USBMuxPorts::control), ECONNREFUSED);
}

void checkStopsAndStartsAgainOnTheSamePort() {
  ReceiverFixture fixture;
  constexpr int rounds = 5;
  // Round n waits for n ready signals and n connections in total, so after five rounds both counts
  // are 5.
  for (int round = 1; round <= rounds; ++round) {
    fixture.receiver->start();
    ASSERT_TRUE(fixture.events->waitForReady(round)) << round;
    EXPECT_EQ(connectError(AF_INET, "127.0.0.1", USBMuxPorts::control), std::nullopt) << round;
    ASSERT_TRUE(fixture.events->waitForConnections(static_cast<std::size_t>(round))) << round;
    fixture.receiver->stop();
  }
  // Started again while listening: the kept listener gives way to the new one.
  fixture.receiver->start();
  ASSERT_TRUE(fixture.events->waitForReady(rounds + 1));
  // A second start without a stop signals ready again, making seven, yet one connect adds only the
  // sixth connection.
  fixture.receiver->start();
  ASSERT_TRUE(fixture.events->waitForReady(rounds + 2));
  EXPECT_EQ(connectError(AF_INET, "127.0.0.1", USBMuxPorts::control), std::nullopt);
  ASSERT_TRUE(fixture.events->waitForConnections(rounds + 1));
  EXPECT_TRUE(fixture.events->errors().empty());
  fixture.receiver->stop();
  fixture.receiver.reset();
  // Seven and no more: stopping and releasing the receiver signals nothing further.
  EXPECT_EQ(fixture.events->readyCount(), rounds + 2);
}

void checkTakenPortIsReportedAndNotRetried() {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  // Reusing the address lets the bind pass lingering closed connections of
  // the earlier checks; a socket listening on the port still excludes others.
  const int reuse = 1;
  ASSERT_EQ(::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(USBMuxPorts::control);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  ReceiverFixture fixture;
  fixture.receiver->start();
  // The holder is closed before any assertion can return early, so the port is free again for the
  // steps that follow.
  const bool reported = fixture.events->waitForError();
  ::close(holder);
  ASSERT_TRUE(reported);
  const platform::NetworkError error = fixture.events->errors().front();
  EXPECT_EQ(error.kind, platform::NetworkError::Kind::posix);
  // The bind failure arrives as a posix-kind error carrying EADDRINUSE.
  EXPECT_EQ(error.code, EADDRINUSE);
  EXPECT_EQ(fixture.events->readyCount(), 0);

  // After a stop the receiver listens again now that the port is free.
  fixture.receiver->stop();
  fixture.receiver->start();
  ASSERT_TRUE(fixture.events->waitForReady(1));
  // Still one error after the restart, so the first failure produced no further report.
  EXPECT_EQ(fixture.events->errors().size(), 1u);
}

// One test for everything on the fixed port: CTest runs tests in parallel,
// and two of them listening on 51347 at once would see each other.
TEST(USBControlReceiverListening, LoopbackOnlyRestartableAndReportsATakenPort) {
  {
    // Stop before start runs first, while nothing has yet listened on the port; the taken-port
    // check comes last, after the other checks' fixtures are destroyed.
    SCOPED_TRACE("stop before start");
    checkStopBeforeStartDoesNothing();
  }
  {
    SCOPED_TRACE("reachable on 127.0.0.1 only");
    checkReachableOnIPv4LoopbackOnly();
  }
  {
    SCOPED_TRACE("restart");
    checkStopsAndStartsAgainOnTheSamePort();
  }
  {
    SCOPED_TRACE("port taken");
    checkTakenPortIsReportedAndNotRetried();
  }
}

}  // namespace
}  // namespace quorvex
