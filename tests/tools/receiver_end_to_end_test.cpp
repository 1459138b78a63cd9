// label: app-dispatch
// The receiver's application model on the real network stack, driven by the
// scripted host over loopback: pairing by code and local approval, a device
// session with video and cursor, clock synchronization, a window transfer,
// and the end of the session on a message the host may not send.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "fixtures/video_fixtures.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "tools/host_sim/host_simulator.h"
#include "tools/host_sim/host_video_source.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;
using tools::HostSimulator;

class ReceiverEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto application = std::make_shared<platform::FixedApplicationServices>();
    application->name = "Living Room";
    application->screen = platform::ScreenDescription{1920, 1080, 1.0, 60, 1.0};
    auto environment = makeNetworkReceiverAppEnvironment(
        main, ReceiverNetworkServices{pool, workers, dnsSd, 0}, std::make_shared<platform::InMemorySettingsStore>(),
        std::make_shared<platform::InMemorySecretStore>(), application);
    main->sync([&] {
      model = ReceiverAppModel::create(std::move(environment));
      // The local user allows every host that asks.
      model->setObserver([this](ReceiverAppProperty property) {
        if (property == ReceiverAppProperty::approvalPeerName && model->approvalPeerName()) {
          main->post([this] { model->grantLocalApproval(); });
        }
      });
      model->start();
    });
    ASSERT_TRUE(waitFor([](const ReceiverAppModel& m) { return m.hasAdvertiser(); }));
    ASSERT_TRUE(readAdvertisedPort());
  }

  // The advertiser publishes on its own queue after the model holds it, so
  // the record can lag behind `hasAdvertiser()`.
  bool readAdvertisedPort() {
    if (!waitUntil([&] { return !dnsSd->publications().empty(); })) return false;
    port = dnsSd->publications().front().port;
    return true;
  }

  void TearDown() override {
    host.reset();
    main->sync([&] {
      model->stop();
      model.reset();
    });
  }

  // Polls `done` until it holds or the time is up.
  static bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // The same for a condition on the model, read on its own thread.
  bool waitFor(const std::function<bool(const ReceiverAppModel&)>& done, std::chrono::seconds limit = 60s) {
    return waitUntil([&] { return main->sync([&] { return done(*model); }); }, limit);
  }
  template <class Result>
  Result onMain(const std::function<Result(ReceiverAppModel&)>& work) {
    return main->sync([&] { return work(*model); });
  }

  // Connects the scripted host and pairs it with the code the receiver shows.
  void pairHost(tools::HostSimulatorOptions options = {}) {
    host = std::make_unique<HostSimulator>(std::move(options));
    host->connect("127.0.0.1", port);
    host->pair(
        [this](const std::string&) -> std::optional<std::string> {
          if (!waitFor([](const ReceiverAppModel& m) { return m.displayedCode().has_value(); })) return std::nullopt;
          char typed[8];
          std::snprintf(typed, sizeof typed, "%06d",
                        onMain<std::int32_t>([](ReceiverAppModel& m) { return m.displayedCode()->value(); }));
          return std::string(typed);
        },
        120s);
    ASSERT_TRUE(waitFor([](const ReceiverAppModel& m) { return m.pairedPeer().has_value(); }));
  }

  static const std::vector<EncodedAccessUnit>& fixtureUnits() {
    static const auto units = fixtures::loadVideoFixture("hevc_320x320.qvau");
    return units;
  }

  platform::IoContextPool pool{2};
  platform::WorkerPool workers{1};
  std::shared_ptr<platform::InMemoryDnsSd> dnsSd = platform::InMemoryDnsSd::create();
  std::shared_ptr<platform::ThreadExecutor> main = std::make_shared<platform::ThreadExecutor>("receiver.main");
  std::shared_ptr<ReceiverAppModel> model;
  std::uint16_t port = 0;
  std::unique_ptr<HostSimulator> host;
};

TEST_F(ReceiverEndToEnd, PairStreamSynchronizeTransferAndRefuse) {
  pairHost();
  EXPECT_EQ(onMain<std::string>([](ReceiverAppModel& m) { return m.pairedPeer()->name; }), "host-sim");
  EXPECT_FALSE(onMain<bool>([](ReceiverAppModel& m) { return m.hasAdvertiser(); }));

  const tools::HostStream stream = host->beginStream(tools::HostStreamStart{}, 60s);
  EXPECT_EQ(stream.descriptor.id, onMain<DeviceID>([](ReceiverAppModel& m) { return m.receiverID(); }));
  ASSERT_TRUE(stream.cursorPort);

  tools::RecordedVideoSource source(fixtureUnits(), 320, 320);
  host->streamFrames(source, 8);
  ASSERT_TRUE(waitFor([](const ReceiverAppModel& m) { return m.isStreaming(); }));
  EXPECT_TRUE(host->inbox().waitFor(
      [](const tools::HostInboxContents& contents) {
        for (const auto& received : contents.messages) {
          if (std::holds_alternative<ControlMessage::StreamConfigurationReady>(received.message.kind)) return true;
        }
        return false;
      },
      30s));
  EXPECT_EQ(onMain<std::string>([](ReceiverAppModel& m) { return m.statusMessage(); }).rfind("첫 화면 확인 완료", 0), 0u);

  // Cursor samples land in the model's store.
  ASSERT_TRUE(host->sendCursor(0.25f, 0.75f));
  ASSERT_TRUE(waitUntil([&] {
    host->sendCursor(0.25f, 0.75f);
    return onMain<bool>([](ReceiverAppModel& m) { return m.cursorPacketStore()->latestSnapshot().has_value(); });
  }));

  // The host measures the receiver's clock until its mapping is usable.
  EXPECT_TRUE(host->runClockSync(60s));

  // A window transfer asked for on the receiver reaches the host.
  main->sync([&] { model->requestWindowTransfer(WindowTransferDestination::receiverDisplay); });
  EXPECT_TRUE(host->inbox().waitFor(
      [](const tools::HostInboxContents& contents) {
        for (const auto& received : contents.messages) {
          if (std::holds_alternative<ControlMessage::WindowTransferRequest>(received.message.kind)) return true;
        }
        return false;
      },
      30s));

  // A message only a receiver may send ends the session with its reason told
  // to the host, and the receiver is findable again.
  host->send(ControlMessage{ControlMessage::ReceiverReady{stream.descriptor.id, 1, Bytes(16, 1)}});
  const std::string refused = "호스트 역할에 허용되지 않는 제어 메시지를 차단했습니다.";
  EXPECT_TRUE(host->inbox().waitFor(
      [&](const tools::HostInboxContents& contents) {
        for (const auto& received : contents.messages) {
          if (const auto* notice = std::get_if<ControlMessage::Disconnect>(&received.message.kind)) {
            return notice->reason == refused;
          }
        }
        return false;
      },
      30s));
  ASSERT_TRUE(waitFor([](const ReceiverAppModel& m) { return !m.hasPairingSession() && m.hasAdvertiser(); }));
  EXPECT_FALSE(onMain<bool>([](ReceiverAppModel& m) { return m.isStreaming(); }));
}

