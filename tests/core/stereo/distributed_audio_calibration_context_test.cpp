// label: distributed-stereo
#include "core/stereo/distributed_audio_calibration_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/stereo/stereo_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace stereo_test;
using Error = DistributedAudioCalibrationContextError;
using Reason = DistributedAudioCalibrationInvalidationReason;
using Snapshot = DistributedAudioOutputSnapshot;
using Context = DistributedStereoCalibrationContext;

// Tests the saved stereo calibration context in three ways: how one output snapshot is validated,
// how the whole context is validated, and which reason invalidates a saved context when it is
// compared with the group's current layout, speakers, outputs and time. Each table-driven test
// starts from context() or output(), applies one named change and expects one result. Cases that
// break several rules at once show which check wins. A sweep of decimal steps shows that a change
// of exactly the tolerance does not count as a change. The last test covers the JSON field names
// and shows that decoding does not validate.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One row of the snapshot table: a change applied to a valid snapshot, and whether validate()
// should still accept the result.
struct SnapshotCase {
  const char* name;
  std::function<void(Snapshot&)> change;
  bool valid;
};

TEST(DistributedAudioOutputSnapshotTest, AcceptsOnlyBuiltInRoutesWithinTheFormatRanges) {
  // All bounds are inclusive: sample rate 8000 to 192000 Hz, channels 1 to 8, buffer 0 to 200 ms,
  // volume 0 to 1, and route fingerprint 1 to 64 bytes. A NaN rate or volume and an infinite
  // buffer are refused, −0 ms counts as 0, and bluetooth and airPlay routes are refused.
  const std::vector<SnapshotCase> cases = {
      {"unchanged", [](Snapshot&) {}, true},
      {"bluetooth route", [](Snapshot& s) { s.route = AcousticAudioRouteKind::bluetooth; }, false},
      {"airPlay route", [](Snapshot& s) { s.route = AcousticAudioRouteKind::airPlay; }, false},
      {"64-byte fingerprint", [](Snapshot& s) { s.routeFingerprint = Bytes(64, 7); }, true},
      {"65-byte fingerprint", [](Snapshot& s) { s.routeFingerprint = Bytes(65, 7); }, false},
      {"empty fingerprint", [](Snapshot& s) { s.routeFingerprint.clear(); }, false},
      {"8000 Hz", [](Snapshot& s) { s.sampleRateHz = 8000; }, true},
      {"192000 Hz", [](Snapshot& s) { s.sampleRateHz = 192000; }, true},
      {"7999 Hz", [](Snapshot& s) { s.sampleRateHz = 7999; }, false},
      {"200000 Hz", [](Snapshot& s) { s.sampleRateHz = 200000; }, false},
      {"NaN rate", [](Snapshot& s) { s.sampleRateHz = nan; }, false},
      {"1 channel", [](Snapshot& s) { s.channelCount = 1; }, true},
      {"8 channels", [](Snapshot& s) { s.channelCount = 8; }, true},
      {"0 channels", [](Snapshot& s) { s.channelCount = 0; }, false},
      {"9 channels", [](Snapshot& s) { s.channelCount = 9; }, false},
      {"0 ms buffer", [](Snapshot& s) { s.ioBufferDurationMilliseconds = 0; }, true},
      {"-0 ms buffer", [](Snapshot& s) { s.ioBufferDurationMilliseconds = -0.0; }, true},
      {"200 ms buffer", [](Snapshot& s) { s.ioBufferDurationMilliseconds = 200; }, true},
      {"200.01 ms buffer", [](Snapshot& s) { s.ioBufferDurationMilliseconds = 200.01; }, false},
      {"infinite buffer", [](Snapshot& s) { s.ioBufferDurationMilliseconds = inf; }, false},
      {"volume 0", [](Snapshot& s) { s.outputVolume = 0; }, true},
      {"volume 1", [](Snapshot& s) { s.outputVolume = 1; }, true},
      {"volume 1.001", [](Snapshot& s) { s.outputVolume = 1.001; }, false},
      {"negative volume", [](Snapshot& s) { s.outputVolume = -0.001; }, false},
      {"NaN volume", [](Snapshot& s) { s.outputVolume = nan; }, false},
  };
  for (const auto& c : cases) {
    Snapshot snapshot = output(speaker(0));
    c.change(snapshot);
    const auto error = errorOf<Error>([&] { snapshot.validate(); });
    // Every refusal, whichever field caused it, is the same single invalidOutputSnapshot error.
    EXPECT_EQ(error, c.valid ? std::nullopt : std::optional(Error::invalidOutputSnapshot)) << c.name;
  }
}

