// label: shell-ui
// The real lumetra-receiver as a child process: its quit path on SIGTERM,
// and its window on a private X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/xvfb_server.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The binary with its own settings and secrets folders; its standard error is
// read line by line.
class ReceiverProcess {
 public:
  ReceiverProcess(const fs::path& home, std::vector<std::pair<std::string, std::string>> environment) {
    int output[2];
    if (pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(output[1], STDERR_FILENO);
      close(output[0]);
      close(output[1]);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      // No desktop bus: the receiver runs without suspensions.
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      execl(LUMETRA_RECEIVER_BINARY, LUMETRA_RECEIVER_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(output[1]);
    output_ = output[0];
  }
  ~ReceiverProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  // Reads standard error until a line contains `text`; false at its end or
  // after the limit, which only bounds a failing test.
  bool waitForLine(const std::string& text, int limitMilliseconds = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
    for (;;) {
      for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        seen_ += line + "\n";
        if (line.find(text) != std::string::npos) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{output_, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[512];
      const ssize_t got = read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void signal(int number) { kill(pid_, number); }
  int waitForExit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
    return status;
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::string seen_;
  std::optional<int> status_;
};

fs::path freshHome(const std::string& name) {
  const fs::path home = fs::temp_directory_path() / ("lumetra-shell-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all);
  return home;
}

class ReceiverBinary : public ::testing::TestWithParam<int> {};

TEST_P(ReceiverBinary, TerminationSignalStopsTheModelThenExitsAfterTheDelay) {
  const fs::path home = freshHome("signal");
  ReceiverProcess receiver(home, {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(receiver.waitForLine("window shown")) << receiver.seen();
  const auto signalled = std::chrono::steady_clock::now();
  receiver.signal(GetParam());
  ASSERT_TRUE(receiver.waitForLine("quit deferred while the receiver stops")) << receiver.seen();
  const int status = receiver.waitForExit();
  const auto waited = std::chrono::steady_clock::now() - signalled;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << receiver.seen();
  // The model was given its time to close the host's session.
  EXPECT_GE(waited, std::chrono::milliseconds(550));
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReceiverBinary, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "term" : "interrupt"; });

TEST(ReceiverBinaryWindow, ShowsItsWindowOnARealDisplay) {
  std::string whyNot;
  auto xvfb = test::XvfbServer::start(whyNot);
  if (!xvfb) GTEST_SKIP() << "no private X server: " << whyNot;
  const fs::path home = freshHome("window");
  const fs::path screenshot = fs::path(LUMETRA_BUILD_DIR) / "screenshots" / "root.png";
  fs::create_directories(screenshot.parent_path());
  fs::remove(screenshot);
  // Leaks are checked by the offscreen runs of the same program; on X the
  // GL driver and the accessibility bus keep allocations until exit that
  // are not the program's.
  ReceiverProcess receiver(home, {{"QT_QPA_PLATFORM", "xcb"},
                                  {"DISPLAY", xvfb->display()},
                                  {"LUMETRA_SCREENSHOT", screenshot.string()},
                                  {"ASAN_OPTIONS", "detect_leaks=0"}});
  ASSERT_TRUE(receiver.waitForLine("screenshot saved")) << receiver.seen();
  receiver.signal(SIGTERM);
  const int status = receiver.waitForExit();
  receiver.waitForLine("\n", 5000);  // the rest of its output, for a failure message
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << receiver.seen();
  EXPECT_GT(fs::file_size(screenshot), 1000u);
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorvex
