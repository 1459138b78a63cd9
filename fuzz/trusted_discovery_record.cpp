// TXT records of browse results are outside input: reading them must never
// fail loudly, and whatever reads as a tag or an advertisement must write
// back to entries that read equal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/trusted_discovery_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  // One "key=value" entry per line, as DNS-SD carries them; the first of a
  // repeated key counts.
  platform::TxtRecord record;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    const std::size_t equals = std::min(line.find('='), line.size());
    const std::string_view value = equals < line.size() ? line.substr(equals + 1) : std::string_view();
    record.emplace(std::string(line.substr(0, equals)), std::string(value));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }

  const auto tag = TrustedDiscoveryRecord::parseTrustedDiscoveryTag(record);
  const auto advertisement = TrustedDiscoveryRecord::parseQRAdvertisement(record);
  if (tag && tag->size() != TrustedDiscoveryIdentity::tagLength) __builtin_trap();
  const platform::TxtRecord written = TrustedDiscoveryRecord::makeTXTRecord(advertisement, tag);
  if (TrustedDiscoveryRecord::parseTrustedDiscoveryTag(written) != tag) __builtin_trap();
  if (TrustedDiscoveryRecord::parseQRAdvertisement(written) != advertisement) __builtin_trap();

  for (const auto& [key, value] : record) {
    if (const auto number = decodeTXTDecimal(value); number && decodeTXTDecimal(std::to_string(*number)) != number) {
      __builtin_trap();
    }
    if (const auto bytes = decodeLowercaseHex(value); bytes && lowercaseHexText(*bytes) != value) __builtin_trap();
  }
  return 0;
}
