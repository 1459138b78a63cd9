// A peer's calibration commands and results taken past decoding: whatever
// numbers they carry, the checks must refuse them with the family's errors
// (never wrap, overflow or convert out of range), and two observations that
// pass must become an exchange whose estimate is a bounded distance or a
// timing or distance refusal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/acoustic_calibration/acoustic_calibration_messages.h"
#include "core/codec/json_codec.h"
#include "core/ranging/acoustic_calibration_exchange_builder.h"
#include "core/ranging/bidirectional_acoustic_exchange.h"

namespace {

using namespace quorvex;

template <class T>
std::optional<T> read(const json::Json& document) {
  try {
    return json::fromJson<T>(document);
  } catch (const Failure<json::JsonError>&) {
    return std::nullopt;
  }
}

template <class Check>
void refusedOrPassed(Check check) {
  try {
    check();
  } catch (const Failure<AcousticCalibrationError>&) {
  } catch (const Failure<SpatialPositioningError>&) {
  }
}

void estimate(const BidirectionalAcousticExchange& exchange) {
  try {
    const AcousticRangeEstimate range = AcousticRangingEstimator::estimate(exchange);
    bool bounded = range.distanceMeters >= SpatialPositioningLimits::minimumDistanceMeters &&
                   range.distanceMeters <= SpatialPositioningLimits::maximumDistanceMeters &&
                   range.confidence >= 0 && range.confidence <= 1 && std::isfinite(range.maximumClockDriftPPM);
    if (!bounded) __builtin_trap();
  } catch (const Failure<SpatialPositioningError>& failure) {
    // The exchange was validated when it was built; only its flight can fail.
    if (failure.error() != SpatialPositioningError::invalidTiming &&
        failure.error() != SpatialPositioningError::invalidDistance) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Json document;
  try {
    document = json::parse(text);
  } catch (const Failure<json::JsonError>&) {
    return 0;
  }

  if (auto control = read<AcousticCalibrationControl>(document)) refusedOrPassed([&] { validate(*control); });
  if (auto status = read<AcousticCalibrationStatus>(document)) refusedOrPassed([&] { status->validate(); });
  if (auto observations = read<std::vector<AcousticCalibrationObservation>>(document)) {
    for (const auto& observation : *observations) refusedOrPassed([&] { observation.validate(); });
    if (observations->size() == 2) {
      std::optional<BidirectionalAcousticExchange> exchange;
      refusedOrPassed([&] {
        exchange = AcousticCalibrationExchangeBuilder::makeExchange((*observations)[0], (*observations)[1]);
      });
      if (exchange) estimate(*exchange);
    }
  }
  return 0;
}
