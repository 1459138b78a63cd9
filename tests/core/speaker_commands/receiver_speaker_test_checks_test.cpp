// label: speaker-commands
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/protocol/protocol_validation_error.h"
#include "core/speaker_commands/receiver_speaker_test.h"
#include "tests/core/speaker_commands/speaker_commands_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace speaker_commands_test;
using Channel = ReceiverSpeakerTestChannel;
using Phase = ReceiverSpeakerTestPhase;
using TestFailure = ReceiverSpeakerTestFailure;
using Route = AcousticAudioRouteKind;

// Checks the validation rules of the receiver speaker test messages: the start command, its cancel
// and the receipt. Each table case edits a valid baseline in one way and expects validation either
// to pass or to raise the single speaker-test error. Start commands go through both the member
// validate and the control-level validate, and the two must agree. A separate test pins that a
// step's end offset saturates at the largest 64-bit value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The valid baseline has two 500 ms steps at -30 dBFS: left at 440 Hz from 0, and right at 660 Hz
// from 500, so the second starts exactly where the first ends. The countdown is 3000 ms and both
// safety flags are set.
ReceiverSpeakerTestCommand command() {
  return {numbered(1),
          numbered(2),
          numberedDevice(1),
          token(0x80),
          ReceiverSpeakerTestAuthorization::userInitiated,
          3000,
          {{Channel::left, 440.0, 0, 500, -30.0}, {Channel::right, 660.0, 500, 500, -30.0}},
          true,
          true};
}

// Whether the check passed; a failure must be the one protocol error with its text.
bool passes(const std::function<void()>& check) {
  // Only a Failure of ProtocolValidationError counts as a rejection. Any other exception escapes
  // and fails the test, so a rule that throws the wrong type cannot pass as a rejection.
  try {
    check();
    return true;
  } catch (const Failure<ProtocolValidationError>& failure) {
    // Every rejection, whichever rule fails, must carry invalidSpeakerTest and this fixed message.
    EXPECT_EQ(failure.error(), ProtocolValidationError::invalidSpeakerTest);
    EXPECT_STREQ(failure.what(), "스피커 시험 정보가 허용 범위를 벗어났습니다.");
    return false;
  }
}

TEST(ReceiverSpeakerTestCommandCheck, EveryRule) {
  struct Case {
    const char* name;
    std::function<void(ReceiverSpeakerTestCommand&)> change;
    bool valid;
  };
  // This step sits on every upper limit at once: 2000 Hz, a start of 5000 ms, 1000 ms and -18
  // dBFS. With a countdown of 5000, the passing case shows that each bound is inclusive.
  const ReceiverSpeakerTestStep last{Channel::center, 2000.0, 5000, 1000, -18.0};
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, true},
      {"every limit at once",
       [&](auto& c) {
         c.countdownMilliseconds = 5000;
         c.steps = {last};
       },
       true},
      {"four steps on one channel",
       [](auto& c) {
         // Back-to-back steps on one channel are allowed, and four is the most. This case also
         // sits on the lower limits of 100 ms and -60 dBFS.
         c.steps = {{Channel::left, 440, 0, 100, -60}, {Channel::left, 440, 100, 100, -60},
                    {Channel::left, 440, 200, 100, -60}, {Channel::left, 440, 300, 100, -60}};
       },
       true},
      {"developer automation", [](auto& c) { c.authorization = ReceiverSpeakerTestAuthorization::developerAutomation; },
       true},
      {"nil test", [](auto& c) { c.testID = {}; }, false},
      {"nil challenge", [](auto& c) { c.challengeID = {}; }, false},
      {"nil receiver", [](auto& c) { c.receiverID = {}; }, false},
      {"15-byte token", [](auto& c) { c.videoSessionToken.pop_back(); }, false},
      {"countdown 5001 ms", [](auto& c) { c.countdownMilliseconds = 5001; }, false},
      {"no steps", [](auto& c) { c.steps.clear(); }, false},
      {"five steps",
       [](auto& c) {
         // Five steps that follow each other without overlap still fail, on the step count alone.
         c.steps = {{Channel::left, 440, 0, 100, -30}, {Channel::left, 440, 100, 100, -30},
                    {Channel::left, 440, 200, 100, -30}, {Channel::left, 440, 300, 100, -30},
                    {Channel::left, 440, 400, 100, -30}};
       },
       false},
      {"program audio may play", [](auto& c) { c.programAudioMustRemainMuted = false; }, false},
      {"microphone may be monitored", [](auto& c) { c.microphoneInputMustNeverBeMonitored = false; }, false},
      {"179.9 Hz", [](auto& c) { c.steps[0].frequencyHz = 179.9; }, false},
      {"2000.1 Hz", [](auto& c) { c.steps[1].frequencyHz = 2000.1; }, false},
      {"NaN Hz", [](auto& c) { c.steps[0].frequencyHz = nan; }, false},
      {"start 5001 ms", [](auto& c) { c.steps[1].startOffsetMilliseconds = 5001; }, false},
      {"second step 1 ms early", [](auto& c) { c.steps[1].startOffsetMilliseconds = 499; }, false},
      {"99 ms", [](auto& c) { c.steps[0].durationMilliseconds = 99; }, false},
      {"1001 ms", [](auto& c) { c.steps[1].durationMilliseconds = 1001; }, false},
      {"-17.9 dBFS", [](auto& c) { c.steps[0].targetPeakDBFS = -17.9; }, false},
      {"-60.1 dBFS", [](auto& c) { c.steps[1].targetPeakDBFS = -60.1; }, false},
      {"NaN dBFS", [](auto& c) { c.steps[1].targetPeakDBFS = nan; }, false},
  };
  // Each case starts from a fresh baseline, so edits never carry over. The second check wraps the
  // same value in a start control and must give the same outcome.
  for (const Case& c : cases) {
    ReceiverSpeakerTestCommand value = command();
    c.change(value);
    EXPECT_EQ(passes([&] { value.validate(); }), c.valid) << c.name;
    EXPECT_EQ(passes([&] { validate(ReceiverSpeakerTestControl{ReceiverSpeakerTestControlStart{value}}); }), c.valid)
        << c.name;
  }
}

