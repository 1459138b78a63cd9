// The name under which a receiver is advertised and found on the network.
#include "core/devices/receiver_discovery_name.h"

#include <cstddef>

#include "platform/unicode.h"

namespace quorvex {
namespace {

namespace unicode = platform::unicode;

// Control and format scalars become spaces; then the text is split into words
// at whitespace characters (grapheme clusters whose first scalar is
// White_Space, so a combining mark on a separator goes with it) and the words
// are joined by single spaces. The replacement comes first so that a zero-width
// joiner splits an emoji sequence instead of hiding inside it.
std::string collapsed(std::string_view text) {
  std::u32string scalars = unicode::scalars(text);
  for (char32_t& scalar : scalars) {
    if (unicode::isControlOrFormat(scalar)) {
      scalar = U' ';
    }
  }
  const std::string spaced = unicode::fromScalars(scalars);
  const std::string_view source = spaced;

  std::string result;
  bool separatorPending = false;
  for (const unicode::Range& cluster : unicode::graphemeClusters(spaced)) {
    const std::string_view character = source.substr(cluster.offset, cluster.length);
    if (unicode::isWhiteSpace(unicode::scalars(character).front())) {
      separatorPending = !result.empty();
      continue;
    }
    if (separatorPending) {
      result.push_back(' ');
      separatorPending = false;
    }
    result.append(character);
  }
  return result;
}

// The longest run of whole characters from the start that fits the limit.
// No trimming follows: a space just before the cut stays.
std::string cut(std::string_view text) {
  std::size_t end = 0;
  for (const unicode::Range& cluster : unicode::graphemeClusters(text)) {
    if (cluster.offset + cluster.length > static_cast<std::size_t>(ReceiverDiscoveryName::maximumUTF8ByteCount)) {
      break;
    }
    end = cluster.offset + cluster.length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

std::string ReceiverDiscoveryName::sanitized(std::string_view name, std::string_view fallback) {
  // A name whose first character alone exceeds the limit cuts to nothing; an
  // empty advertised name would leave the receiver impossible to pair with, so
  // it falls through to the next choice like an empty name does.
  if (std::string result = cut(collapsed(name)); !result.empty()) {
    return result;
  }
  if (std::string result = cut(collapsed(fallback)); !result.empty()) {
    return result;
  }
  return "Receiver";
}

}  // namespace quorvex
