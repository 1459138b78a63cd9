// Runs the current GoogleTest test again inside a private network namespace
// with its own D-Bus and, unless told otherwise, its own avahi-daemon
// (tests/discovery_netns.sh), so that nothing reaches the machine's real
// interfaces and the fixed discovery port is free; skips when no namespace
// can be made.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::test {

inline constexpr std::string_view discoveryInsideVariable = "QV_DISCOVERY_TEST_INSIDE";

inline bool insideDiscoveryNamespace() { return std::getenv(discoveryInsideVariable.data()) != nullptr; }

// Takes over the verdict of the run inside. `extraEnvironment` is a list of
// NAME=value words for the run (QV_DISCOVERY_NETNS_NO_AVAHI=1: no responder).
inline void runInsideDiscoveryNamespace(const std::string& extraEnvironment = "") {
  const std::filesystem::path tests = std::filesystem::path(LUMETRA_TEST_DATA_DIR).parent_path();
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const char* const tsanOptions = std::getenv("TSAN_OPTIONS");
  const std::string command = "env " + std::string(discoveryInsideVariable) + "=1 " + extraEnvironment +
                              " TSAN_OPTIONS='suppressions=" + (tests / "discovery_tsan.supp").string() + " " +
                              (tsanOptions != nullptr ? tsanOptions : "") + "' '" +
                              (tests / "discovery_netns.sh").string() + "' '" + self.string() +
                              "' --gtest_filter=" + test->test_suite_name() + "." + test->name();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace with its own D-Bus could be made";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed inside the namespace";
}

}  // namespace quorvex::test
