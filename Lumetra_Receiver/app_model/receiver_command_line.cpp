// Reading the receivers' command line.
#include "Lumetra_Receiver/app_model/receiver_command_line.h"

#include <charconv>

namespace quorvex {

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
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
      return "--port wants 1…65535, not \"" + text + "\"";
    }
    options.port = static_cast<std::uint16_t>(value);
    portGiven = true;
  }
  return options;
}

}  // namespace quorvex
