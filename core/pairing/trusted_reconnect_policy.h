// When a trusted host may reconnect on its own, how long a connection may
// last, and how reconnection attempts are paced.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/codec/date.h"
#include "core/codec/json_record.h"
#include "core/pairing/trusted_peer_store.h"

namespace quorvex {

enum class TrustedReconnectWindow { oneHour, oneDay, untilRevoked };
QV_STRING_ENUM(TrustedReconnectWindow, oneHour, oneDay, untilRevoked)

enum class ActiveConnectionTimeout { disabled, oneHour, oneDay };
QV_STRING_ENUM(ActiveConnectionTimeout, disabled, oneHour, oneDay)

std::optional<double> durationSeconds(TrustedReconnectWindow window);
// A record last verified in the future counts as verified now.
bool allowsReconnect(TrustedReconnectWindow window, const TrustedPeerRecord& record, Date now);

std::optional<double> durationSeconds(ActiveConnectionTimeout timeout);
std::optional<Date> deadline(ActiveConnectionTimeout timeout, Date start);

struct TrustedReconnectBackoff {
  static constexpr std::array<std::int64_t, 7> delays{500, 1000, 2000, 4000, 8000, 15000, 30000};
  static std::int64_t delayMilliseconds(std::int64_t attempt);
};

enum class TrustedReconnectTerminationCause { authenticatedPeerRequest, unexpectedTransportFailure };

struct TrustedReconnectTerminationPolicy {
  static bool endsTrustedReconnect(TrustedReconnectTerminationCause cause) {
    return cause == TrustedReconnectTerminationCause::authenticatedPeerRequest;
  }
};

}  // namespace quorvex
