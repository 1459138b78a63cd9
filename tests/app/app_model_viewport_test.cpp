// label: app-dispatch
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app_dispatch_test_access.h"
#include "app/media_app_test_support.h"

namespace quorvex::media_app_test {
namespace LUMETRA_FILE_LOCAL {

// The executor counts nanoseconds, so 1 ms is 1'000'000 units.
constexpr std::uint64_t millisecond = 1'000'000;

// Only backingScale varies between cases; the point size is always 1440 by 900.
platform::ScreenDescription screenWithScale(double scale) {
  platform::ScreenDescription screen;
  screen.width = 1440;
  screen.height = 900;
  screen.backingScale = scale;
  return screen;
}

std::pair<std::int64_t, std::int64_t> nativeSize(const ReceiverAppModel& model) {
  return {model.descriptor().capabilities.nativeWidth, model.descriptor().capabilities.nativeHeight};
}

TEST(AppModelViewportSize, PointsBecomeEvenPixelsWithinTheDescriptorLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double width;
    double height;
    std::optional<double> scale;  // absent: no main screen
    // Absent when the descriptor must stay as it was.
    std::optional<std::pair<std::int64_t, std::int64_t>> pixels;
  };
  // Traced from the accepted rows. 700.5 by 500 at scale 2 gives 1400 by 1000. With no screen,
  // 1601 by 1001 gives 1600 by 1000. 800.25 by 600.75 at scale 2 (1600.5 by 1201.5) gives 1600 by
  // 1202. Sizes as small as 100 by 100 or 200 by 150 rise to 320 by 320. 960 by 540 at scale 2
  // lands on the current 1920 by 1080, so nothing changes.
  const std::vector<Case> cases{
      {700.5, 500, 2.0, {{1400, 1000}}},
      {1601, 1001, std::nullopt, {{1600, 1000}}},
      {800.25, 600.75, 2.0, {{1600, 1202}}},
      {100, 100, 1.0, {{320, 320}}},
      {200, 150, std::nullopt, {{320, 320}}},
      {8192, 4096, 1.0, {{8192, 4096}}},
      {8192, 8192, 1.0, std::nullopt},   // more pixels than a descriptor may announce
      {3200, 640, 1.0, std::nullopt},    // wider than 4:1
      {8194, 4096, 1.0, std::nullopt},   // a side beyond 8192
      {1e300, 1e300, 1.0, std::nullopt},
      {inf, 500, 1.0, std::nullopt},
      {500, nan, 1.0, std::nullopt},
      {0, 500, 1.0, std::nullopt},
      {500, -1, 1.0, std::nullopt},
      {1920, 1080, 1.0, std::nullopt},   // the size it already has
      {960, 540, 2.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " @" << c.scale.value_or(0));
    // Each case gets a fresh harness, so every case starts from 1920 by 1080.
    MediaAppHarness h;
    const auto before = nativeSize(*h.model);
    ASSERT_EQ(before, (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
    if (c.scale) h.application->screen = screenWithScale(*c.scale);

    h.model->updateViewport(c.width, c.height);

    EXPECT_EQ(nativeSize(*h.model), c.pixels.value_or(before));
    // The descriptor keeps the receiver's id whether or not the size changed.
    EXPECT_EQ(h.model->descriptor().id, h.model->receiverID());
  }
}

// Paired and streaming with the display role. The sent list is cleared, so only later descriptor
// reports are counted.
struct DisplaySession : MediaAppHarness {
  DisplaySession() {
    connectAndPair();
    beginStream();
    pairing->clearSent();
  }
  std::vector<ReceiverDescriptor> descriptorsSent() const {
    std::vector<ReceiverDescriptor> descriptors;
    // Keeps only the descriptor payloads and ignores other message kinds.
    for (const auto& sent : pairing->sentOf<ControlMessage::ReceiverDescriptor>()) descriptors.push_back(sent._0);
    return descriptors;
  }
};

TEST(AppModelViewportReport, ABurstOfChangesSendsTheLastSizeOnceAfterThePause) {
  DisplaySession s;
  // Updates land at 0, 100, 200, 300 and 400 ms, and the loop ends at 500 ms. Each update restarts
  // the wait.
  for (int i = 0; i < 5; ++i) {
    s.model->updateViewport(1000 + 10 * i, 700);
    s.main->advanceBy(100 * millisecond);
  }
  EXPECT_TRUE(s.descriptorsSent().empty());
  s.main->advanceBy(199 * millisecond);
  EXPECT_TRUE(s.descriptorsSent().empty());

  // This makes 300 ms since the last update, and the single report goes out now with width 1000 +
  // 10 × 4 = 1040.
  s.main->advanceBy(1 * millisecond);

  const auto sent = s.descriptorsSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], s.model->descriptor());
  EXPECT_EQ(sent[0].capabilities.nativeWidth, 1040);
  EXPECT_EQ(sent[0].capabilities.nativeHeight, 700);
  // A further second brings no second send: the burst produces exactly one report.
  s.main->advanceBy(1'000 * millisecond);
  EXPECT_EQ(s.descriptorsSent().size(), 1u);
}

TEST(AppModelViewportReport, WithoutTheDisplayRoleOnlyTheLocalDescriptorChanges) {
  MediaAppHarness h;
  h.connectAndPair();
  h.pairing->clearSent();

  // Without beginStream no display role is active, yet the new size is still applied locally.
  h.model->updateViewport(1000, 700);
  h.main->advanceBy(1'000 * millisecond);

  EXPECT_EQ(nativeSize(*h.model), (std::pair<std::int64_t, std::int64_t>{1000, 700}));
  EXPECT_TRUE(h.pairing->sent().empty());
}

TEST(AppModelViewportReport, PendingReportDiesWithTheSession) {
  DisplaySession s;
  s.model->updateViewport(1000, 700);
  s.deliver(ControlMessage::Ping{1, 1});
  // A full second is well past the 300 ms pause, so an empty list means the report was dropped,
  // not delayed.
  s.main->advanceBy(1'000 * millisecond);

  EXPECT_TRUE(s.descriptorsSent().empty());
}

TEST(AppModelViewportCalibration, ASizeChangeAbandonsTheMarkerRound) {
  MediaAppHarness h;
  h.startStreaming();
  const DeviceID camera = DeviceID::random();
  // Another participating display holds the camera.
  DisplayCalibrationSession session{Uuid::random(), {camera}, {h.model->receiverID(), camera},
                                    DisplayCalibrationCameraPolicy::participatingDisplays};
  h.deliver(ControlMessage::CalibrationCommand{DisplayCalibrationBeginRound{session, Uuid::random(), camera}});
  ASSERT_TRUE(h.model->calibrationPresentation().has_value()) << h.model->statusMessage();
  h.pairing->clearSent();

  // A size change during a marker round sends the descriptor immediately and clears the
  // presentation.
  h.model->updateViewport(1000, 700);

  // At once, without the pause; another device is the camera, so nothing is declined.
  EXPECT_EQ(h.pairing->sentKindNames(), std::vector<std::string>{"receiverDescriptor"});
  EXPECT_FALSE(h.model->calibrationPresentation().has_value());
  EXPECT_EQ(h.model->statusMessage(),
            "화면 방향 또는 크기가 바뀌어 이전 보정 좌표를 폐기했습니다. 호스트에서 다시 시작하세요.");
  // The immediate send is not followed by a second, delayed descriptor.
  h.main->advanceBy(1'000 * millisecond);
  EXPECT_EQ(h.pairing->sentKindNames(), std::vector<std::string>{"receiverDescriptor"});
}


TEST(AppModelViewportCalibration, AsTheCameraTheRoundIsDeclinedUnlessAlreadySubmitted) {
  // The same size change runs once with the round still open and once with it already submitted.
  for (const bool submitted : {false, true}) {
    SCOPED_TRACE(submitted);
    DisplaySession s;
    const DeviceID self = s.model->receiverID();
    const DisplayCalibrationSession session{Uuid::random(), {self}, {DeviceID::random(), DeviceID::random()},
                                            DisplayCalibrationCameraPolicy::dedicatedExternalReference};
    ActiveReceiverCalibration round{session, Uuid::random(), self, std::nullopt, false, submitted,
                                    CalibrationObservationStabilizer(6, 0.006)};
    const Uuid roundID = round.roundID;
    // The round is injected directly with this receiver as its camera, bypassing the begin-round
    // command.
    AppModelDispatchTestAccess::joinCalibration(*s.model, std::move(round));

    s.model->updateViewport(1000, 700);

    if (submitted) {
      EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"receiverDescriptor"});
    } else {
      // The decline is sent before the descriptor.
      EXPECT_EQ(s.pairing->sentKindNames(), (std::vector<std::string>{"calibrationDeclined", "receiverDescriptor"}));
      const auto declined = s.pairing->sentOf<ControlMessage::CalibrationDeclined>().at(0);
      EXPECT_EQ(declined.sessionID, session.id);
      EXPECT_EQ(declined.roundID, roundID);
      EXPECT_EQ(declined.cameraID, self);
    }
    // In both branches the descriptor already carries the new width without any pause.
    EXPECT_EQ(s.descriptorsSent().at(0).capabilities.nativeWidth, 1000);
  }
}

}  // namespace
}  // namespace quorvex::media_app_test
