/*
 * Produces PairingHello's canonical JSON text by passing its JSON form to the canonical writer.
 */
#include "core/pairing_records.h"

namespace quorvex {

std::string PairingHello::canonicalJSON() const { return json::writeCanonical(json::toJson(*this)); }

}  // namespace quorvex
