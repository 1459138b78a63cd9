// Recognising local-network endpoints.
#include "transport/local_network_endpoint_policy.h"

#include <algorithm>
#include <variant>

#include <arpa/inet.h>

#include "platform/unicode.h"

namespace quorvex {
namespace {

namespace unicode = platform::unicode;

std::string trimmed(std::string_view text) {
  // Trimming works on Unicode scalars, not bytes, so a multi-byte white-space character at either
  // end is removed whole.
  const std::u32string scalars = unicode::scalars(text);
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  while (begin < end && unicode::isWhiteSpaceOrNewline(scalars[begin])) ++begin;
  while (end > begin && unicode::isWhiteSpaceOrNewline(scalars[end - 1])) --end;
  return unicode::fromScalars(std::u32string_view(scalars).substr(begin, end - begin));
}

// count is the byte size of the family's address, 4 for AF_INET and 16 for AF_INET6; inet_pton
// writes exactly that many bytes.
std::optional<Bytes> addressBytes(int family, std::size_t count, std::string_view host) {
  // inet_pton reads a C string: a text with an inner NUL is no address.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(host);
  Bytes bytes(count);
  if (inet_pton(family, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> LocalNetworkEndpointPolicy::normalizedHost(std::string_view host) {
  std::string text = trimmed(host);
  // The length limit applies to the trimmed text in UTF-8 bytes, before the brackets and zone come
  // off.
  if (text.empty() || text.size() > maximumHostUTF8ByteCount) return std::nullopt;
  // Brackets are removed only as an outer pair: "[fe80::1]" becomes "fe80::1", while "[fe80::1"
  // keeps its bracket and later fails as an address.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // A zone is cut off, so "fe80::1%en0" becomes "fe80::1"; a text that is only "%x" is then empty
  // and rejected.
  if (const std::size_t zone = text.find('%'); zone != std::string::npos) {
    text.resize(zone);
  }
  if (text.empty()) return std::nullopt;
  const std::u32string scalars = unicode::scalars(text);
  // Inner white space rejects the host rather than being removed.
  if (std::any_of(scalars.begin(), scalars.end(), unicode::isWhiteSpaceOrNewline)) return std::nullopt;
  return unicode::lowercased(text);
}

std::optional<Bytes> LocalNetworkEndpointPolicy::ipv4Bytes(std::string_view host) {
  return addressBytes(AF_INET, 4, host);
}

std::optional<Bytes> LocalNetworkEndpointPolicy::ipv6Bytes(std::string_view host) {
  return addressBytes(AF_INET6, 16, host);
}

bool LocalNetworkEndpointPolicy::isLocalIPv4(ByteView address) {
  if (address.size() != 4) return false;
  const std::uint8_t b0 = address[0], b1 = address[1];
  // 10/8, 127/8, 169.254/16, 172.16/12 (second byte 16 to 31, tested by its top four bits) and
  // 192.168/16.
  return b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xF0) == 16) ||
         (b0 == 192 && b1 == 168);
}

bool LocalNetworkEndpointPolicy::isLocalIPv6(ByteView address) {
  if (address.size() != 16) return false;
  const auto zeroUpTo = [&](std::size_t end) {
    return std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(end),
                       [](std::uint8_t b) { return b == 0; });
  };
  // ::1, the IPv6 loopback address.
  if (zeroUpTo(15) && address[15] == 1) return true;
  // fc00::/7 unique-local, then fe80::/10 link-local (second byte 0x80 to 0xBF), then IPv4-mapped
  // ::ffff:a.b.c.d judged by its IPv4 part.
  if (address[0] == 0xFC || address[0] == 0xFD) return true;
  if (address[0] == 0xFE && address[1] >= 0x80 && address[1] <= 0xBF) return true;
  if (zeroUpTo(10) && address[10] == 0xFF && address[11] == 0xFF) return isLocalIPv4(address.subspan(12));
  return false;
}

bool LocalNetworkEndpointPolicy::isLocalHost(std::string_view host) {
  const std::optional<std::string> normalized = normalizedHost(host);
  if (!normalized) return false;
  if (const auto bytes = ipv4Bytes(*normalized)) return isLocalIPv4(*bytes);
  if (const auto bytes = ipv6Bytes(*normalized)) return isLocalIPv6(*bytes);
  // Both ".local" and the fully qualified ".local." count; the host is already lower-cased.
  return *normalized == "localhost" || normalized->ends_with(".local") || normalized->ends_with(".local.");
}

bool LocalNetworkEndpointPolicy::isLocal(const std::optional<platform::NetworkEndpoint>& endpoint) {
  if (!endpoint) return false;
  if (const auto* hostPort = std::get_if<platform::HostPortEndpoint>(&*endpoint)) {
    return isLocalHost(hostPort->host);
  }
  // A service endpoint is judged by its domain alone; its name and type play no part.
  const auto& service = std::get<platform::ServiceEndpoint>(*endpoint);
  const std::string domain = unicode::lowercased(service.domain);
  return domain == "local" || domain == "local.";
}

}  // namespace quorvex
