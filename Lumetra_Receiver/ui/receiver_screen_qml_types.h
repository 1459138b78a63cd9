// Makes the C++ types of the streaming, audio-only, camera-permission and
// setup-settings screens available to QML in receiverScreenQmlModule 1.0;
// call once before loading those screens (after the marker board's types,
// which bring SystemSymbolItem into the same module).
#pragma once

namespace quorvex {

inline constexpr const char* receiverScreenQmlModule = "Lumetra.Receiver.Ui";
void registerReceiverScreenQmlTypes();

}  // namespace quorvex
