/*
 * Supplies the JSON reading and writing of each pairing record, plus the canonical text of a
 * hello.
 */
#include "core/pairing/pairing_records.h"

#include "core/codec/json_codec.h"

namespace quorvex {

// The bytes come from writeCanonical over the record's JSON; both ends hash them, so any change in
// that writer changes the protocol.
std::string PairingHello::canonicalJSON() const { return json::writeCanonical(json::toJson(*this)); }



// Each macro generates the JSON conversion for one record declared in the header.
QV_RECORD_JSON(PairingHello)
QV_RECORD_JSON(PairingCommitment)
QV_RECORD_JSON(PairingPINProof)
QV_RECORD_JSON(PairingPINResponse)
QV_RECORD_JSON(PairingConfirmation)
QV_RECORD_JSON(IdentityClaim)
QV_RECORD_JSON(TrustedResumptionProof)
QV_RECORD_JSON(TrustedResumptionRequest)
QV_RECORD_JSON(TrustedResumptionResponse)

}  // namespace quorvex
