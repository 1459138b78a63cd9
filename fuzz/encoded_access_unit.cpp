// Outside bytes (an opened video frame) as one access unit: parsing either
// refuses them or gives a unit that writes back to the same bytes, and never
// holds more memory than the input plus a constant.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/codec/session_crypto_error.h"
#include "core/video/encoded_access_unit.h"
#include "fuzz/allocation_meter.h"
#include "platform/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const ByteView bytes(data, size);
  std::optional<EncodedAccessUnit> unit;
  {
    const fuzzing::AllocationMeter meter;
    try {
      unit = EncodedAccessUnit::fromSerialized(bytes);
    } catch (const Failure<AccessUnitError>&) {
    } catch (const Failure<SessionCryptoError>&) {
    }
    // Copies of the sets and the sample, a list of at most 8 sets, and a refusal.
    if (meter.measures() && meter.peakBytes() > static_cast<std::int64_t>(size) + 1024) std::abort();
  }
  if (!unit) return 0;
  // Every key byte but 1 reads as "not a key frame" and is written back as 0.
  Bytes expected(bytes.begin(), bytes.end());
  if (expected[6] != 1) expected[6] = 0;
  if (unit->serialized() != expected) std::abort();
  return 0;
}
