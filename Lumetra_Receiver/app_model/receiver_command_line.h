// The options both receivers (the window and the terminal) take on their
// command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "transport/receiver_advertiser.h"

namespace quorvex {

struct ReceiverCommandLine {
  // Where the receiver listens for hosts (and what it advertises).
  std::uint16_t port = ReceiverAdvertiser::discoveryPort;

  static constexpr const char* usage = "[--port N] [--version] [--help]";

  // The arguments after the program's name: "--port N" with N in 1…65535,
  // at most once. Anything else gives what is wrong, to print with the usage.
  static std::variant<ReceiverCommandLine, std::string> parse(const std::vector<std::string>& arguments);

  // --help or --version anywhere among the arguments asks for that text in
  // place of running (--help when both are given), whatever else is there:
  // it is looked for before anything is read, Qt's own options included.
  enum class Information { help, version };
  static std::optional<Information> informationRequested(const std::vector<std::string>& arguments);
  // The usage and what each option does.
  static std::string helpText(std::string_view program);
  // The program, its version and the commit it was built from ("—" when not
  // known), as the window's support card shows them.
  static std::string versionText(std::string_view program);
};

// The project's version, and the commit the receiver was built from (empty
// outside a git checkout); read when the build was configured.
std::string_view receiverVersion();
std::string_view receiverBuild();

}  // namespace quorvex
