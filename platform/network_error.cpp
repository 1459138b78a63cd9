// Turning Asio and system error codes into network errors.
#include "platform/network_error.h"

#include <asio/error.hpp>

namespace quorvex::platform {

NetworkError NetworkError::posix(int errorNumber) {
  return {Kind::posix, errorNumber, std::system_category().message(errorNumber)};
}

NetworkError NetworkError::fromErrorCode(const std::error_code& error) {
  const std::error_category& category = error.category();
  // Asio reports errno values in a category of its own.
  if (category == std::system_category() || category == std::generic_category() ||
      category == asio::error::get_system_category()) {
    return posix(error.value());
  }
  if (category == asio::error::get_netdb_category() || category == asio::error::get_addrinfo_category()) {
    return {Kind::dns, error.value(), error.message()};
  }
  return {Kind::other, error.value(), error.message()};
}

std::string_view describe(const NetworkError& error) {
  return error.description;
}

}  // namespace quorvex::platform
