// Control messages taken past reading: whatever a message holds, the checks
// the receiver applies to its kind and the acoustic, speaker and calibration
// records' own checks either pass it or refuse it with a failure of the
// family they document; they never wrap, overflow, convert a number that
// does not fit, or throw anything else. Reads the control_message target's
// input (one message as JSON) and shares its seeds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/codec/json_codec.h"
#include "core/control/control_message.h"
#include "fuzz/receiver_message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<ControlMessage> message;
  try {
    message = json::decode<ControlMessage>(text);
  } catch (const Failure<json::JsonError>&) {
    return 0;
  }
  fuzzing::receiverRefusal(*message);
  return 0;
}
