// label: correction
#include "core/correction/acoustic_space_primitives.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Error = AdaptiveAcousticSpaceValidationError;

// Table-driven checks of the validation and derived values of the acoustic-space value types
// (positions, orientations, speaker capabilities, timing), plus their JSON round trips. A Row
// holds a label, an edit that is applied to a copy of a valid base record, and whether the edited
// record must still validate. expectRows runs every row of a type against the single error code
// that the type's validate() reports. The tests therefore fix the accepted ranges and their
// inclusive edges, not which check fires first. The JSON test shows that decoding accepts values
// that validate() rejects afterwards.
template <class Record>
struct Row {
  // Label streamed with a failing expectation, so the test output names the row.
  const char* why;
  // Mutation applied to a fresh copy of the base; an empty lambda checks the base itself.
  std::function<void(Record&)> edit;
  // True when validate() must not throw; false when it must fail with the error shared by the row
  // set.
  bool valid;
};

template <class Record>
void expectRows(const Record& base, std::initializer_list<Row<Record>> rows, Error error) {
  for (const auto& row : rows) {
    // Each row works on its own copy, so edits never leak into later rows.
    Record record = base;
    row.edit(record);
    // failureOf gives back the caught error or nothing, so a valid row must produce no failure and
    // an invalid row exactly the shared error code.
    EXPECT_EQ(failureOf<Error>([&] { record.validate(); }), row.valid ? std::nullopt : std::optional(error))
        << row.why;
  }
}

TEST(AcousticVector3Validation, CoordinatesWithinAHundredMetres) {
  // Each coordinate is accepted up to ±100 m inclusive. The 100.000001 row shows there is no
  // tolerance past the bound, and NaN and infinite values fail.
  expectRows<AcousticVector3>({1, 2, 3},
                              {
                                  {"inside", [](auto&) {}, true},
                                  {"+100", [](auto& v) { v.xMeters = 100; }, true},
                                  {"-100", [](auto& v) { v.zMeters = -100; }, true},
                                  {"100.000001", [](auto& v) { v.yMeters = 100.000001; }, false},
                                  {"NaN", [](auto& v) { v.zMeters = nan; }, false},
                                  {"infinite", [](auto& v) { v.xMeters = -inf; }, false},
                              },
                              Error::invalidCoordinate);
  // The 3-4-12 case gives sqrt(9 + 16 + 144) = sqrt(169) = 13 exactly, and the result is the same
  // in either direction.
  EXPECT_EQ((AcousticVector3{0, 0, 0}.distance({3, 4, 12})), 13);
  EXPECT_EQ((AcousticVector3{3, 4, 12}.distance({0, 0, 0})), 13);
  // A sum of squares would overflow here.
  EXPECT_DOUBLE_EQ((AcousticVector3{0, 0, 0}.distance({3e200, 4e200, 0})), 5e200);
}

TEST(AcousticOrientationValidation, AnglesWithinTheirRanges) {
  // The aggregate order is yaw, pitch, roll (as the JSON decode below shows), so {180, 90, -180}
  // puts every angle on its bound. Pitch spans ±90° and yaw and roll span ±180°, all inclusive.
  expectRows<AcousticOrientation>({0, 0, 0},
                                  {
                                      {"bounds", [](auto& o) { o = {180, 90, -180}; }, true},
                                      {"negative bounds", [](auto& o) { o = {-180, -90, 180}; }, true},
                                      {"pitch 90.0001", [](auto& o) { o.pitchDegrees = 90.0001; }, false},
                                      {"yaw 180.5", [](auto& o) { o.yawDegrees = 180.5; }, false},
                                      {"NaN roll", [](auto& o) { o.rollDegrees = nan; }, false},
                                      {"infinite yaw", [](auto& o) { o.yawDegrees = inf; }, false},
                                  },
                                  Error::invalidOrientation);
}

