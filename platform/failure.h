// The one exception type of the code base: a failure carries its family's
// error value (an enumeration case, or a small struct with a case and payload).
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvex {

// A family makes its errors readable by declaring, next to the error type,
//   std::string_view describe(ErrorType)        (user-visible text), or
//   std::string_view caseName(ErrorType)        (no text of its own).
// Failure::what() uses the first one found through argument-dependent lookup.
template <class Error>
class Failure : public std::exception {
 public:
  explicit Failure(Error error) : error_(std::move(error)), message_(textOf(error_)) {}

  const Error& error() const noexcept { return error_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  static std::string textOf(const Error& e) {
    if constexpr (requires { describe(e); }) {
      return std::string(describe(e));
    } else if constexpr (requires { caseName(e); }) {
      return std::string(caseName(e));
    } else {
      return "failure";
    }
  }

  Error error_;
  std::string message_;
};

template <class Error>
[[noreturn]] void fail(Error error) {
  throw Failure<std::decay_t<Error>>(std::move(error));
}

// A check that fails with `error` unless `condition` holds; the failure
// carries the type of the value given, as fail() does.
template <class Error>
void require(bool condition, Error error) {
  if (!condition) fail(std::move(error));
}

}  // namespace quorvex
