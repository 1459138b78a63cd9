/*
 * Reads the realtime clock into a Date and codes a Date as the bare double of seconds since its
 * reference date.
 */
#include "core/codec/date.h"

#include <time.h>

#include "core/codec/json_codec.h"

namespace quorvex {

Date currentDate() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Date::fromUnixSeconds(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
}

}  // namespace quorvex

namespace quorvex::json {

// A NaN or infinite date fails to encode.
Json Codec<Date>::write(Date value) { return Codec<double>::write(value.timeIntervalSinceReferenceDate); }
Date Codec<Date>::read(const Json& json) { return Date{Codec<double>::read(json)}; }

}  // namespace quorvex::json
