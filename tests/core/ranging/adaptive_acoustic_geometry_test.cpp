// label: ranging-geometry
#include "core/ranging/adaptive_acoustic_geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/ranging/ranging_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace ranging_test;
using E = AdaptiveAcousticGeometryError;
using Route = AcousticAudioRouteKind;

// These are used as out-of-range inputs in the validation rows below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds a range from A to B with 30 dB signal, multipath and clock confidence of 1, built-in
// routes, a three-byte fingerprint and revision 9. The default 1 mm uncertainty is the smallest
// value validation accepts.
AcousticRangeObservation rangeOf(double meters, double uncertainty = 0.001) {
  return {kSession, payload_test::uuid("3EA50000-0000-4000-8000-000000000001"),
          A,        B,
          meters,   uncertainty,
          30,       1,
          1,        Route::builtIn,
          Route::builtIn, Bytes{0x01, 0x02, 0x03},
          9};
}

// The order of checks is shown by the row that puts one device at both ends and also uses an
// out-of-range distance: it reports invalidIdentifier, so identifiers and revision are checked
// before any number. All bounds are inclusive. −0.0 passes the zero lower bounds, and fingerprints
// may be 1 to 128 bytes long.
TEST(AcousticRangeObservationValidation, IdentifiersFirstThenRangesInOrder) {
  const struct {
    const char* why;
    std::function<void(AcousticRangeObservation&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"the example", [](auto&) {}, std::nullopt},
      {"nil session", [](auto& o) { o.sessionID = {}; }, E::invalidIdentifier},
      {"nil measurement", [](auto& o) { o.measurementID = {}; }, E::invalidIdentifier},
      {"nil source", [](auto& o) { o.sourceID = DeviceID{}; }, E::invalidIdentifier},
      {"nil destination", [](auto& o) { o.destinationID = DeviceID{}; }, E::invalidIdentifier},
      {"one device at both ends, numbers out of range too",
       [](auto& o) {
         o.destinationID = A;
         o.directPathDistanceMeters = 50;
       },
       E::invalidIdentifier},
      {"placement revision 0", [](auto& o) { o.placementRevision = 0; }, E::invalidIdentifier},
      {"3 cm", [](auto& o) { o.directPathDistanceMeters = 0.03; }, std::nullopt},
      {"20 m", [](auto& o) { o.directPathDistanceMeters = 20.0; }, std::nullopt},
      {"2.99 cm", [](auto& o) { o.directPathDistanceMeters = 0.0299; }, E::invalidObservation},
      {"20.0001 m", [](auto& o) { o.directPathDistanceMeters = 20.0001; }, E::invalidObservation},
      {"distance NaN", [](auto& o) { o.directPathDistanceMeters = nan; }, E::invalidObservation},
      {"uncertainty 1 mm", [](auto& o) { o.uncertaintyMeters = 0.001; }, std::nullopt},
      {"uncertainty 2 m", [](auto& o) { o.uncertaintyMeters = 2.0; }, std::nullopt},
      {"uncertainty 0.9 mm", [](auto& o) { o.uncertaintyMeters = 0.0009; }, E::invalidObservation},
      {"uncertainty infinite", [](auto& o) { o.uncertaintyMeters = inf; }, E::invalidObservation},
      {"ratio -20 dB", [](auto& o) { o.signalToNoiseRatioDB = -20; }, std::nullopt},
      {"ratio 120 dB", [](auto& o) { o.signalToNoiseRatioDB = 120; }, std::nullopt},
      {"ratio 120.1 dB", [](auto& o) { o.signalToNoiseRatioDB = 120.1; }, E::invalidObservation},
      {"multipath -0", [](auto& o) { o.multipathQuality = -0.0; }, std::nullopt},
      {"multipath -0.0001", [](auto& o) { o.multipathQuality = -0.0001; }, E::invalidObservation},
      {"multipath 1.0001", [](auto& o) { o.multipathQuality = 1.0001; }, E::invalidObservation},
      {"clock confidence -0", [](auto& o) { o.clockConfidence = -0.0; }, std::nullopt},
      {"clock confidence 1.0001", [](auto& o) { o.clockConfidence = 1.0001; }, E::invalidObservation},
      {"wired source", [](auto& o) { o.sourceRoute = Route::wired; }, E::invalidObservation},
      {"AirPlay destination", [](auto& o) { o.destinationRoute = Route::airPlay; }, E::invalidObservation},
      {"no fingerprint", [](auto& o) { o.routeFingerprint.clear(); }, E::invalidObservation},
      {"128-byte fingerprint", [](auto& o) { o.routeFingerprint.assign(128, 7); }, std::nullopt},
      {"129-byte fingerprint", [](auto& o) { o.routeFingerprint.assign(129, 7); }, E::invalidObservation},
  };
  for (const auto& row : rows) {
    // Each row starts from a fresh, valid 2 m observation, so each defect is tested on its own.
    AcousticRangeObservation observation = rangeOf(2.0);
    row.edit(observation);
    EXPECT_EQ(failureOf<E>([&] { observation.validate(); }), row.expected) << row.why;
  }
}

