// Errors of the control channel, and the one failure a control connection
// reports, whatever raised it.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace quorvex {

enum class ControlConnectionError {
  connectionClosed,
  connectionTimedOut,
  localNetworkPermissionDenied,
  nonLocalNetworkEndpoint,
  invalidFrameLength,
  invalidEncryptionState,
  protocolDecodeFailed,
  outboundQueueOverflow,
  handshakeTimedOut,
  readTimedOut,
  establishedReadIdleTimedOut,
};

std::string_view describe(ControlConnectionError error);

// A control connection ends with the very error that stopped it: one of its
// own, a cipher failure, a codec failure or a network error. Owners show the
// description and tests look at the case.
class ControlChannelFailure {
 public:
  explicit ControlChannelFailure(std::exception_ptr error);

  template <class Error>
  static ControlChannelFailure of(Error error) {
    return ControlChannelFailure(std::make_exception_ptr(Failure<Error>(std::move(error))));
  }

  const std::string& description() const { return description_; }
  const std::exception_ptr& exception() const { return error_; }

  // The error value when the failure is of that family.
  template <class Error>
  std::optional<Error> as() const {
    try {
      std::rethrow_exception(error_);
    } catch (const Failure<Error>& failure) {
      return failure.error();
    } catch (...) {
      return std::nullopt;
    }
  }

  template <class Error>
  bool is(const Error& error) const {
    auto value = as<Error>();
    return value && *value == error;
  }

 private:
  std::exception_ptr error_;
  std::string description_;
};

}  // namespace quorvex
