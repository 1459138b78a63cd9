// label: clock
#include "core/clock/device_clock_messages.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/clock/clock_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using clock_test::device;
using clock_test::failureOf;
using clock_test::uuid;
using Error = DeviceClockMessageError;

// The largest uint64, used both as an out-of-range sequence and as a full-width JSON value.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// 2^63 is the first host time the probe rejects, because sent times must fit a signed 64-bit
// value.
constexpr std::uint64_t kTwoToThe63 = std::uint64_t{1} << 63;

// The four identifiers are distinct and non-zero, so a failing case can be traced to the one field
// its edit zeroes.
const Uuid kSession = uuid("11111111-1111-4111-8111-111111111111");
const DeviceID kReceiver = device("22222222-2222-4222-8222-222222222222");
const Uuid kGeneration = uuid("33333333-3333-4333-8333-333333333333");
const Uuid kCalibration = uuid("44444444-4444-4444-8444-444444444444");
// A device wrapping the all-zero UUID counts as a missing receiver.
const DeviceID kZeroDevice{allZeroUUID};

// A valid probe with sequence 7, sent at host time 1,000,000.
DeviceClockProbe probe() { return {kSession, kReceiver, kGeneration, 7, 1'000'000}; }
// The reply repeats the probe's fields and adds receiver receive and send times of 500 and 600.
// These are receiver-clock readings, so being below the host time is allowed.
DeviceClockReply reply() { return {kSession, kReceiver, kGeneration, 7, 1'000'000, 500, 600}; }
// Host reference 10, receiver reference 20, offset -3.5, rate 1.0001, uncertainty 1.5 ms and
// confidence 0.9 all lie inside the accepted ranges.
DistributedAudioClockMapping validMapping() { return {10, 20, -3.5, 1.0001, 1.5, 0.9}; }
DeviceClockCalibration calibration() { return {kSession, kReceiver, kGeneration, kCalibration, validMapping()}; }
DeviceClockAcknowledgement acknowledgement() { return {kSession, kReceiver, kGeneration, kCalibration}; }

// Takes the record by value, applies the edit to that copy and returns it, so each row starts from
// a fresh valid fixture.
template <class Record, class Edit>
Record edited(Record record, Edit edit) {
  edit(record);
  return record;
}

TEST(DeviceClockProbeMessage, ValidationInOrder) {
  struct Case {
    const char* name;
    DeviceClockProbe probe;
    std::optional<Error> error;
  };
  // Identifiers are checked before the timestamp. Sequence must lie in 1 to max - 1, and the host
  // send time in 1 to 2^63 - 1. The rows that break both an identifier and the time report
  // invalidIdentifier, which shows the order. Some lambdas use the comma operator to make two
  // assignments in one statement.
  const Case cases[] = {
      {"valid", probe(), std::nullopt},
      {"zero session", edited(probe(), [](auto& p) { p.sessionID = allZeroUUID; }), Error::invalidIdentifier},
      {"zero receiver", edited(probe(), [](auto& p) { p.receiverID = kZeroDevice; }), Error::invalidIdentifier},
      {"zero generation", edited(probe(), [](auto& p) { p.generation = allZeroUUID; }), Error::invalidIdentifier},
      {"sequence 0", edited(probe(), [](auto& p) { p.sequence = 0; }), Error::invalidIdentifier},
      {"sequence max", edited(probe(), [](auto& p) { p.sequence = kMax; }), Error::invalidIdentifier},
      {"sequence 1", edited(probe(), [](auto& p) { p.sequence = 1; }), std::nullopt},
      {"sequence max - 1", edited(probe(), [](auto& p) { p.sequence = kMax - 1; }), std::nullopt},
      {"sequence max with time 0",
       edited(probe(), [](auto& p) { p.sequence = kMax, p.hostSentNanoseconds = 0; }), Error::invalidIdentifier},
      {"host time 0", edited(probe(), [](auto& p) { p.hostSentNanoseconds = 0; }), Error::invalidTimestamp},
      {"host time 2^63", edited(probe(), [](auto& p) { p.hostSentNanoseconds = kTwoToThe63; }),
       Error::invalidTimestamp},
      {"host time max", edited(probe(), [](auto& p) { p.hostSentNanoseconds = kMax; }), Error::invalidTimestamp},
      {"host time 1", edited(probe(), [](auto& p) { p.hostSentNanoseconds = 1; }), std::nullopt},
      {"host time 2^63 - 1", edited(probe(), [](auto& p) { p.hostSentNanoseconds = kTwoToThe63 - 1; }),
       std::nullopt},
      {"zero session and time 0",
       edited(probe(), [](auto& p) { p.sessionID = allZeroUUID, p.hostSentNanoseconds = 0; }),
       Error::invalidIdentifier},
  };
  for (const auto& c : cases) {
    // failureOf yields the DeviceClockMessageError that validate throws, or nothing, so valid rows
    // compare against std::nullopt.
    EXPECT_EQ(failureOf<Error>([&] { c.probe.validate(); }), c.error) << c.name;
  }
}