TEST(SpeakerAcousticCapabilitiesValidation, RangeGainsAndDistortionThreshold) {
  // The reliable range must lie within 20…24000 Hz with lower strictly below upper. Correction
  // boost starts at 0 and 3.01 is rejected; a safe gain of 6 dB or NaN is rejected. The optional
  // distortion threshold may be absent, and when present must lie in -60…0 dBFS inclusive.
  expectRows<SpeakerAcousticCapabilities>(
      fullRangeCapabilities(),
      {
          {"base", [](auto&) {}, true},
          {"20…24000 Hz", [](auto& c) { c.lowerReliableFrequencyHz = 20; c.upperReliableFrequencyHz = 24000; }, true},
          {"equal frequencies", [](auto& c) { c.lowerReliableFrequencyHz = c.upperReliableFrequencyHz = 1000; }, false},
          {"reversed range", [](auto& c) { c.lowerReliableFrequencyHz = 5000; c.upperReliableFrequencyHz = 1000; }, false},
          {"19.99 Hz", [](auto& c) { c.lowerReliableFrequencyHz = 19.99; }, false},
          {"24000.01 Hz", [](auto& c) { c.upperReliableFrequencyHz = 24000.01; }, false},
          {"gains 0", [](auto& c) { c.maximumCorrectionBoostDB = c.maximumSafeDigitalGainDB = 0; }, true},
          {"boost 3.01", [](auto& c) { c.maximumCorrectionBoostDB = 3.01; }, false},
          {"boost below 0", [](auto& c) { c.maximumCorrectionBoostDB = -0.1; }, false},
          {"safe gain 6", [](auto& c) { c.maximumSafeDigitalGainDB = 6; }, false},
          {"safe gain NaN", [](auto& c) { c.maximumSafeDigitalGainDB = nan; }, false},
          {"no threshold", [](auto& c) { c.distortionThresholdDBFS.reset(); }, true},
          {"threshold 0", [](auto& c) { c.distortionThresholdDBFS = 0.0; }, true},
          {"threshold -60", [](auto& c) { c.distortionThresholdDBFS = -60.0; }, true},
          {"threshold +0.1", [](auto& c) { c.distortionThresholdDBFS = 0.1; }, false},
          {"threshold -60.1", [](auto& c) { c.distortionThresholdDBFS = -60.1; }, false},
          {"threshold NaN", [](auto& c) { c.distortionThresholdDBFS = nan; }, false},
          {"FIR and evidence are not examined",
           [](auto& c) { c.supportsShortFIR = true; c.evidence = SpeakerCapabilityEvidence::conservativeFallback; }, true},
      },
      Error::invalidCapabilities);
}

TEST(SpeakerTimingStateValidation, ComponentsTrimConfidenceAndBasis) {
  using Basis = ArrivalMeasurementBasis;
  // Each latency component is accepted within 0…1000 ms, manual trim within ±100 ms and confidence
  // within 0…1. A measured end-to-end arrival must be present exactly when the basis is
  // measuredEndToEnd; a measured 1000 ms is accepted and -1 ms is rejected.
  expectRows<SpeakerTimingState>(
      decomposedTiming(),
      {
          {"base", [](auto&) {}, true},
          {"components 0 and 1000",
           [](auto& t) {
             // Negative zero compares equal to zero, so it passes the lower bound.
             t.networkOneWayMilliseconds = -0.0;
             t.acousticPropagationMilliseconds = 1000;
           },
           true},
          {"component -0.001", [](auto& t) { t.decodeAndSchedulingMilliseconds = -0.001; }, false},
          {"component 1000.001", [](auto& t) { t.outputPresentationLatencyMilliseconds = 1000.001; }, false},
          {"component NaN", [](auto& t) { t.networkJitterMarginMilliseconds = nan; }, false},
          {"trim ±100", [](auto& t) { t.manualTrimMilliseconds = -100; }, true},
          {"trim 100.5", [](auto& t) { t.manualTrimMilliseconds = 100.5; }, false},
          {"confidence 0 and 1", [](auto& t) { t.confidence = 1; }, true},
          {"confidence 1.0001", [](auto& t) { t.confidence = 1.0001; }, false},
          {"decomposed with a measured arrival", [](auto& t) { t.measuredEndToEndArrivalMilliseconds = 40.0; }, false},
          {"measured without one", [](auto& t) { t.arrivalMeasurementBasis = Basis::measuredEndToEnd; }, false},
          {"measured 1000",
           [](auto& t) {
             t.arrivalMeasurementBasis = Basis::measuredEndToEnd;
             t.measuredEndToEndArrivalMilliseconds = 1000.0;
           },
           true},
          {"measured -1",
           [](auto& t) {
             t.arrivalMeasurementBasis = Basis::measuredEndToEnd;
             t.measuredEndToEndArrivalMilliseconds = -1.0;
           },
           false},
          {"route is not examined", [](auto& t) { t.route = AcousticAudioRouteKind::bluetooth; }, true},
      },
      Error::invalidTiming);
}

