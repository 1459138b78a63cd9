#include "core/localization/listener_localization_plane.h"

#include "core/codec/json_codec.h"

namespace quorvex {

QV_RECORD_JSON(ListenerSearchRegion2D)

}  // namespace quorvex