TEST(ReceiverSpeakerTestStepEnd, SaturatesInsteadOfWrapping) {
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  // The ordinary case is 500 + 250 = 750. The sum (max - 10) + 1000 would wrap, so the result
  // stops at the maximum instead.
  EXPECT_EQ((ReceiverSpeakerTestStep{Channel::left, 440, 500, 250, -30}.endOffsetMilliseconds()), 750u);
  EXPECT_EQ((ReceiverSpeakerTestStep{Channel::left, 440, largest - 10, 1000, -30}.endOffsetMilliseconds()), largest);

  // A wrapped end would let the next step start "after" a step that never ends.
  ReceiverSpeakerTestCommand value = command();
  // Step 0 now ends at the maximum and step 1 starts at 0, long before that end, so the command
  // must be rejected.
  value.steps[0].durationMilliseconds = largest;
  value.steps[1].startOffsetMilliseconds = 0;
  EXPECT_FALSE(passes([&] { value.validate(); }));
}

TEST(ReceiverSpeakerTestCancelCheck, NeedsItsThreeIdentifiersOnly) {
  const ReceiverSpeakerTestControlCancel cancel{numbered(1), numbered(2), numberedDevice(1)};
  EXPECT_TRUE(passes([&] { validate(ReceiverSpeakerTestControl{cancel}); }));
  // Each pass clears one identifier, and any one nil identifier must reject the cancel.
  for (int field = 0; field < 3; ++field) {
    ReceiverSpeakerTestControlCancel changed = cancel;
    if (field == 0) changed.testID = {};
    if (field == 1) changed.challengeID = {};
    if (field == 2) changed.receiverID = {};
    EXPECT_FALSE(passes([&] { validate(ReceiverSpeakerTestControl{changed}); })) << field;
  }
}

TEST(ReceiverSpeakerTestReceiptCheck, EveryRule) {
  struct Case {
    const char* name;
    Phase phase;
    std::vector<Channel> channels;
    Route route;
    double rate;
    double volume;
    std::optional<TestFailure> failure;
    bool valid;
  };
  const std::vector<Channel> both{Channel::left, Channel::right};
  // Completed needs no failure and is rejected on bluetooth. Rejected needs a failure and may
  // report a rate and volume of 0. Rendered channels must not repeat, and the rate may reach
  // 192000 but not exceed it or be NaN. Volume stays within 0…1, and cancelled on a wired route
  // without a failure is rejected.
  const std::vector<Case> cases = {
      {"completed", Phase::completed, both, Route::builtIn, 48000, 0.5, std::nullopt, true},
      {"completed on bluetooth", Phase::completed, both, Route::bluetooth, 48000, 0.5, std::nullopt, false},
      {"failed on bluetooth", Phase::failed, both, Route::bluetooth, 48000, 0.5, TestFailure::playbackFailed, true},
      {"completed with a failure", Phase::completed, both, Route::builtIn, 48000, 0.5, TestFailure::busy, false},
      {"rejected without one", Phase::rejected, {}, Route::builtIn, 48000, 0.5, std::nullopt, false},
      {"rejected, rate and volume 0", Phase::rejected, {}, Route::usb, 0, 0, TestFailure::outputMuted, true},
      {"left twice", Phase::started, {Channel::left, Channel::left}, Route::builtIn, 48000, 0.5, std::nullopt, false},
      {"three channels", Phase::started, {Channel::left, Channel::right, Channel::center}, Route::builtIn, 48000, 1,
       std::nullopt, true},
      {"192 kHz", Phase::scheduled, {}, Route::builtIn, 192000, 0.5, std::nullopt, true},
      {"above 192 kHz", Phase::scheduled, {}, Route::builtIn, 192000.5, 0.5, std::nullopt, false},
      {"NaN rate", Phase::scheduled, {}, Route::builtIn, nan, 0.5, std::nullopt, false},
      {"volume above 1", Phase::scheduled, {}, Route::builtIn, 48000, 1.01, std::nullopt, false},
      {"negative volume", Phase::scheduled, {}, Route::builtIn, 48000, -0.01, std::nullopt, false},
      {"cancelled on wired", Phase::cancelled, {}, Route::wired, 48000, 0.5, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const ReceiverSpeakerTestReceipt receipt{numbered(1), numbered(2), numberedDevice(1), c.phase, c.channels,
                                             c.route,     c.rate,      c.volume,          c.failure};
    EXPECT_EQ(passes([&] { receipt.validate(); }), c.valid) << c.name;
  }

  // A nil receiver identifier must reject the receipt.
  ReceiverSpeakerTestReceipt receipt{numbered(1), numbered(2), DeviceID{}, Phase::completed, {}, Route::builtIn,
                                     48000,       0.5,         std::nullopt};
  EXPECT_FALSE(passes([&] { receipt.validate(); }));
}

}  // namespace
}  // namespace quorvex
