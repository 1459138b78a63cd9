// Helpers shared by the tests of the control-message payload records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/codec/json_codec.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex::payload_test {

inline Uuid uuid(const char* text) { return *Uuid::parse(text); }
inline DeviceID device(const char* text) { return DeviceID{uuid(text)}; }

// A 16-byte token whose bytes count up from `first`.
inline Bytes token(std::uint8_t first) {
  Bytes bytes(16);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

inline std::set<std::string> keysOf(const json::Json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

// The description of the JSON failure that reading `text` as T raises.
template <class T>
std::string decodeFailure(const std::string& text) {
  try {
    json::decode<T>(text);
  } catch (const Failure<json::JsonError>& failure) {
    return failure.error().description;
  }
  ADD_FAILURE() << "decoded: " << text;
  return {};
}

// Encodes, decodes and checks that the value came back equal.
template <class T>
void expectRoundTrip(const T& value) {
  EXPECT_EQ(json::decode<T>(json::encode(value)), value) << json::encode(value);
}

}  // namespace quorvex::payload_test
