// The primitives of crypto.h over OpenSSL 3. Every OpenSSL object is held by a
// unique_ptr, so it is freed on every path, exceptions included.
#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/failure.h"

namespace quorvex::platform {
// Not file-local: KeyedHmacSha256::State, a class of external linkage, holds
// objects freed by it.
namespace crypto_detail {

// Adapts an OpenSSL free function, passed as a template argument, to unique_ptr's deleter
// interface. The deleter holds no state, and unique_ptr never calls it for a null handle.
template <auto Free>
struct Deleter {
  void operator()(auto* object) const { Free(object); }
};

}  // namespace crypto_detail
namespace {

// Pairs each OpenSSL type with its own free function, so every handle below releases its object on
// every exit path.
template <class T, auto Free>
using Owned = std::unique_ptr<T, crypto_detail::Deleter<Free>>;

using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Kdf = Owned<EVP_KDF, EVP_KDF_free>;
using KdfContext = Owned<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using Mac = Owned<EVP_MAC, EVP_MAC_free>;
using MacContext = Owned<EVP_MAC_CTX, EVP_MAC_CTX_free>;

// Throws CryptoError after emptying this thread's OpenSSL error queue, so entries from a failed
// call are not picked up by a later, unrelated check on the same thread.
[[noreturn]] void failWith(CryptoError::Kind kind) {
  // Leave no stale entries for the next reader of this thread's error queue.
  ERR_clear_error();
  fail(CryptoError{kind});
}

// Reports a refused OpenSSL call as libraryFailure; requireArgument below differs only in
// reporting invalidArgument for a caller's bad input.
void require(bool ok) {
  if (!ok) failWith(CryptoError::Kind::libraryFailure);
}

void requireArgument(bool ok) {
  if (!ok) failWith(CryptoError::Kind::invalidArgument);
}

// OpenSSL's calls report success as 1.
void check(int result) { require(result == 1); }

// Works for raw pointers and Owned handles alike. A null result throws libraryFailure; otherwise
// the same object is returned, and an Owned handle is moved out.
template <class Pointer>
Pointer checked(Pointer object) {
  require(object != nullptr);
  return object;
}

// OpenSSL reads a null pointer as "absent" even with a zero length (an empty
// HMAC key or HKDF salt would then fail), so empty inputs point here.
const std::uint8_t* nonNull(ByteView bytes) noexcept {
  // The byte is never read through or written: it only gives empty spans a valid non-null address.
  static const std::uint8_t empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

// The const_cast is needed only because the parameter constructor takes a non-const pointer. The
// span's memory must outlive the parameter array that holds this entry.
OSSL_PARAM octets(const char* name, ByteView bytes) {
  return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(nonNull(bytes)), bytes.size());
}

// A size of 0 lets the parameter take the string's length from its terminator.
OSSL_PARAM sha256Digest() {
  return OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
}

// Fetches the algorithm by name on each call, derives exactly out.size() bytes in one call, and
// frees both the algorithm and its context on return or throw.
void deriveWithKdf(const char* name, const OSSL_PARAM* params, std::span<std::uint8_t> out) {
  const Kdf kdf = checked(Kdf(EVP_KDF_fetch(nullptr, name, nullptr)));
  const KdfContext context = checked(KdfContext(EVP_KDF_CTX_new(kdf.get())));
  check(EVP_KDF_derive(context.get(), out.data(), out.size(), params));
}

void hkdfSha256Into(std::span<std::uint8_t> out, ByteView inputKeyMaterial, ByteView salt, ByteView info) {
  // HKDF-SHA256 can expand to at most 255 blocks of the 32-byte hash, so 8160 bytes; an empty
  // output is refused as well, and both throw invalidArgument before any OpenSSL call.
  requireArgument(!out.empty() && out.size() <= 255 * 32);
  const OSSL_PARAM params[] = {sha256Digest(), octets(OSSL_KDF_PARAM_KEY, inputKeyMaterial),
                               octets(OSSL_KDF_PARAM_SALT, salt), octets(OSSL_KDF_PARAM_INFO, info),
                               OSSL_PARAM_construct_end()};
  deriveWithKdf("HKDF", params, out);
}

// Same memory or disjoint is fine for OpenSSL's ciphers; a partial overlap
// would silently corrupt the output.
bool overlapsPartially(ByteView in, std::span<const std::uint8_t> out) {
  // Empty spans and identical starts (in-place use) never count as overlap. Example: in at 100
  // with 10 bytes and out at 105 with 10 bytes give 100 < 115 and 105 < 110, so it is a partial
  // overlap.
  if (in.empty() || out.empty() || in.data() == out.data()) return false;
  // std::less gives a total order even on pointers into unrelated buffers, which the built-in <
  // does not promise.
  const std::less<const std::uint8_t*> before;
  return before(in.data(), out.data() + out.size()) && before(out.data(), in.data() + in.size());
}

// OpenSSL's cipher calls take int lengths; a larger size throws invalidArgument instead of being
// truncated.
int lengthArgument(std::size_t size) {
  requireArgument(size <= INT_MAX);
  return static_cast<int>(size);
}

// Fetched once: naming the cipher on every call would look it up again each
// time, a cost that dominates short records.
const EVP_CIPHER* chachaCipher() {
  // A static local is initialised once in a thread-safe way. If the fetch throws, the static stays
  // uninitialised and the next call tries again. The cipher is never freed.
  static const EVP_CIPHER* const cipher = checked(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr));
  return cipher;
}

// An update with a null output feeds associated data into the authenticator. It must come after
// the nonce is set and before any plaintext or ciphertext. Empty data is skipped.
void chachaAssociate(EVP_CIPHER_CTX* context, ByteView associatedData) {
  int written = 0;
  if (!associatedData.empty()) {
    check(EVP_CipherUpdate(context, nullptr, &written, associatedData.data(), lengthArgument(associatedData.size())));
  }
}

// Sets cipher, key, nonce and direction in one init, then adds the associated data. The caller
// then only runs the data and finishes.
CipherContext chachaContext(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView associatedData,
                            bool encrypt) {
  CipherContext context = checked(CipherContext(EVP_CIPHER_CTX_new()));
  check(EVP_CipherInit_ex2(context.get(), chachaCipher(), key.data(), nonce.data(), encrypt ? 1 : 0, nullptr));
  chachaAssociate(context.get(), associatedData);
  return context;
}

// Checks the size and the overlap before any context is made, so bad buffers throw invalidArgument
// without touching OpenSSL.
void requireCipherBuffers(ByteView in, std::span<const std::uint8_t> out) {
  requireArgument(out.size() == in.size() && !overlapsPartially(in, out));
}

// Empty input makes no update call, so empty messages still reach the finish step and get a tag.
void chachaRun(EVP_CIPHER_CTX* context, ByteView in, std::span<std::uint8_t> out) {
  int written = 0;
  if (!in.empty()) {
    check(EVP_CipherUpdate(context, out.data(), &written, in.data(), lengthArgument(in.size())));
    // ChaCha20 is a stream cipher that writes one output byte per input byte, so a shorter count
    // means the library failed.
    require(static_cast<std::size_t>(written) == in.size());
  }
}

ChaChaTag chachaFinishSeal(EVP_CIPHER_CTX* context, ByteView plaintext, std::span<std::uint8_t> ciphertextOut) {
  chachaRun(context, plaintext, ciphertextOut);
  int written = 0;
  // Final writes no data for this cipher. It completes the Poly1305 computation, which must happen
  // before the tag is read.
  check(EVP_CipherFinal_ex(context, nullptr, &written));
  ChaChaTag tag;
  // The tag can only be read after Final; ChaChaTag's 16 bytes set the requested length.
  check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag.size()), tag.data()));
  return tag;
}

