// The real stream sessions and cursor receivers of the application model: on
// the network, or on the USB tunnel's loopback ports.
#pragma once

#include <functional>
#include <memory>

#include "Lumetra_Receiver/app_model/receiver_app_environment.h"
#include "platform/serial_queue.h"

namespace quorvex {

// Each session runs its frame steps on a serial queue of its own on `pool`,
// which must outlive every session made.
std::function<std::shared_ptr<ReceiverStreamSession>(AppVideoSessionParameters)> networkVideoSessionFactory(
    platform::IoContextPool& pool);
std::function<std::shared_ptr<CursorPacketReceiving>(AppCursorChannelParameters)> networkCursorReceiverFactory(
    platform::IoContextPool& pool);

}  // namespace quorvex
