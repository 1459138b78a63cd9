/*
 * Turns the reconnect-window and connection-timeout settings into seconds, checks a trusted
 * record's age against the window, and maps attempt numbers to backoff delays. A nullopt duration
 * means no limit: untilRevoked always allows reconnecting, and disabled yields no deadline.
 */
#include "core/pairing/trusted_reconnect_policy.h"

#include <algorithm>

namespace quorvex {

std::optional<double> durationSeconds(TrustedReconnectWindow window) {
  switch (window) {
    case TrustedReconnectWindow::oneHour: return 3600.0;
    case TrustedReconnectWindow::oneDay: return 86400.0;
    case TrustedReconnectWindow::untilRevoked: return std::nullopt;
  }
  // Reached only for a value outside the enumeration, which is then treated as unlimited.
  return std::nullopt;
}

bool allowsReconnect(TrustedReconnectWindow window, const TrustedPeerRecord& record, Date now) {
  std::optional<double> limit = durationSeconds(window);
  if (!limit) return true;
  const double age = std::max(0.0, now.secondsSince(record.lastVerifiedAt));
  // The limit is inclusive: a record exactly 3600 seconds old still passes oneHour.
  return age <= *limit;
}

std::optional<double> durationSeconds(ActiveConnectionTimeout timeout) {
  switch (timeout) {
    case ActiveConnectionTimeout::disabled: return std::nullopt;
    case ActiveConnectionTimeout::oneHour: return 3600.0;
    case ActiveConnectionTimeout::oneDay: return 86400.0;
  }
  return std::nullopt;
}

std::optional<Date> deadline(ActiveConnectionTimeout timeout, Date start) {
  std::optional<double> seconds = durationSeconds(timeout);
  if (!seconds) return std::nullopt;
  return start.addingSeconds(*seconds);
}

std::int64_t TrustedReconnectBackoff::delayMilliseconds(std::int64_t attempt) {
  // The attempt is clamped to 1…7 before indexing. Attempt 0 or below gives 500 ms, attempt 3
  // gives index 2 and 2000 ms, and attempt 20 gives 30000 ms.
  return delays[static_cast<std::size_t>(std::clamp<std::int64_t>(attempt, 1, 7) - 1)];
}

}  // namespace quorvex
