// Why the receiver cannot start, told the same way by the window and by the
// terminal: the folder, the one cause and the command or setting that mends it.
#pragma once

#include <string>
#include <string_view>

#include "platform/private_files.h"

namespace quorvex {

struct ReceiverStartupProblem {
  static constexpr std::string_view title = "Lumetra를 시작할 수 없습니다";
  static constexpr std::string_view folderLabel = "폴더";
  static constexpr std::string_view causeLabel = "원인";
  static constexpr std::string_view remedyLabel = "해결";
  // The window's closing button and its last line.
  static constexpr std::string_view closeTitle = "닫기";
  static constexpr std::string_view afterwards = "고친 뒤 Lumetra를 다시 여세요.";

  // Empty when no folder is concerned (no home directory).
  std::string folder;
  std::string cause;
  std::string remedy;

  static ReceiverStartupProblem of(const platform::PrivateFilesError& error);
  // The title, then one labelled line each for the folder, the cause and the
  // remedy, and the last line; each line ends in a line feed.
  std::string text() const;
};

}  // namespace quorvex