struct ContextCase {
  const char* name;
  std::function<void(Context&)> change;
  std::optional<Error> error;
};

TEST(DistributedStereoCalibrationContextTest, ValidationReportsTheFirstFailureInOrder) {
  // Checks run in this order: identifiers, then lifetime, then speaker order, then snapshots.
  // Expiry must be after creation and at most 2'592'000'000 ms later, and two to four distinct
  // speakers are accepted.
  const std::vector<ContextCase> cases = {
      {"valid", [](Context&) {}, std::nullopt},
      {"nil calibration", [](Context& c) { c.calibrationID = {}; }, Error::invalidIdentifier},
      {"nil session", [](Context& c) { c.sourceSessionID = {}; }, Error::invalidIdentifier},
      {"nil challenge", [](Context& c) { c.challengeID = {}; }, Error::invalidIdentifier},
      {"nil layout", [](Context& c) { c.layoutRevision = {}; }, Error::invalidIdentifier},
      {"nil layout before a bad lifetime",
       [](Context& c) {
         c.layoutRevision = {};
         // Expiry equal to creation would on its own give invalidLifetime, so this row shows that
         // identifiers are checked first.
         c.expiresAtUnixMilliseconds = c.createdAtUnixMilliseconds;
       },
       Error::invalidIdentifier},
      {"lifetime of exactly 30 days",
       [](Context& c) { c.expiresAtUnixMilliseconds = c.createdAtUnixMilliseconds + 2'592'000'000; }, std::nullopt},
      {"lifetime a millisecond over 30 days",
       [](Context& c) { c.expiresAtUnixMilliseconds = c.createdAtUnixMilliseconds + 2'592'000'001; },
       Error::invalidLifetime},
      {"expiry equal to creation", [](Context& c) { c.expiresAtUnixMilliseconds = c.createdAtUnixMilliseconds; },
       Error::invalidLifetime},
      {"expiry before creation", [](Context& c) { c.expiresAtUnixMilliseconds = c.createdAtUnixMilliseconds - 1; },
       Error::invalidLifetime},
      {"one speaker",
       [](Context& c) {
         c.orderedSpeakerIDs = speakers(1);
         c.outputSnapshots = outputs(speakers(1));
       },
       Error::invalidSpeakerOrder},
      {"five speakers",
       [](Context& c) {
         c.orderedSpeakerIDs = speakers(5);
         c.outputSnapshots = outputs(speakers(5));
       },
       Error::invalidSpeakerOrder},
      {"four speakers",
       [](Context& c) {
         c.orderedSpeakerIDs = speakers(4);
         c.outputSnapshots = outputs(speakers(4));
       },
       std::nullopt},
      {"a speaker twice",
       [](Context& c) {
         // A repeated speaker is an ordering error even though every listed speaker has a
         // snapshot.
         c.orderedSpeakerIDs = {speaker(0), speaker(1), speaker(0)};
         c.outputSnapshots = outputs(c.orderedSpeakerIDs);
       },
       Error::invalidSpeakerOrder},
      {"three snapshots for two speakers", [](Context& c) { c.outputSnapshots.push_back(output(speaker(2))); },
       Error::missingOutputSnapshot},
      {"an invalid snapshot", [](Context& c) { c.outputSnapshots[1].channelCount = 0; }, Error::invalidOutputSnapshot},
      {"two snapshots of one speaker", [](Context& c) { c.outputSnapshots[1] = output(speaker(0)); },
       Error::duplicateOutputSnapshot},
      {"a snapshot of a device that is not listed", [](Context& c) { c.outputSnapshots[1] = output(speaker(3)); },
       Error::missingOutputSnapshot},
      {"snapshots in another order", [](Context& c) { std::swap(c.outputSnapshots[0], c.outputSnapshots[1]); },
       std::nullopt},
  };
  // Snapshots must match the listed speakers one for one but may come in any order. An extra
  // snapshot or one for an unlisted device gives missingOutputSnapshot, and a second snapshot for
  // one device gives duplicateOutputSnapshot.
  for (const auto& c : cases) {
    Context value = context();
    c.change(value);
    EXPECT_EQ(errorOf<Error>([&] { value.validate(); }), c.error) << c.name;
  }
}

// The group as it is now, which the saved context is checked against.
struct Current {
  // The defaults match context(), so an unchanged Current gives no invalidation reason.
  Uuid layout = layoutRevision;
  std::vector<DeviceID> speakers = stereo_test::speakers(2);
  std::vector<Snapshot> outputs = stereo_test::outputs(stereo_test::speakers(2));
  std::uint64_t now = stereo_test::now;
};

// One invalidation row: a change to the saved context, the current state or both, and the expected
// reason or none.
struct InvalidationCase {
  const char* name;
  std::function<void(Context&, Current&)> change;
  std::optional<Reason> reason;
};

TEST(DistributedStereoCalibrationContextTest, InvalidationNamesTheFirstReasonInPrecedence) {
  // Reasons are taken in this order: a saved context that fails validation, then a time outside
  // creation through expiry inclusive, then a different layout, then the speaker list, which must
  // match including its order, then each saved speaker's output in saved order.
  const std::vector<InvalidationCase> cases = {
      {"unchanged", [](Context&, Current&) {}, std::nullopt},
      {"malformed saved context", [](Context& c, Current&) { c.challengeID = {}; }, Reason::invalidCalibrationData},
      {"malformed beats expired",
       [](Context& c, Current& now) {
         // Dropping a snapshot makes the saved context fail validation, and that outranks the
         // expiry set on the next line.
         c.outputSnapshots.pop_back();
         now.now = expiresAt + 1;
       },
       Reason::invalidCalibrationData},
      {"exactly at creation", [](Context&, Current& now) { now.now = createdAt; }, std::nullopt},
      {"exactly at expiry", [](Context&, Current& now) { now.now = expiresAt; }, std::nullopt},
      {"a millisecond after expiry", [](Context&, Current& now) { now.now = expiresAt + 1; }, Reason::expired},
      {"a millisecond before creation", [](Context&, Current& now) { now.now = createdAt - 1; }, Reason::expired},
      {"expired beats another layout",
       [](Context&, Current& now) {
         // Expired outranks a changed layout.
         now.now = expiresAt + 1;
         now.layout = numbered(99);
       },
       Reason::expired},
      {"another layout", [](Context&, Current& now) { now.layout = numbered(99); }, Reason::layoutChanged},
      {"another layout beats reordered speakers",
       [](Context&, Current& now) {
         // A changed layout outranks a reordered speaker list, which on its own would be
         // speakerSetChanged.
         now.layout = numbered(99);
         std::swap(now.speakers[0], now.speakers[1]);
       },
       Reason::layoutChanged},
      {"speakers in reverse order", [](Context&, Current& now) { std::swap(now.speakers[0], now.speakers[1]); },
       Reason::speakerSetChanged},
      {"a speaker more", [](Context&, Current& now) { now.speakers.push_back(speaker(2)); }, Reason::speakerSetChanged},
      {"outputs in another order", [](Context&, Current& now) { std::swap(now.outputs[0], now.outputs[1]); },
       std::nullopt},
      {"a current output on bluetooth",
       [](Context&, Current& now) { now.outputs[1].route = AcousticAudioRouteKind::bluetooth; },
       Reason::outputRouteChanged},
      {"a current output at 200000 Hz", [](Context&, Current& now) { now.outputs[1].sampleRateHz = 200000; },
       Reason::audioFormatChanged},
      {"a current output with an empty fingerprint",
       [](Context&, Current& now) { now.outputs[0].routeFingerprint.clear(); }, Reason::audioFormatChanged},
      {"a current output with volume above 1", [](Context&, Current& now) { now.outputs[0].outputVolume = 1.5; },
       Reason::audioFormatChanged},
      {"two current outputs of one device", [](Context&, Current& now) { now.outputs[1] = output(speaker(0)); },
       Reason::speakerSetChanged},
      {"an extra output of a device not calibrated",
       [](Context&, Current& now) { now.outputs.push_back(output(speaker(3))); }, Reason::speakerSetChanged},
      {"an output missing", [](Context&, Current& now) { now.outputs.pop_back(); }, Reason::speakerSetChanged},
      {"an output of another device instead", [](Context&, Current& now) { now.outputs[1] = output(speaker(3)); },
       Reason::speakerSetChanged},
      {"another fingerprint", [](Context&, Current& now) { now.outputs[0].routeFingerprint.back() ^= 1; },
       Reason::outputRouteChanged},
      {"a longer fingerprint", [](Context&, Current& now) { now.outputs[0].routeFingerprint.push_back(0); },
       Reason::outputRouteChanged},
      {"volume changed by 0.005", [](Context&, Current& now) { now.outputs[0].outputVolume = 0.505; }, std::nullopt},
      {"volume changed by exactly the tolerance",
       [](Context& c, Current& now) {
         // A saved 0 and a current 0.01 differ by exactly the 0.01 volume tolerance, which still
         // counts as no change.
         c.outputSnapshots[0].outputVolume = 0;
         now.outputs[0].outputVolume = 0.01;
       },
       std::nullopt},
      {"volume changed by 0.02", [](Context&, Current& now) { now.outputs[0].outputVolume = 0.52; },
       Reason::outputVolumeChanged},
      {"rate changed by exactly 1 Hz", [](Context&, Current& now) { now.outputs[0].sampleRateHz = 48001; },
       std::nullopt},
      {"rate changed by 1.5 Hz", [](Context&, Current& now) { now.outputs[0].sampleRateHz = 48001.5; },
       Reason::audioFormatChanged},
      {"another channel count", [](Context&, Current& now) { now.outputs[1].channelCount = 1; },
       Reason::audioFormatChanged},
      {"buffer changed by exactly 0.25 ms",
       [](Context&, Current& now) { now.outputs[0].ioBufferDurationMilliseconds = 10.25; }, std::nullopt},
      {"buffer changed by 0.5 ms", [](Context&, Current& now) { now.outputs[0].ioBufferDurationMilliseconds = 10.5; },
       Reason::audioFormatChanged},
      {"volume is judged before the rate",
       [](Context&, Current& now) {
         // Both volume and rate changed on one speaker, and the volume reason is reported, so
         // volume is judged before rate.
         now.outputs[0].outputVolume = 0.6;
         now.outputs[0].sampleRateHz = 44100;
       },
       Reason::outputVolumeChanged},
      {"a route change beats a later speaker's volume",
       [](Context&, Current& now) {
         // Speakers are checked one at a time in saved order, so speaker 0's route change is
         // reported before speaker 1's volume change.
         now.outputs[0].routeFingerprint = Bytes{9};
         now.outputs[1].outputVolume = 0.9;
       },
       Reason::outputRouteChanged},
      {"saved order decides: a later speaker's route after an earlier one's volume",
       [](Context&, Current& now) {
         // This is the reverse of the row above: speaker 0's volume now beats speaker 1's route,
         // so the saved order decides, not a ranking of reasons.
         now.outputs[0].outputVolume = 0.9;
         now.outputs[1].routeFingerprint = Bytes{9};
       },
       Reason::outputVolumeChanged},
  };
  for (const auto& c : cases) {
    Context saved = context();
    Current current;
    // A current output on a non-built-in route reads as outputRouteChanged, while other
    // out-of-range current values read as audioFormatChanged. Current outputs that are missing,
    // repeated or for an uncalibrated device read as speakerSetChanged, and the order of current
    // outputs does not matter.
    c.change(saved, current);
    // Tolerances are inclusive: volume 0.01, rate 1 Hz, buffer 0.25 ms. Channel count and
    // fingerprint bytes must match exactly, and a fingerprint of another length is a route change.
    EXPECT_EQ(saved.invalidationReason(current.layout, current.speakers, current.outputs, current.now), c.reason)
        << c.name;
  }
}

// Volumes and buffer durations move in decimal steps that binary cannot hold
// exactly, so a step of exactly the tolerance differs from it in the last
// bits (0.51 − 0.50 is 0.010000000000000009): still no change, or a saved
// calibration is thrown away after an in-tolerance change. A step clearly
// beyond the tolerance stays a change.
TEST(DistributedStereoCalibrationContextTest, DecimalStepsOfExactlyTheToleranceAreNoChange) {
  struct Step {
    double saved, now;
  };
  // Builds a fresh saved and current pair, sets one field of speaker 0's two snapshots through the
  // given setter and returns the reason, so only that field can cause one.
  auto reasonFor = [](auto set, Step step) {
    Context saved = context();
    Current current;
    set(saved.outputSnapshots[0], step.saved);
    set(current.outputs[0], step.now);
    return saved.invalidationReason(current.layout, current.speakers, current.outputs, current.now);
  };
  auto volume = [](Snapshot& s, double value) { s.outputVolume = value; };
  auto buffer = [](Snapshot& s, double value) { s.ioBufferDurationMilliseconds = value; };
  auto rate = [](Snapshot& s, double value) { s.sampleRateHz = value; };

  // Volume steps run from 0.00→0.01 up to 0.99→1.00 and are checked both ways. Each beyond-step
  // moves 0.010000001 in whichever direction stays inside 0 to 1, for example 0.99 down to
  // 0.979999999, so the refusal comes from the tolerance and not from the range.
  for (int i = 0; i < 100; ++i) {
    const Step up{i / 100.0, (i + 1) / 100.0};
    EXPECT_EQ(reasonFor(volume, up), std::nullopt) << up.saved << " → " << up.now;
    EXPECT_EQ(reasonFor(volume, {up.now, up.saved}), std::nullopt) << up.now << " → " << up.saved;
    const double beyond = up.saved <= 0.5 ? up.saved + 0.010000001 : up.saved - 0.010000001;
    EXPECT_EQ(reasonFor(volume, {up.saved, beyond}), Reason::outputVolumeChanged) << up.saved << " → " << beyond;
  }
  // Buffer steps are built two ways: added computes saved + 0.25 in binary, while written divides
  // a single integer by 100 for each end, so both kinds of rounding are covered.
  for (int i = 0; i < 800; ++i) {
    const Step added{i / 100.0, i / 100.0 + 0.25};
    const Step written{(25 * i + 10) / 100.0, (25 * i + 35) / 100.0};  // 0.10 → 0.35 … 199.85 → 200.10
    EXPECT_EQ(reasonFor(buffer, added), std::nullopt) << added.saved << " → " << added.now;
    EXPECT_EQ(reasonFor(buffer, {added.now, added.saved}), std::nullopt) << added.now << " → " << added.saved;
    // The last written step, 199.85 → 200.10, goes past the 200 ms limit and would fail for range,
    // so it is skipped.
    if (written.now <= 200) {
      EXPECT_EQ(reasonFor(buffer, written), std::nullopt) << written.saved << " → " << written.now;
    }
    EXPECT_EQ(reasonFor(buffer, {added.saved, added.saved + 0.250000001}), Reason::audioFormatChanged) << added.saved;
  }
  // The highest start is 191998, so that 191998 + 1.000001 stays under 192000 and the refusal
  // comes from the 1 Hz tolerance alone.
  for (double saved : {8000.0, 44100.0, 48000.0, 191998.0}) {
    EXPECT_EQ(reasonFor(rate, {saved, saved + 1}), std::nullopt) << saved;
    EXPECT_EQ(reasonFor(rate, {saved, saved + 1.000001}), Reason::audioFormatChanged) << saved;
  }
}

TEST(DistributedStereoCalibrationContextTest, JsonUsesTheFieldNamesAndReadsWithoutValidating) {
  Context saved = context();
  const json::Json object = json::Json::parse(json::encode(saved));
  // The encoded object has exactly eight keys, so an added field or an extra written key changes
  // this count.
  EXPECT_EQ(object.size(), 8u);
  EXPECT_EQ(object.at("calibrationID"), calibrationID.toString());
  EXPECT_EQ(object.at("createdAtUnixMilliseconds"), createdAt);
  const json::Json& snapshot = object.at("outputSnapshots").at(0);
  EXPECT_EQ(snapshot.at("route"), "builtIn");
  // The fingerprint bytes are written as a text string, not as an array of numbers.
  EXPECT_EQ(snapshot.at("routeFingerprint"), "UVJTgA==");
  EXPECT_EQ(snapshot.at("deviceID").at("rawValue"), speaker(0).rawValue.toString());
  EXPECT_EQ(json::decode<Context>(json::encode(saved)), saved);

  // An expired, one-speaker context still reads; validation is the caller's.
  saved.orderedSpeakerIDs.pop_back();
  saved.expiresAtUnixMilliseconds = 0;
  EXPECT_EQ(json::decode<Context>(json::encode(saved)), saved);

  json::Json unknownRoute = object;
  // An unknown route name or a missing key is refused at decode, unlike a value that only fails
  // validation.
  unknownRoute["outputSnapshots"][0]["route"] = "hdmi";
  EXPECT_THROW(json::decode<Context>(unknownRoute.dump()), Failure<json::JsonError>);
  json::Json missing = object;
  missing.erase("layoutRevision");
  EXPECT_THROW(json::decode<Context>(missing.dump()), Failure<json::JsonError>);

  // Reason text is case-sensitive, like the coordinator phase text.
  EXPECT_EQ(json::enumFromRawText<Reason>("speakerSetChanged"), Reason::speakerSetChanged);
  EXPECT_EQ(json::enumFromRawText<Reason>("SpeakerSetChanged"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
