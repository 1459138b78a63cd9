// The production factories of the video session and the cursor receiver.
#include "Lumetra_Receiver/app_model/receiver_app_network_media.h"

#include <string>
#include <utility>
#include <variant>

#include "transport/framed_cursor_transport.h"

namespace quorvex {

// The route variant picks the transport: a USB tunnel route binds the session to the tunnel's
// loopback port. Anything else is read as `AppNetworkRoute`, filtered by policy and expected host,
// and `std::get` throws `std::bad_variant_access` if it is not one.
std::function<std::shared_ptr<ReceiverStreamSession>(AppVideoSessionParameters)> networkVideoSessionFactory(
    platform::IoContextPool& pool) {
  return [&pool](AppVideoSessionParameters parameters) {
    // A new serial queue for each session, so sessions do not share frame ordering.
    auto queue = std::make_shared<platform::SerialQueue>(std::string(ReceiverStreamSession::queueLabel), pool);
    if (const auto* tunnel = std::get_if<AppUsbTunnelRoute>(&parameters.route)) {
      return ReceiverStreamSession::createOnTunnel(parameters.frameKey, std::move(parameters.packetAuthenticator),
                                                   parameters.streamID, std::move(parameters.renderer),
                                                   std::move(queue), pool, tunnel->port);
    }
    const auto& network = std::get<AppNetworkRoute>(parameters.route);
    return ReceiverStreamSession::createOnNetwork(parameters.frameKey, std::move(parameters.packetAuthenticator),
                                                  parameters.streamID, std::move(parameters.renderer),
                                                  std::move(queue), pool, network.policy, network.expectedRemoteHost);
  };
}

std::function<std::shared_ptr<CursorPacketReceiving>(AppCursorChannelParameters)> networkCursorReceiverFactory(
    platform::IoContextPool& pool) {
  // The explicit return type is needed because the two branches return different receiver types,
  // which lambda return-type deduction would reject.
  return [&pool](AppCursorChannelParameters parameters) -> std::shared_ptr<CursorPacketReceiving> {
    if (const auto* tunnel = std::get_if<AppUsbTunnelRoute>(&parameters.route)) {
      return FramedCursorReceiver::create(pool, tunnel->port, std::move(parameters.protector));
    }
    const auto& network = std::get<AppNetworkRoute>(parameters.route);
    return CursorDatagramReceiver::create(pool, network.policy, std::move(parameters.protector),
                                          network.expectedRemoteHost);
  };
}

}  // namespace quorvex
