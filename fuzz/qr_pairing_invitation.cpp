// Scanned QR texts are outside input: parsing must refuse anything malformed
// with the invitation's own error, and a text that parses must write back to
// an invitation that parses equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/pairing/qr_pairing_invitation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed "now" keeps runs reproducible; expiries around it are reachable.
  const Date now = Date::fromUnixSeconds(1'800'000'000);
  try {
    QRPairingInvitation invitation = QRPairingInvitation::parse(text, now);
    if (!(QRPairingInvitation::parse(invitation.urlString(now), now) == invitation)) __builtin_trap();
  } catch (const Failure<QRPairingInvitationError>&) {
  }
  return 0;
}
