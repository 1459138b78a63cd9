// Control messages as they arrive from a peer: any bytes must either read as a
// message or fail with a JSON error, and a message that was read must write
// and read back as itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/codec/json_codec.h"
#include "core/control/control_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<ControlMessage> message;
  try {
    message = json::decode<ControlMessage>(text);
  } catch (const Failure<json::JsonError>&) {
    return 0;
  }
  std::string written;
  try {
    written = json::encode(*message);
  } catch (const Failure<json::JsonError>&) {
    return 0;  // a number too large for a double reads as infinity, which cannot be written
  }
  const ControlMessage reread = json::decode<ControlMessage>(written);
  if (!(reread == *message) || json::encode(reread) != written) __builtin_trap();
  return 0;
}
