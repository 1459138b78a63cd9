/*
 * Checks each clock message record on its own, throwing Failure<DeviceClockMessageError> at the
 * first fault found, and registers every record for the JSON codec. A reply is checked by
 * rebuilding the probe it echoes and running the probe's checks first, so probe and reply accept
 * the same identifiers, sequences and host times. A calibration reports any fault of its mapping
 * as invalidMapping.
 */
#include "core/clock/device_clock_messages.h"

#include "core/codec/json_codec.h"

#include <initializer_list>
#include <limits>

namespace quorvex {
namespace {

using MessageError = DeviceClockMessageError;

// Identifiers are checked in the order given, so the first one equal to allZeroUUID decides the
// throw.
void requireIdentifiers(std::initializer_list<Uuid> identifiers) {
  for (const Uuid& identifier : identifiers) {
    if (identifier == allZeroUUID) fail(MessageError::invalidIdentifier);
  }
}

// Host send times must stay positive as signed 64-bit values.
constexpr std::uint64_t firstInvalidHostTime = std::uint64_t{1} << 63;

}  // namespace

void DeviceClockProbe::validate() const {
  requireIdentifiers({sessionID, receiverID.rawValue, generation});
  // Every accepted sequence lies in 1 … 2^64 − 2.
  if (sequence == 0 || sequence == std::numeric_limits<std::uint64_t>::max()) fail(MessageError::invalidIdentifier);
  // For example 2^63 − 1 passes, while 2^63 fails because it would turn negative as a signed
  // 64-bit value.
  if (hostSentNanoseconds == 0 || hostSentNanoseconds >= firstInvalidHostTime) fail(MessageError::invalidTimestamp);
}

void DeviceClockReply::validate() const {
  DeviceClockProbe{sessionID, receiverID, generation, sequence, hostSentNanoseconds}.validate();
  // The order is checked first so that the subtraction below cannot wrap.
  if (receiverReceivedNanoseconds == 0 || receiverSentNanoseconds < receiverReceivedNanoseconds) {
    fail(MessageError::invalidTimestamp);
  }
  // For example, received at 5,000 and sent at 100,005,001 is a hold of 100,000,001 ns, one over
  // the limit.
  if (receiverSentNanoseconds - receiverReceivedNanoseconds >
      DeviceClockMessageLimits::maximumReceiverProcessingNanoseconds) {
    fail(MessageError::invalidProcessingTime);
  }
}

void DeviceClockCalibration::validate() const {
  requireIdentifiers({sessionID, receiverID.rawValue, generation, calibrationID});
  try {
    mapping.validate();
  } catch (const Failure<DistributedAudioSynchronizationError>&) {
    // Whatever mapping error was thrown, only invalidMapping leaves this function.
    fail(MessageError::invalidMapping);
  }
}

void DeviceClockAcknowledgement::validate() const {
  requireIdentifiers({sessionID, receiverID.rawValue, generation, calibrationID});
}

void validate(const DeviceClockControl& control) {
  std::visit(
      [](const auto& message) {
        using Case = std::decay_t<decltype(message)>;
        // A stop carries no nested record, so only its identifiers are checked; the other two
        // cases defer to their record's own validate.
        if constexpr (std::is_same_v<Case, DeviceClockControlStop>) {
          requireIdentifiers({message.sessionID, message.receiverID.rawValue, message.generation});
        } else {
          message._0.validate();
        }
      },
      control);
}



QV_RECORD_JSON(DeviceClockProbe)
QV_RECORD_JSON(DeviceClockReply)
QV_RECORD_JSON(DeviceClockCalibration)
QV_RECORD_JSON(DeviceClockAcknowledgement)
QV_RECORD_JSON(DeviceClockControlProbe)
QV_RECORD_JSON(DeviceClockControlCalibration)
QV_RECORD_JSON(DeviceClockControlStop)

}  // namespace quorvex
