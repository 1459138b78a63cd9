// The messages with which a host measures a receiver's clock and then
// publishes the fitted mapping: probe, reply, calibration, acknowledgement and
// the end of a run. Validation is a pure function of one record; whether the
// identifiers belong to the current session is the receiving side's business,
// and decoding never validates.
#pragma once

#include <cstdint>
#include <variant>

#include "core/clock/distributed_audio_clock.h"
#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/uuid.h"

namespace quorvex {

enum class DeviceClockMessageError {
  invalidIdentifier,
  invalidTimestamp,
  invalidProcessingTime,
  invalidMapping,
};
QV_STRING_ENUM(DeviceClockMessageError, invalidIdentifier, invalidTimestamp, invalidProcessingTime, invalidMapping)

struct DeviceClockMessageLimits {
  // The longest a receiver may hold a probe before replying; a longer hold
  // would make the reply's round trip useless for the fit.
  static constexpr std::uint64_t maximumReceiverProcessingNanoseconds = 100'000'000;
};

struct DeviceClockProbe {
  Uuid sessionID;
  DeviceID receiverID;
  Uuid generation;
  std::uint64_t sequence = 0;
  std::uint64_t hostSentNanoseconds = 0;

  // Throws Failure<DeviceClockMessageError>.
  void validate() const;

  QV_RECORD(DeviceClockProbe, sessionID, receiverID, generation, sequence, hostSentNanoseconds)
};

// The probe's fields copied back, with the receiver's own times added.
struct DeviceClockReply {
  Uuid sessionID;
  DeviceID receiverID;
  Uuid generation;
  std::uint64_t sequence = 0;
  std::uint64_t hostSentNanoseconds = 0;
  std::uint64_t receiverReceivedNanoseconds = 0;
  std::uint64_t receiverSentNanoseconds = 0;

  // Throws Failure<DeviceClockMessageError>. The receiver times are readings
  // of another clock than the host time, so the two are never compared.
  void validate() const;

  QV_RECORD(DeviceClockReply, sessionID, receiverID, generation, sequence, hostSentNanoseconds,
            receiverReceivedNanoseconds, receiverSentNanoseconds)
};

struct DeviceClockCalibration {
  Uuid sessionID;
  DeviceID receiverID;
  Uuid generation;
  Uuid calibrationID;
  DistributedAudioClockMapping mapping;

  // Throws Failure<DeviceClockMessageError>; any fault of the mapping is
  // reported as invalidMapping alone.
  void validate() const;

  QV_RECORD(DeviceClockCalibration, sessionID, receiverID, generation, calibrationID, mapping)
};

struct DeviceClockAcknowledgement {
  Uuid sessionID;
  DeviceID receiverID;
  Uuid generation;
  Uuid calibrationID;

  // Throws Failure<DeviceClockMessageError>{invalidIdentifier}.
  void validate() const;

  QV_RECORD(DeviceClockAcknowledgement, sessionID, receiverID, generation, calibrationID)
};

struct DeviceClockControlProbe {
  static constexpr std::string_view jsonCase = "probe";
  DeviceClockProbe _0;
  QV_RECORD(DeviceClockControlProbe, _0)
};

struct DeviceClockControlCalibration {
  static constexpr std::string_view jsonCase = "calibration";
  DeviceClockCalibration _0;
  QV_RECORD(DeviceClockControlCalibration, _0)
};

struct DeviceClockControlStop {
  static constexpr std::string_view jsonCase = "stop";
  Uuid sessionID;
  DeviceID receiverID;
  Uuid generation;
  QV_RECORD(DeviceClockControlStop, sessionID, receiverID, generation)
};

// What a host sends a receiver about its clock.
using DeviceClockControl = std::variant<DeviceClockControlProbe, DeviceClockControlCalibration, DeviceClockControlStop>;

// Throws Failure<DeviceClockMessageError>.
void validate(const DeviceClockControl& control);

}  // namespace quorvex
