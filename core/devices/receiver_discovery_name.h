// The name under which a receiver is advertised and found on the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

struct ReceiverDiscoveryName {
  static constexpr std::int64_t maximumUTF8ByteCount = 63;

  // A clean service name of 1...63 UTF-8 bytes: no control or format
  // characters, words separated by single U+0020 spaces, nothing blank at its
  // start (a cut may leave one trailing space). Falls back to the processed
  // fallback, then to "Receiver", whenever a name would come out empty.
  static std::string sanitized(std::string_view name, std::string_view fallback = "Receiver");
};

}  // namespace quorvex