TEST(DeviceClockReplyMessage, ValidationInOrder) {
  struct Case {
    const char* name;
    DeviceClockReply reply;
    std::optional<Error> error;
  };
  // The reply first runs the probe's checks, which is why a sequence of 0 beats a zero receive
  // time and an out-of-range host time beats an over-long hold. The receive time must be non-zero
  // and the send time must not precede it. The receiver times have no upper bound and need no
  // relation to the host time. The hold may last up to exactly 100,000,000 ns; one nanosecond more
  // gives invalidProcessingTime.
  const Case cases[] = {
      {"valid", reply(), std::nullopt},
      {"no processing time", edited(reply(), [](auto& r) { r.receiverSentNanoseconds = 500; }), std::nullopt},
      {"host time above both receiver times", edited(reply(), [](auto& r) { r.hostSentNanoseconds = 1'000'000'000; }),
       std::nullopt},
      {"receiver times without upper bound",
       edited(reply(), [](auto& r) { r.receiverReceivedNanoseconds = kMax - 5, r.receiverSentNanoseconds = kMax; }),
       std::nullopt},
      {"receive time 0", edited(reply(), [](auto& r) { r.receiverReceivedNanoseconds = 0; }), Error::invalidTimestamp},
      {"both receiver times 0",
       edited(reply(), [](auto& r) { r.receiverReceivedNanoseconds = 0, r.receiverSentNanoseconds = 0; }),
       Error::invalidTimestamp},
      {"sent before received", edited(reply(), [](auto& r) { r.receiverSentNanoseconds = 499; }),
       Error::invalidTimestamp},
      {"held exactly 100 ms", edited(reply(), [](auto& r) { r.receiverSentNanoseconds = 500 + 100'000'000; }),
       std::nullopt},
      {"held 100 ms + 1 ns", edited(reply(), [](auto& r) { r.receiverSentNanoseconds = 500 + 100'000'001; }),
       Error::invalidProcessingTime},
      {"bad probe part wins",
       edited(reply(), [](auto& r) { r.sequence = 0, r.receiverReceivedNanoseconds = 0; }), Error::invalidIdentifier},
      {"bad host time wins over processing",
       edited(reply(), [](auto& r) { r.hostSentNanoseconds = kTwoToThe63, r.receiverSentNanoseconds = kMax; }),
       Error::invalidTimestamp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { c.reply.validate(); }), c.error) << c.name;
  }
}

TEST(DeviceClockCalibrationMessage, IdentifiersFirstThenTheMappingAsOneCase) {
  struct Case {
    const char* name;
    DeviceClockCalibration calibration;
    std::optional<Error> error;
  };
  // An uncertainty of 9 ms is outside what a mapping accepts, so this helper makes a calibration
  // whose only fault is its mapping.
  auto badMapping = [](DeviceClockCalibration c) {
    c.mapping.uncertaintyMilliseconds = 9;
    return c;
  };
  // The four identifiers are checked before the mapping, so a zero calibration ID is reported even
  // when the mapping is also bad. Every mapping fault (uncertainty, zero host reference, rate
  // 0.999) collapses into one code, invalidMapping.
  const Case cases[] = {
      {"valid", calibration(), std::nullopt},
      {"zero session", edited(calibration(), [](auto& c) { c.sessionID = allZeroUUID; }), Error::invalidIdentifier},
      {"zero receiver", edited(calibration(), [](auto& c) { c.receiverID = kZeroDevice; }), Error::invalidIdentifier},
      {"zero generation", edited(calibration(), [](auto& c) { c.generation = allZeroUUID; }),
       Error::invalidIdentifier},
      {"zero calibration before the bad mapping",
       edited(badMapping(calibration()), [](auto& c) { c.calibrationID = allZeroUUID; }), Error::invalidIdentifier},
      {"uncertainty 9 ms", badMapping(calibration()), Error::invalidMapping},
      {"host reference 0", edited(calibration(), [](auto& c) { c.mapping.hostReferenceNanoseconds = 0; }),
       Error::invalidMapping},
      {"rate 0.999", edited(calibration(), [](auto& c) { c.mapping.receiverNanosecondsPerHostNanosecond = 0.999; }),
       Error::invalidMapping},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { c.calibration.validate(); }), c.error) << c.name;
  }
}

