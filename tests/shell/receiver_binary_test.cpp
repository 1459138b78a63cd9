// label: shell-ui
// The real lumetra-receiver as a child process: its quit path on SIGTERM,
// its window full screen on a private X server without a window manager, its
// --port, --version and --help options (the terminal receiver's too), and
// the window that tells why it cannot start. No child reaches a DNS-SD
// responder (its system bus is one that does not exist), so nothing is
// announced on the machine's network and every run shows the receiver
// without one.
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

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "Lumetra_Receiver/app_model/receiver_command_line.h"
#include "ui/xvfb_server.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

namespace fs = std::filesystem;

// The binary with its own settings and secrets folders; its standard output
// and error are read line by line, and its standard input is a pipe the test
// writes to. With `user`, it runs as that user.
class ReceiverProcess {
 public:
  ReceiverProcess(const fs::path& home, std::vector<std::pair<std::string, std::string>> environment,
                  std::vector<std::string> arguments = {}, const char* binary = LUMETRA_RECEIVER_BINARY,
                  std::optional<uid_t> user = std::nullopt) {
    int output[2];
    int input[2];
    if (pipe(output) != 0) return;
    if (pipe(input) != 0) {
      close(output[0]);
      close(output[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(output[1], STDOUT_FILENO);
      dup2(output[1], STDERR_FILENO);
      dup2(input[0], STDIN_FILENO);
      close(output[0]);
      close(output[1]);
      close(input[0]);
      close(input[1]);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      // No desktop bus: the receiver runs without suspensions. No system bus
      // either: no DNS-SD responder.
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home / "no-system-bus").string()).c_str(), 1);
      for (const auto& [name, value] : environment) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      if (user && (setgid(*user) != 0 || setuid(*user) != 0)) {
        dprintf(STDOUT_FILENO, "cannot become uid %u: %s\n", static_cast<unsigned>(*user), strerror(errno));
        _exit(126);
      }
      std::vector<char*> argv{const_cast<char*>(binary)};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(binary, argv.data());
      // Said on the output the test reads, so that its failure tells why.
      dprintf(STDOUT_FILENO, "cannot run %s: %s\n", binary, strerror(errno));
      _exit(127);
    }
    close(output[1]);
    close(input[0]);
    output_ = output[0];
    input_ = input[1];
  }
  ~ReceiverProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
    if (input_ >= 0) close(input_);
  }

  // What the user types on the terminal.
  bool type(const std::string& text) {
    return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Reads the output until a line contains `text`; false at its end or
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

  // Everything up to the end of the output.
  const std::string& readAll() {
    waitForLine("\n\n\n-the end-", 60000);
    seen_ += buffer_;
    buffer_.clear();
    return seen_;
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
  int input_ = -1;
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

// A connection to the receiver's port on loopback from `source`, another
// loopback address, made again while the port refuses (the receiver may not
// listen yet); -1 when the time is up.
int connectFrom(const std::string& source, std::uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(port);
    if (bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(client, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
      return client;
    }
    close(client);
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The terminal receiver prints the status it starts with, though it prints a
// status only when it changes; and when the user quits, the connections that
// its limits refused in its last seconds are summed in the log.
TEST(ReceiverBinaryTerminal, TellsTheStatusItStartsWithAndSumsTheLastRefusalsAtQuit) {
  const fs::path home = freshHome("terminal");
  const std::uint16_t port = freePort();
  ReceiverProcess receiver(home, {}, {"--port", std::to_string(port)}, LUMETRA_RECEIVER_HEADLESS_BINARY);
  ASSERT_TRUE(receiver.waitForLine("[상태] ")) << receiver.seen();
  const std::string& seen = receiver.seen();
  EXPECT_EQ(seen.substr(seen.rfind('\n', seen.size() - 2) + 1), "[상태] 보조 화면 연결 대기 중\n") << seen;

  // Twenty hosts connect once: the limits take twelve a minute.
  std::vector<int> clients;
  for (int host = 1; host <= 20; ++host) {
    const int client = connectFrom("127.0.1." + std::to_string(host), port);
    ASSERT_GE(client, 0) << host << "\n" << receiver.seen();
    clients.push_back(client);
  }
  // Each has been answered, by its refusal (the connection closed) or by its
  // attempt (the receiver's first words, or its close when another attempt
  // took its place); then a second passes before the user quits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (const int client : clients) {
    pollfd readable{client, POLLIN, 0};
    while (poll(&readable, 1, 20) <= 0 && std::chrono::steady_clock::now() < deadline) {
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(receiver.type("q\n"));
  const std::string printed = receiver.readAll();
  const int status = receiver.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  const std::regex summary("Connections refused · count=([0-9]+) · seconds=([0-9]+)");
  int refused = 0;
  for (auto line = std::sregex_iterator(printed.begin(), printed.end(), summary); line != std::sregex_iterator(); ++line) {
    refused += std::stoi((*line)[1]);
  }
  EXPECT_EQ(refused, 8) << printed;
  for (const int client : clients) close(client);
  fs::remove_all(home);
}

TEST(ReceiverBinaryPort, ABadPortIsRefusedWithTheUsage) {
  const fs::path home = freshHome("bad-port");
  ReceiverProcess receiver(home, {{"QT_QPA_PLATFORM", "offscreen"}}, {"--port", "0"});
  ASSERT_TRUE(receiver.waitForLine("usage: lumetra-receiver [--port N] [--version] [--help]")) << receiver.seen();
  const int status = receiver.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << receiver.seen();
  fs::remove_all(home);
}


// Both programs answer --version and --help without starting anything, even
// without a display, whatever else is on the line; the version and commit
// are those of the window's support card.
TEST(ReceiverBinaryInformation, BothProgramsTellTheirVersionAndOptions) {
  const fs::path home = freshHome("information");
  struct Program {
    const char* name;
    const char* binary;
  };
  for (const Program& program : {Program{"lumetra-receiver", LUMETRA_RECEIVER_BINARY},
                                 Program{"lumetra-receiver-headless", LUMETRA_RECEIVER_HEADLESS_BINARY}}) {
    SCOPED_TRACE(program.name);
    for (const char* option : {"--version", "--help"}) {
      SCOPED_TRACE(option);
      ReceiverProcess receiver(home, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                               {"--port", "0", option}, program.binary);
      const std::string output = receiver.readAll();
      const int status = receiver.waitForExit();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
      if (std::string(option) == "--version") {
        EXPECT_EQ(output, ReceiverCommandLine::versionText(program.name));
        EXPECT_TRUE(std::regex_match(output, std::regex(std::string("^") + program.name +
                                                        R"( \d+\.\d+\.\d+ \([0-9a-f]+\)\n$)")))
            << output;
      } else {
        EXPECT_EQ(output.rfind(ReceiverCommandLine::helpText(program.name), 0), 0u) << output;
      }
    }
  }
  fs::remove_all(home);
}

// Copies of the two programs in a folder of their own that every user may
// enter, for a child that runs as another user: the build tree may lie where
// only its owner goes (a checkout in root's home, mode 0700). Removed with
// the object.
class ProgramsForAnyUser {
 public:
  ProgramsForAnyUser() : folder_(fs::temp_directory_path() / ("lumetra-shell-programs-" + std::to_string(getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder_, open);
    for (const char* program : {LUMETRA_RECEIVER_BINARY, LUMETRA_RECEIVER_HEADLESS_BINARY}) {
      const fs::path copy = folder_ / fs::path(program).filename();
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
      fs::permissions(copy, open);
    }
  }
  ~ProgramsForAnyUser() { fs::remove_all(folder_); }
  std::string window() const { return (folder_ / fs::path(LUMETRA_RECEIVER_BINARY).filename()).string(); }
  std::string terminal() const { return (folder_ / fs::path(LUMETRA_RECEIVER_HEADLESS_BINARY).filename()).string(); }

 private:
  fs::path folder_;
};

// A folder the receiver may not use: the window program shows one screen
// with the folder, the one cause and its remedy (and prints the same text),
// and ends with 1 when that window goes; the terminal receiver prints the
// same text and ends with 1. The data folder is made unwritable for real: as
// root no permission stops the process, so then it runs as nobody, from
// copies of the programs that nobody can reach wherever the build tree is.
TEST(ReceiverBinaryStartupProblem, TheWindowAndTheTerminalTellWhichFolderWhyAndTheFix) {
  const bool root = ::geteuid() == 0;
  const std::optional<uid_t> user = root ? std::optional<uid_t>(65534) : std::nullopt;
  std::optional<ProgramsForAnyUser> copies;
  if (root) copies.emplace();
  const std::string windowProgram = copies ? copies->window() : LUMETRA_RECEIVER_BINARY;
  const std::string terminalProgram = copies ? copies->terminal() : LUMETRA_RECEIVER_HEADLESS_BINARY;
  struct Case {
    const char* name;
    // Spoils the folders below the home; returns the folder concerned and
    // the remedy expected.
    std::pair<fs::path, std::string> (*spoil)(const fs::path& home);
  };
  const Case cases[] = {
      {"config", [](const fs::path& home) {
         fs::create_directories(home / "config" / "lumetra");
         ::chmod((home / "config" / "lumetra").c_str(), 0775);
         return std::pair{home / "config" / "lumetra",
                          "chmod 700 '" + (home / "config" / "lumetra").string() + "'"};
       }},
      {"data", [](const fs::path& home) {
         fs::create_directories(home / "data");
         ::chmod((home / "data").c_str(), 0555);
         return std::pair{home / "data" / "lumetra", "chmod u+rwx '" + (home / "data").string() + "'"};
       }},
  };
  std::string whyNot;
  auto xvfb = test::XvfbServer::start(whyNot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = freshHome(std::string("problem-") + c.name);
    const auto [folder, remedy] = c.spoil(home);
    if (root) {
      // The user the child becomes owns its home, as a user does.
      for (const auto& entry : fs::recursive_directory_iterator(home)) ::lchown(entry.path().c_str(), 65534, 65534);
      ::chown(home.c_str(), 65534, 65534);
    }
    // Saved in the home, which the child may write, then kept with the others.
    const fs::path screenshot = home / "screenshot.png";
    const fs::path kept = fs::current_path() / "screenshots" / (std::string("startup-problem-") + c.name + ".png");
    fs::create_directories(kept.parent_path());
    std::vector<std::pair<std::string, std::string>> environment = {{"LUMETRA_SCREENSHOT", screenshot.string()}};
    if (xvfb) {
      environment.insert(environment.end(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xvfb->display()},
                                             {"ASAN_OPTIONS", "detect_leaks=0"}});
    } else {
      environment.push_back({"QT_QPA_PLATFORM", "offscreen"});
    }
    ReceiverProcess window(home, environment, {}, windowProgram.c_str(), user);
    ASSERT_TRUE(window.waitForLine("startup problem shown")) << window.seen();
    ASSERT_TRUE(window.waitForLine("screenshot saved")) << window.seen();
    window.signal(SIGTERM);
    const int windowStatus = window.waitForExit();
    EXPECT_TRUE(WIFEXITED(windowStatus) && WEXITSTATUS(windowStatus) == 1) << window.seen();
    const QImage image(QString::fromStdString(screenshot.string()));
    EXPECT_FALSE(image.isNull());
    EXPECT_LT(image.width(), 1920);  // a window of its own, not the full-screen receiver
    fs::copy_file(screenshot, kept, fs::copy_options::overwrite_existing);

    ReceiverProcess terminal(home, {}, {}, terminalProgram.c_str(), user);
    const std::string printed = terminal.readAll();
    const int terminalStatus = terminal.waitForExit();
    EXPECT_TRUE(WIFEXITED(terminalStatus) && WEXITSTATUS(terminalStatus) == 1) << printed;
    const std::string prefix = "lumetra-receiver-headless: ";
    ASSERT_EQ(printed.rfind(prefix, 0), 0u) << printed;
    const std::string text = printed.substr(prefix.size());
    EXPECT_EQ(text.rfind("Lumetra를 시작할 수 없습니다\n폴더: " + folder.string() + "\n원인: ", 0), 0u) << text;
    // The remedy's line ends in the command that mends it.
    const std::size_t remedyLine = text.find("\n해결: ");
    ASSERT_NE(remedyLine, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(": " + remedy, remedyLine)), ": " + remedy + "\n고친 뒤 Lumetra를 다시 여세요.\n")
        << text;
    // The window's program printed the very same text.
    EXPECT_NE(window.seen().find("lumetra-receiver: " + text), std::string::npos) << window.seen();
    fs::permissions(folder.parent_path(), fs::perms::owner_all);
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace quorvex
