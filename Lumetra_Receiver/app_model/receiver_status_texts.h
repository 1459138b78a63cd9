// Status texts that more than one part of the receiver model shows.
#pragma once

#include <string_view>

namespace quorvex::detail {

inline constexpr std::string_view waitingText = "보조 화면 연결 대기 중";
// The service stands published: hosts can choose this receiver.
inline constexpr std::string_view advertiserReadyText = "연결 대기 중 · 호스트 Mac에서 이 기기를 선택하세요";
inline constexpr std::string_view closedByUserText = "이 수신기에서 연결을 안전하게 종료했습니다.";

}  // namespace quorvex::detail
