// A private D-Bus bus for one test process: dbus-daemon prints its address
// once it accepts connections, so nothing waits on wall time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace quorvex::test {

class PrivateDbusDaemon {
 public:
  // Absent when dbus-daemon is missing or does not come up; `whyNot` says which.
  static std::optional<PrivateDbusDaemon> start(std::string& whyNot, int readyTimeoutMilliseconds = 30000) {
    int ready[2];
    if (pipe(ready) != 0) {
      whyNot = "no pipe for the bus address";
      return std::nullopt;
    }
    const std::string printAddress = "--print-address=" + std::to_string(ready[1]);
    const pid_t pid = fork();
    if (pid == 0) {
      // The bus ends with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(ready[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", printAddress.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
      close(ready[0]);
      whyNot = "cannot start dbus-daemon";
      return std::nullopt;
    }
    PrivateDbusDaemon daemon(pid);
    std::string address;
    pollfd waiting{ready[0], POLLIN, 0};
    while (address.empty() || address.back() != '\n') {
      if (poll(&waiting, 1, readyTimeoutMilliseconds) <= 0) break;
      char chunk[256];
      const ssize_t got = read(ready[0], chunk, sizeof chunk);
      if (got <= 0) break;
      address.append(chunk, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    if (address.empty() || address.back() != '\n') {
      whyNot = "dbus-daemon is not installed (package dbus) or did not come up";
      return std::nullopt;
    }
    address.pop_back();
    daemon.address_ = address;
    return daemon;
  }

  PrivateDbusDaemon(PrivateDbusDaemon&& other) noexcept : pid_(other.pid_), address_(std::move(other.address_)) {
    other.pid_ = 0;
  }
  PrivateDbusDaemon& operator=(PrivateDbusDaemon&&) = delete;
  ~PrivateDbusDaemon() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  const std::string& address() const { return address_; }

 private:
  explicit PrivateDbusDaemon(pid_t pid) : pid_(pid) {}

  pid_t pid_ = 0;
  std::string address_;
};

}  // namespace quorvex::test
