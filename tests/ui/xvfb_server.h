// A private X server for tests and benchmarks that need a real display with
// OpenGL: Xvfb picks a free display number itself and reports it once it
// accepts connections, so nothing waits on wall time or guesses numbers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quorvex::test {

class XvfbServer {
 public:
  // Absent when Xvfb is not installed or does not come up within
  // `readyTimeoutMilliseconds`; `whyNot` then says which.
  static std::optional<XvfbServer> start(std::string& whyNot, int readyTimeoutMilliseconds = 30000) {
    int ready[2];
    if (pipe(ready) != 0) {
      whyNot = "no pipe for Xvfb's display number";
      return std::nullopt;
    }
    const std::string fd = std::to_string(ready[1]);
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    // Xvfb's chatter would bury the test's own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
      close(ready[0]);
      whyNot = "Xvfb is not installed (package xvfb)";
      return std::nullopt;
    }

    XvfbServer server(pid);
    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    while (number.empty() || number.back() != '\n') {
      if (poll(&waiting, 1, readyTimeoutMilliseconds) <= 0) break;
      char chunk[16];
      const ssize_t got = read(ready[0], chunk, sizeof chunk);
      if (got <= 0) break;
      number.append(chunk, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    if (number.empty() || number.back() != '\n') {
      whyNot = "Xvfb did not come up";
      return std::nullopt;
    }
    number.pop_back();
    server.display_ = ":" + number;
    return server;
  }

  XvfbServer(XvfbServer&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) { other.pid_ = 0; }
  XvfbServer& operator=(XvfbServer&&) = delete;
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // For DISPLAY, e.g. ":1".
  const std::string& display() const { return display_; }

 private:
  explicit XvfbServer(pid_t pid) : pid_(pid) {}

  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace quorvex::test
