// label: pairing-sessions
#include "transport/pairing_admission_controller.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using platform::HostPortEndpoint;
using platform::NetworkEndpoint;
using platform::NetworkInterface;
using platform::ServiceEndpoint;

// A base far from zero so that the times below are exact offsets.
constexpr double base = 800'000'000;
// Turns a test time in seconds into a Date at that offset from the base, so scenarios can be
// written in plain seconds.
Date at(double seconds) { return Date{base + seconds}; }
// The port defaults to 50000. A host's key drops the port (see the key test), so in these tests
// only the address decides which budget an attempt uses.
NetworkEndpoint host(std::string address, std::uint16_t port = 50000) {
  return HostPortEndpoint{std::move(address), port};
}

// The controller with the receiver's own limits. The scenarios below expect four attempts per host
// and twelve in total inside a 60-second window, so they hold only while those constants keep
// those values.
PairingAdmissionController receiverController() {
  return PairingAdmissionController(PairingAdmissionController::receiverEndpointAttemptLimit,
                                    PairingAdmissionController::receiverGlobalAttemptLimit,
                                    PairingAdmissionController::receiverWindowSeconds);
}

// One call to admit: the endpoint it comes from, its time in test seconds, and whether it must be
// admitted.
struct Attempt {
  NetworkEndpoint endpoint;
  double time;
  bool admitted;
};

// Plays the attempts in order on one controller, so each result depends on every earlier admitted
// attempt. The message gives the failing attempt's index and time.
void expectAttempts(PairingAdmissionController& controller, const std::vector<Attempt>& attempts) {
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_EQ(controller.admit(attempts[i].endpoint, at(attempts[i].time)), attempts[i].admitted)
        << "attempt " << i << " at " << attempts[i].time << " s";
  }
}

TEST(PairingAdmissionWindow, SlidingLimitsPerHostAndInTotal) {
  const NetworkEndpoint a = host("192.168.1.20", 50001);
  const NetworkEndpoint aOtherPort = host("192.168.1.20", 61000);
  const NetworkEndpoint b = host("192.168.1.21");
  const NetworkEndpoint c = host("fe80::1%en0");
  const NetworkEndpoint d = host("192.168.1.23");
  struct Scenario {
    std::string fault;
    std::vector<Attempt> attempts;
  };
  // Each scenario gets a fresh controller. In the first, the attempt from port 61000 at 4 s is a
  // fifth attempt from the same address, so it is refused. At 60.5 s the attempt at 0 s has left
  // the window. At 60.6 s the window again holds 1, 2, 3 and 60.5.
  const std::vector<Scenario> scenarios = {
      {"the port would split one host's budget",
       {{a, 0, true}, {a, 1, true}, {a, 2, true}, {a, 3, true}, {aOtherPort, 4, false}, {a, 60.5, true},
        {a, 60.6, false}}},
      {"the cutoff would drop an attempt exactly one window old",
       {{a, 0, true}, {a, 0, true}, {a, 0, true}, {a, 0, true}, {a, 60, false}, {a, 60.001, true}}},
      {"the total budget would not hold across hosts",
       {{a, 0, true}, {a, 0, true}, {a, 0, true}, {a, 0, true}, {b, 1, true}, {b, 1, true}, {b, 1, true},
        {b, 1, true}, {c, 2, true}, {c, 2, true}, {c, 2, true}, {c, 2, true}, {d, 3, false}, {d, 60.5, true}}},
      {"refused attempts would be recorded and delay re-admission",
       {{a, 0, true}, {a, 1, true}, {a, 2, true}, {a, 3, true}, {a, 4, false}, {a, 5, false}, {a, 60, false},
        {a, 60.001, true}, {a, 61.001, true}, {a, 62.001, true}, {a, 63.001, true}, {a, 63.5, false}}},
  };
  // In the last scenario, the refusals at 4, 5 and 60 s leave the window holding 0 to 3 s. At
  // 60.001 s the 0 s attempt is older than 60 s, so the window holds 1, 2, 3 and 60.001. Each
  // later second frees one more slot, until 63.5 s finds 60.001 to 63.001 filling it. Had the
  // refusals been recorded, 60.001 s would have found the window full.
  for (const Scenario& scenario : scenarios) {
    // Failures inside the loop carry the scenario's text, which names what such a failure would
    // mean.
    SCOPED_TRACE(scenario.fault);
    PairingAdmissionController controller = receiverController();
    expectAttempts(controller, scenario.attempts);
  }
}

