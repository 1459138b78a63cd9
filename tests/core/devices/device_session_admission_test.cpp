// label: device-model
#include "core/devices/device_session_admission.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using Decision = DeviceSessionAdmissionDecision;
using R = DeviceSessionAdmissionRejection;

// Wraps raw role bytes as DeviceSessionRoles so each case can list existing sessions compactly.
std::vector<DeviceSessionRoles> sessions(std::initializer_list<std::uint8_t> raws) {
  std::vector<DeviceSessionRoles> list;
  for (std::uint8_t raw : raws) list.push_back(DeviceSessionRoles{raw});
  return list;
}

// Only limits 2 and 4 are accepted, and any other limit is refused as invalidRequestedRoles before
// existing sessions are examined. Primary roles 0x01 to 0x03 count toward the limit, 0x04 is a
// single calibration sensor outside that count, and 0x08 is always refused.
TEST(DeviceSessionAdmission, DecisionsWithLimits) {
  struct Case {
    const char* name;
    std::vector<DeviceSessionRoles> existing;
    std::uint8_t requested;
    std::int64_t limit;
    Decision expected;
  };
  const Case cases[] = {
      {"limit 3 refuses everything", {}, 0x01, 3, Decision::reject(R::invalidRequestedRoles)},
      {"limit 3 before bad roles", sessions({0x00}), 0x00, 3, Decision::reject(R::invalidRequestedRoles)},
      {"limit 0", {}, 0x01, 0, Decision::reject(R::invalidRequestedRoles)},
      {"limit 5", {}, 0x01, 5, Decision::reject(R::invalidRequestedRoles)},
      {"stable tier full", sessions({0x01, 0x03}), 0x02, 2, Decision::reject(R::primaryRemoteDeviceLimitReached)},
      {"beta tier has room", sessions({0x01, 0x03}), 0x02, 4, Decision::admit()},
      {"beta tier full", sessions({0x01, 0x02, 0x03, 0x01}), 0x03, 4,
       Decision::reject(R::primaryRemoteDeviceLimitReached)},
      {"one below the stable limit", sessions({0x01}), 0x03, 2, Decision::admit()},
      {"sensor beside primaries", sessions({0x01, 0x01}), 0x04, 2, Decision::admit()},
      {"second sensor", sessions({0x04}), 0x04, 2, Decision::reject(R::calibrationSensorLimitReached)},
      {"sensor does not count as primary", sessions({0x04, 0x01}), 0x02, 2, Decision::admit()},
      {"controller with nothing running", {}, 0x08, 2, Decision::reject(R::inputControllerLimitReached)},
      {"controller at beta", sessions({0x01}), 0x08, 4, Decision::reject(R::inputControllerLimitReached)},
      {"bad existing entry", sessions({0x01, 0x00}), 0x01, 2, Decision::reject(R::invalidExistingSession)},
      // Every entry is checked before anything is counted.
      {"bad entry behind a full tier", sessions({0x01, 0x03, 0x10}), 0x02, 2,
       Decision::reject(R::invalidExistingSession)},
      {"both dedicated roles requested", {}, 0x0C, 2, Decision::reject(R::invalidRequestedRoles)},
      {"unknown role requested", {}, 0x11, 4, Decision::reject(R::invalidRequestedRoles)},
      {"empty request", {}, 0x00, 4, Decision::reject(R::invalidRequestedRoles)},
  };
  // Each decision is compared both as a whole and through isAdmitted, so the two must agree.
  for (const Case& c : cases) {
    const Decision decision =
        DeviceSessionAdmissionPolicy::decide(c.existing, DeviceSessionRoles{c.requested}, c.limit);
    EXPECT_EQ(decision, c.expected) << c.name;
    EXPECT_EQ(decision.isAdmitted(), c.expected.isAdmitted()) << c.name;
  }
}

// With no sessions running, every single primary role and the sensor role is admitted under both
// accepted limits.
TEST(DeviceSessionAdmission, EmptyListAdmitsEveryAdmissibleRoleSet) {
  for (std::int64_t limit : {2, 4}) {
    for (std::uint8_t raw : {0x01, 0x02, 0x03, 0x04}) {
      EXPECT_TRUE(DeviceSessionAdmissionPolicy::decide({}, DeviceSessionRoles{raw}, limit).isAdmitted())
          << int(raw) << " at " << limit;
    }
  }
}

// Decisions are equal only when both the case and the rejection match, and a Failure's what()
// gives the rejection's name.
TEST(DeviceSessionAdmission, DecisionsCompareByCaseAndRejection) {
  EXPECT_EQ(Decision::admit(), Decision::admit());
  EXPECT_NE(Decision::admit(), Decision::reject(R::invalidRequestedRoles));
  EXPECT_NE(Decision::reject(R::calibrationSensorLimitReached), Decision::reject(R::inputControllerLimitReached));
  EXPECT_EQ(std::string(Failure<R>(R::invalidExistingSession).what()), "invalidExistingSession");
}

}  // namespace
}  // namespace quorvex