TEST(DeviceClockAcknowledgementMessage, EveryIdentifierMustBeSet) {
  EXPECT_EQ(failureOf<Error>([] { acknowledgement().validate(); }), std::nullopt);
  // Zeroes one identifier per pass. The field index is streamed with the failure message to show
  // which identifier was not caught.
  for (int field = 0; field < 4; ++field) {
    DeviceClockAcknowledgement a = acknowledgement();
    if (field == 0) a.sessionID = allZeroUUID;
    if (field == 1) a.receiverID = kZeroDevice;
    if (field == 2) a.generation = allZeroUUID;
    if (field == 3) a.calibrationID = allZeroUUID;
    EXPECT_EQ(failureOf<Error>([&] { a.validate(); }), Error::invalidIdentifier) << field;
  }
}

TEST(DeviceClockControlMessage, ValidatesItsCase) {
  struct Case {
    const char* name;
    DeviceClockControl control;
    std::optional<Error> error;
  };
  // validate on the control union checks whichever case it holds with that case's rules. Stop
  // carries only session, receiver and generation, each of which must be set.
  const Case cases[] = {
      {"probe", DeviceClockControlProbe{probe()}, std::nullopt},
      {"bad probe", DeviceClockControlProbe{edited(probe(), [](auto& p) { p.hostSentNanoseconds = 0; })},
       Error::invalidTimestamp},
      {"calibration", DeviceClockControlCalibration{calibration()}, std::nullopt},
      {"bad calibration",
       DeviceClockControlCalibration{edited(calibration(), [](auto& c) { c.mapping.confidence = 2; })},
       Error::invalidMapping},
      {"stop", DeviceClockControlStop{kSession, kReceiver, kGeneration}, std::nullopt},
      {"stop without generation", DeviceClockControlStop{kSession, kReceiver, allZeroUUID}, Error::invalidIdentifier},
      {"stop without receiver", DeviceClockControlStop{kSession, kZeroDevice, kGeneration}, Error::invalidIdentifier},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf<Error>([&] { validate(c.control); }), c.error) << c.name;
  }
}

TEST(DeviceClockMessagesJson, RecordsRoundTripWithFullWidthIntegers) {
  // Sequence and all three timestamps at the uint64 maximum must survive JSON, even though
  // validate would refuse the sequence.
  DeviceClockReply wide{kSession, kReceiver, kGeneration, kMax, kMax, kMax, kMax};
  EXPECT_EQ(json::decode<DeviceClockReply>(json::encode(wide)), wide);
  DeviceClockProbe probeValue = probe();
  probeValue.hostSentNanoseconds = kMax;
  EXPECT_EQ(json::decode<DeviceClockProbe>(json::encode(probeValue)), probeValue);
  EXPECT_EQ(json::decode<DeviceClockCalibration>(json::encode(calibration())), calibration());
  EXPECT_EQ(json::decode<DeviceClockAcknowledgement>(json::encode(acknowledgement())), acknowledgement());
  for (const DeviceClockControl& control :
       {DeviceClockControl{DeviceClockControlProbe{probe()}}, DeviceClockControl{DeviceClockControlCalibration{
                                                                  calibration()}},
        DeviceClockControl{DeviceClockControlStop{kSession, kReceiver, kGeneration}}}) {
    // The encoded text is printed on failure to show the wire form that did not round-trip.
    EXPECT_EQ(json::decode<DeviceClockControl>(json::encode(control)), control) << json::encode(control);
  }
}

