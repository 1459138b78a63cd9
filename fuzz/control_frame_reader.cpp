// Control frames as a peer's byte stream delivers them, in chunks of any size,
// read the way a control connection reads them. The first byte chooses the
// reader's state (bit 0: sealed frames required, with a fixed receive key),
// the second the largest chunk (1 to 256 bytes); the rest is the stream.
// Every stream must either yield messages or end in an error of a family the
// connection fails with, and the receive cipher may advance only by a frame
// that opened.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/codec/json_codec.h"
#include "core/codec/session_crypto_error.h"
#include "core/devices/relative_pointer_motion_packet.h"
#include "core/pairing/ordered_session_cipher.h"
#include "transport/control_connection_error.h"
#include "transport/control_frame.h"
#include "transport/control_payload_codec.h"

namespace {

// The seeds' sealed frames are sealed with this key and prefix.
quorvex::platform::SymmetricKey fuzzKey() {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0x42);
  return quorvex::platform::SymmetricKey(bytes);
}
constexpr std::uint32_t fuzzNoncePrefix = 0x46555A5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  if (size < 2) return 0;
  const bool requiresEncryptedFrames = (data[0] & 1) != 0;
  const std::size_t largestChunk = std::size_t{data[1]} + 1;
  ByteView stream(data + 2, size - 2);

  const ControlPayloadCodec codec;
  std::optional<OrderedSessionCipher> receiveCipher;
  if (requiresEncryptedFrames) receiveCipher.emplace(fuzzKey(), fuzzNoncePrefix);
  ControlFrameReader reader;
  try {
    while (!stream.empty()) {
      ByteView chunk = stream.first(std::min(largestChunk, stream.size()));
      stream = stream.subspan(chunk.size());
      while (!chunk.empty()) {
        const std::size_t missing = reader.missingByteCount();
        const std::size_t before = chunk.size();
        auto step = reader.consume(chunk, requiresEncryptedFrames);
        if (before - chunk.size() > missing) __builtin_trap();
        if (step.kind != ControlFrameReader::Step::Kind::bodyComplete) continue;

        const std::uint64_t expected = receiveCipher ? receiveCipher->nextExpectedReceiveSequence() : 0;
        const auto advancedBy = [&] {
          return receiveCipher ? receiveCipher->nextExpectedReceiveSequence() - expected : 0;
        };
        try {
          decodeFrameBody(step.body, requiresEncryptedFrames, receiveCipher, codec);
        } catch (...) {
          // Only a frame that opened may have moved the cipher, even when its
          // plaintext then failed to decode.
          if (advancedBy() > 1 || (advancedBy() == 1 && !isSealedFrameBody(step.body))) __builtin_trap();
          throw;
        }
        if (advancedBy() != (isSealedFrameBody(step.body) ? 1u : 0u)) __builtin_trap();
      }
    }
  } catch (const Failure<ControlConnectionError>&) {
  } catch (const Failure<SessionCryptoError>&) {
  } catch (const Failure<json::JsonError>&) {
  } catch (const Failure<RemoteInputMotionPacketError>&) {
  }
  return 0;
}