// OpenSSL decrypts before it checks the tag: whatever it wrote is wiped
// unless the tag authenticates, also when a step throws.
struct WipeUnlessAuthentic {
  // The whole output buffer. When the call works in place, this is the ciphertext's own memory, so
  // a failed open wipes that as well.
  std::span<std::uint8_t> bytes;
  // Starts false, so an exception thrown anywhere before the result is stored leaves the buffer
  // wiped.
  bool authentic = false;
  ~WipeUnlessAuthentic() {
    if (!authentic) secureWipe(bytes);
  }
};

// The data is decrypted first, then the expected tag is set, and Final compares it. Until Final
// succeeds, plaintextOut holds unauthenticated bytes.
bool chachaFinishOpen(EVP_CIPHER_CTX* context, ByteView ciphertext, const ChaChaTag& tag,
                      std::span<std::uint8_t> plaintextOut) {
  chachaRun(context, ciphertext, plaintextOut);
  check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()),
                            const_cast<std::uint8_t*>(tag.data())));
  int written = 0;
  // A mismatch comes back as a non-1 result rather than a throw: a forgery yields false, not an
  // exception.
  const bool authentic = EVP_CipherFinal_ex(context, nullptr, &written) == 1;
  // Clears the entries that the failed comparison left, so later checks on this thread do not see
  // them.
  if (!authentic) ERR_clear_error();
  return authentic;
}