TEST(DeviceClockMessagesJson, WireShapeOfEachCase) {
  const std::string session = "\"11111111-1111-4111-8111-111111111111\"";
  const std::string receiver = "{\"rawValue\":\"22222222-2222-4222-8222-222222222222\"}";
  const std::string generation = "\"33333333-3333-4333-8333-333333333333\"";
  // Keys appear in sorted order. Plain UUIDs are bare strings, while the receiver is wrapped as
  // {"rawValue": ...}.
  const std::string ids = "\"generation\":" + generation + ",\"receiverID\":" + receiver + ",\"sessionID\":" + session;
  EXPECT_EQ(json::encode(DeviceClockControl{DeviceClockControlStop{kSession, kReceiver, kGeneration}}),
            "{\"stop\":{" + ids + "}}");
  // The probe and calibration cases nest their record one level deeper, under "_0".
  EXPECT_EQ(json::encode(DeviceClockControl{DeviceClockControlProbe{probe()}}),
            "{\"probe\":{\"_0\":{\"generation\":" + generation + ",\"hostSentNanoseconds\":1000000,\"receiverID\":" +
                receiver + ",\"sequence\":7,\"sessionID\":" + session + "}}}");
  json::Json calibrationJson = json::toJson(DeviceClockControl{DeviceClockControlCalibration{calibration()}});
  // The mapping is compared with its own toJson form, so the test does not depend on how its
  // doubles are printed.
  EXPECT_EQ(calibrationJson["calibration"]["_0"]["mapping"], json::toJson(validMapping()));
  EXPECT_EQ(calibrationJson["calibration"]["_0"]["calibrationID"], "44444444-4444-4444-8444-444444444444");
}

TEST(DeviceClockMessagesJson, ControlNeedsExactlyOneCaseKey) {
  const std::string stop = json::write(json::toJson(DeviceClockControlStop{kSession, kReceiver, kGeneration}));
  const std::string probeBody = json::write(json::toJson(DeviceClockControlProbe{probe()}));
  // An empty object, two case keys, and only an unknown key are all refused. Each is a
  // typeMismatch with the invalidUnionKeyCount description.
  for (const std::string& text : {std::string("{}"), "{\"probe\":" + probeBody + ",\"stop\":" + stop + "}",
                                  std::string("{\"unknown\":{}}")}) {
    try {
      json::decode<DeviceClockControl>(text);
      // Reached only if decoding did not throw. A throw of any other type leaves the test as an
      // error.
      ADD_FAILURE() << "decoded " << text;
    } catch (const Failure<json::JsonError>& failure) {
      EXPECT_EQ(failure.error().kind, json::JsonError::Kind::typeMismatch) << text;
      EXPECT_EQ(failure.error().description, json::invalidUnionKeyCount) << text;
    }
  }
  // An extra unrelated key beside exactly one case key is ignored, so only case keys are counted.
  auto decoded = json::decode<DeviceClockControl>("{\"stop\":" + stop + ",\"unknown\":1}");
  EXPECT_EQ(decoded, (DeviceClockControl{DeviceClockControlStop{kSession, kReceiver, kGeneration}}));
}

TEST(DeviceClockMessagesJson, EveryKeyIsRequiredAndDecodingDoesNotValidate) {
  json::Json full = json::toJson(reply());
  // Each top-level key of a reply is removed in turn. Every removal must make decoding throw, so
  // no field has a default.
  for (const auto& item : full.items()) {
    json::Json missing = full;
    missing.erase(item.key());
    EXPECT_THROW(json::fromJson<DeviceClockReply>(missing), Failure<json::JsonError>) << item.key();
  }
  json::Json stop = json::toJson(DeviceClockControl{DeviceClockControlStop{kSession, kReceiver, kGeneration}});
  // A key missing inside the case payload is refused as well.
  stop["stop"].erase("generation");
  EXPECT_THROW(json::fromJson<DeviceClockControl>(stop), Failure<json::JsonError>);

  DeviceClockReply invalid = reply();
  invalid.sequence = 0;
  invalid.receiverReceivedNanoseconds = 0;
  // Decoding checks structure only: a sequence of 0 and a zero receive time come back as they
  // were.
  EXPECT_EQ(json::decode<DeviceClockReply>(json::encode(invalid)), invalid);
}

}  // namespace
}  // namespace quorvex
