// This machine's network interfaces: their kinds (read from /sys/class/net,
// whose root tests replace with a tree of their own) and their addresses
// (getifaddrs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include <asio/ip/address.hpp>

namespace quorvex::platform {

enum class InterfaceType { other, wifi, cellular, wiredEthernet, loopback };
std::string_view caseName(InterfaceType type);

struct NetworkInterface {
  std::string name;
  InterfaceType type = InterfaceType::other;
  // The kernel's interface index; 0 when unknown.
  std::uint32_t index = 0;

  friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// One entry of the system's interface-address list, as getifaddrs gives it.
struct InterfaceAddressEntry {
  std::string interfaceName;
  unsigned flags = 0;  // IFF_*
  // The entry's address, copied whole for IPv4 and IPv6 and as its family
  // alone otherwise; absent when the entry has none.
  std::optional<sockaddr_storage> address;
};

class NetworkInterfaces {
 public:
  static constexpr std::string_view systemRoot = "/sys/class/net";
  explicit NetworkInterfaces(std::filesystem::path sysClassNetRoot = std::filesystem::path(systemRoot));

  // Loopback by its hardware type, Wi-Fi by its wireless directory or device
  // type, cellular by a WWAN device type, wired Ethernet by the Ethernet
  // hardware type; anything else, or a name that is no interface, is other.
  InterfaceType typeOf(std::string_view name) const;
  // The named interface, when the kernel knows it.
  std::optional<NetworkInterface> interfaceNamed(std::string_view name) const;
  // The interface that holds `address` (an IPv4-mapped IPv6 address counts as
  // its IPv4 address), when one does.
  std::optional<NetworkInterface> interfaceWithAddress(const asio::ip::address& address) const;

 private:
  std::filesystem::path root_;
};

// The system's interface-address list; empty when the call fails.
std::vector<InterfaceAddressEntry> systemInterfaceAddresses();

}  // namespace quorvex::platform
