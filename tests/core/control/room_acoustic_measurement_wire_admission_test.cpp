// label: room-measurement
#include "core/control/room_acoustic_measurement_message_admission.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/control/control_message.h"
#include "tests/core/room_measurement/room_measurement_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace room_test;
using E = RoomAcousticMeasurementWireAdmissionError;
namespace Admission = RoomAcousticMeasurementWireAdmission;
using Direction = RoomAcousticMeasurementWireDirection;
using Phase = RoomAcousticMeasurementPhase;

// Shorthands for the two directions; the tables below show that controls (prepare, start-at,
// cancel) may only travel toDevice and that statuses and reports may only travel toHost.
constexpr Direction toDevice = Direction::hostToMeasurementDevice;
constexpr Direction toHost = Direction::measurementDeviceToHost;

// With the defaults this returns iOS with protocol version 1, the only combination the tables
// treat as able to measure: macOS, iPadOS, a missing version or version 2 each give
// unsupportedCapability.
ReceiverCapabilities phone(std::optional<std::uint16_t> version = 1, DevicePlatform platform = DevicePlatform::iOS) {
  ReceiverCapabilities capabilities;
  capabilities.platform = platform;
  capabilities.roomAcousticMeasurementProtocolVersion = version;
  return capabilities;
}

// Runs admit and returns the error it fails with, so a nullopt result means the message was
// admitted; every table compares its expected value against this.
std::optional<E> admission(const ControlMessage& message, Direction direction, const DeviceID& sender,
                           const ReceiverCapabilities& capabilities,
                           const std::optional<RoomAcousticMeasurementRequest>& active) {
  return failureOf<E>([&] { Admission::admit(message, direction, sender, capabilities, active); });
}

// One message of every kind the control channel carries, each with its
// payload as a default value.
template <std::size_t... Index>
std::vector<ControlMessage> oneOfEach(std::index_sequence<Index...>) {
  // The pack expansion builds one element per index, taking the variant's alternative at that
  // index, so the vector has exactly variant_size elements in declaration order.
  return {ControlMessage{std::variant_alternative_t<Index, ControlMessage::Kind>{}}...};
}
std::vector<ControlMessage> everyKind() {
  // Because the sequence is sized from the variant itself, any kind added to ControlMessage::Kind
  // enters the refusal test below without editing it.
  return oneOfEach(std::make_index_sequence<std::variant_size_v<ControlMessage::Kind>>{});
}

// A message of another family, though its name starts like this family's.
const ControlMessage otherKind{ControlMessage::RoomAcousticSpeakerEmission{}};

