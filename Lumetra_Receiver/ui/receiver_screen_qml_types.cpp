// Registration of the screens' QML types.
#include "Lumetra_Receiver/ui/receiver_screen_qml_types.h"

#include <QtQml>

#include "Lumetra_Receiver/ui/audio_only_screen_binding.h"
#include "Lumetra_Receiver/ui/camera_permission_screens_binding.h"
#include "Lumetra_Receiver/ui/connection_policy_card_binding.h"
#include "Lumetra_Receiver/ui/cursor_overlay_item.h"
#include "Lumetra_Receiver/ui/streaming_screen_binding.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section_binding.h"
#include "Lumetra_Receiver/ui/video_surface_item.h"

namespace quorvex {

// This registers nine types under `receiverScreenQmlModule`, version 1.0. Seven are creatable: QML
// instantiates them directly and sets their properties.
void registerReceiverScreenQmlTypes() {
  qmlRegisterType<StreamingScreenBinding>(receiverScreenQmlModule, 1, 0, "StreamingScreenBinding");
  qmlRegisterType<VideoSurfaceItem>(receiverScreenQmlModule, 1, 0, "VideoSurfaceItem");
  // `VideoFrameSource` is uncreatable. QML may name the type, for example as a property type, but
  // creating one in QML fails, and the given text is reported as the reason. Instances come from
  // the application, built from the model's renderer.
  qmlRegisterUncreatableType<VideoFrameSource>(receiverScreenQmlModule, 1, 0, "VideoFrameSource",
                                               QStringLiteral("made by the application from the model's renderer"));
  qmlRegisterType<CursorOverlayItem>(receiverScreenQmlModule, 1, 0, "CursorOverlayItem");
  // `CursorPacketSource` works the same way as `VideoFrameSource`: QML may refer to it, and only
  // the application builds it, from the model's cursor store.
  qmlRegisterUncreatableType<CursorPacketSource>(receiverScreenQmlModule, 1, 0, "CursorPacketSource",
                                                 QStringLiteral("made by the application from the model's cursor store"));
  // The screen bindings that follow are plain creatable types, each declared directly in its
  // screen's QML.
  qmlRegisterType<AudioOnlyScreenBinding>(receiverScreenQmlModule, 1, 0, "AudioOnlyScreenBinding");
  qmlRegisterType<CameraPermissionScreensBinding>(receiverScreenQmlModule, 1, 0, "CameraPermissionScreensBinding");
  qmlRegisterType<ConnectionPolicyCardBinding>(receiverScreenQmlModule, 1, 0, "ConnectionPolicyCardBinding");
  qmlRegisterType<TrustedHostsSectionBinding>(receiverScreenQmlModule, 1, 0, "TrustedHostsSectionBinding");
}

}  // namespace quorvex
