// The receivers' start-up failure as text.
#include "Lumetra_Receiver/app_model/receiver_startup_problem.h"

namespace quorvex {

// Moves the folder, cause and remedy from the advice that platform::advise gives for the error
// into the three fields, in declaration order.
ReceiverStartupProblem ReceiverStartupProblem::of(const platform::PrivateFilesError& error) {
  platform::PrivateFilesAdvice advice = platform::advise(error);
  return {std::move(advice.folder), std::move(advice.cause), std::move(advice.remedy)};
}

std::string ReceiverStartupProblem::text() const {
  std::string out(title);
  out += '\n';
  // A field left empty gives no line at all, so a problem with no folder shows only the cause and
  // the remedy between the title and the closing line.
  const auto line = [&out](std::string_view label, const std::string& value) {
    if (value.empty()) return;
    out.append(label).append(": ").append(value).push_back('\n');
  };
  line(folderLabel, folder);
  line(causeLabel, cause);
  line(remedyLabel, remedy);
  out.append(afterwards).push_back('\n');
  return out;
}

}  // namespace quorvex
