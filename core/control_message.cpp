// The message set's codec is split over three files (this one, reading and
// writing) because instantiating it for all 66 kinds is the heaviest
// compilation in the library; apart they build in parallel.
#include "core/control_message.h"

namespace quorvex {

std::string_view ControlMessage::kindName() const { return controlMessageKindNames[kind.index()]; }

bool operator==(const ControlMessage& a, const ControlMessage& b) { return json::valueEquals(a.kind, b.kind); }

}  // namespace quorvex