// Builds a fresh key object from the 32 raw bytes on every call; the key types keep no OpenSSL
// objects between calls.
Key rawPrivateKey(int type, const SecretArray<32>& raw) {
  return checked(Key(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size())));
}

Key rawPublicKey(int type, const std::array<std::uint8_t, 32>& raw) {
  return checked(Key(EVP_PKEY_new_raw_public_key(type, nullptr, raw.data(), raw.size())));
}

// The length is passed in as the buffer size and comes back as the bytes written; anything but 32
// counts as a library failure.
std::array<std::uint8_t, 32> rawPublicKeyOf(const Key& key) {
  std::array<std::uint8_t, 32> out;
  std::size_t length = out.size();
  check(EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length));
  require(length == out.size());
  return out;
}

// The SecretArray wipes its own copy when it is destroyed, after the caller has copied out
// array().
SecretArray<32> randomSecret() {
  SecretArray<32> secret;
  secureRandomFill({secret.data(), secret.size()});
  return secret;
}

// Two lookup tables: symbols maps a 6-bit value to its character, values maps a character byte
// back to its value, or to -1.
struct Alphabet {
  std::array<char, 64> symbols{};
  // Indexed by the character as an unsigned byte. Entries not in the alphabet, '=' among them,
  // stay -1, so decoding refuses them.
  std::array<std::int8_t, 256> values{};
};

// Runs at compile time for both alphabets. It needs at least 64 characters, and a character
// repeated in symbols would keep only its last index in values.
constexpr Alphabet makeAlphabet(std::string_view symbols) {
  Alphabet alphabet;
  alphabet.values.fill(-1);
  for (std::size_t i = 0; i < 64; ++i) {
    alphabet.symbols[i] = symbols[i];
    alphabet.values[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
  }
  return alphabet;
}

constexpr Alphabet standardAlphabet =
    makeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr Alphabet urlAlphabet = makeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

// Feeds bytes into a bit buffer and emits a symbol each time 6 bits are ready, keeping at most 5
// leftover bits. Example: the single byte 0xFF emits 63, then the 2 leftover bits 3 shifted to 48,
// then pads with two '='.
std::string encodeBase64(ByteView bytes, const Alphabet& alphabet, bool padded) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t pending = 0;
  int bits = 0;
  for (const std::uint8_t byte : bytes) {
    pending = (pending << 8) | byte;
    for (bits += 8; bits >= 6;) {
      bits -= 6;
      out += alphabet.symbols[(pending >> bits) & 63];
    }
    // Drops the bits already emitted, so pending never grows past 13 bits and the shift stays in
    // range.
    pending &= (1u << bits) - 1;
  }
  // The last partial group is padded with zero bits on the right. The decoder relies on those zero
  // bits to refuse other encodings of the same bytes.
  if (bits > 0) out += alphabet.symbols[(pending << (6 - bits)) & 63];
  // Pads to a multiple of 4: for example, 2 symbols get two '=' and 4 symbols get none.
  if (padded) out.append((4 - out.size() % 4) % 4, '=');
  return out;
}

