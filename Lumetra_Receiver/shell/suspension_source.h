// Where the receiver learns that the machine sleeps, the login session is
// switched away or the screens sleep: the moments it must stop serving a host.
#pragma once

#include <functional>
#include <string_view>

namespace quorvex {

enum class SecuritySuspension { sleep, session, screen };

std::string_view caseName(SecuritySuspension suspension);

struct SuspensionEvent {
  SecuritySuspension suspension;
  // True when the suspension begins (will sleep, session resigned, screens
  // asleep), false when it ends.
  bool begins;

  friend bool operator==(const SuspensionEvent&, const SuspensionEvent&) = default;
};

class SuspensionSource {
 public:
  using Handler = std::function<void(SuspensionEvent)>;

  virtual ~SuspensionSource() = default;
  // Starts delivering events to `handler`, always on the main thread. Called
  // once; a source whose services are missing simply never delivers.
  virtual void observe(Handler handler) = 0;
};

}  // namespace quorvex
