// label: room-measurement
#include "core/room_measurement/room_acoustic_measurement_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/room_measurement/room_measurement_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace room_test;
using E = RoomAcousticMeasurementProtocolError;
using Request = RoomAcousticMeasurementRequest;
using Start = RoomAcousticMeasurementStart;
using Status = RoomAcousticMeasurementStatus;
using Report = RoomAcousticMeasurementReport;
using Phase = RoomAcousticMeasurementPhase;

// One table row: a mutation applied to a valid record, and the single error the check should
// report, if any.
template <class Record>
struct Row {
  std::string name;
  std::function<void(Record&)> change;
  std::optional<E> expected;  // none: passes
};

// Returns the protocol error the request check throws, or nullopt when the request passes.
std::optional<E> requestFailure(const Request& r) {
  return failureOf<E>([&] { r.validate(); });
}

// Builds a start for the default request at protocol version 1 with fixed identifiers and an
// emission time of 9,000,000,000 ns, so every row begins from the same valid start.
Start start(const Request& r = request()) {
  return Start::forRequest(1, r, uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"),
                           uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
                           uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"), 9'000'000'000ull);
}

// Several rows break two rules at once to pin the order of the checks: version before identifiers,
// context before signal, and signal before the raw-audio policy. The bounds are inclusive: a
// capture of 1500–10000 ms, a fingerprint of 1–128 bytes, and a binding token of exactly 16 bytes.
TEST(RoomAcousticMeasurementRequestCheck, RefusesTheFirstBrokenRuleInOrder) {
  const std::vector<Row<Request>> rows{
      {"valid", [](Request&) {}, std::nullopt},
      {"version 2 before a nil session", [](Request& r) { r.protocolVersion = 2; r.sessionID = {}; },
       E::unsupportedVersion},
      {"nil session", [](Request& r) { r.sessionID = {}; }, E::invalidIdentifier},
      {"nil challenge", [](Request& r) { r.challengeID = {}; }, E::invalidIdentifier},
      {"nil speaker", [](Request& r) { r.speakerDeviceID = {}; }, E::invalidIdentifier},
      {"speaker records itself", [](Request& r) { r.speakerDeviceID = r.measurementDeviceID; },
       E::invalidParticipants},
      {"15-byte token", [](Request& r) { r.sessionBindingToken.pop_back(); }, E::invalidSessionBinding},
      {"17-byte token", [](Request& r) { r.sessionBindingToken.push_back(0); }, E::invalidSessionBinding},
      {"capture 1499 ms", [](Request& r) { r.captureDurationMilliseconds = 1499; }, E::invalidContext},
      {"capture 10000 ms", [](Request& r) { r.captureDurationMilliseconds = 10000; }, std::nullopt},
      {"capture 10001 ms", [](Request& r) { r.captureDurationMilliseconds = 10001; }, E::invalidContext},
      {"placement revision 0", [](Request& r) { r.placementRevision = 0; }, E::invalidContext},
      {"empty fingerprint", [](Request& r) { r.speakerRouteFingerprint.clear(); }, E::invalidContext},
      {"128-byte fingerprint", [](Request& r) { r.speakerRouteFingerprint = Bytes(128, 7); }, std::nullopt},
      {"129-byte fingerprint", [](Request& r) { r.speakerRouteFingerprint = Bytes(129, 7); }, E::invalidContext},
      {"flat chirp", [](Request& r) { r.signal.endFrequencyHz = r.signal.startFrequencyHz; }, E::invalidSignal},
      {"context before signal",
       [](Request& r) { r.placementRevision = 0; r.signal.targetPeakDBFS = nan; }, E::invalidContext},
      {"automatic correction", [](Request& r) { r.automaticCorrectionApplicationAllowed = true; },
       E::rawAudioPolicyViolation},
      {"no local approval", [](Request& r) { r.requiresLocalUserApproval = false; }, E::rawAudioPolicyViolation},
      {"raw audio may leave", [](Request& r) { r.rawAudioMustRemainOnDevice = false; }, E::rawAudioPolicyViolation},
      {"signal before privacy",
       [](Request& r) { r.signal.durationMilliseconds = 10; r.requiresLocalUserApproval = false; }, E::invalidSignal},
  };
  // Each row mutates a fresh valid request, so only that row's change can fail the check.
  for (const auto& row : rows) {
    Request r = request();
    row.change(r);
    EXPECT_EQ(requestFailure(r), row.expected) << row.name;
  }
}

TEST(RoomAcousticMeasurementStartCheck, HoldsTheStartToItsRequest) {
  // The start copies its session and speaker from the request it was made for.
  EXPECT_EQ(start().sessionID, request().sessionID);
  EXPECT_EQ(start().speakerDeviceID, request().speakerDeviceID);
  const std::vector<Row<Start>> rows{
      {"valid", [](Start&) {}, std::nullopt},
      {"version 2", [](Start& s) { s.protocolVersion = 2; }, E::unsupportedVersion},
      {"other challenge", [](Start& s) { s.challengeID = uuid("C0FFEE00-1234-4567-89AB-000000000000"); },
       E::mismatchedReport},
      {"other speaker", [](Start& s) { s.speakerDeviceID = kMicrophone; }, E::mismatchedReport},
      {"nil clock generation", [](Start& s) { s.clockGeneration = {}; }, E::invalidContext},
      {"time 0", [](Start& s) { s.targetHostEmissionTimeNanoseconds = 0; }, E::invalidContext},
      {"mismatch before context", [](Start& s) { s.sessionID = uuid("0D1E2F30-4152-4637-8899-000000000000");
                                                   s.targetHostEmissionTimeNanoseconds = 0; },
       E::mismatchedReport},
  };
  for (const auto& row : rows) {
    Start s = start();
    row.change(s);
    EXPECT_EQ(failureOf<E>([&] { s.validate(request()); }), row.expected) << row.name;
  }
  // Checked against a broken request, the start reports the request's error, not one of its own.
  Request broken = request();
  broken.sessionBindingToken.clear();
  EXPECT_EQ(failureOf<E>([&] { start().validate(broken); }), E::invalidSessionBinding)
      << "the request's own error comes first";
}

TEST(RoomAcousticMeasurementControlCheck, StartAtAndCancelStandAloneWithOneError) {
  // Checks a control message without any request, so only the message's own fields can fail it.
  auto check = [](const RoomAcousticMeasurementControl& control) {
    return failureOf<E>([&] { validate(control); });
  };
  Request badRequest = request();
  badRequest.speakerDeviceID = badRequest.measurementDeviceID;
  EXPECT_EQ(check(RoomAcousticMeasurementControlPrepare{request()}), std::nullopt);
  EXPECT_EQ(check(RoomAcousticMeasurementControlPrepare{badRequest}), E::invalidParticipants);

  const std::vector<Row<Start>> startRows{
      {"valid", [](Start&) {}, std::nullopt},
      {"version 2 is a context fault here", [](Start& s) { s.protocolVersion = 2; }, E::invalidContext},
      {"time 0", [](Start& s) { s.targetHostEmissionTimeNanoseconds = 0; }, E::invalidContext},
      {"speaker records itself", [](Start& s) { s.speakerDeviceID = s.measurementDeviceID; }, E::invalidContext},
      {"nil clock session", [](Start& s) { s.clockSessionID = {}; }, E::invalidContext},
  };
  for (const auto& row : startRows) {
    Start s = start();
    row.change(s);
    EXPECT_EQ(check(RoomAcousticMeasurementControlStartAt{s}), row.expected) << row.name;
  }
  const Request r = request();
  EXPECT_EQ(check(RoomAcousticMeasurementControlCancel{1, r.sessionID, r.challengeID, kMicrophone}), std::nullopt);
  // A cancel at version 2 or with a nil session is likewise refused as invalidContext.
  EXPECT_EQ(check(RoomAcousticMeasurementControlCancel{2, r.sessionID, r.challengeID, kMicrophone}),
            E::invalidContext);
  EXPECT_EQ(check(RoomAcousticMeasurementControlCancel{1, {}, r.challengeID, kMicrophone}), E::invalidContext);
}

// A failure value must be present exactly when the phase is rejected or failed; a missing failure
// in either, or one paired with completed, is invalidContext.
TEST(RoomAcousticMeasurementStatusCheck, AFailureGoesExactlyWithRejectedOrFailed) {
  struct StatusRow {
    Phase phase;
    std::optional<RoomAcousticMeasurementFailure> failure;
    std::optional<E> expected;
  };
  const std::vector<StatusRow> rows{
      {Phase::measuring, std::nullopt, std::nullopt},
      {Phase::rejected, RoomAcousticMeasurementFailure::authorizationDenied, std::nullopt},
      {Phase::failed, RoomAcousticMeasurementFailure::signalNotFound, std::nullopt},
      {Phase::failed, std::nullopt, E::invalidContext},
      {Phase::rejected, std::nullopt, E::invalidContext},
      {Phase::completed, RoomAcousticMeasurementFailure::busy, E::invalidContext},
  };
  for (const auto& row : rows) {
    Status status = Status::forRequest(1, request(), row.phase, row.failure);
    EXPECT_EQ(failureOf<E>([&] { status.validate(); }), row.expected) << caseName(row.phase);
  }
  // A status at version 2 fails as invalidContext, not unsupportedVersion.
  Status status = Status::forRequest(2, request(), Phase::ready, std::nullopt);
  EXPECT_EQ(failureOf<E>([&] { status.validate(); }), E::invalidContext);
  status = Status::forRequest(1, request(), Phase::ready, std::nullopt);
  status.measurementDeviceID = {};
  EXPECT_EQ(failureOf<E>([&] { status.validate(); }), E::invalidContext);
}

// The rows pin the order: version, then a mismatch with the request, then the raw-audio policy
// before band completeness. Bounds are inclusive: a delay from 0.05 ms, a level in [-120, 0] dBFS
// where -0 passes, a finite SNR of at least 0, and a deviation of at least -40 dB. Bands must be
// exactly the six distinct ones, in any order.
TEST(RoomAcousticMeasurementReportCheck, RefusesTheFirstBrokenRuleInOrder) {
  const std::vector<Row<Report>> rows{
      {"valid", [](Report&) {}, std::nullopt},
      {"version 2", [](Report& r) { r.protocolVersion = 2; }, E::unsupportedVersion},
      {"other placement and bad delay", [](Report& r) { r.placementRevision = 5; r.directPathDelayMilliseconds = 0; },
       E::mismatchedReport},
      {"other fingerprint byte", [](Report& r) { r.speakerRouteFingerprint[1] = 0xCE; }, E::mismatchedReport},
      {"other mode", [](Report& r) { r.optimizationMode = ListenerOptimizationMode::room; }, E::mismatchedReport},
      {"delay 0.05", [](Report& r) { r.directPathDelayMilliseconds = 0.05; }, std::nullopt},
      {"delay 500", [](Report& r) { r.directPathDelayMilliseconds = 500; }, std::nullopt},
      {"delay 0.049", [](Report& r) { r.directPathDelayMilliseconds = 0.049; }, E::invalidMeasurement},
      {"level 0", [](Report& r) { r.relativeLevelDBFS = 0; }, std::nullopt},
      {"level -0", [](Report& r) { r.relativeLevelDBFS = -0.0; }, std::nullopt},
      {"level -120", [](Report& r) { r.relativeLevelDBFS = -120; }, std::nullopt},
      {"level 0.1", [](Report& r) { r.relativeLevelDBFS = 0.1; }, E::invalidMeasurement},
      {"level -120.5", [](Report& r) { r.relativeLevelDBFS = -120.5; }, E::invalidMeasurement},
      {"ratio -0", [](Report& r) { r.signalToNoiseRatioDB = -0.0; }, std::nullopt},
      {"ratio -1", [](Report& r) { r.signalToNoiseRatioDB = -1; }, E::invalidMeasurement},
      {"ratio infinite", [](Report& r) { r.signalToNoiseRatioDB = inf; }, E::invalidMeasurement},
      {"confidence NaN", [](Report& r) { r.confidence = nan; }, E::invalidMeasurement},
      {"raw audio kept and a band missing",
       [](Report& r) { r.rawAudioWasDiscarded = false; r.bandMeasurements.pop_back(); }, E::rawAudioPolicyViolation},
      {"no review", [](Report& r) { r.requiresUserReview = false; }, E::rawAudioPolicyViolation},
      {"automatic correction", [](Report& r) { r.automaticCorrectionApplicationAllowed = true; },
       E::rawAudioPolicyViolation},
      {"bands in any order", [](Report& r) { std::swap(r.bandMeasurements[0], r.bandMeasurements[5]); },
       std::nullopt},
      {"five bands", [](Report& r) { r.bandMeasurements.pop_back(); }, E::incompleteFrequencyResponse},
      {"seven bands", [](Report& r) { r.bandMeasurements.push_back(r.bandMeasurements[0]); },
       E::incompleteFrequencyResponse},
      {"one band twice", [](Report& r) { r.bandMeasurements[5].band = MaterialFrequencyBand::mid; },
       E::incompleteFrequencyResponse},
      {"deviation -40", [](Report& r) { r.bandMeasurements[2].measuredDeviationDB = -40; }, std::nullopt},
      {"deviation -40.5", [](Report& r) { r.bandMeasurements[2].measuredDeviationDB = -40.5; },
       E::invalidMeasurement},
      {"bandwidth 0.04", [](Report& r) { r.bandMeasurements[3].bandwidthOctaves = 0.04; }, E::invalidMeasurement},
      {"bandwidth 8", [](Report& r) { r.bandMeasurements[3].bandwidthOctaves = 8; }, std::nullopt},
      {"early reflection NaN", [](Report& r) { r.bandMeasurements[4].earlyReflectionRatio = nan; },
       E::invalidMeasurement},
      {"direct path unresolved", [](Report& r) { r.bandMeasurements[0].directPathResolved = false; },
       std::nullopt},
  };
  // Each row mutates a fresh valid report and checks it against the default request.
  for (const auto& row : rows) {
    Report r = report();
    row.change(r);
    EXPECT_EQ(failureOf<E>([&] { r.validate(request()); }), row.expected) << row.name;
  }
  Request broken = request();
  broken.protocolVersion = 3;
  // The request's own version is checked too, even when the report itself is valid.
  EXPECT_EQ(failureOf<E>([&] { report().validate(broken); }), E::unsupportedVersion);
}

TEST(RoomAcousticMeasurementReportProposal, PlansOnlyForTheSpeakerTheReportMeasured) {
  // Supplies the new proposal's revision identifier; the proposal must carry exactly what it
  // returns.
  auto revision = [] { return uuid("9E000000-0000-4000-8000-000000000009"); };
  AdaptiveAcousticCorrectionProposal proposal =
      Report::correctionProposal(speakerNode(), report(), request(), revision);
  EXPECT_EQ(proposal.revision, revision());
  EXPECT_EQ(proposal.speakerDeviceID, kSpeaker);
  EXPECT_EQ(proposal.optimizationMode, ListenerOptimizationMode::sofa);
  EXPECT_EQ(proposal.measurements.size(), 6u);
  EXPECT_TRUE(proposal.requiresUserApproval);
  EXPECT_FALSE(proposal.automaticApplicationAllowed);

  SpeakerNode moved = speakerNode();
  moved.placementRevision = 5;
  SpeakerNode rerouted = speakerNode();
  rerouted.routeFingerprint = Bytes{0xAB};
  SpeakerNode other = speakerNode(kMicrophone);
  // A node that moved, was rerouted, or is another device makes the stored measurement stale, and
  // each of these is refused as contextChanged.
  for (const SpeakerNode& node : {moved, rerouted, other}) {
    EXPECT_EQ(failureOf<AdaptiveAcousticCorrectionError>(
                  [&] { Report::correctionProposal(node, report(), request(), revision); }),
              AdaptiveAcousticCorrectionError::contextChanged);
  }
  Report unchecked = report();
  unchecked.requiresUserReview = false;
  // With a report that fails its own check and a node that has moved, the report's protocol error
  // is thrown, not contextChanged.
  EXPECT_EQ(failureOf<E>([&] { Report::correctionProposal(moved, unchecked, request(), revision); }),
            E::rawAudioPolicyViolation)
      << "the report's check comes before the node";
}

TEST(RoomAcousticMeasurementControlDecoding, NeedsExactlyOneCaseKey) {
  const std::string prepare = json::encode(RoomAcousticMeasurementControlPrepare{request()});
  const std::string cancel = json::encode(RoomAcousticMeasurementControlCancel{1, request().sessionID,
                                                                               request().challengeID, kMicrophone});
  // Two case keys in one object are refused with this exact decoder message.
  EXPECT_EQ(payload_test::decodeFailure<RoomAcousticMeasurementControl>(R"({"prepare":)" + prepare +
                                                                          R"(,"cancel":)" + cancel + "}"),
            "Invalid number of keys found, expected one.");
  // An unknown key next to a single case key does not count toward the limit, and the object still
  // decodes as prepare.
  EXPECT_TRUE(std::holds_alternative<RoomAcousticMeasurementControlPrepare>(
      json::decode<RoomAcousticMeasurementControl>(R"({"prepare":)" + prepare + R"(,"other":1})")));
}

}  // namespace
}  // namespace quorvex