// The rows fit an uncertainty factor of 1 − 5·u/d. At 1 mm over 2 m that is 1 − 0.0025 = 0.9975,
// at 0.2 m it is 0.5, and at 0.4 m it is 0. A signal of 18 dB, halfway from 6 to 30 dB, scales the
// weight by √0.5.
TEST(AcousticRangeObservationWeight, SignalMultipathClockAndRelativeUncertainty) {
  const struct {
    const char* why;
    std::function<void(AcousticRangeObservation&)> edit;
    double weight;
  } rows[] = {
      {"30 dB, clean, 1 mm at 2 m", [](auto&) {}, 0.9975},
      {"6 dB gives nothing", [](auto& o) { o.signalToNoiseRatioDB = 6; }, 0},
      {"18 dB gives half the signal", [](auto& o) { o.signalToNoiseRatioDB = 18; }, std::sqrt(0.5) * 0.9975},
      {"a fifth of the distance uncertain", [](auto& o) { o.uncertaintyMeters = 0.4; }, 0},
      {"a tenth of the distance uncertain", [](auto& o) { o.uncertaintyMeters = 0.2; }, 0.5},
      {"multipath and clock multiply", [](auto& o) {
         o.multipathQuality = 0.5;
         o.clockConfidence = 0.5;
       }, 0.5 * 0.9975},
      {"distances below 5 cm count as 5 cm",
       [](auto& o) {
         // The distance is lifted to 5 cm, so 5 mm of uncertainty is a tenth of it, which gives a
         // factor of 1 − 0.5 = 0.5.
         o.directPathDistanceMeters = 0.03;
         o.uncertaintyMeters = 0.005;
       },
       0.5},
  };
  for (const auto& row : rows) {
    AcousticRangeObservation observation = rangeOf(2.0);
    row.edit(observation);
    EXPECT_NEAR(observation.rangingWeight(), row.weight, 1e-12) << row.why;
  }
}

TEST(AcousticGeometryRecordsJson, ObservationAndProposalRoundTrip) {
  const AcousticRangeObservation observation = rangeOf(2.5, 0.02);
  const json::Json json = json::toJson(observation);
  // The observation has thirteen fields. Device IDs are nested under rawValue, and the fingerprint
  // bytes 01 02 03 are written in base64.
  EXPECT_EQ(json.size(), 13u);
  EXPECT_EQ(json["sourceRoute"], "builtIn");
  EXPECT_EQ(json["routeFingerprint"], "AQID");
  EXPECT_EQ(json["sourceID"]["rawValue"], "AAAAAAAA-0000-4000-8000-000000000001");
  payload_test::expectRoundTrip(observation);

  const AcousticSpeakerGeometryProposal proposal{
      kSession,
      18446744073709551615ull,
      {A, B},
      {{A, {0, 0}}, {B, {3, 0}}, {C, {1.25, 0.5}}},
      {{A, {0, -0.0}}, {B, {3, -0.0}}, {C, {1.25, -0.5}}},
      AcousticGeometryDimensionality::planar,
      0.0125,
      0.75};
  const json::Json written = json::toJson(proposal);
  EXPECT_EQ(written["dimensionality"], "planar");
  EXPECT_EQ(written["primaryPositions"][2]["position"]["yMeters"], 0.5);
  payload_test::expectRoundTrip(proposal);
  // The unknown dimensionality name is refused with a JSON error instead of being mapped to any
  // known case.
  json::Json unknown = written;
  unknown["dimensionality"] = "volumetric";
  EXPECT_THROW(json::fromJson<AcousticSpeakerGeometryProposal>(unknown), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
