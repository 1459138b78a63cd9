// label: shell-ui
// The real lumetra-receiver as a child process: its quit path on SIGTERM,
// its window full screen on a private X server without a window manager, and
// its --port option. No child reaches a DNS-SD responder (its system bus is
// one that does not exist), so nothing is announced on the machine's network
// and every run shows the receiver without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "ui/xvfb_server.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

namespace fs = std::filesystem;

// The binary with its own settings and secrets folders; its standard error is
// read line by line.
class ReceiverProcess {
 public:
  ReceiverProcess(const fs::path& home, std::vector<std::pair<std::string, std::string>> environment,
                  std::vector<std::string> arguments = {}) {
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
      // No desktop bus: the receiver runs without suspensions. No system bus
      // either: no DNS-SD responder.
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home / "no-system-bus").string()).c_str(), 1);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(LUMETRA_RECEIVER_BINARY)};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(LUMETRA_RECEIVER_BINARY, argv.data());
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

// Xvfb runs no window manager: the window must make itself full screen.
TEST(ReceiverBinaryWindow, ShowsItsWindowFullScreenOnARealDisplay) {
  std::string whyNot;
  auto xvfb = test::XvfbServer::start(whyNot);
  if (!xvfb) GTEST_SKIP() << "no private X server: " << whyNot;
  const fs::path home = freshHome("window");
  const fs::path screenshot = fs::current_path() / "screenshots" / "fullscreen.png";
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
  const QImage image(QString::fromStdString(screenshot.string()));
  EXPECT_EQ(image.size(), QSize(1920, 1080));  // the private server's one screen
  fs::remove_all(home);
}

// A free TCP port on loopback, found by binding port 0 and letting it go.
std::uint16_t freePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

bool acceptsConnections(std::uint16_t port) {
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(client);
  return connected;
}

// `--port N` goes to the window's model, whose listener takes hosts there
// although no DNS-SD responder publishes it.
TEST(ReceiverBinaryPort, WindowListensOnThePortItWasGiven) {
  const fs::path home = freshHome("port");
  const std::uint16_t port = freePort();
  ReceiverProcess receiver(home, {{"QT_QPA_PLATFORM", "offscreen"}}, {"--port", std::to_string(port)});
  ASSERT_TRUE(receiver.waitForLine("window shown")) << receiver.seen();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!acceptsConnections(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(acceptsConnections(port)) << receiver.seen();
  receiver.signal(SIGTERM);
  const int status = receiver.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << receiver.seen();
  fs::remove_all(home);
}

TEST(ReceiverBinaryPort, ABadPortIsRefusedWithTheUsage) {
  const fs::path home = freshHome("bad-port");
  ReceiverProcess receiver(home, {{"QT_QPA_PLATFORM", "offscreen"}}, {"--port", "0"});
  ASSERT_TRUE(receiver.waitForLine("usage: lumetra-receiver [--port N]")) << receiver.seen();
  const int status = receiver.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << receiver.seen();
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorvex
