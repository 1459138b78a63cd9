// A running model with a paired host on the fakes of app_model_test_support.h,
// and messages delivered the way the pairing session delivers them: from its
// own queue, carried to the main executor by the model's arrival path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/app_dispatch_test_access.h"
#include "app/app_model_test_support.h"

namespace quorvex::testing {

inline PairedPeer pairedHost() {
  std::array<std::uint8_t, 32> keyBytes{};
  for (std::size_t i = 0; i < keyBytes.size(); ++i) keyBytes[i] = static_cast<std::uint8_t>(0x21 + i);
  const platform::SymmetricKey sessionKey(keyBytes);
  platform::Digest32 transcript{};
  transcript.fill(0x22);
  return PairedPeer{DeviceID{Uuid::random()}, "Work Mac", Bytes(32, 0x42),
                    DirectionalSessionKeys(sessionKey, transcript)};
}

struct PairedAppModel : AppModelHarness {
  // Running, advertised, with `host` connected and paired; the clock stands
  // one second after its start so that receive times are never zero.
  PairedAppModel() {
    buildAndStart();
    advanceSeconds(1);
    connectHost();
    session().pair(host);
    main->runUntilIdle();
  }

  void deliver(const ControlMessage& message) { deliverFrom(host.id, message); }
  void deliverFrom(const DeviceID& sender, const ControlMessage& message) {
    deliverAt(sender, message, main->nowNanoseconds());
  }
  void deliverAt(const DeviceID& sender, const ControlMessage& message, std::uint64_t receivedAtNanoseconds) {
    session().onSecureMessageWithReceiveTime(sender, message, receivedAtNanoseconds);
    main->runUntilIdle();
  }

  template <class Kind>
  std::vector<Kind> sentOf() {
    std::vector<Kind> found;
    for (const ControlMessage& message : session().sent) {
      if (const auto* kind = std::get_if<Kind>(&message.kind)) found.push_back(*kind);
    }
    return found;
  }
  std::vector<std::string> sentKindNames() {
    std::vector<std::string> names;
    for (const ControlMessage& message : session().sent) names.emplace_back(message.kindName());
    return names;
  }

  PairedPeer host = pairedHost();
};

}  // namespace quorvex::testing
