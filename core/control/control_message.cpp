// The message's copies, destruction and equality; why its code is spread over
// several files is told in control_message_kinds.h.
#include "core/control/control_message.h"

#include "core/control/control_message_kinds.h"

namespace quorvex {

ControlMessage::ControlMessage(const ControlMessage& other) = default;
ControlMessage& ControlMessage::operator=(const ControlMessage& other) = default;
ControlMessage::~ControlMessage() = default;

std::string_view ControlMessage::kindName() const { return controlMessageKindNames[kind.index()]; }

bool operator==(const ControlMessage& a, const ControlMessage& b) {
  const std::size_t kind = a.kind.index();
  if (kind != b.kind.index()) return false;
  if (kind < detail::controlKindGroupStarts[1]) return detail::equalPayloadsOfGroup<0>(a.kind, b.kind);
  if (kind < detail::controlKindGroupStarts[2]) return detail::equalPayloadsOfGroup<1>(a.kind, b.kind);
  if (kind < detail::controlKindGroupStarts[3]) return detail::equalPayloadsOfGroup<2>(a.kind, b.kind);
  return detail::equalPayloadsOfGroup<3>(a.kind, b.kind);
}

}  // namespace quorvex