// The target emission time of 9'000'000'000 ns is nonzero on purpose: the zeroTime cases show that
// a zero target fails the start-at's own check.
RoomAcousticMeasurementStart start(const RoomAcousticMeasurementRequest& r = request()) {
  return RoomAcousticMeasurementStart::forRequest(1, r, uuid("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"),
                                                  uuid("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112"),
                                                  uuid("4D5E6F70-8192-43A4-B5C6-D7E8F9011223"), 9'000'000'000ull);
}
// Prepare, start-at and cancel all ride in this single RoomAcousticMeasurement kind, so direction
// is judged per kind and not per control.
ControlMessage controlMessage(const RoomAcousticMeasurementControl& control) {
  return ControlMessage{ControlMessage::RoomAcousticMeasurement{control}};
}
ControlMessage prepare(const RoomAcousticMeasurementRequest& r = request()) {
  return controlMessage(RoomAcousticMeasurementControlPrepare{r});
}
ControlMessage startAt(const RoomAcousticMeasurementStart& s = start()) {
  return controlMessage(RoomAcousticMeasurementControlStartAt{s});
}
// The defaults copy the session and challenge of request() and name kMicrophone, so the default
// cancel matches the default active request; a nil session is refused as invalidPayload even when
// no request is active.
ControlMessage cancel(Uuid sessionID = request().sessionID, Uuid challengeID = request().challengeID,
                      DeviceID device = kMicrophone) {
  return controlMessage(RoomAcousticMeasurementControlCancel{1, sessionID, challengeID, device});
}
// The status is derived from r through forRequest, so it carries that request's identity;
// status(Phase::failed) with no failure is the "broken status" that the tables refuse as
// invalidPayload.
ControlMessage status(Phase phase = Phase::ready,
                      std::optional<RoomAcousticMeasurementFailure> failure = std::nullopt,
                      const RoomAcousticMeasurementRequest& r = request()) {
  return ControlMessage{
      ControlMessage::RoomAcousticMeasurementStatus{RoomAcousticMeasurementStatus::forRequest(1, r, phase, failure)}};
}
ControlMessage reportMessage(const RoomAcousticMeasurementReport& r = report()) {
  return ControlMessage{ControlMessage::RoomAcousticMeasurementReport{r}};
}

// Only the challenge differs from request(), which isolates the mismatchedChallenge outcome.
RoomAcousticMeasurementRequest otherChallenge() {
  RoomAcousticMeasurementRequest r = request();
  r.challengeID = uuid("C0FFEE00-1234-4567-89AB-0000000000AA");
  return r;
}
// Only the measurement device differs. Because the sender in the tables is kMicrophone, prepare,
// start-at, status and report for this request are refused as unauthenticatedParticipant, except a
// broken status, whose own check runs first.
RoomAcousticMeasurementRequest otherDevice() {
  RoomAcousticMeasurementRequest r = request();
  r.measurementDeviceID = device("22222222-2222-4333-8444-555555555555");
  return r;
}

// The rows encode the order of checks: sender, then capability, then direction, then a per-kind
// order. Prepare needs no active request, start-at and cancel check themselves before the active
// request, and statuses and reports need the active request before their own check.
TEST(RoomAcousticMeasurementWireAdmission, AdmitsOnlyWhatBelongsToTheActiveMeasurement) {
  const std::optional<RoomAcousticMeasurementRequest> active = request();
  const std::optional<RoomAcousticMeasurementRequest> none;
  // A default DeviceID stands for a sender with no authenticated identity; it outranks every other
  // fault, even on a Mac.
  const DeviceID nobody{};

  RoomAcousticMeasurementReport lateReport = report();
  // A 600 ms direct-path delay fails only the report's value check, so this row shows that sender
  // and identity are judged before values.
  lateReport.directPathDelayMilliseconds = 600;
  RoomAcousticMeasurementReport otherDeviceReport = report(otherDevice());
  RoomAcousticMeasurementStart zeroTime = start();
  // A zero target fails start-at's own check, and it gives invalidPayload even with no active
  // request, ahead of missingActiveRequest.
  zeroTime.targetHostEmissionTimeNanoseconds = 0;
  RoomAcousticMeasurementStart otherSpeaker = start();
  // A start-at naming a different speaker is refused as mismatchedChallenge, not as a participant
  // fault.
  otherSpeaker.speakerDeviceID = device("5BEA4E00-0000-4000-8000-0000000000FF");
  RoomAcousticMeasurementRequest version2 = request();
  // Protocol version 2 inside the request fails the prepare's own check (invalidPayload), whereas
  // version 2 in the receiver's capabilities gives unsupportedCapability.
  version2.protocolVersion = 2;
  ControlMessage failedWithoutFailure = status(Phase::failed);
  // Both broken statuses give invalidPayload, even the one for another device, so a status's own
  // check comes before the device comparison.
  ControlMessage failedWithoutFailureElsewhere = status(Phase::failed, std::nullopt, otherDevice());

  struct Row {
    std::string name;
    ControlMessage message;
    Direction direction;
    DeviceID sender;
    ReceiverCapabilities capabilities;
    std::optional<RoomAcousticMeasurementRequest> active;
    // nullopt means the message is admitted.
    std::optional<E> expected;
  };
  // Note "same prepare again": a prepare equal to the active request is admitted, while one for
  // another challenge is refused as mismatchedChallenge.
  const std::vector<Row> rows{
      // Who speaks and whether it can measure come before anything else.
      {"valid report, nobody authenticated", reportMessage(report()), toHost, nobody, phone(), active,
       E::unauthenticatedParticipant},
      {"nobody authenticated, on a Mac", prepare(), toDevice, nobody, phone(1, DevicePlatform::macOS), none,
       E::unauthenticatedParticipant},
      {"Mac", prepare(), toDevice, kMicrophone, phone(1, DevicePlatform::macOS), none, E::unsupportedCapability},
      {"iPad", prepare(), toDevice, kMicrophone, phone(1, DevicePlatform::iPadOS), none, E::unsupportedCapability},
      {"iPhone without a version", prepare(), toDevice, kMicrophone, phone(std::nullopt), none,
       E::unsupportedCapability},
      {"iPhone with version 2", prepare(), toDevice, kMicrophone, phone(2), none, E::unsupportedCapability},
      {"other kind, bad capability", otherKind, toHost, kMicrophone, phone(2), active, E::unsupportedCapability},
      // Direction.
      {"status to the device", status(), toDevice, kMicrophone, phone(), active, E::invalidDirection},
      {"report to the device", reportMessage(report()), toDevice, kMicrophone, phone(), active, E::invalidDirection},
      {"control to the host", prepare(), toHost, kMicrophone, phone(), none, E::invalidDirection},
      {"other kind to the device", otherKind, toDevice, kMicrophone, phone(), active, E::invalidDirection},
      {"other kind to the host", otherKind, toHost, kMicrophone, phone(), active, E::invalidDirection},
      // Prepare.
      {"first prepare", prepare(), toDevice, kMicrophone, phone(), none, std::nullopt},
      {"same prepare again", prepare(), toDevice, kMicrophone, phone(), active, std::nullopt},
      {"prepare of another challenge", prepare(otherChallenge()), toDevice, kMicrophone, phone(), active,
       E::mismatchedChallenge},
      {"prepare for another device", prepare(otherDevice()), toDevice, kMicrophone, phone(), none,
       E::unauthenticatedParticipant},
      {"prepare failing its check", prepare(version2), toDevice, kMicrophone, phone(), none, E::invalidPayload},
      // Start-at and cancel: their own check comes before the active request.
      {"start-at", startAt(), toDevice, kMicrophone, phone(), active, std::nullopt},
      {"start-at without a request", startAt(), toDevice, kMicrophone, phone(), none, E::missingActiveRequest},
      {"start-at at time 0 without a request", startAt(zeroTime), toDevice, kMicrophone, phone(), none,
       E::invalidPayload},
      {"start-at at time 0", startAt(zeroTime), toDevice, kMicrophone, phone(), active, E::invalidPayload},
      {"start-at for another speaker", startAt(otherSpeaker), toDevice, kMicrophone, phone(), active,
       E::mismatchedChallenge},
      {"start-at for another device", startAt(start(otherDevice())), toDevice, kMicrophone, phone(), active,
       E::unauthenticatedParticipant},
      {"cancel", cancel(), toDevice, kMicrophone, phone(), active, std::nullopt},
      {"cancel without a request", cancel(), toDevice, kMicrophone, phone(), none, E::missingActiveRequest},
      {"cancel with a nil session, no request", cancel(Uuid{}), toDevice, kMicrophone, phone(), none,
       E::invalidPayload},
      {"cancel of another challenge", cancel(request().sessionID, otherChallenge().challengeID), toDevice,
       kMicrophone, phone(), active, E::mismatchedChallenge},
      // Statuses: the active request comes before their own check.
      {"status", status(), toHost, kMicrophone, phone(), active, std::nullopt},
      {"status without a request", status(), toHost, kMicrophone, phone(), none, E::missingActiveRequest},
      {"broken status without a request", failedWithoutFailure, toHost, kMicrophone, phone(), none,
       E::missingActiveRequest},
      {"broken status", failedWithoutFailure, toHost, kMicrophone, phone(), active, E::invalidPayload},
      {"broken status of another device", failedWithoutFailureElsewhere, toHost, kMicrophone, phone(), active,
       E::invalidPayload},
      {"status of another device", status(Phase::ready, std::nullopt, otherDevice()), toHost, kMicrophone, phone(),
       active, E::unauthenticatedParticipant},
      {"status of another challenge", status(Phase::ready, std::nullopt, otherChallenge()), toHost, kMicrophone,
       phone(), active, E::mismatchedChallenge},
      {"rejected status", status(Phase::rejected, RoomAcousticMeasurementFailure::authorizationDenied), toHost,
       kMicrophone, phone(), active, std::nullopt},
      // Reports: sender, then identity, then values.
      {"report", reportMessage(report()), toHost, kMicrophone, phone(), active, std::nullopt},
      {"report without a request", reportMessage(report()), toHost, kMicrophone, phone(), none,
       E::missingActiveRequest},
      {"report of another device", reportMessage(otherDeviceReport), toHost, kMicrophone, phone(), active,
       E::unauthenticatedParticipant},
      {"report of another challenge", reportMessage(report(otherChallenge())), toHost, kMicrophone, phone(), active,
       E::mismatchedChallenge},
      {"report with a 600 ms delay", reportMessage(lateReport), toHost, kMicrophone, phone(), active,
       E::invalidPayload},
  };
  // The row name is streamed so that a failing expectation identifies its case.
  for (const auto& row : rows) {
    EXPECT_EQ(admission(row.message, row.direction, row.sender, row.capabilities, row.active), row.expected)
        << row.name;
  }
}

// Each kind of the family travels one way only, and the direction is judged
// before the payload and before the active request.
TEST(RoomAcousticMeasurementWireAdmission, EachKindOfTheFamilyTravelsOnlyItsOwnWay) {
  const std::optional<RoomAcousticMeasurementRequest> active = request();
  const std::optional<RoomAcousticMeasurementRequest> none;
  RoomAcousticMeasurementStart zeroTime = start();
  zeroTime.targetHostEmissionTimeNanoseconds = 0;
  RoomAcousticMeasurementReport lateReport = report();
  lateReport.directPathDelayMilliseconds = 600;

  // Each kind is tried both ways, so admittedItsWay is the result only for the allowed direction.
  const struct {
    const char* name;
    ControlMessage message;
    Direction way;  // the direction it may travel
    std::optional<RoomAcousticMeasurementRequest> active;
    std::optional<E> admittedItsWay;
  } rows[] = {
      {"prepare", prepare(), toDevice, none, std::nullopt},
      {"prepare while active", prepare(), toDevice, active, std::nullopt},
      {"start-at", startAt(), toDevice, active, std::nullopt},
      {"start-at without a request", startAt(), toDevice, none, E::missingActiveRequest},
      {"start-at at time 0", startAt(zeroTime), toDevice, active, E::invalidPayload},
      {"cancel", cancel(), toDevice, active, std::nullopt},
      {"cancel without a request", cancel(), toDevice, none, E::missingActiveRequest},
      {"status", status(), toHost, active, std::nullopt},
      {"status without a request", status(), toHost, none, E::missingActiveRequest},
      {"broken status", status(Phase::failed), toHost, active, E::invalidPayload},
      {"report", reportMessage(), toHost, active, std::nullopt},
      {"report without a request", reportMessage(), toHost, none, E::missingActiveRequest},
      {"report with a 600 ms delay", reportMessage(lateReport), toHost, active, E::invalidPayload},
  };
  for (const auto& row : rows) {
    // Flips the direction so the same message can be sent the forbidden way.
    const Direction otherWay = row.way == toDevice ? toHost : toDevice;
    EXPECT_EQ(admission(row.message, row.way, kMicrophone, phone(), row.active), row.admittedItsWay) << row.name;
    // The forbidden way always yields invalidDirection, whatever the payload or active request;
    // for example, the zero-time start-at sent toHost gives invalidDirection and not
    // invalidPayload.
    EXPECT_EQ(admission(row.message, otherWay, kMicrophone, phone(), row.active), E::invalidDirection) << row.name;
    // Still, who speaks and whether it can measure come first.
    EXPECT_EQ(admission(row.message, otherWay, DeviceID{}, phone(2), row.active), E::unauthenticatedParticipant)
        << row.name;
    // A known sender with version 2 gives unsupportedCapability rather than invalidDirection, so
    // capability outranks direction. The previous check, with a nil sender and the same version 2,
    // shows that the sender outranks capability.
    EXPECT_EQ(admission(row.message, otherWay, kMicrophone, phone(2), row.active), E::unsupportedCapability)
        << row.name;
  }
}

// No message of another family is admitted, in either direction, and each is
// refused only after the participant's checks.
TEST(RoomAcousticMeasurementWireAdmission, RefusesEveryOtherKindBothWays) {
  // These are the kindName strings of the family's three kinds; RoomAcousticSpeakerEmission shares
  // the prefix but is absent here, so it counts as another kind.
  const std::set<std::string_view> family{"roomAcousticMeasurement", "roomAcousticMeasurementStatus",
                                          "roomAcousticMeasurementReport"};
  std::size_t others = 0;
  for (const ControlMessage& message : everyKind()) {
    if (family.contains(message.kindName())) continue;
    ++others;
    for (Direction direction : {toDevice, toHost}) {
      // With and without an active request, no other kind passes either way; direction alone
      // refuses it.
      for (const auto& active : {std::optional<RoomAcousticMeasurementRequest>{}, std::optional{request()}}) {
        EXPECT_EQ(admission(message, direction, kMicrophone, phone(), active), E::invalidDirection)
            << message.kindName();
      }
      // Even for kinds outside the family, a nil sender is reported before direction.
      EXPECT_EQ(admission(message, direction, DeviceID{}, phone(), request()), E::unauthenticatedParticipant)
          << message.kindName();
      // A macOS receiver is reported as unsupportedCapability before direction for these kinds as
      // well.
      EXPECT_EQ(admission(message, direction, kMicrophone, phone(1, DevicePlatform::macOS), request()),
                E::unsupportedCapability)
          << message.kindName();
    }
  }
  // The count of non-family kinds must equal the size of controlMessageKindNames less the three
  // family names, so everyKind and that list must agree in size.
  EXPECT_EQ(others, controlMessageKindNames.size() - family.size());
}

// A capture duration of 20000 ms makes the request fail its own check. A start-at built from it,
// against that same request, is refused as mismatchedChallenge, so a start-at is matched only
// against an active request that itself passes; a report for it still reaches the value check and
// gives invalidPayload.
TEST(RoomAcousticMeasurementWireAdmission, AStartAtIsHeldToAnActiveRequestThatFailsItsOwnCheck) {
  RoomAcousticMeasurementRequest broken = request();
  broken.captureDurationMilliseconds = 20000;
  EXPECT_EQ(admission(startAt(start(broken)), toDevice, kMicrophone, phone(), broken), E::mismatchedChallenge);
  EXPECT_EQ(admission(reportMessage(report(broken)), toHost, kMicrophone, phone(), broken), E::invalidPayload);
}

}  // namespace
}  // namespace quorvex
