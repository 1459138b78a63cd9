// Calibration marker texts come from a camera: parsing must refuse anything
// malformed with the marker's own error, and a text that parses must be the
// payload's own text up to the case of its hexadecimal digits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "receiver_kit/calibration_marker_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    CalibrationMarkerPayload payload = CalibrationMarkerPayload::fromEncodedString(text);
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string written = payload.encodedString();
    if (written != lowered) __builtin_trap();
    if (!(CalibrationMarkerPayload::fromEncodedString(written) == payload)) __builtin_trap();
  } catch (const Failure<CalibrationMarkerPayloadError>&) {
  }
  return 0;
}
