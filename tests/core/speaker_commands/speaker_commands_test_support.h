// Plans, messages and receipts shared by the speaker command tests: a valid
// three-speaker pulse with its prepares and the receipts that answer them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/speaker_commands/surround_group_pulse.h"
#include "platform/failure.h"
#include "tests/core/payload_test_support.h"

namespace quorvex::speaker_commands_test {

using payload_test::token;

// A distinct, non-nil identifier per number.
inline Uuid numbered(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0x5C;
  id.bytes[15] = n;
  return id;
}
inline DeviceID numberedDevice(std::uint8_t n) { return DeviceID{numbered(static_cast<std::uint8_t>(0x80 + n))}; }

// The error the call throws, or nothing when it returns.
template <class E>
std::optional<E> failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Front left, centre and front right, a 440 Hz pulse of 120 ms at −30 dBFS.
inline SurroundGroupPulsePlan threeSpeakerPlan() {
  return {numbered(1),
          numbered(2),
          numbered(3),
          {{numberedDevice(1), SurroundChannelRole::frontLeft},
           {numberedDevice(2), SurroundChannelRole::center},
           {numberedDevice(3), SurroundChannelRole::frontRight}},
          440.0,
          120,
          -30.0};
}

// The prepare a host sends the plan's participant `index`, each bound to a
// session and token of its own.
inline SurroundGroupPulsePrepare prepareFor(const SurroundGroupPulsePlan& plan, std::size_t index) {
  const auto n = static_cast<std::uint8_t>(index);
  return SurroundGroupPulsePrepare::forParticipant(plan, plan.participants.at(index), numbered(0x10 + n),
                                                   token(static_cast<std::uint8_t>(0x20 * (n + 1))),
                                                   numbered(0x30 + n), numbered(0x40 + n),
                                                   ReceiverSpeakerTestAuthorization::userInitiated, true, true);
}

// A receipt on the built-in route at 48 kHz with the times given.
inline SurroundGroupPulseReceipt receiptFor(const SurroundGroupPulsePrepare& prepare, SurroundGroupPulsePhase phase,
                                            std::optional<std::uint64_t> targetHost = std::nullopt,
                                            std::optional<std::uint64_t> observed = std::nullopt) {
  // The receiver's clock runs 5 s ahead of the host's here.
  const std::optional<std::uint64_t> targetReceiver =
      targetHost ? std::optional<std::uint64_t>(*targetHost + 5'000'000'000) : std::nullopt;
  return SurroundGroupPulseReceipt::answering(prepare, phase, AcousticAudioRouteKind::builtIn, 48000, 0.5, targetHost,
                                              targetReceiver, observed, std::nullopt);
}

}  // namespace quorvex::speaker_commands_test
