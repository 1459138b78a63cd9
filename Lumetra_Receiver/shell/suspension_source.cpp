// Names of the suspension cases, for log lines and test output.
#include "Lumetra_Receiver/shell/suspension_source.h"

namespace quorvex {

std::string_view caseName(SecuritySuspension suspension) {
  switch (suspension) {
    case SecuritySuspension::sleep:
      return "sleep";
    case SecuritySuspension::session:
      return "session";
    case SecuritySuspension::screen:
      return "screen";
  }
  return "unknown";
}

}  // namespace quorvex
