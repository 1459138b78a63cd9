// Reading the receivers' command line.
#include "Lumetra_Receiver/app_model/receiver_command_line.h"

#include <algorithm>
#include <charconv>

namespace quorvex {

// Every argument must be `--port` followed by its value, so even `--help` is an error here, and
// the first problem found is returned as text. Examples: `{"--port","8080"}` gives port 8080;
// `"0x10"` fails because parsing stops at `x`; `"70000"` fails the range check. Without `--port`,
// the default port of `options` stands.
std::variant<ReceiverCommandLine, std::string> ReceiverCommandLine::parse(const std::vector<std::string>& arguments) {
  ReceiverCommandLine options;
  bool portGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--port") return "unknown option \"" + arguments[i] + "\"";
    if (portGiven) return "--port given twice";
    if (i + 1 == arguments.size()) return "--port wants a number";
    const std::string& text = arguments[++i];
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Unsigned `from_chars` accepts no sign, so `"-1"` fails as an error rather than wrapping
    // around.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
      return "--port wants 1…65535, not \"" + text + "\"";
    }
    options.port = static_cast<std::uint16_t>(value);
    portGiven = true;
  }
  return options;
}

// Looks anywhere in the list, ignoring other arguments, and `--help` wins when both are given.
std::optional<ReceiverCommandLine::Information> ReceiverCommandLine::informationRequested(
    const std::vector<std::string>& arguments) {
  const auto given = [&](std::string_view option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  if (given("--help")) return Information::help;
  if (given("--version")) return Information::version;
  return std::nullopt;
}

std::string ReceiverCommandLine::helpText(std::string_view program) {
  std::string text = "usage: " + std::string(program) + " " + usage + "\n\n";
  text += "  --port N    listen for hosts on TCP port N (1…65535) instead of " +
          std::to_string(ReceiverAdvertiser::discoveryPort) + "\n";
  text += "  --version   print the version and the commit it was built from\n";
  text += "  --help      print this help\n";
  return text;
}

std::string ReceiverCommandLine::versionText(std::string_view program) {
  // An empty build string shows as a dash, so the parentheses are never empty.
  const std::string_view build = receiverBuild().empty() ? std::string_view("—") : receiverBuild();
  return std::string(program) + " " + std::string(receiverVersion()) + " (" + std::string(build) + ")\n";
}

}  // namespace quorvex
