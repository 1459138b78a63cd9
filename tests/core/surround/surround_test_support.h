// Outputs and groups shared by the surround tests: a valid three-output
// layout (the Mac and two remote devices) and its group.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/surround/surround_output.h"
#include "core/surround/surround_speaker_group.h"
#include "platform/failure.h"
#include "tests/core/payload_test_support.h"

namespace quorvex::surround_test {

using payload_test::device;
using payload_test::uuid;

// A distinct, non-nil identifier per number.
inline Uuid numbered(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0xA0;
  id.bytes[15] = n;
  return id;
}
inline DeviceID numberedDevice(std::uint8_t n) { return DeviceID{numbered(static_cast<std::uint8_t>(0x80 + n))}; }

inline SurroundOutputCapabilities groupCapabilities() {
  return {{44100, 48000}, {AudioCodec::pcmInt16, AudioCodec::pcmFloat32}, 2, true, false, false};
}

inline SurroundOutputNode node(std::uint8_t n, SurroundOutputDeviceKind kind, std::string name) {
  return {numbered(n), numberedDevice(n), kind, std::move(name), groupCapabilities()};
}

// The Mac, an iPad and an iPhone.
inline std::vector<SurroundOutputNode> threeNodes() {
  return {node(1, SurroundOutputDeviceKind::macLocal, "Mac 스피커"),
          node(2, SurroundOutputDeviceKind::iPadRemote, "거실 iPad"),
          node(3, SurroundOutputDeviceKind::iPhoneRemote, "iPhone")};
}

inline SurroundSpeakerAssignment assignment(std::uint8_t n, const SurroundOutputNode& node, SurroundChannelRole role) {
  return {numbered(static_cast<std::uint8_t>(0x40 + n)), node.id, role, 1.0f, 0.0, std::nullopt, false, true};
}

// The group of threeNodes(): front left, centre, front right.
inline SurroundSpeakerGroup threeNodeGroup() {
  const auto nodes = threeNodes();
  return {numbered(0x30),
          "거실",
          true,
          {assignment(1, nodes[0], SurroundChannelRole::frontLeft),
           assignment(2, nodes[1], SurroundChannelRole::center),
           assignment(3, nodes[2], SurroundChannelRole::frontRight)},
          SurroundSourceMode::stereoUpmix,
          SurroundUpmixStrategy::conservative,
          SurroundLatencyPreset::balanced};
}

// The error `call` throws as Failure<E>; nothing when it returns.
template <class E>
std::optional<E> errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure<E>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

}  // namespace quorvex::surround_test