TEST_F(ReceiverEndToEnd, StreamingSurvivesLossAndReorderingAndCountsTheLoss) {
  tools::HostSimulatorOptions options;
  options.impairment = tools::DatagramImpairment{0.01, 8, 20261213};
  pairHost(std::move(options));
  host->beginStream(tools::HostStreamStart{}, 60s);
  tools::RecordedVideoSource source(fixtureUnits(), 320, 320);
  host->streamFrames(source, 240);
  ASSERT_TRUE(waitFor([](const ReceiverAppModel& m) { return m.isStreaming(); }));
  const auto counts = host->videoImpairmentCounts();
  ASSERT_TRUE(counts);
  EXPECT_GT(counts->dropped, 0u);
  // The receiver's statistics report the loss to the host.
  EXPECT_TRUE(host->inbox().waitFor(
      [](const tools::HostInboxContents& contents) {
        for (const auto& received : contents.messages) {
          if (const auto* statistics = std::get_if<ControlMessage::Statistics>(&received.message.kind)) {
            if (statistics->_0.packetsLost > 0) return true;
          }
        }
        return false;
      },
      30s));
  EXPECT_TRUE(onMain<bool>([](ReceiverAppModel& m) { return m.hasPairingSession(); }));
}

// Messages the receiver refuses over the wire: each ends the session with its
// reason told to the host, and the receiver is findable again. A second
// beginStream is only answered.
TEST_F(ReceiverEndToEnd, RefusedMessagesEndTheSessionWithTheirReason) {
  struct Case {
    const char* name;
    std::function<ControlMessage(const tools::HostStream&)> message;
    std::string reason;
  };
  const Case cases[] = {
      {"token off by one byte",
       [](const tools::HostStream& stream) {
         StreamConfiguration configuration = stream.configuration;
         configuration.configurationID = Uuid::random();
         configuration.videoSessionToken.back() ^= 0x01;
         return ControlMessage{ControlMessage::StreamConfiguration{configuration}};
       },
       "다른 영상 세션용 화면 설정을 차단했습니다."},
      {"input grant",
       [](const tools::HostStream& stream) {
         return ControlMessage{ControlMessage::InputGrant{RemoteInputGrant{
             Uuid::random(), stream.descriptor.id, stream.descriptor.id, RemoteInputCapabilities(), 5000}}};
       },
       "안전하지 않은 입력 권한을 차단했습니다."},
      {"clock probe of another session",
       [](const tools::HostStream& stream) {
         return ControlMessage{ControlMessage::DeviceClock{DeviceClockControl{
             DeviceClockControlProbe{DeviceClockProbe{Uuid::random(), stream.descriptor.id, Uuid::random(), 1, 1}}}}};
       },
       "다른 기기 또는 세션의 공통 시계 요청을 차단했습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pairHost();
    const tools::HostStream stream = host->beginStream(tools::HostStreamStart{}, 60s);
    if (&c == &cases[0]) {
      // A second beginStream is answered and the session goes on.
      host->send(ControlMessage{ControlMessage::BeginStream{stream.descriptor.id}});
      EXPECT_TRUE(host->inbox().waitFor(
          [](const tools::HostInboxContents& contents) {
            for (const auto& received : contents.messages) {
              if (std::holds_alternative<ControlMessage::DeviceSessionRoleUpgradeResult>(received.message.kind)) {
                return true;
              }
            }
            return false;
          },
          30s));
      EXPECT_TRUE(onMain<bool>([](ReceiverAppModel& m) { return m.pairedPeer().has_value(); }));
    }
    host->send(c.message(stream));
    EXPECT_TRUE(host->inbox().waitFor(
        [&](const tools::HostInboxContents& contents) {
          for (const auto& received : contents.messages) {
            if (const auto* notice = std::get_if<ControlMessage::Disconnect>(&received.message.kind)) {
              return notice->reason == c.reason;
            }
          }
          return false;
        },
        30s));
    ASSERT_TRUE(waitFor([](const ReceiverAppModel& m) { return !m.hasPairingSession() && m.hasAdvertiser(); }));
    ASSERT_TRUE(readAdvertisedPort());
    host.reset();
  }
}

}  // namespace
}  // namespace quorvex
