// label: platform
#include "platform/network_interfaces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// A private /sys/class/net with one directory per interface.
class FakeSysClassNet {
 public:
  // The directory name joins the process id with a per-process counter, so fixtures in one process
  // or in parallel test processes never share a root.
  FakeSysClassNet()
      : root_(std::filesystem::temp_directory_path() /
              ("sysnet-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::create_directories(root_);
  }
  // Removes the whole tree, including every interface that add created.
  ~FakeSysClassNet() { std::filesystem::remove_all(root_); }

  // The type file is written only when type is non-empty, so "notype" has none. uevent is always
  // written, even when empty, and subdirectories such as wireless are created as empty
  // directories.
  void add(const std::string& name, const std::string& type, const std::string& uevent = "",
           const std::vector<std::string>& subdirectories = {}) {
    const auto directory = root_ / name;
    std::filesystem::create_directories(directory);
    if (!type.empty()) std::ofstream(directory / "type") << type << "\n";
    std::ofstream(directory / "uevent") << uevent;
    for (const auto& sub : subdirectories) std::filesystem::create_directories(directory / sub);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  // Shared by all instances, so each new fixture gets the next number.
  static inline int counter_ = 0;
  std::filesystem::path root_;
};

// From the expectations: "1" alone counts as wired, and wifi comes from DEVTYPE=wlan or from a
// wireless or phy80211 subdirectory. DEVTYPE=wwan means cellular whatever the type, and a bridge
// counts as wired. "65534" alone, a missing type and a non-numeric type all give other.
TEST(NetworkInterfaceKinds, ClassifiedFromSysfs) {
  FakeSysClassNet sys;
  sys.add("lo", "772");
  sys.add("eth0", "1", "INTERFACE=eth0\n");
  sys.add("veth1", "1");
  sys.add("wlan0", "1", "DEVTYPE=wlan\nINTERFACE=wlan0\n");
  sys.add("wlp2s0", "1", "", {"wireless"});
  sys.add("wlx", "1", "", {"phy80211"});
  sys.add("wwan0", "65534", "DEVTYPE=wwan\n");
  sys.add("br0", "1", "DEVTYPE=bridge\n");
  sys.add("wg0", "65534");
  sys.add("notype", "");
  sys.add("garbled", "ether");
  // Built on the fake root, so every typeOf below reads these directories and not the host's.
  const NetworkInterfaces interfaces(sys.root());

  struct Case {
    std::string name;
    InterfaceType expected;
  };
  // The empty name and names with path parts give other even though lo exists, so a name is never
  // followed outside its own directory.
  const std::vector<Case> cases = {
      {"lo", InterfaceType::loopback},
      {"eth0", InterfaceType::wiredEthernet},
      {"veth1", InterfaceType::wiredEthernet},
      {"wlan0", InterfaceType::wifi},
      {"wlp2s0", InterfaceType::wifi},
      {"wlx", InterfaceType::wifi},
      {"wwan0", InterfaceType::cellular},
      {"br0", InterfaceType::wiredEthernet},
      {"wg0", InterfaceType::other},
      {"notype", InterfaceType::other},
      {"garbled", InterfaceType::other},
      {"absent0", InterfaceType::other},
      {"", InterfaceType::other},
      {"..", InterfaceType::other},
      {"../lo", InterfaceType::other},
      {"lo/../lo", InterfaceType::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interfaces.typeOf(c.name), c.expected) << "interface '" << c.name << "'";
  }
}

// The default constructor reads the real system, so this test needs a host with a loopback
// interface named lo.
TEST(NetworkInterfaceLookup, FindsTheLoopbackInterfaceByNameAndByAddress) {
  const NetworkInterfaces interfaces;
  const auto byName = interfaces.interfaceNamed("lo");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->type, InterfaceType::loopback);
  EXPECT_GT(byName->index, 0u);

  const auto v4 = interfaces.interfaceWithAddress(asio::ip::make_address("127.0.0.1"));
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, *byName);
  // A dual-stack socket sees an IPv4 peer as a mapped address, and this lookup must still find the
  // same interface as plain 127.0.0.1.
  const auto mapped = interfaces.interfaceWithAddress(asio::ip::make_address("::ffff:127.0.0.1"));
  ASSERT_TRUE(mapped) << "a dual-stack socket sees IPv4 peers as mapped addresses";
  EXPECT_EQ(*mapped, *byName);
}

TEST(NetworkInterfaceLookup, UnknownNamesAndAddressesFindNothing) {
  const NetworkInterfaces interfaces;
  EXPECT_FALSE(interfaces.interfaceNamed("nosuchif9"));
  // A path-like name finds nothing here too, even though lo exists.
  EXPECT_FALSE(interfaces.interfaceNamed("../lo"));
  EXPECT_FALSE(interfaces.interfaceWithAddress(asio::ip::make_address("192.0.2.77")));
}

// Passes only if some entry on lo carries an IPv4 address; entries whose address is empty are
// skipped.
TEST(NetworkInterfaceLookup, SystemListHoldsTheLoopbackAddress) {
  bool found = false;
  for (const InterfaceAddressEntry& entry : systemInterfaceAddresses()) {
    if (entry.interfaceName == "lo" && entry.address && entry.address->ss_family == AF_INET) found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quorvex::platform
