// Thin wrappers over OpenSSL 3: one function per primitive, nothing composed.
// Protocol code builds on these and never calls OpenSSL itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"

struct evp_cipher_ctx_st;

namespace quorvex::platform {

using Digest32 = std::array<std::uint8_t, 32>;
using ChaChaKey = std::array<std::uint8_t, 32>;
using ChaChaNonce = std::array<std::uint8_t, 12>;
using ChaChaTag = std::array<std::uint8_t, 16>;
using X25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// A primitive that OpenSSL refused to run (allocation failure, bad key length
// passed by a caller). Authentication failures are not errors: they are the
// false/nullopt results below, so hostile input never costs an exception.
struct CryptoError {
  enum class Kind { invalidArgument, libraryFailure };
  Kind kind;
};
std::string_view describe(const CryptoError& e);

// Overwrites memory in a way the compiler cannot elide.
void secureWipe(std::span<std::uint8_t> bytes) noexcept;

// Fixed-size secret that wipes itself when destroyed or overwritten.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { bytes_.fill(0); }
  explicit SecretArray(const std::array<std::uint8_t, N>& bytes) : bytes_(bytes) {}
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  ~SecretArray() { secureWipe(bytes_); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  ByteView view() const { return {bytes_.data(), N}; }
  const std::array<std::uint8_t, N>& array() const { return bytes_; }

 private:
  std::array<std::uint8_t, N> bytes_;
};
using SymmetricKey = SecretArray<32>;

// Secure random source (RAND_bytes). Throws Failure<CryptoError> only if the
// system's generator is unavailable.
void secureRandomFill(std::span<std::uint8_t> out);
Bytes secureRandomBytes(std::size_t count);

// Constant-time equality: false for different lengths (length is not secret),
// otherwise CRYPTO_memcmp over the bytes.
bool constantTimeEquals(ByteView a, ByteView b) noexcept;

Digest32 sha256(ByteView data);
Digest32 hmacSha256(ByteView key, ByteView data);

// HMAC-SHA256 under a key fixed at creation, for per-packet tags: the key
// schedule runs once, so each message costs only its own hashing. A message
// may be given in parts, authenticated as their concatenation. Any number of
// threads may use one instance (and its copies) at once.
class KeyedHmacSha256 {
 public:
  explicit KeyedHmacSha256(ByteView key);
  Digest32 authenticate(std::initializer_list<ByteView> messageParts) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
// RFC 5869 extract-and-expand. `length` from 1 to 255 * 32.
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);
SymmetricKey hkdfSha256Key(ByteView inputKeyMaterial, ByteView salt, ByteView info);
// `iterations` and `length` at least 1.
Bytes pbkdf2HmacSha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length);

// ChaCha20-Poly1305 (RFC 8439) with a 12-byte nonce and a 16-byte tag.
// Input and output may be the same memory (in place) or disjoint; a partial
// overlap, or an output of another size, throws invalidArgument. Each part
// is limited to INT_MAX bytes (OpenSSL's length type).
// seal: writes ciphertext (same size as plaintext) into `ciphertextOut` and returns the tag.
ChaChaTag chachaSeal(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView plaintext,
                     ByteView associatedData, std::span<std::uint8_t> ciphertextOut);
// Convenience: ciphertext followed by the tag.
Bytes chachaSealCombined(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView plaintext,
                         ByteView associatedData);
// open: false when the tag does not authenticate; `plaintextOut` (same size as
// the ciphertext) is then zeroed before the call returns. It holds plaintext
// only after a true result: a throw leaves none in it either.
bool chachaOpen(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView ciphertext,
                const ChaChaTag& tag, ByteView associatedData, std::span<std::uint8_t> plaintextOut);
// Convenience for ciphertext followed by the 16-byte tag; nullopt when shorter than a tag or forged.
std::optional<Bytes> chachaOpenCombined(const SymmetricKey& key, const ChaChaNonce& nonce,
                                        ByteView combined, ByteView associatedData);

// ChaCha20-Poly1305 under one key for a run of records, with the rules of
// chachaSeal and chachaOpen: the key is taken once, so a record costs only its
// nonce and its bytes. One instance serves one thread at a time; a copy has
// contexts of its own.
class ChaChaCipher {
 public:
  explicit ChaChaCipher(const SymmetricKey& key);
  ChaChaCipher(const ChaChaCipher& other);
  ChaChaCipher& operator=(const ChaChaCipher& other);
  ChaChaCipher(ChaChaCipher&&) noexcept;
  ChaChaCipher& operator=(ChaChaCipher&&) noexcept;
  ~ChaChaCipher();

  ChaChaTag seal(const ChaChaNonce& nonce, ByteView plaintext, ByteView associatedData,
                 std::span<std::uint8_t> ciphertextOut);
  bool open(const ChaChaNonce& nonce, ByteView ciphertext, const ChaChaTag& tag, ByteView associatedData,
            std::span<std::uint8_t> plaintextOut);

 private:
  struct ContextDeleter {
    void operator()(evp_cipher_ctx_st* context) const noexcept;
  };
  using Context = std::unique_ptr<evp_cipher_ctx_st, ContextDeleter>;
  evp_cipher_ctx_st* keyed(Context& slot, bool encrypt);

  SymmetricKey key_;
  Context sealing_;
  Context opening_;
};

// X25519 (RFC 7748).
class X25519PrivateKey {
 public:
  static X25519PrivateKey generate();
  static X25519PrivateKey fromRaw(const std::array<std::uint8_t, 32>& raw);
  X25519PublicKey publicKey() const;
  // nullopt when the shared secret is all zero (a low-order peer point).
  std::optional<SymmetricKey> sharedSecret(const X25519PublicKey& peer) const;
  const SecretArray<32>& raw() const { return raw_; }

 private:
  explicit X25519PrivateKey(const std::array<std::uint8_t, 32>& raw) : raw_(raw) {}
  SecretArray<32> raw_;
};

// Ed25519 (RFC 8032), private key held as its 32-byte seed.
class Ed25519PrivateKey {
 public:
  static Ed25519PrivateKey generate();
  static Ed25519PrivateKey fromSeed(const std::array<std::uint8_t, 32>& seed);
  Ed25519PublicKey publicKey() const;
  Ed25519Signature sign(ByteView message) const;
  const SecretArray<32>& seed() const { return seed_; }

 private:
  explicit Ed25519PrivateKey(const std::array<std::uint8_t, 32>& seed) : seed_(seed) {}
  SecretArray<32> seed_;
};
bool ed25519Verify(const Ed25519PublicKey& publicKey, ByteView message, ByteView signature);

// Strict padded standard base64 (RFC 4648 section 4): no whitespace, no
// missing or extra padding, non-zero trailing bits refused.
std::string base64Encode(ByteView bytes);
std::optional<Bytes> base64Decode(std::string_view text);
// URL-safe alphabet without padding (RFC 4648 section 5).
std::string base64UrlEncode(ByteView bytes);
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace quorvex::platform