TEST(PairingAdmissionWindow, BlocksEndAtTheirDateAndAreNeverShortened) {
  const NetworkEndpoint a = host("10.0.0.5");
  const NetworkEndpoint other = host("10.0.0.6");
  struct Block {
    double time;
    double seconds;
  };
  struct Scenario {
    std::string fault;
    std::vector<Block> blocks;
    std::vector<Attempt> attempts;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  // These expect failedSessionBlockSeconds to be 120: a block from 10 s refuses at 129.999 s and
  // admits at exactly 130 s. A later block only extends an earlier one. The block ending at 130 is
  // kept against 20+30, while 20+300 moves the end to 320. Blocks of zero, negative, infinite or
  // NaN length are ignored.
  const std::vector<Scenario> scenarios = {
      {"a block after a failed session would end early or late",
       {{10, PairingAdmissionController::failedSessionBlockSeconds}},
       {{a, 10, false}, {a, 129.999, false}, {a, 130, true}}},
      {"a block would reach another host", {{10, 120}}, {{other, 11, true}}},
      {"a shorter block would shorten a running one", {{10, 120}, {20, 30}}, {{a, 129.9, false}, {a, 130, true}}},
      {"a longer block would not replace a running one", {{10, 120}, {20, 300}}, {{a, 130, false}, {a, 320, true}}},
      {"a zero block would count", {{10, 0}}, {{a, 10, true}}},
      {"a negative block would count", {{10, -5}}, {{a, 10, true}}},
      {"an infinite block would count", {{10, infinity}}, {{a, 10, true}}},
      {"a NaN block would count", {{10, notANumber}}, {{a, 10, true}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.fault);
    PairingAdmissionController controller = receiverController();
    // Every block targets a. The other host is only ever attempted.
    for (const Block& block : scenario.blocks) controller.block(a, at(block.time), block.seconds);
    expectAttempts(controller, scenario.attempts);
  }
}

TEST(PairingAdmissionWindow, BlockedAndOverLimitIsRefusedUntilBothExpire) {
  // Two per endpoint and twelve in total within 60 s, so a's two attempts fill its budget before
  // the block lands.
  PairingAdmissionController controller(2, 12, 60);
  const NetworkEndpoint a = host("10.0.0.5");
  expectAttempts(controller, {{a, 0, true}, {a, 1, true}});
  controller.block(a, at(1), 30);
  // The block has ended at 31 s but both attempts are still inside the window.
  expectAttempts(controller, {{a, 31, false}, {a, 60.5, true}});
}

// When a host that has not tried yet would be admitted: 0 exactly when
// admit() would take it, and otherwise a wait that is positive, after which
// it would (unless another takes the place first), and never longer than the
// window, whatever the clock does.
TEST(PairingAdmissionWindow, TheWaitForANewHostMatchesWhatAdmitWouldDo) {
  PairingAdmissionController controller = receiverController();
  EXPECT_EQ(controller.secondsUntilNewEndpointAdmitted(at(0)), 0);
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(controller.admit(host("10.0.0." + std::to_string(i / 4)), at(i)));
  // A refused host over its own limit leaves the total budget open.
  EXPECT_FALSE(controller.admit(host("10.0.0.0"), at(11)));
  EXPECT_EQ(controller.secondsUntilNewEndpointAdmitted(at(11)), 0);
  ASSERT_TRUE(controller.admit(host("10.0.0.9"), at(11)));
  // Twelve attempts now fill the total. The oldest, at 0 s, leaves the window once 60 s have
  // passed, so at 12 s the wait is 60 − 12 = 48.
  EXPECT_DOUBLE_EQ(controller.secondsUntilNewEndpointAdmitted(at(12)), 48);
  // At the very end of the oldest one's window it still counts.
  const double atTheEnd = controller.secondsUntilNewEndpointAdmitted(at(60));
  EXPECT_GT(atTheEnd, 0);
  EXPECT_LE(atTheEnd, 0.01);
  EXPECT_FALSE(controller.admit(host("10.0.1.1"), at(60)));
  EXPECT_EQ(controller.secondsUntilNewEndpointAdmitted(at(60.001)), 0);
  // A clock set back: the wait stays within the window.
  EXPECT_LE(controller.secondsUntilNewEndpointAdmitted(at(-1000)), PairingAdmissionController::receiverWindowSeconds);
  EXPECT_TRUE(controller.admit(host("10.0.1.1"), at(60.001)));
}

TEST(PairingAdmissionKey, HostsAndServices) {
  NetworkInterface en0;
  en0.name = "en0";
  NetworkInterface en1;
  en1.name = "en1";
  const NetworkEndpoint serviceOnEn0 = ServiceEndpoint{"Studio", "_quorvex._tcp", "local.", en0};
  const NetworkEndpoint serviceOnEn1 = ServiceEndpoint{"Studio", "_quorvex._tcp", "local.", en1};
  // A service's key holds its name, type and domain but not its interface, so both interfaces map
  // to one key.
  EXPECT_EQ(PairingAdmissionController::endpointKey(serviceOnEn0), "service:Studio|_quorvex._tcp|local.");
  EXPECT_EQ(PairingAdmissionController::endpointKey(serviceOnEn0),
            PairingAdmissionController::endpointKey(serviceOnEn1));
  // A host's key keeps the address and drops the port.
  EXPECT_EQ(PairingAdmissionController::endpointKey(host("192.168.1.20", 1)), "host:192.168.1.20");
  EXPECT_NE(PairingAdmissionController::endpointKey(host("Studio.local")),
            PairingAdmissionController::endpointKey(serviceOnEn0));

  // Interfaces do not split a service's budget.
  PairingAdmissionController controller(1, 12, 60);
  // With one attempt allowed per key, the attempt over the second interface counts against the
  // same service and is refused.
  EXPECT_TRUE(controller.admit(serviceOnEn0, at(0)));
  EXPECT_FALSE(controller.admit(serviceOnEn1, at(1)));
}

}  // namespace
}  // namespace quorvex
