// A point in wall-clock time, as seconds since 2001-01-01 00:00:00 UTC (the
// reference date stored records count from). Callers pass the current date
// in; nothing here reads a clock.
#pragma once

#include <cmath>
#include <compare>

#include "core/codec/json_record.h"

namespace quorvex {

struct Date {
  static constexpr double secondsFrom1970ToReferenceDate = 978307200.0;

  double timeIntervalSinceReferenceDate = 0;

  static constexpr Date fromUnixSeconds(double seconds) { return Date{seconds - secondsFrom1970ToReferenceDate}; }
  constexpr double timeIntervalSince1970() const { return timeIntervalSinceReferenceDate + secondsFrom1970ToReferenceDate; }
  constexpr Date addingSeconds(double seconds) const { return Date{timeIntervalSinceReferenceDate + seconds}; }
  constexpr double secondsSince(Date other) const { return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate; }

  friend constexpr bool operator==(Date, Date) = default;
  friend constexpr auto operator<=>(Date, Date) = default;
};

// The current wall-clock date (CLOCK_REALTIME).
Date currentDate();

namespace json {
// A date is the bare number of seconds since the reference date.
template <>
struct Codec<Date> {
  static Json write(Date value);
  static Date read(const Json& json);
};
}  // namespace json

}  // namespace quorvex
