/*
 * Gives the capability request, the grant and the envelope records their JSON encoding and
 * decoding.
 */
#include "core/devices/remote_input_grant.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(RemoteInputCapabilityRequest)
QV_RECORD_JSON(RemoteInputGrant)
QV_RECORD_JSON(RemoteInputEnvelope)

}  // namespace quorvex
