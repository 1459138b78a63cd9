// The two cards a pairing puts on the setup screen: the six-digit code the
// user types on the host, and the local approval of a named host. Their texts,
// and the rule that the approval buttons act only on a live session.
#pragma once

#include <string>
#include <string_view>

#include "core/pairing/pairing_code.h"

namespace quorvex {

// What the approval buttons read of the application model.
struct ReceiverPairingActionInput {
  bool isRunning = false;
  bool hasPairingSession = false;
};

struct ReceiverPairingCodeCard {
  static constexpr std::string_view heading = "Mac에 표시된 번호와 확인";
  static constexpr std::string_view cancelTitle = "번호가 다름 · 취소";
  static constexpr std::string_view symbolName = "number.square.fill";
  static constexpr double codePointSize = 48;
  // The code shrinks to this share of its size before it would be cut; it
  // never wraps.
  static constexpr double minimumCodeScale = 0.7;

  // "012 345": leading zeros kept, one blank after the third digit.
  static std::string codeText(const PairingCode& code);
  static std::string codeAccessibilityLabel(const PairingCode& code);
};

struct ReceiverLocalApprovalCard {
  static constexpr std::string_view heading = "이 Mac을 허용할까요?";
  static constexpr std::string_view rejectTitle = "거부";
  static constexpr std::string_view approveTitle = "연결 허용";
  static constexpr std::string_view caution = "직접 시작한 연결일 때만 허용";
  static constexpr std::string_view symbolName = "hand.raised.fill";
  static constexpr std::string_view cautionSymbolName = "exclamationmark.shield.fill";
  static constexpr int maximumPeerNameLines = 2;

  // A tap after the model stopped or the session ended (the approval timed
  // out, the host went away) must reach no session.
  static bool canPerformPairingAction(const ReceiverPairingActionInput& input) {
    return input.isRunning && input.hasPairingSession;
  }
};

}  // namespace quorvex
