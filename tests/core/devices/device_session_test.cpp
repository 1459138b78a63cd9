// label: device-model
#include "core/devices/device_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/codec/json_codec.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Fixed session and receiver ids shared by the tests in this file.
const Uuid kSessionID = *Uuid::parse("6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7");
const DeviceID kReceiver{*Uuid::parse("11111111-2222-4333-8444-555555555555")};

// Returns the error carried by a thrown `Failure<DeviceSessionError>`, or nullopt when the action
// returns normally.
std::optional<DeviceSessionError> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<DeviceSessionError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Errors are reported in this order: empty set, unknown bits, the calibration sensor (0x04) mixed
// with anything else, then the input controller (0x08) mixed with anything else. Only 0x01, 0x02,
// 0x03, 0x04 and 0x08 pass.
TEST(DeviceSessionRoleSet, OnlyTheFiveValidSetsPassInCheckOrder) {
  using E = DeviceSessionError;
  struct Case {
    std::uint8_t raw;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {0x00, E::emptyRoles},
      {0x10, E::unknownRoles},
      {0xFF, E::unknownRoles},
      {0x11, E::unknownRoles},
      {0x05, E::calibrationSensorMustBeDedicated},
      {0x06, E::calibrationSensorMustBeDedicated},
      {0x07, E::calibrationSensorMustBeDedicated},
      // Both dedicated roles at once: the sensor rule is checked first.
      {0x0C, E::calibrationSensorMustBeDedicated},
      {0x0D, E::calibrationSensorMustBeDedicated},
      {0x0F, E::calibrationSensorMustBeDedicated},
      {0x09, E::inputControllerMustBeDedicated},
      {0x0A, E::inputControllerMustBeDedicated},
      {0x0B, E::inputControllerMustBeDedicated},
      {0x01, std::nullopt},
      {0x02, std::nullopt},
      {0x03, std::nullopt},
      {0x04, std::nullopt},
      {0x08, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { DeviceSessionRequest::validateRoles(DeviceSessionRoles{c.raw}); }), c.expected)
        << "roles 0x" << std::hex << int(c.raw);
  }
}

// `all` is the four known bits, 0x0F. Intersecting with it drops high bits, so 0xF3 becomes 0x03.
// The dedicated predicates need the single bit alone, so 0x0C is not a dedicated sensor. A set
// with audio counts as a primary remote device, while the sensor (0x04) does not.
TEST(DeviceSessionRoleSet, SetOperationsAndQueriesStayWithinEightBits) {
  const DeviceSessionRoles all = DeviceSessionRoles::all;
  EXPECT_EQ(all.rawValue, 0x0F);
  EXPECT_EQ(DeviceSessionRoles::of({DeviceSessionRoles::display, DeviceSessionRoles::programAudio}),
            DeviceSessionRoles::displayAndAudio);
  EXPECT_EQ(all.subtracting(DeviceSessionRoles::displayAndAudio).rawValue, 0x0C);
  EXPECT_EQ(DeviceSessionRoles{0xF3}.intersection(DeviceSessionRoles::all), DeviceSessionRoles::displayAndAudio);
  EXPECT_TRUE(DeviceSessionRoles::display.isSubset(DeviceSessionRoles::displayAndAudio));
  EXPECT_FALSE(DeviceSessionRoles::displayAndAudio.isSubset(DeviceSessionRoles::display));
  EXPECT_TRUE(DeviceSessionRoles{0x0F}.containsOnlyKnownRoles());
  EXPECT_FALSE(DeviceSessionRoles{0x10}.containsOnlyKnownRoles());

  EXPECT_TRUE(DeviceSessionRoles{0x02}.isPrimaryRemoteDevice());
  EXPECT_TRUE(DeviceSessionRoles{0x03}.isPrimaryRemoteDevice());
  EXPECT_FALSE(DeviceSessionRoles{0x04}.isPrimaryRemoteDevice());
  EXPECT_FALSE(DeviceSessionRoles{0x0C}.isDedicatedCalibrationSensor());
  EXPECT_TRUE(DeviceSessionRoles{0x04}.isDedicatedCalibrationSensor());
  EXPECT_FALSE(DeviceSessionRoles{0x09}.isDedicatedInputController());
  EXPECT_TRUE(DeviceSessionRoles{0x08}.isDedicatedInputController());
}

// Roles encode as a bare integer. Decoding accepts any value from 0 to 255 without validating it,
// but rejects out-of-range, negative, fractional and quoted numbers.
TEST(DeviceSessionRoleSet, JsonIsTheBareIntegerAndAnyEightBitValueDecodes) {
  EXPECT_EQ(json::encode(DeviceSessionRoles::displayAndAudio), "3");
  EXPECT_EQ(json::decode<DeviceSessionRoles>("255").rawValue, 0xFF);
  for (const char* text : {"256", "-1", "1.5", "\"3\""}) {
    EXPECT_THROW(json::decode<DeviceSessionRoles>(text), Failure<json::JsonError>) << text;
  }
}

