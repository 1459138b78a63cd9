// Helpers shared by the tests of the clock-synchronization families.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/devices/device_identifiers.h"
#include "platform/failure.h"
#include "platform/uuid.h"

namespace quorvex::clock_test {

inline Uuid uuid(const char* text) { return *Uuid::parse(text); }
inline DeviceID device(const char* text) { return DeviceID{uuid(text)}; }

// The error of the Failure<E> that `action` throws; nothing when it succeeds.
// A failure of another family fails the test.
template <class E>
std::optional<E> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

}  // namespace quorvex::clock_test