// The reverse of encodeBase64: 6 bits in per symbol and a byte out whenever 8 are ready. Example:
// two symbols with values 63 and 48 give pending 4080; 4080 >> 4 is 255, and the remainder 0 is
// accepted.
std::optional<Bytes> decodeBase64(std::string_view text, const Alphabet& alphabet, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Up to two '=' at the very end; any other '=' fails as a non-alphabet symbol.
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) text.remove_suffix(1);
  }
  // A lone trailing symbol carries only 6 bits, which cannot complete a byte, so such a length is
  // invalid with or without padding.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t pending = 0;
  int bits = 0;
  for (const char symbol : text) {
    // Any byte outside the alphabet, whitespace and stray '=' included, fails the whole text.
    const int value = alphabet.values[static_cast<unsigned char>(symbol)];
    if (value < 0) return std::nullopt;
    pending = (pending << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(pending >> bits));
      // Keeps only the bits not yet used, at most 4, which the zero check below inspects. Example:
      // symbols 63 and 49 leave remainder 1 and are refused.
      pending &= (1u << bits) - 1;
    }
  }
  // Unused trailing bits must be zero so that every byte string has exactly
  // one accepted text (no malleable encodings).
  if (pending != 0) return std::nullopt;
  return out;
}

}  // namespace

// Gives a fixed message for each kind. The final return covers a value outside the two named
// enumerators.
std::string_view describe(const CryptoError& e) {
  switch (e.kind) {
    case CryptoError::Kind::invalidArgument:
      return "invalid argument to a cryptographic primitive";
    case CryptoError::Kind::libraryFailure:
      return "the cryptographic library failed";
  }
  return "cryptographic failure";
}

void secureWipe(std::span<std::uint8_t> bytes) noexcept { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// RAND_bytes takes an int count, so larger buffers are filled in chunks. Example: INT_MAX + 5
// bytes take two calls, one of INT_MAX bytes and one of 5. An empty span makes no call.
void secureRandomFill(std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    check(RAND_bytes(out.data() + done, static_cast<int>(chunk)));
    done += chunk;
  }
}

// A count of zero returns an empty buffer without calling the generator.
Bytes secureRandomBytes(std::size_t count) {
  Bytes out(count);
  secureRandomFill(out);
  return out;
}

// The length test is not constant-time, but the byte comparison is. nonNull gives empty views a
// valid pointer, so two empty inputs compare equal.
bool constantTimeEquals(ByteView a, ByteView b) noexcept {
  return a.size() == b.size() && CRYPTO_memcmp(nonNull(a), nonNull(b), a.size()) == 0;
}

// nonNull lets empty input hash as the empty message instead of being passed a null pointer.
Digest32 sha256(ByteView data) {
  Digest32 out;
  check(EVP_Digest(nonNull(data), data.size(), out.data(), nullptr, EVP_sha256(), nullptr));
  return out;
}

Digest32 hmacSha256(ByteView key, ByteView data) {
  Digest32 out;
  std::size_t length = 0;
  // The one-shot MAC call returns null on failure, so it is checked against nullptr rather than 1.
  // It sets up a new HMAC context on each call, unlike KeyedHmacSha256.
  require(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, nonNull(key), key.size(), nonNull(data), data.size(),
                    out.data(), out.size(), &length) != nullptr);
  require(length == out.size());
  return out;
}

// The keyed original, and working contexts made from it that go back to a
// small shelf after each message: re-keying a used context from its own
// stored key costs a fraction of copying the original (a dozen allocations
// a message, in a path that runs per video packet). Contexts hold key-derived
// state, so they live exactly as long as the key does and are wiped with it.
struct KeyedHmacSha256::State {
  // Caps the shelf: contexts handed back beyond 8 are freed, which bounds the memory held after a
  // burst of concurrent callers.
  static constexpr std::size_t keptWorkingContexts = 8;

  // Set once by the constructor and afterwards only read, as the source for duplicates.
  MacContext keyed;
  // Guards idle only; the keyed context is not changed after construction.
  std::mutex lock;
  std::vector<MacContext> idle;

  // Reuses a shelved context when there is one. Otherwise it duplicates the keyed original outside
  // the lock, so threads do not wait on one another while allocating.
  MacContext take() {
    {
      const std::lock_guard guard(lock);
      if (!idle.empty()) {
        MacContext context = std::move(idle.back());
        idle.pop_back();
        return context;
      }
    }
    return checked(MacContext(EVP_MAC_CTX_dup(keyed.get())));
  }
  // A context goes back only after a finished message; one that failed
  // half-way is let go.
  void giveBack(MacContext context) {
    const std::lock_guard guard(lock);
    // Only authenticate's success path calls this; on a throw the handle frees the context
    // instead.
    if (idle.size() < keptWorkingContexts) idle.push_back(std::move(context));
  }
};

