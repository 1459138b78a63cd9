// label: platform
#include "platform/network_parameters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// Shared fixtures reused across the filter cases and the binding test; lo's name is the one the
// SO_BINDTODEVICE check reads back.
const NetworkInterface eth0{"eth0", InterfaceType::wiredEthernet, 2};
const NetworkInterface wlan0{"wlan0", InterfaceType::wifi, 3};
const NetworkInterface lo{"lo", InterfaceType::loopback, 1};

TEST(NetworkParametersInterfaceFilter, AllowsExactlyWhatTheParametersAllow) {
  // Default-constructed parameters set no rule, so every interface passes, including a
  // default-constructed NetworkInterface.
  NetworkParameters open;
  NetworkParameters noCellular;
  noCellular.prohibitedInterfaceTypes = {InterfaceType::cellular};
  NetworkParameters wiredOnly;
  wiredOnly.requiredInterfaceType = InterfaceType::wiredEthernet;
  wiredOnly.prohibitedInterfaceTypes = {InterfaceType::wifi, InterfaceType::cellular};
  NetworkParameters onEth0;
  onEth0.requiredInterface = eth0;
  // The required interface and the prohibited type conflict here; the last case expects the
  // prohibition to win, so wlan0 is refused even though it is the required interface.
  NetworkParameters wifiRequiredButProhibited;
  wifiRequiredButProhibited.requiredInterface = wlan0;
  wifiRequiredButProhibited.prohibitedInterfaceTypes = {InterfaceType::wifi};

  struct Case {
    const char* name;
    // Held by reference: the parameter objects above outlive the loop, so the cases need not copy
    // them.
    const NetworkParameters& parameters;
    NetworkInterface interface;
    bool allowed;
  };
  // Each case carries its name so that a failing EXPECT in the loop says which rule broke; for
  // example, lo is loopback, so it fails wiredOnly only through requiredInterfaceType.
  const std::vector<Case> cases = {
      {"no rules", open, wlan0, true},
      {"no rules, unknown interface", open, NetworkInterface{}, true},
      {"prohibited type", noCellular, NetworkInterface{"wwan0", InterfaceType::cellular, 4}, false},
      {"other type not prohibited", noCellular, wlan0, true},
      {"required type matches", wiredOnly, eth0, true},
      {"required type differs", wiredOnly, lo, false},
      {"required interface matches", onEth0, eth0, true},
      {"required interface differs", onEth0, NetworkInterface{"eth1", InterfaceType::wiredEthernet, 5}, false},
      {"required interface of a prohibited type", wifiRequiredButProhibited, wlan0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowsInterface(c.parameters, c.interface), c.allowed) << c.name;
  }
}

// Records every socket it opens, so TearDown closes them even when an ASSERT ends a test early.
class SocketOptions : public ::testing::Test {
 protected:
  // Returns the raw result of socket(); a negative descriptor is not recorded, and each caller
  // decides whether that means skip or failure.
  int open(int family, int type) {
    const int fd = ::socket(family, type, 0);
    if (fd >= 0) sockets_.push_back(fd);
    return fd;
  }
  // If getsockopt fails without writing, the EXPECT reports errno's text and the starting -1 is
  // returned.
  static int readInteger(int fd, int level, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, option, &value, &length), 0) << std::strerror(errno);
    return value;
  }
  // Only descriptors that opened were pushed, so no negative one is closed.
  void TearDown() override {
    for (int fd : sockets_) ::close(fd);
  }

 private:
  std::vector<int> sockets_;
};

// One socket gets noDelay and the other default parameters, which shows that the default leaves
// TCP_NODELAY off.
TEST_F(SocketOptions, TcpNoDelayOnlyWhenAsked) {
  const int with = open(AF_INET, SOCK_STREAM);
  const int without = open(AF_INET, SOCK_STREAM);
  NetworkParameters parameters;
  parameters.noDelay = true;
  // applySocketOptions returns an error value, and ASSERT_FALSE demands the empty one, meaning
  // success.
  ASSERT_FALSE(applySocketOptions(with, AF_INET, parameters));
  ASSERT_FALSE(applySocketOptions(without, AF_INET, NetworkParameters{}));
  EXPECT_NE(readInteger(with, IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_EQ(readInteger(without, IPPROTO_TCP, TCP_NODELAY), 0);
}

TEST_F(SocketOptions, InteractiveVoiceMarksExpeditedForwardingOnBothFamilies) {
  NetworkParameters parameters;
  parameters.transport = TransportProtocol::udp;
  parameters.serviceClass = ServiceClass::interactiveVoice;
  const int v4 = open(AF_INET, SOCK_DGRAM);
  ASSERT_FALSE(applySocketOptions(v4, AF_INET, parameters));
  // 0xB8 is the byte expected for expedited forwarding, in the IPv4 TOS here and in the IPv6
  // traffic class below, and priority 6 is expected on both families.
  EXPECT_EQ(readInteger(v4, IPPROTO_IP, IP_TOS), 0xB8);
  EXPECT_EQ(readInteger(v4, SOL_SOCKET, SO_PRIORITY), 6);

  const int v6 = open(AF_INET6, SOCK_DGRAM);
  // The IPv4 half has already passed; a host without IPv6 skips only the rest.
  if (v6 < 0) GTEST_SKIP() << "no IPv6 on this machine";
  ASSERT_FALSE(applySocketOptions(v6, AF_INET6, parameters));
  EXPECT_EQ(readInteger(v6, IPPROTO_IPV6, IPV6_TCLASS), 0xB8);
  EXPECT_EQ(readInteger(v6, SOL_SOCKET, SO_PRIORITY), 6);
}

// With the default service class no TOS is written, so a fresh UDP socket reads back 0.
TEST_F(SocketOptions, BestEffortLeavesTheTrafficClassAlone) {
  const int v4 = open(AF_INET, SOCK_DGRAM);
  NetworkParameters parameters;
  parameters.transport = TransportProtocol::udp;
  ASSERT_FALSE(applySocketOptions(v4, AF_INET, parameters));
  EXPECT_EQ(readInteger(v4, IPPROTO_IP, IP_TOS), 0);
}

TEST_F(SocketOptions, ARequiredInterfaceBindsTheSocketToIt) {
  const int fd = open(AF_INET, SOCK_STREAM);
  NetworkParameters parameters;
  parameters.requiredInterface = lo;
  const std::error_code error = applySocketOptions(fd, AF_INET, parameters);
  // Binding to a device may be refused with EPERM without privilege; that case is skipped, and any
  // other error fails.
  if (error == std::errc::operation_not_permitted) GTEST_SKIP() << "binding to a device needs CAP_NET_RAW here";
  ASSERT_FALSE(error) << error.message();
  // The buffer is zero-filled, so the name read back is NUL-terminated for EXPECT_STREQ.
  char name[IFNAMSIZ] = {};
  socklen_t length = sizeof name;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, &length), 0);
  EXPECT_STREQ(name, "lo");

  // An interface name that does not exist makes the bind fail with ENODEV, reported as
  // no_such_device; TearDown closes the extra socket opened inline.
  parameters.requiredInterface = NetworkInterface{"nosuchif9", InterfaceType::other, 0};
  EXPECT_EQ(applySocketOptions(open(AF_INET, SOCK_STREAM), AF_INET, parameters), std::errc::no_such_device);
}

}  // namespace
}  // namespace quorvex::platform
