// Interface kinds from sysfs and interface addresses from getifaddrs.
#include "platform/network_interfaces.h"

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include "platform/ip_address.h"

namespace quorvex::platform {
namespace {

// Interface names come from the kernel, but a name from elsewhere must never
// walk out of the sysfs root.
bool isPlainName(std::string_view name) {
  // Rejects empty names, names of IFNAMSIZ bytes or more, ".", "..", and any name with a slash or
  // NUL. This keeps root_ / name exactly one level under the root.
  return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Reads the leading integer of the type file. A missing file or a non-numeric value gives nullopt,
// which typeOf turns into other.
std::optional<long> readHardwareType(const std::filesystem::path& directory) {
  std::ifstream file(directory / "type");
  long type = 0;
  if (file >> type) return type;
  return std::nullopt;
}

// The first DEVTYPE= line wins: "DEVTYPE=wlan" yields "wlan". A missing file or no such line gives
// nullopt.
std::optional<std::string> readDeviceType(const std::filesystem::path& directory) {
  std::ifstream file(directory / "uevent");
  std::string line;
  while (std::getline(file, line)) {
    constexpr std::string_view key = "DEVTYPE=";
    if (line.starts_with(key)) return line.substr(key.size());
  }
  return std::nullopt;
}

// IPv6 keeps its scope id; any family other than IPv4 or IPv6 yields nullopt, so such entries
// never match.
std::optional<asio::ip::address> addressOf(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
    return asio::ip::address_v4(bytes);
  }
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
    return asio::ip::address_v6(bytes, v6.sin6_scope_id);
  }
  return std::nullopt;
}

}  // namespace

std::string_view caseName(InterfaceType type) {
  switch (type) {
    case InterfaceType::other: return "other";
    case InterfaceType::wifi: return "wifi";
    case InterfaceType::cellular: return "cellular";
    case InterfaceType::wiredEthernet: return "wiredEthernet";
    case InterfaceType::loopback: return "loopback";
  }
  // Reached only for a value outside the named enumerators.
  return "other";
}

NetworkInterfaces::NetworkInterfaces(std::filesystem::path sysClassNetRoot) : root_(std::move(sysClassNetRoot)) {}

// The order of checks decides overlaps. An interface with the Ethernet hardware type that also has
// a wireless directory or DEVTYPE=wlan is classed as wifi, because those checks run before the
// ARPHRD_ETHER test.
InterfaceType NetworkInterfaces::typeOf(std::string_view name) const {
  if (!isPlainName(name)) return InterfaceType::other;
  const std::filesystem::path directory = root_ / std::string(name);
  const std::optional<long> hardwareType = readHardwareType(directory);
  if (!hardwareType) return InterfaceType::other;
  if (*hardwareType == ARPHRD_LOOPBACK) return InterfaceType::loopback;
  // An error from exists counts as absence.
  std::error_code ignored;
  const std::optional<std::string> deviceType = readDeviceType(directory);
  if (std::filesystem::exists(directory / "wireless", ignored) ||
      std::filesystem::exists(directory / "phy80211", ignored) || deviceType == "wlan") {
    return InterfaceType::wifi;
  }
  if (deviceType == "wwan") return InterfaceType::cellular;
  if (*hardwareType == ARPHRD_ETHER) return InterfaceType::wiredEthernet;
  return InterfaceType::other;
}

std::optional<NetworkInterface> NetworkInterfaces::interfaceNamed(std::string_view name) const {
  if (!isPlainName(name)) return std::nullopt;
  const std::string text(name);
  // if_nametoindex returns 0 for a name the kernel does not know, which is reported as no
  // interface.
  const unsigned index = if_nametoindex(text.c_str());
  if (index == 0) return std::nullopt;
  return NetworkInterface{text, typeOf(text), index};
}

std::optional<NetworkInterface> NetworkInterfaces::interfaceWithAddress(const asio::ip::address& address) const {
  const asio::ip::address wanted = detail::unmapped(address);
  // Each call rereads the system list, and the first entry holding the address wins.
  for (const InterfaceAddressEntry& entry : systemInterfaceAddresses()) {
    if (!entry.address) continue;
    const std::optional<asio::ip::address> held = addressOf(*entry.address);
    if (!held || *held != wanted) continue;
    // The index is 0 if the interface has gone by the time if_nametoindex runs.
    return NetworkInterface{entry.interfaceName, typeOf(entry.interfaceName),
                            if_nametoindex(entry.interfaceName.c_str())};
  }
  return std::nullopt;
}

std::vector<InterfaceAddressEntry> systemInterfaceAddresses() {
  ifaddrs* list = nullptr;
  // On failure the list is empty and no error is reported.
  if (getifaddrs(&list) != 0) return {};
  std::vector<InterfaceAddressEntry> entries;
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    // A null name becomes the empty string.
    InterfaceAddressEntry entry{item->ifa_name ? item->ifa_name : "", item->ifa_flags, std::nullopt};
    if (item->ifa_addr != nullptr) {
      sockaddr_storage storage{};
      const sa_family_t family = item->ifa_addr->sa_family;
      if (family == AF_INET) {
        // Copies only the size of the family's own struct, since ifa_addr points at one that
        // large. Other families record just ss_family, which addressOf later maps to nullopt.
        std::memcpy(&storage, item->ifa_addr, sizeof(sockaddr_in));
      } else if (family == AF_INET6) {
        std::memcpy(&storage, item->ifa_addr, sizeof(sockaddr_in6));
      } else {
        storage.ss_family = family;
      }
      entry.address = storage;
    }
    entries.push_back(std::move(entry));
  }
  // Each entry holds copies, so nothing points into the list once it is freed.
  freeifaddrs(list);
  return entries;
}

}  // namespace quorvex::platform