// state_ is shared_ptr, so copies of an instance share one keyed context and one shelf.
KeyedHmacSha256::KeyedHmacSha256(ByteView key) : state_(std::make_shared<State>()) {
  const Mac mac = checked(Mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)));
  MacContext context = checked(MacContext(EVP_MAC_CTX_new(mac.get())));
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_end()};
  // nonNull lets an empty key be taken as a zero-length key rather than as "no key".
  check(EVP_MAC_init(context.get(), nonNull(key), key.size(), params));
  state_->keyed = std::move(context);
}

// Parts are hashed in order as one message. Example: {"ab", "", "c"} yields the same tag as
// {"abc"}. The method is const but takes and returns contexts through the shared state.
Digest32 KeyedHmacSha256::authenticate(std::initializer_list<ByteView> messageParts) const {
  MacContext context = state_->take();
  // Without a key, init starts a new message under the key the context holds.
  check(EVP_MAC_init(context.get(), nullptr, 0, nullptr));
  for (const ByteView part : messageParts) {
    // Empty parts are skipped, so none of them reaches the update with a zero length.
    if (!part.empty()) check(EVP_MAC_update(context.get(), part.data(), part.size()));
  }
  Digest32 out;
  std::size_t length = 0;
  check(EVP_MAC_final(context.get(), out.data(), &length, out.size()));
  require(length == out.size());
  // Happens only after a complete tag, so a shelved context never holds a half-hashed message.
  state_->giveBack(std::move(context));
  return out;
}

// The buffer is allocated first and filled in place. A length of 0 or above 8160 throws
// invalidArgument.
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length) {
  Bytes out(length);
  hkdfSha256Into(out, inputKeyMaterial, salt, info);
  return out;
}

SymmetricKey hkdfSha256Key(ByteView inputKeyMaterial, ByteView salt, ByteView info) {
  SymmetricKey key;
  hkdfSha256Into({key.data(), key.size()}, inputKeyMaterial, salt, info);
  return key;
}

Bytes pbkdf2HmacSha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length) {
  // Zero iterations or zero length throw invalidArgument before any OpenSSL call.
  requireArgument(iterations > 0 && length > 0);
  // Widened because the iteration parameter reads a uint64_t through this pointer. The variable
  // must stay alive until the derive call, which it does in this scope.
  std::uint64_t iterationCount = iterations;
  // PKCS #5 mode: the protocol fixes its own salt and iteration count, so the
  // SP 800-132 lower bounds that some providers enforce must not apply.
  int pkcs5 = 1;
  const OSSL_PARAM params[] = {sha256Digest(),
                               octets(OSSL_KDF_PARAM_PASSWORD, password),
                               octets(OSSL_KDF_PARAM_SALT, salt),
                               OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterationCount),
                               OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
                               OSSL_PARAM_construct_end()};
  Bytes out(length);
  deriveWithKdf("PBKDF2", params, out);
  return out;
}

ChaChaTag chachaSeal(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView plaintext, ByteView associatedData,
                     std::span<std::uint8_t> ciphertextOut) {
  requireCipherBuffers(plaintext, ciphertextOut);
  const CipherContext context = chachaContext(key, nonce, associatedData, true);
  return chachaFinishSeal(context.get(), plaintext, ciphertextOut);
}

Bytes chachaSealCombined(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView plaintext,
                         ByteView associatedData) {
  // The layout is ciphertext followed by the tag. Example: 5 plaintext bytes give 21 bytes, with
  // the tag at offsets 5 to 20.
  Bytes out(plaintext.size() + ChaChaTag{}.size());
  const std::span<std::uint8_t> ciphertext(out.data(), plaintext.size());
  const ChaChaTag tag = chachaSeal(key, nonce, plaintext, associatedData, ciphertext);
  std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(plaintext.size()));
  return out;
}