TEST(SpeakerTimingStateDerived, DeliveryAndArrivalFollowTheBasis) {
  // Under the decomposed basis, both derived figures come from the fixture's component fields.
  SpeakerTimingState timing = decomposedTiming();
  EXPECT_EQ(timing.deliveryMilliseconds(), 35);
  EXPECT_EQ(timing.outputToArrivalMilliseconds(), 17);
  // Switching to the measured basis makes the arrival figure follow the measurement: 45 matches
  // the 40 ms measured arrival plus the 5 ms trim.
  timing.arrivalMeasurementBasis = ArrivalMeasurementBasis::measuredEndToEnd;
  timing.manualTrimMilliseconds = 5;
  timing.measuredEndToEndArrivalMilliseconds = 40.0;
  EXPECT_EQ(timing.outputToArrivalMilliseconds(), 45);
}

TEST(AcousticSpacePrimitivesJson, DecodingNeverValidatesAndOptionalsAreOmitted) {
  SpeakerAcousticCapabilities capabilities = fullRangeCapabilities();
  capabilities.distortionThresholdDBFS.reset();
  // An absent optional is left out of the encoded object entirely rather than written as null.
  auto written = json::toJson(capabilities);
  EXPECT_FALSE(written.contains("distortionThresholdDBFS"));
  // Enums are written by case name.
  EXPECT_EQ(written["evidence"], "measured");
  EXPECT_EQ(json::fromJson<SpeakerAcousticCapabilities>(written), capabilities);

  // fromJson does not validate: a 50 dB boost decodes, and only validate() called afterwards
  // reports invalidCapabilities.
  written["maximumCorrectionBoostDB"] = 50;
  auto loud = json::fromJson<SpeakerAcousticCapabilities>(written);
  EXPECT_EQ(failureOf<Error>([&] { loud.validate(); }), Error::invalidCapabilities);
  // An unknown enum name, by contrast, is a decoding failure.
  written["evidence"] = "guessed";
  EXPECT_THROW(json::fromJson<SpeakerAcousticCapabilities>(written), Failure<json::JsonError>);

  SpeakerTimingState timing = decomposedTiming();
  auto timingJson = json::toJson(timing);
  EXPECT_FALSE(timingJson.contains("measuredEndToEndArrivalMilliseconds"));
  EXPECT_EQ(timingJson["arrivalMeasurementBasis"], "decomposedOutputAndPropagation");
  EXPECT_EQ(json::fromJson<SpeakerTimingState>(timingJson), timing);
  // Unknown keys such as "extra" are ignored on decoding.
  EXPECT_EQ(json::decode<AcousticOrientation>(R"({"yawDegrees":1,"pitchDegrees":2,"rollDegrees":3,"extra":0})"),
            (AcousticOrientation{1, 2, 3}));
}

}  // namespace
}  // namespace quorvex
