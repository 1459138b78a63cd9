/*
 * Rate-limits pairing attempts with sliding windows of timestamps, kept per endpoint key and in
 * total, plus per-key blocks that expire. admit prunes old entries, refuses a blocked key or a key
 * or total at its limit, and records an admitted attempt in both lists.
 * secondsUntilNewEndpointAdmitted reads the total list without pruning it, and block only ever
 * lengthens a key's block. All three take the one mutex; prune runs only inside admit, with the
 * mutex already held.
 */
#include "transport/pairing_admission_controller.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>

namespace quorvex {

// The prefixes keep the two kinds apart, so a host named "x" gives "host:x" and can never equal a
// service key; "|" separates the service fields.
std::string PairingAdmissionController::endpointKey(const platform::NetworkEndpoint& endpoint) {
  return std::visit(
      [](const auto& value) -> std::string {
        using Endpoint = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Endpoint, platform::HostPortEndpoint>) {
          return "host:" + value.host;
        } else {
          return "service:" + value.name + "|" + value.type + "|" + value.domain;
        }
      },
      endpoint);
}

void PairingAdmissionController::prune(Date now) {
  // Attempts dated before now minus the window are dropped; one exactly at the cutoff stays, since
  // only dates before it are erased.
  const Date cutoff = now.addingSeconds(-windowSeconds_);
  const auto beforeCutoff = [cutoff](Date date) { return date < cutoff; };
  std::erase_if(globalAttempts_, beforeCutoff);
  for (auto entry = endpointAttempts_.begin(); entry != endpointAttempts_.end();) {
    std::erase_if(entry->second, beforeCutoff);
    // A key with no attempts left is erased, so the map holds only hosts active within the window.
    entry = entry->second.empty() ? endpointAttempts_.erase(entry) : std::next(entry);
  }
  // A block ends once its date is not after now, so a block until exactly now is already removed.
  std::erase_if(blockedUntil_, [now](const auto& entry) { return !(entry.second > now); });
}

bool PairingAdmissionController::admit(const platform::NetworkEndpoint& endpoint, Date now) {
  const std::string key = endpointKey(endpoint);
  const std::lock_guard lock(mutex_);
  prune(now);
  if (blockedUntil_.contains(key)) return false;
  // operator[] creates an empty list for a new key; the refusal path below erases it again, so a
  // refusal leaves no entry behind.
  std::vector<Date>& attempts = endpointAttempts_[key];
  // With the receiver limits of 4 and 12, a fifth attempt from one host within the window is
  // refused, and so is a thirteenth from all hosts together.
  if (static_cast<long long>(attempts.size()) >= endpointAttemptLimit_ ||
      static_cast<long long>(globalAttempts_.size()) >= globalAttemptLimit_) {
    if (attempts.empty()) endpointAttempts_.erase(key);
    return false;
  }
  attempts.push_back(now);
  globalAttempts_.push_back(now);
  return true;
}

double PairingAdmissionController::secondsUntilNewEndpointAdmitted(Date now) const {
  // What prune() would keep, read without pruning.
  const Date cutoff = now.addingSeconds(-windowSeconds_);
  const std::lock_guard lock(mutex_);
  long long live = 0;
  std::optional<Date> oldest;
  for (const Date date : globalAttempts_) {
    if (date < cutoff) continue;
    ++live;
    if (!oldest || date < *oldest) oldest = date;
  }
  if (live < globalAttemptLimit_) return 0;
  // An attempt leaves the window only after the window's full length, so the
  // answer stays positive until it has left; a clock set back is bounded by
  // the window.
  constexpr double soonest = 0.001;
  // The oldest live attempt frees a place once it is a full window old: oldest at now−50 with a
  // 60-second window gives 10 seconds. With no live attempt the whole window is returned.
  const double seconds = oldest ? oldest->addingSeconds(windowSeconds_).secondsSince(now) : windowSeconds_;
  // Results at or below one millisecond, and NaN, become one millisecond, so a positive answer is
  // kept while the budget is full.
  if (!(seconds > soonest)) return soonest;
  // Capped at the window, so an attempt dated in the future by a clock set back yields at most one
  // window.
  return std::min(seconds, std::max(windowSeconds_, soonest));
}

void PairingAdmissionController::block(const platform::NetworkEndpoint& endpoint, Date now, double seconds) {
  // NaN, infinities, zero and negative durations are all ignored here.
  if (!std::isfinite(seconds) || !(seconds > 0)) return;
  const std::string key = endpointKey(endpoint);
  const Date until = now.addingSeconds(seconds);
  const std::lock_guard lock(mutex_);
  const auto existing = blockedUntil_.find(key);
  // An existing block that ends at or after the new one is kept; a shorter one is replaced.
  if (existing != blockedUntil_.end() && existing->second >= until) return;
  blockedUntil_[key] = until;
}

}  // namespace quorvex
