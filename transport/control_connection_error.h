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
//
// The description is a fixed text of the failure's family, never the
// failure's own message: a codec's message quotes the peer's bytes (and is
// written in the library's English), and before authentication anybody can
// send those. The message itself is kept as the details, for the log only.
class ControlChannelFailure {
 public:
  explicit ControlChannelFailure(std::exception_ptr error);

  template <class Error>
  static ControlChannelFailure of(Error error) {
    return ControlChannelFailure(std::make_exception_ptr(Failure<Error>(std::move(error))));
  }

  // The channel's own errors and network errors with their texts; a cipher
  // failure as invalidEncryptionState; anything else, a payload that did not
  // decode first of all, as protocolDecodeFailed.
  const std::string& description() const { return description_; }
  // The failure's own message, unabridged; see platform::loggableDetail
  // before writing it anywhere.
  const std::string& details() const { return details_; }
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
  std::string details_;
};

}  // namespace quorvex
