// The version and commit given to this one file when the build is
// configured, so that a new commit recompiles nothing else.
#include "Lumetra_Receiver/app_model/receiver_command_line.h"

namespace quorvex {

std::string_view receiverVersion() { return LUMETRA_VERSION; }
std::string_view receiverBuild() { return LUMETRA_BUILD; }

}  // namespace quorvex
