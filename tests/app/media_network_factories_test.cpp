// label: app-dispatch
// The real media receivers the model is given: each route yields a receiver
// that listens on loopback and reports its port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_network_media.h"
#include "transport/video_transport_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using video_transport_test::keyStartingAt;
using video_transport_test::tokenStartingAt;

// Bounds each wait for a port report, so a receiver that never binds fails its route after ten
// seconds instead of hanging the test.
constexpr auto reportLimit = std::chrono::seconds(10);

// Built once and shared by both tests, so each factory is tried on the same two routes: a USB
// tunnel route given port 0 and a network route to loopback.
const std::vector<AppMediaRoute>& routes() {
  static const std::vector<AppMediaRoute> all{AppUsbTunnelRoute{0},
                                              AppNetworkRoute{ConnectionPolicy::automatic, "127.0.0.1"}};
  return all;
}

TEST(AppModelMediaNetwork, VideoSessionOfEachRouteListensAndReportsItsPort) {
  // Declared before the factory and the sessions, so it is destroyed after everything the factory
  // made from it.
  platform::IoContextPool pool(2);
  const auto makeSession = networkVideoSessionFactory(pool);
  for (const AppMediaRoute& route : routes()) {
    // Tags any failure with the variant index, so a report names which of the two routes broke.
    SCOPED_TRACE(route.index());
    const Bytes token = tokenStartingAt(0x10);
    const VideoPacketAuthenticator authenticator(keyStartingAt(0x20), token);
    const std::shared_ptr<ReceiverStreamSession> session = makeSession(AppVideoSessionParameters{
        keyStartingAt(0x20), authenticator, 0x1011, std::make_shared<SampleBufferVideoRenderer>(), route});
    // Shared ownership keeps the promise alive for the callback, which may run on a pool thread
    // after this line.
    auto ready = std::make_shared<std::promise<std::uint16_t>>();
    // Installed before start() so a report that comes at once is not lost.
    session->onReady = [ready](std::uint16_t port) { ready->set_value(port); };
    session->start();
    auto port = ready->get_future();
    ASSERT_EQ(port.wait_for(reportLimit), std::future_status::ready);
    // A nonzero port shows the session reported a real bound port and not its default.
    EXPECT_NE(port.get(), 0);
    session->stop();
  }
}

// Same check as above for cursor receivers, whose factory needs a packet protector in place of a
// renderer and authenticator.
TEST(AppModelMediaNetwork, CursorReceiverOfEachRouteListensAndReportsItsPort) {
  platform::IoContextPool pool(2);
  const auto makeReceiver = networkCursorReceiverFactory(pool);
  for (const AppMediaRoute& route : routes()) {
    SCOPED_TRACE(route.index());
    const std::shared_ptr<CursorPacketReceiving> receiver = makeReceiver(
        AppCursorChannelParameters{CursorPacketProtector(keyStartingAt(0x30), tokenStartingAt(0x40)), route});
    auto ready = std::make_shared<std::promise<std::uint16_t>>();
    receiver->onReady = [ready](std::uint16_t port) { ready->set_value(port); };
    receiver->start();
    auto port = ready->get_future();
    ASSERT_EQ(port.wait_for(reportLimit), std::future_status::ready);
    EXPECT_NE(port.get(), 0);
    receiver->stop();
  }
}

}  // namespace
}  // namespace quorvex