// Presets are listed in `allCases` order. `rolesOf` gives each preset's bits, and
// `availablePreset` maps the input controller to `displayOnly`. `presetForRoles` inverts only the
// three display and audio sets and returns nullopt for every other set tried.
TEST(DeviceSessionPresetTable, RolesAndTheirPartialInverse) {
  using P = DeviceSessionPreset;
  struct Case {
    P preset;
    std::uint8_t roles;
    P available;
    std::string_view json;
  };
  const Case cases[] = {
      {P::displayAndAudio, 0x03, P::displayAndAudio, "\"displayAndAudio\""},
      {P::displayOnly, 0x01, P::displayOnly, "\"displayOnly\""},
      {P::audioOnly, 0x02, P::audioOnly, "\"audioOnly\""},
      {P::calibrationSensor, 0x04, P::calibrationSensor, "\"calibrationSensor\""},
      {P::inputController, 0x08, P::displayOnly, "\"inputController\""},
  };
  // `index` walks `allCases` alongside the table, so the rows must stay in enum order.
  std::size_t index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(json::allCases<P>()[index++], c.preset);
    EXPECT_EQ(rolesOf(c.preset).rawValue, c.roles) << json::encode(c.preset);
    EXPECT_EQ(availablePreset(c.preset), c.available) << json::encode(c.preset);
    EXPECT_EQ(json::encode(c.preset), c.json);
    EXPECT_EQ(json::decode<P>(c.json), c.preset);
  }
  EXPECT_EQ(json::allCases<P>().size(), 5u);
  EXPECT_THROW(json::decode<P>("\"DisplayOnly\""), Failure<json::JsonError>);

  EXPECT_EQ(presetForRoles(DeviceSessionRoles{0x03}), P::displayAndAudio);
  EXPECT_EQ(presetForRoles(DeviceSessionRoles{0x01}), P::displayOnly);
  EXPECT_EQ(presetForRoles(DeviceSessionRoles{0x02}), P::audioOnly);
  for (std::uint8_t raw : {0x00, 0x04, 0x08, 0x07, 0x13, 0x0F}) {
    EXPECT_EQ(presetForRoles(DeviceSessionRoles{raw}), std::nullopt) << int(raw);
  }
}

// Every preset with the calibration sensor fits within iOS support, and every display and audio
// preset fits within iPadOS support. The sensor list has four entries and ends with
// `calibrationSensor`.
TEST(DeviceSessionPresetTable, ListsMatchWhatTheTouchPlatformsSupport) {
  for (DeviceSessionPreset p : presetsWithCalibrationSensor) {
    EXPECT_TRUE(DeviceSessionRoleSupport::supportedRoles(DevicePlatform::iOS).contains(rolesOf(p)));
  }
  for (DeviceSessionPreset p : displayAndAudioPresets) {
    EXPECT_TRUE(DeviceSessionRoleSupport::supportedRoles(DevicePlatform::iPadOS).contains(rolesOf(p)));
  }
  EXPECT_EQ(presetsWithCalibrationSensor.size(), 4u);
  EXPECT_EQ(presetsWithCalibrationSensor.back(), DeviceSessionPreset::calibrationSensor);
  EXPECT_EQ(displayAndAudioPresets.size(), 3u);
}

// Support masks are 0x01 for macOS, 0x03 for iPadOS and 0x07 for iOS. Intersecting with macOS
// support leaves only display, and no platform supports the input controller.
TEST(DeviceSessionRoleSupportTable, PlatformsGrantTheirRolesOnly) {
  EXPECT_EQ(DeviceSessionRoleSupport::supportedRoles(DevicePlatform::macOS).rawValue, 0x01);
  EXPECT_EQ(DeviceSessionRoleSupport::supportedRoles(DevicePlatform::iPadOS).rawValue, 0x03);
  EXPECT_EQ(DeviceSessionRoleSupport::supportedRoles(DevicePlatform::iOS).rawValue, 0x07);
  const DeviceSessionRoles mac = DeviceSessionRoleSupport::supportedRoles(DevicePlatform::macOS);
  EXPECT_EQ(DeviceSessionRoles::displayAndAudio.intersection(mac), DeviceSessionRoles::display);
  EXPECT_TRUE(DeviceSessionRoles::programAudio.intersection(mac).isEmpty());
  for (DevicePlatform platform : json::allCases<DevicePlatform>()) {
    EXPECT_FALSE(DeviceSessionRoleSupport::supportedRoles(platform).contains(DeviceSessionRoles::inputController));
  }
}

