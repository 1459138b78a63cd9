// Names of the receiver's secret items.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

struct KeychainService {
  static constexpr std::string_view receiverBase = "app.quorvex.receiver";
  static constexpr std::string_view identitySuffix = ".identity";
  // Used as the account name as it stands; unlike the suffixes, it is never joined to a base.
  static constexpr std::string_view identityAccount = "device-signing-key";
  static constexpr std::string_view trustedPeersSuffix = ".trusted-peers";

  // Appends the suffix to the base: the default base gives "app.quorvex.receiver.identity", and
  // another base gives another service name with the same suffix.
  static std::string identityService(std::string_view base = receiverBase) {
    return std::string(base) + std::string(identitySuffix);
  }
  static std::string trustedPeersService(std::string_view base = receiverBase) {
    return std::string(base) + std::string(trustedPeersSuffix);
  }
};

}  // namespace quorvex
