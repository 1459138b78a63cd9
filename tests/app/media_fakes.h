// Fakes for the model's video path: real stream sessions over fake packet
// receivers on a thread of their own, fake cursor receivers, and a token
// source that can be scripted. Any model harness installs them with
// MediaFakes::install and declares the MediaFakes before its model, so the
// model is gone before the sessions' queue.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_environment.h"
#include "platform/failure.h"
#include "platform/network_error.h"
#include "platform/serial_queue.h"

namespace quorvex::media_app_test {

// Packets are delivered and the port is announced by the test, through the
// callbacks the stream session installed.
class FakeVideoReceiver final : public VideoPacketReceiving {
 public:
  void start() override { ++startCount; }
  void stop() override { ++stopCount; }
  // As the real receivers hand on an accepted packet.
  void deliver(const VideoPacket& packet) { deliverPacket(packet); }
  int startCount = 0;
  int stopCount = 0;
};

class FakeCursorReceiver final : public CursorPacketReceiving {
 public:
  void start() override {
    ++startCount;
    if (startFailure) throw Failure<platform::NetworkError>(*startFailure);
  }
  void stop() override { ++stopCount; }
  std::optional<platform::NetworkError> startFailure;
  int startCount = 0;
  int stopCount = 0;
};

struct VideoSessionMade {
  AppMediaRoute route;
  std::uint16_t streamID = 0;
  std::shared_ptr<FakeVideoReceiver> receiver;
  std::shared_ptr<ReceiverStreamSession> session;
};

struct CursorReceiverMade {
  AppMediaRoute route;
  std::shared_ptr<FakeCursorReceiver> receiver;
};

struct MediaFakes {
  MediaFakes() = default;
  MediaFakes(const MediaFakes&) = delete;
  MediaFakes& operator=(const MediaFakes&) = delete;

  ~MediaFakes() {
    // Every task holding a session must have run before the queue goes, or
    // the queue's last owner would be one of its own tasks.
    for (const VideoSessionMade& made : videoSessions) made.session->stop();
    videoSessions.clear();
    std::promise<void> drained;
    streamQueue->post([&drained] { drained.set_value(); });
    drained.get_future().wait();
  }

  void install(ReceiverAppEnvironment& environment) {
    environment.makeVideoSessionToken = [this] {
      if (scriptedTokens.empty()) return VideoSessionToken::generate();
      Bytes token = std::move(scriptedTokens.front());
      scriptedTokens.pop_front();
      return token;
    };
    environment.makeVideoSession = [this](AppVideoSessionParameters parameters) {
      auto receiver = std::make_shared<FakeVideoReceiver>();
      auto session = ReceiverStreamSession::create(parameters.frameKey, parameters.packetAuthenticator,
                                                   parameters.streamID, parameters.renderer, streamQueue, receiver);
      videoSessions.push_back({parameters.route, parameters.streamID, receiver, session});
      return session;
    };
    environment.makeCursorReceiver = [this](AppCursorChannelParameters parameters) {
      auto receiver = std::make_shared<FakeCursorReceiver>();
      if (nextCursorStartFailure) receiver->startFailure = std::exchange(nextCursorStartFailure, std::nullopt);
      cursorReceivers.push_back({parameters.route, receiver});
      return receiver;
    };
  }

  // Declared first, destroyed last.
  const std::shared_ptr<platform::ThreadExecutor> streamQueue =
      std::make_shared<platform::ThreadExecutor>("test.receiver.stream");
  // Tokens handed out before the secure random source is asked.
  std::deque<Bytes> scriptedTokens;
  std::optional<platform::NetworkError> nextCursorStartFailure;
  std::vector<VideoSessionMade> videoSessions;
  std::vector<CursorReceiverMade> cursorReceivers;
};

}  // namespace quorvex::media_app_test
