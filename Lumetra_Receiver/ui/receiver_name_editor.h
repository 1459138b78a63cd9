// The device-name card: the draft the user types, when it may be handed to
// the model, and the name hosts will see. The model cleans, stores and
// advertises; the editor only decides when to ask and shows the outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// What the editor reads of the application model.
struct ReceiverNameEditorInput {
  std::string receiverName;
  bool isStreaming = false;
  bool hasPairingSession = false;
};

// The model operation the editor calls and the name it reads back after it.
struct ReceiverNameEditorActions {
  std::function<void(const std::string&)> renameReceiver;
  std::function<std::string()> receiverName;
};

struct ReceiverNameEditor {
  static constexpr std::string_view title = "Mac에 표시할 기기 이름";
  static constexpr std::string_view titleSymbolName = "ipad.and.iphone";
  static constexpr std::string_view titleIdentifier = "receiver.setup.device-name.title";
  static constexpr std::string_view placeholder = "예: 작업실 iPad";
  static constexpr std::string_view applyTitle = "적용";
  static constexpr std::string_view systemNameTitle = "시스템 제공 이름 사용";
  static constexpr std::string_view nameSymbolName = "dot.radiowaves.left.and.right";
  static constexpr std::string_view hint =
      "iPadOS가 설정의 사용자 지정 이름 제공을 제한하면 위 칸에 같은 이름을 한 번 입력해 저장할 수 있습니다. "
      "앱이 연결을 기다리는 동안 이 이름만 로컬 네트워크에 표시됩니다.";
  // What renaming falls back to when the computer reports no name.
  static constexpr std::string_view defaultSystemName = "Mac Receiver";

  // Settings that change how hosts find the receiver stay untouched while a
  // host is connected or the screen is streamed.
  static bool isEditingEnabled(const ReceiverNameEditorInput& input) {
    return !input.hasPairingSession && !input.isStreaming;
  }
  static bool canApplyDraft(const ReceiverNameEditorInput& input, std::string_view draft);
  // The name hosts see, as the advertiser would publish it.
  static std::string discoverableName(std::string_view receiverName);

  // The draft the field shows afterwards: the model's name once the draft was
  // handed over, nothing (keep what was typed) when it may not be. While an
  // input method is composing (a Hangul syllable in preedit), the draft is
  // not the name the user is typing, so nothing is handed over.
  static std::optional<std::string> commitDraft(const ReceiverNameEditorInput& input, const std::string& draft,
                                                bool isComposing, const ReceiverNameEditorActions& actions);
  // Renames to the computer's own name; the model refuses it when a host is
  // connected. Returns the draft the field shows afterwards.
  static std::string useSystemProvidedName(const std::optional<std::string>& computerName,
                                           const ReceiverNameEditorActions& actions);
};

}  // namespace quorvex
