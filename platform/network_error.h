// A failure of the network layer, told apart by origin the way the rest of
// the system needs it: an operating-system error number, a name-resolution
// error, a TLS error, or anything else.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quorvex::platform {

struct NetworkError {
  enum class Kind { posix, dns, tls, other };

  Kind kind;
  // errno for posix, the resolver's EAI_* / h_errno value for dns.
  int code;
  // The platform's own wording, for display; never logged.
  std::string description;

  friend bool operator==(const NetworkError&, const NetworkError&) = default;

  static NetworkError posix(int errorNumber);
  // Asio's and the system's error codes: system errors become posix, resolver
  // errors dns, anything else other.
  static NetworkError fromErrorCode(const std::error_code& error);
};

std::string_view describe(const NetworkError& error);

}  // namespace quorvex::platform
