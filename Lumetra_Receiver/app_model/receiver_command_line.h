// The options both receivers (the window and the terminal) take on their
// command line.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "transport/receiver_advertiser.h"

namespace quorvex {

struct ReceiverCommandLine {
  // Where the receiver listens for hosts (and what it advertises).
  std::uint16_t port = ReceiverAdvertiser::discoveryPort;

  static constexpr const char* usage = "[--port N]";

  // The arguments after the program's name: "--port N" with N in 1…65535,
  // at most once. Anything else gives what is wrong, to print with the usage.
  static std::variant<ReceiverCommandLine, std::string> parse(const std::vector<std::string>& arguments);
};

}  // namespace quorvex
