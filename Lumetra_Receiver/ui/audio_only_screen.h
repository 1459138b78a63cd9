// The screen of a session that plays the host's program audio without its
// extended display: which connection is active, that the video machinery
// stays idle, and the safe disconnect (which only raises the confirmation).
#pragma once

#include <string>
#include <string_view>

#include "core/devices/device_session.h"

namespace quorvex {

struct AudioOnlyScreenInput {
  std::string receiverName;
  std::string sessionRoleTitle;
  DeviceSessionRoles readySessionRoles;
};

struct AudioOnlyScreen {
  static constexpr std::string_view title = "오디오 전용 연결";
  static constexpr std::string_view heroSymbol = "speaker.wave.3.fill";
  static constexpr std::string_view idleMachineryText = "가상 화면·영상 디코더·Metal 렌더러를 사용하지 않습니다.";
  static constexpr std::string_view idleMachinerySymbol = "leaf.fill";
  static constexpr std::string_view disconnectTitle = "안전하게 연결 종료";

  std::string receiverName;
  std::string roleTitle;
  // A check in green once the program-audio role is ready, a clock in orange
  // before.
  std::string_view roleSymbol;
  std::string_view roleColor;

  static AudioOnlyScreen of(const AudioOnlyScreenInput& input);
};

}  // namespace quorvex