// The stable tier allows 2 devices and beta allows 4, and the maximum equals the beta limit. The
// bool overload maps false to 2 and true to 4, and only those two values count as supported.
TEST(DeviceSessionLimitsAndTiers, OnlyTheTwoTierLimitsAreSupported) {
  EXPECT_EQ(primaryRemoteDeviceLimit(DeviceSessionSupportTier::stable), 2);
  EXPECT_EQ(primaryRemoteDeviceLimit(DeviceSessionSupportTier::beta), 4);
  EXPECT_EQ(DeviceSessionLimits::maximumPrimaryRemoteDevices, primaryRemoteDeviceLimit(DeviceSessionSupportTier::beta));
  EXPECT_EQ(DeviceSessionProductPolicy::primaryRemoteDeviceLimit(false), 2);
  EXPECT_EQ(DeviceSessionProductPolicy::primaryRemoteDeviceLimit(true), 4);
  for (int limit : {-2, 0, 1, 3, 5, 8}) {
    EXPECT_FALSE(DeviceSessionProductPolicy::isSupportedPrimaryRemoteDeviceLimit(limit)) << limit;
  }
  EXPECT_TRUE(DeviceSessionProductPolicy::isSupportedPrimaryRemoteDeviceLimit(2));
  EXPECT_TRUE(DeviceSessionProductPolicy::isSupportedPrimaryRemoteDeviceLimit(4));
  EXPECT_EQ(json::encode(DeviceSessionSupportTier::beta), "\"beta\"");
  EXPECT_EQ(json::allCases<DeviceSessionSupportTier>()[0], DeviceSessionSupportTier::stable);
  EXPECT_THROW(json::decode<DeviceSessionSupportTier>("\"alpha\""), Failure<json::JsonError>);
}

// `validate` checks the request id, then the receiver id, then the roles in `validateRoles` order.
// The first row is wrong in all three but reports only the id.
TEST(DeviceSessionRequestValidation, IdsAreCheckedBeforeRoles) {
  using E = DeviceSessionError;
  struct Case {
    Uuid id;
    DeviceID receiver;
    std::uint8_t roles;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {allZeroUUID, DeviceID{allZeroUUID}, 0x00, E::invalidRequestID},
      {kSessionID, DeviceID{allZeroUUID}, 0x00, E::invalidReceiverID},
      {kSessionID, kReceiver, 0x00, E::emptyRoles},
      {kSessionID, kReceiver, 0x10, E::unknownRoles},
      {kSessionID, kReceiver, 0x0A, E::inputControllerMustBeDedicated},
      {kSessionID, kReceiver, 0x03, std::nullopt},
  };
  for (const Case& c : cases) {
    const DeviceSessionRequest request{c.id, c.receiver, DeviceSessionRoles{c.roles}};
    EXPECT_EQ(errorOf([&] { request.validate(); }), c.expected) << json::encode(request);
  }
}

// Roles are carried as a bare integer inside the request object. Decoding does not validate, so
// roles of 16 are kept and the error surfaces later from `validate`. A missing `receiverID`, roles
// of 256 or roles given as a string all make decoding throw. Equality compares the roles as well.
TEST(DeviceSessionRequestJson, CarriesRolesAsABareIntegerAndDecodesWithoutValidating) {
  const DeviceSessionRequest request{kSessionID, kReceiver, DeviceSessionRoles::displayAndAudio};
  const std::string text = json::encode(request);
  EXPECT_EQ(text,
            R"({"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7",)"
            R"("receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":3})");
  EXPECT_EQ(json::decode<DeviceSessionRequest>(text), request);

  const auto invalid = json::decode<DeviceSessionRequest>(
      R"({"id":"00000000-0000-0000-0000-000000000000",)"
      R"("receiverID":{"rawValue":"00000000-0000-0000-0000-000000000000"},"roles":16})");
  EXPECT_EQ(invalid.roles.rawValue, 16);
  EXPECT_EQ(errorOf([&] { invalid.validate(); }), DeviceSessionError::invalidRequestID);

  for (const char* text : {
           R"({"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7","roles":3})",
           R"({"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7","receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":256})",
           R"({"id":"6F1C2B3A-0D4E-4F50-8A61-728394A5B6C7","receiverID":{"rawValue":"11111111-2222-4333-8444-555555555555"},"roles":"3"})",
       }) {
    EXPECT_THROW(json::decode<DeviceSessionRequest>(text), Failure<json::JsonError>) << text;
  }
  EXPECT_NE(request, (DeviceSessionRequest{kSessionID, kReceiver, DeviceSessionRoles::display}));
}

}  // namespace
}  // namespace quorvex
