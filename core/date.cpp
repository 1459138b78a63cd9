/*
 * Reads the realtime clock and turns its seconds and nanoseconds into a Date.
 */
#include "core/date.h"

#include <time.h>

namespace quorvex {

Date currentDate() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Date::fromUnixSeconds(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
}

}  // namespace quorvex
