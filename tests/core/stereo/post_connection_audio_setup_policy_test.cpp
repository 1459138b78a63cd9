// label: distributed-stereo
#include "core/stereo/post_connection_audio_setup_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "tests/core/stereo/stereo_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace stereo_test;
using Decision = PostConnectionAudioSetupDecision;
using Reason = DistributedAudioCalibrationInvalidationReason;

// The facts of one connection: two speakers matching the saved calibration.
struct Connection {
  // Distributed audio starts on, so every case that expects anything other than displayOnly
  // depends on this default staying true.
  bool enabled = true;
  // The count is held apart from the speaker list, so a case can make the two disagree (three
  // connected, two listed) or go negative, and both give displayOnly.
  std::int64_t connectedCount = 2;
  // Saved calibration over speakers 0 and 1 under layoutRevision, expiring a day after createdAt,
  // so the default connection matches it exactly and yields offerSaved.
  std::optional<DistributedStereoCalibrationContext> saved = context(2);
  Uuid layout = layoutRevision;
  std::vector<DeviceID> speakers = stereo_test::speakers(2);
  // Built from its own speakers(2) call instead of the `speakers` member, so this default does not
  // depend on member initialisation order.
  std::vector<DistributedAudioOutputSnapshot> outputs = stereo_test::outputs(stereo_test::speakers(2));
  // Sixty seconds after createdAt, well before expiresAt; the expiry case moves it to expiresAt +
  // 1.
  std::uint64_t now = stereo_test::now;

  // Passes every field to the policy in one call, so a case needs only to change fields before
  // calling decide.
  Decision decide() const {
    return PostConnectionAudioSetupPolicy::decide(enabled, connectedCount, saved, layout, speakers, outputs, now);
  }
};

// n connected speakers, each with its output.
void connect(Connection& c, std::size_t n) {
  // Keeps the count, the speaker list and the outputs in agreement, so cases using connect test
  // only the number of speakers.
  c.connectedCount = static_cast<std::int64_t>(n);
  c.speakers = speakers(n);
  c.outputs = outputs(c.speakers);
}

// Expected decisions are whole values compared with EXPECT_EQ, so a case checks both which
// decision is returned and, for recalibration, its reason.
const Decision displayOnly = PostConnectionAudioSetupDisplayOnly{};
const Decision offerTestSound = PostConnectionAudioSetupOfferTestSound{};
const Decision offerSaved = PostConnectionAudioSetupOfferSavedCalibration{};
Decision recalibrate(Reason reason) { return PostConnectionAudioSetupRequireRecalibration{reason}; }

// One row of the table: `change` alters a fresh default Connection, and `name` labels a failing
// row.
struct PolicyCase {
  const char* name;
  std::function<void(Connection&)> change;
  Decision decision;
};

// The table shows the precedence. Disabled audio beats everything. A count outside two to four, or
// a mismatched speaker list or output, gives displayOnly. Only then does a missing saved context
// give offerTestSound. A saved context that no longer fits gives recalibration with its reason.
TEST(PostConnectionAudioSetupPolicyTest, AppliesTheRulesInOrder) {
  const std::vector<PolicyCase> cases = {
      {"matching saved calibration", [](Connection&) {}, offerSaved},
      {"distributed audio off", [](Connection& c) { c.enabled = false; }, displayOnly},
      {"off, even without anything else valid",
       [](Connection& c) {
         // Off, no saved context and a single speaker together still give displayOnly, so the
         // enabled check comes before the saved-context and count checks.
         c.enabled = false;
         c.saved.reset();
         connect(c, 1);
       },
       displayOnly},
      {"one speaker with a valid saved context", [](Connection& c) { connect(c, 1); }, displayOnly},
      {"five speakers with a valid saved context", [](Connection& c) { connect(c, 5); }, displayOnly},
      {"three connected, two listed", [](Connection& c) { c.connectedCount = 3; }, displayOnly},
      {"a negative count", [](Connection& c) { c.connectedCount = -2; }, displayOnly},
      {"a speaker listed twice",
       [](Connection& c) {
         // The listed speakers repeat speaker(0) while the outputs cover 0 and 1, so only the
         // repeat is at fault.
         c.speakers = {speaker(0), speaker(0)};
         c.outputs = outputs(speakers(2));
       },
       displayOnly},
      {"one output for two speakers", [](Connection& c) { c.outputs.pop_back(); }, displayOnly},
      {"two outputs of one device", [](Connection& c) { c.outputs[1] = output(speaker(0)); }, displayOnly},
      {"an output on AirPlay, not a recalibration",
       [](Connection& c) { c.outputs[1].route = AcousticAudioRouteKind::airPlay; }, displayOnly},
      {"an output with a bad format", [](Connection& c) { c.outputs[0].channelCount = 9; }, displayOnly},
      {"no saved context", [](Connection& c) { c.saved.reset(); }, offerTestSound},
      {"no saved context, four speakers",
       [](Connection& c) {
         // Four speakers are accepted without a saved context, so four lies inside the allowed
         // count while five does not.
         c.saved.reset();
         connect(c, 4);
       },
       offerTestSound},
      {"no saved context, outputs of other devices than listed",
       [](Connection& c) {
         // Outputs for speakers 2 and 3 against a list of 0 and 1 do not block the test-sound
         // offer when nothing is saved.
         c.saved.reset();
         c.outputs = outputs({speaker(2), speaker(3)});
       },
       offerTestSound},
      {"with a saved context, outputs of other devices than listed",
       [](Connection& c) {
         // The same output mismatch with a saved context asks for recalibration because the
         // speaker set changed.
         c.outputs = outputs({speaker(2), speaker(3)});
       },
       recalibrate(Reason::speakerSetChanged)},
      {"saved context expired a millisecond ago", [](Connection& c) { c.now = expiresAt + 1; },
       recalibrate(Reason::expired)},
      {"malformed saved context", [](Connection& c) { c.saved->calibrationID = {}; },
       recalibrate(Reason::invalidCalibrationData)},
      {"the same speakers in the other order",
       [](Connection& c) {
         // Swapping the two speakers counts as a changed speaker set, so order matters in the
         // comparison with the saved context.
         c.speakers = {speaker(1), speaker(0)};
         c.outputs = outputs(c.speakers);
       },
       recalibrate(Reason::speakerSetChanged)},
      {"another layout", [](Connection& c) { c.layout = numbered(77); }, recalibrate(Reason::layoutChanged)},
      {"volume changed beyond the tolerance", [](Connection& c) { c.outputs[0].outputVolume = 0.9; },
       recalibrate(Reason::outputVolumeChanged)},
      {"changes within the tolerances",
       [](Connection& c) {
         // Defaults are volume 0.5, 48000 Hz and a 10 ms buffer; 0.505, 48001 Hz and 10.25 ms all
         // stay inside the tolerances, while volume 0.9 does not.
         c.outputs[0].outputVolume = 0.505;
         c.outputs[1].sampleRateHz = 48001;
         c.outputs[1].ioBufferDurationMilliseconds = 10.25;
       },
       offerSaved},
  };
  // Each case starts from a new Connection, so no change leaks into the next row.
  for (const auto& c : cases) {
    Connection connection;
    c.change(connection);
    EXPECT_EQ(connection.decide(), c.decision) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
