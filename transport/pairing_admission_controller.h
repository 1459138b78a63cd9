// Decides whether a newly accepted host connection may begin pairing: a
// sliding-window budget per remote host and in total, and blocks that the
// owner places on a host, for instance after a pairing attempt from it failed.
// Safe to call from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/codec/date.h"
#include "platform/network_endpoint.h"

namespace quorvex {

class PairingAdmissionController final {
 public:
  // What the receiver application uses.
  static constexpr int receiverEndpointAttemptLimit = 4;
  static constexpr int receiverGlobalAttemptLimit = 12;
  static constexpr double receiverWindowSeconds = 60;
  static constexpr double failedSessionBlockSeconds = 120;

  // The settings are taken as given, without range checks.
  PairingAdmissionController(int endpointAttemptLimit, int globalAttemptLimit, double windowSeconds)
      : endpointAttemptLimit_(endpointAttemptLimit),
        globalAttemptLimit_(globalAttemptLimit),
        windowSeconds_(windowSeconds) {}

  // True when an attempt from `endpoint` is admitted at `now`, which is then
  // recorded. Refusals leave no trace, so refused connections never lengthen
  // a refusal.
  bool admit(const platform::NetworkEndpoint& endpoint, Date now);
  // Refuses the endpoint until `now` + `seconds`; never shortens a longer
  // block. A duration that is not finite and positive is ignored.
  void block(const platform::NetworkEndpoint& endpoint, Date now, double seconds);
  // 0 when a host that has made no attempt yet would be admitted at `now`;
  // otherwise a positive number of seconds (at most the window) after which
  // it may be: ask again then, since an admission in between can take the
  // place that frees. Records nothing.
  double secondsUntilNewEndpointAdmitted(Date now) const;

  // The host without its port (every source port of one address shares a
  // budget), or a service's name, type and domain without its interface.
  static std::string endpointKey(const platform::NetworkEndpoint& endpoint);

 private:
  void prune(Date now);

  const int endpointAttemptLimit_;
  const int globalAttemptLimit_;
  const double windowSeconds_;
  mutable std::mutex mutex_;
  // Oldest first.
  std::map<std::string, std::vector<Date>> endpointAttempts_;
  std::vector<Date> globalAttempts_;
  std::map<std::string, Date> blockedUntil_;
};

}  // namespace quorvex