bool chachaOpen(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView ciphertext, const ChaChaTag& tag,
                ByteView associatedData, std::span<std::uint8_t> plaintextOut) {
  requireCipherBuffers(ciphertext, plaintextOut);
  WipeUnlessAuthentic output{plaintextOut};
  const CipherContext context = chachaContext(key, nonce, associatedData, false);
  // The result is stored in the guard before its destructor runs on return, so a false result
  // wipes plaintextOut and a true one keeps it.
  return output.authentic = chachaFinishOpen(context.get(), ciphertext, tag, plaintextOut);
}

ChaChaCipher::ChaChaCipher(const SymmetricKey& key) : key_(key) {}
// Copies the key only. The copy's contexts start empty and are keyed on its first seal or open, so
// two instances never share a context.
ChaChaCipher::ChaChaCipher(const ChaChaCipher& other) : key_(other.key_) {}
ChaChaCipher& ChaChaCipher::operator=(const ChaChaCipher& other) {
  if (this != &other) {
    key_ = other.key_;
    // Drops the contexts keyed with the old key; the next call in each direction re-keys with the
    // new one.
    sealing_.reset();
    opening_.reset();
  }
  return *this;
}
ChaChaCipher::ChaChaCipher(ChaChaCipher&&) noexcept = default;
ChaChaCipher& ChaChaCipher::operator=(ChaChaCipher&&) noexcept = default;
ChaChaCipher::~ChaChaCipher() = default;

void ChaChaCipher::ContextDeleter::operator()(evp_cipher_ctx_st* context) const noexcept {
  // Frees and cleanses the key schedule it holds.
  EVP_CIPHER_CTX_free(context);
}

// The context of one direction, keyed on first use; later records set only
// their nonce, which also resets the authenticator's state.
EVP_CIPHER_CTX* ChaChaCipher::keyed(Context& slot, bool encrypt) {
  // The first call in each direction creates and keys a context. If that throws, the local handle
  // frees it and the slot stays empty, so the next call tries again.
  if (!slot) {
    Context context(checked(EVP_CIPHER_CTX_new()));
    // A null nonce here sets only the key; each seal and open supplies its nonce afterwards.
    check(EVP_CipherInit_ex2(context.get(), chachaCipher(), key_.data(), nullptr, encrypt ? 1 : 0, nullptr));
    slot = std::move(context);
  }
  return slot.get();
}

ChaChaTag ChaChaCipher::seal(const ChaChaNonce& nonce, ByteView plaintext, ByteView associatedData,
                             std::span<std::uint8_t> ciphertextOut) {
  requireCipherBuffers(plaintext, ciphertextOut);
  EVP_CIPHER_CTX* context = keyed(sealing_, true);
  // -1 keeps the direction the slot was keyed with.
  check(EVP_CipherInit_ex2(context, nullptr, nullptr, nonce.data(), -1, nullptr));
  chachaAssociate(context, associatedData);
  return chachaFinishSeal(context, plaintext, ciphertextOut);
}

bool ChaChaCipher::open(const ChaChaNonce& nonce, ByteView ciphertext, const ChaChaTag& tag,
                        ByteView associatedData, std::span<std::uint8_t> plaintextOut) {
  requireCipherBuffers(ciphertext, plaintextOut);
  WipeUnlessAuthentic output{plaintextOut};
  // Uses its own slot, so sealing and opening on one instance never disturb each other's state.
  EVP_CIPHER_CTX* context = keyed(opening_, false);
  check(EVP_CipherInit_ex2(context, nullptr, nullptr, nonce.data(), -1, nullptr));
  chachaAssociate(context, associatedData);
  return output.authentic = chachaFinishOpen(context, ciphertext, tag, plaintextOut);
}

std::optional<Bytes> chachaOpenCombined(const SymmetricKey& key, const ChaChaNonce& nonce, ByteView combined,
                                        ByteView associatedData) {
  ChaChaTag tag;
  // Inputs shorter than the 16-byte tag are refused without any OpenSSL call. Exactly 16 bytes
  // give an empty ciphertext whose tag is still checked.
  if (combined.size() < tag.size()) return std::nullopt;
  const ByteView ciphertext = combined.first(combined.size() - tag.size());
  // The tag is the last 16 bytes. Example: a 21-byte input opens 5 bytes of ciphertext against
  // bytes 5 to 20.
  std::copy(combined.end() - static_cast<std::ptrdiff_t>(tag.size()), combined.end(), tag.begin());
  Bytes plaintext(ciphertext.size());
  if (!chachaOpen(key, nonce, ciphertext, tag, associatedData, plaintext)) return std::nullopt;
  return plaintext;
}

X25519PrivateKey X25519PrivateKey::generate() { return X25519PrivateKey(randomSecret().array()); }

X25519PrivateKey X25519PrivateKey::fromRaw(const std::array<std::uint8_t, 32>& raw) { return X25519PrivateKey(raw); }

// Derives the public key from the stored private bytes on each call; nothing is cached.
X25519PublicKey X25519PrivateKey::publicKey() const {
  return rawPublicKeyOf(rawPrivateKey(EVP_PKEY_X25519, raw_));
}

// Returns nullopt when the peer is refused, and throws only when OpenSSL fails to build keys or
// contexts.
std::optional<SymmetricKey> X25519PrivateKey::sharedSecret(const X25519PublicKey& peer) const {
  const Key own = rawPrivateKey(EVP_PKEY_X25519, raw_);
  const Key peerKey = rawPublicKey(EVP_PKEY_X25519, peer);
  const KeyContext context = checked(KeyContext(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr)));
  check(EVP_PKEY_derive_init(context.get()));
  check(EVP_PKEY_derive_set_peer(context.get(), peerKey.get()));
  SymmetricKey secret;
  std::size_t length = secret.size();
  // OpenSSL refuses to derive an all-zero secret (a low-order point chosen by
  // the peer): that refusal is a rejected peer, not a library failure.
  if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  require(length == secret.size());
  // Checked here as well, so the guarantee does not rest on the provider.
  static constexpr std::array<std::uint8_t, 32> zero{};
  // A constant-time comparison against 32 zero bytes, so the check takes the same time whatever
  // the secret holds.
  if (CRYPTO_memcmp(secret.data(), zero.data(), zero.size()) == 0) return std::nullopt;
  return secret;
}

Ed25519PrivateKey Ed25519PrivateKey::generate() { return Ed25519PrivateKey(randomSecret().array()); }

Ed25519PrivateKey Ed25519PrivateKey::fromSeed(const std::array<std::uint8_t, 32>& seed) {
  return Ed25519PrivateKey(seed);
}

Ed25519PublicKey Ed25519PrivateKey::publicKey() const {
  return rawPublicKeyOf(rawPrivateKey(EVP_PKEY_ED25519, seed_));
}

// Signs the whole message in one call, with a fresh key object and context each time. An empty
// message is passed through nonNull.
Ed25519Signature Ed25519PrivateKey::sign(ByteView message) const {
  const Key key = rawPrivateKey(EVP_PKEY_ED25519, seed_);
  const DigestContext context = checked(DigestContext(EVP_MD_CTX_new()));
  // Ed25519 hashes internally: no digest, one shot.
  check(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()));
  Ed25519Signature signature;
  std::size_t length = signature.size();
  check(EVP_DigestSign(context.get(), signature.data(), &length, nonNull(message), message.size()));
  require(length == signature.size());
  return signature;
}

bool ed25519Verify(const Ed25519PublicKey& publicKey, ByteView message, ByteView signature) {
  // A signature that is not 64 bytes is refused before any OpenSSL object is made.
  if (signature.size() != Ed25519Signature{}.size()) return false;
  const Key key = rawPublicKey(EVP_PKEY_ED25519, publicKey);
  const DigestContext context = checked(DigestContext(EVP_MD_CTX_new()));
  check(EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()));
  if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), nonNull(message), message.size()) == 1) {
    return true;
  }
  // Clears the entries left by the failed verification, so a bad signature gives false without
  // leaving errors behind.
  ERR_clear_error();
  return false;
}

// The standard alphabet with '=' padding. The URL variants below use '-' and '_', and neither
// write nor accept padding.
std::string base64Encode(ByteView bytes) { return encodeBase64(bytes, standardAlphabet, true); }

std::optional<Bytes> base64Decode(std::string_view text) { return decodeBase64(text, standardAlphabet, true); }

std::string base64UrlEncode(ByteView bytes) { return encodeBase64(bytes, urlAlphabet, false); }

std::optional<Bytes> base64UrlDecode(std::string_view text) { return decodeBase64(text, urlAlphabet, false); }

}  // namespace quorvex::platform
