// label: foundation
// The OpenSSL wrappers against their RFC known answers, and the refusals that
// protocol code relies on: forged tags, low-order points, malformed base64.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

// Reads two hex digits per byte, so "0a1" gives {0x0a}: a trailing odd digit is dropped. std::stoi
// throws on a pair that is not hex.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A wrong length fails the expectation but still returns an array, zero-padded or cut to N, so the
// test can go on.
template <std::size_t N>
std::array<std::uint8_t, N> hexArray(std::string_view text) {
  const Bytes bytes = hex(text);
  EXPECT_EQ(bytes.size(), N) << text;
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// Encodes two lowercase hex digits per byte, high nibble first, so the results compare directly
// with the published hex answers.
std::string hexOf(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Copies the characters of s without any terminator, so text("") is empty.
Bytes text(std::string_view s) {
  const ByteView bytes = asBytes(s);
  return {bytes.begin(), bytes.end()};
}

// Counts up from first and wraps modulo 256. counting(0xf0, 10) ends at 0xf9.
Bytes counting(std::uint8_t first, std::size_t count) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// Returns true for an empty view.
bool allZero(ByteView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Reduces a thrown Failure<CryptoError> to its kind, or nullopt when nothing was thrown.
std::optional<CryptoError::Kind> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure<CryptoError>& failure) {
    return failure.error().kind;
  }
  return std::nullopt;
}

TEST(CryptoSha256, MatchesFipsVectors) {
  const struct {
    std::string_view message;
    std::string_view digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(sha256(asBytes(c.message))), c.digest) << '"' << c.message << '"';
  }
}

// Every case runs through both the one-shot function and a KeyedHmacSha256. Cases 6 and 7 use a
// 131-byte key, longer than the hash block.
TEST(CryptoHmacSha256, MatchesRfc4231Vectors) {
  const Bytes longKey(131, 0xaa);
  const struct {
    const char* name;
    Bytes key;
    Bytes data;
    std::string_view mac;  // case 5 publishes only the first 128 bits
  } cases[] = {
      {"case 1", Bytes(20, 0x0b), text("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", text("Jefe"), text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", counting(0x01, 25), Bytes(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 5", Bytes(20, 0x0c), text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {"case 6", longKey, text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", longKey,
       text("This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
            "be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // OpenSSL refuses an absent key; an empty one must still work.
      {"empty key and data", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    // Only the published prefix is compared. Case 5 has 32 hex digits, which is 128 bits.
    EXPECT_EQ(hexOf(hmacSha256(c.key, c.data)).substr(0, c.mac.size()), c.mac) << c.name;
    const KeyedHmacSha256 keyed(c.key);
    EXPECT_EQ(hexOf(keyed.authenticate({c.data})).substr(0, c.mac.size()), c.mac) << c.name;
    // Reusing the keyed state and splitting the message must change nothing.
    const ByteView data = c.data;
    // The pieces are data[0, cut), an empty piece and the rest. For "Hi There" cut is 8 / 3 = 2.
    // Empty data makes all three pieces empty.
    const std::size_t cut = data.size() / 3;
    EXPECT_EQ(hexOf(keyed.authenticate({data.first(cut), {}, data.subspan(cut)})).substr(0, c.mac.size()), c.mac)
        << c.name;
  }
}

// Copies share the key's working contexts; threads taking and returning them
// at once must each still get their own message's tag.
TEST(CryptoKeyedHmacSha256, ThreadsSharingOneKeyGetTheirOwnTags) {
  // The expected tags come from the one-shot function before any thread starts. Only the copies
  // run concurrently.
  const Bytes key(32, 0x42);
  const KeyedHmacSha256 keyed(key);
  constexpr int threadCount = 6;
  constexpr int messagesPerThread = 300;
  std::vector<Bytes> messages;
  std::vector<Digest32> expected;
  for (int i = 0; i < threadCount * messagesPerThread; ++i) {
    // Message i is 1 + i % 1500 bytes, all equal to i mod 256, so no two neighbouring messages
    // share a tag.
    messages.emplace_back(static_cast<std::size_t>(1 + i % 1500), static_cast<std::uint8_t>(i));
    expected.push_back(hmacSha256(key, messages.back()));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    // Each thread takes its own copy as mac and walks indices t, t+6, t+12 and so on, so every
    // message is checked exactly once. Even indices use the copy and odd ones the shared original,
    // which exercises both at once.
    threads.emplace_back([&, t, mac = keyed] {
      for (int i = t; i < threadCount * messagesPerThread; i += threadCount) {
        const ByteView message = messages[static_cast<std::size_t>(i)];
        const auto tag = (i % 2 == 0 ? mac : keyed).authenticate({message.first(message.size() / 2),
                                                                  message.subspan(message.size() / 2)});
        if (tag != expected[static_cast<std::size_t>(i)]) wrong++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CryptoHkdfSha256, MatchesRfc5869Vectors) {
  const struct {
    const char* name;
    Bytes inputKeyMaterial;
    Bytes salt;
    Bytes info;
    std::string_view okm;
  } cases[] = {
      {"case 1", Bytes(22, 0x0b), counting(0x00, 13), counting(0xf0, 10),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"case 2 (long inputs)", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
       "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"case 3 (empty salt and info)", Bytes(22, 0x0b), {}, {},
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // The length comes from the hex answer: case 1 has 84 digits, giving 42 bytes.
    EXPECT_EQ(hexOf(hkdfSha256(c.inputKeyMaterial, c.salt, c.info, c.okm.size() / 2)), c.okm) << c.name;
    // The key form must equal the first 32 bytes, 64 digits, of the same output.
    EXPECT_EQ(hexOf(hkdfSha256Key(c.inputKeyMaterial, c.salt, c.info).view()), c.okm.substr(0, 64)) << c.name;
  }
}

// The expand counter is a single byte, so at most 255 blocks of 32 bytes, 8160 in all, can be
// drawn. 0 and 8161 are both refused with invalidArgument.
TEST(CryptoHkdfSha256, LengthIsBoundedByTheExpandCounter) {
  const Bytes ikm(32, 1);
  EXPECT_EQ(hkdfSha256(ikm, {}, {}, 255 * 32).size(), 255u * 32);
  for (const std::size_t length : {std::size_t{0}, std::size_t{255 * 32 + 1}}) {
    EXPECT_EQ(failureOf([&] { hkdfSha256(ikm, {}, {}, length); }), CryptoError::Kind::invalidArgument) << length;
  }
}

TEST(CryptoPbkdf2HmacSha256, MatchesPublishedVectors) {
  const struct {
    std::uint32_t iterations;
    std::string_view derived;
  } cases[] = {
      {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(pbkdf2HmacSha256(asBytes("password"), asBytes("salt"), c.iterations, 32)), c.derived)
        << c.iterations;
  }
}

// Zero iterations and zero output length are each refused by a throw, never by an empty result.
TEST(CryptoPbkdf2HmacSha256, RefusesZeroIterationsOrLength) {
  EXPECT_EQ(failureOf([] { pbkdf2HmacSha256(asBytes("p"), asBytes("s"), 0, 32); }),
            CryptoError::Kind::invalidArgument);
  EXPECT_EQ(failureOf([] { pbkdf2HmacSha256(asBytes("p"), asBytes("s"), 1, 0); }),
            CryptoError::Kind::invalidArgument);
}

// RFC 8439 section 2.8.2.
struct ChaChaVector {
  // The fields are default member initializers, so each test builds a fresh vector that it may
  // alter.
  SymmetricKey key{hexArray<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f")};
  ChaChaNonce nonce = hexArray<12>("070000004041424344454647");
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  Bytes plaintext = text(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
      "be it.");
  Bytes ciphertext = hex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e06"
      "0b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d265"
      "86cec64b6116");
  ChaChaTag tag = hexArray<16>("1ae10b594f09e26a7e902ecbd0600691");
};

TEST(CryptoChaChaPoly, SealsAndOpensRfc8439Vector) {
  const ChaChaVector v;
  Bytes ciphertext(v.plaintext.size());
  // The detached seal fills a caller buffer of the plaintext's size and returns the tag. The
  // combined form appends that same tag after the ciphertext.
  EXPECT_EQ(hexOf(chachaSeal(v.key, v.nonce, v.plaintext, v.aad, ciphertext)), hexOf(v.tag));
  EXPECT_EQ(hexOf(ciphertext), hexOf(v.ciphertext));

  Bytes combined = v.ciphertext;
  combined.insert(combined.end(), v.tag.begin(), v.tag.end());
  EXPECT_EQ(hexOf(chachaSealCombined(v.key, v.nonce, v.plaintext, v.aad)), hexOf(combined));

  Bytes plaintext(v.ciphertext.size());
  ASSERT_TRUE(chachaOpen(v.key, v.nonce, v.ciphertext, v.tag, v.aad, plaintext));
  EXPECT_EQ(plaintext, v.plaintext);
  EXPECT_EQ(chachaOpenCombined(v.key, v.nonce, combined, v.aad), v.plaintext);
}

TEST(CryptoChaChaPoly, WorksInPlace) {
  const ChaChaVector v;
  Bytes buffer = v.plaintext;
  // Input and output are the same buffer, an exact overlap, which both directions accept.
  EXPECT_EQ(hexOf(chachaSeal(v.key, v.nonce, buffer, v.aad, buffer)), hexOf(v.tag));
  EXPECT_EQ(hexOf(buffer), hexOf(v.ciphertext));
  ASSERT_TRUE(chachaOpen(v.key, v.nonce, buffer, v.tag, v.aad, buffer));
  EXPECT_EQ(buffer, v.plaintext);
}

TEST(CryptoChaChaPoly, RefusesTamperingAndLeavesOnlyZeros) {
  const struct {
    const char* name;
    std::function<void(ChaChaVector&)> tamper;
  } cases[] = {
      {"tag first bit", [](ChaChaVector& v) { v.tag[0] ^= 0x01; }},
      {"tag last byte", [](ChaChaVector& v) { v.tag[15] ^= 0x80; }},
      {"ciphertext first byte", [](ChaChaVector& v) { v.ciphertext.front() ^= 0x01; }},
      {"ciphertext last byte", [](ChaChaVector& v) { v.ciphertext.back() ^= 0x01; }},
      {"aad byte", [](ChaChaVector& v) { v.aad[3] ^= 0x01; }},
      {"aad dropped", [](ChaChaVector& v) { v.aad.clear(); }},
      {"nonce byte", [](ChaChaVector& v) { v.nonce[11] ^= 0x01; }},
      {"other key", [](ChaChaVector& v) { v.key = SymmetricKey(hexArray<32>(std::string(64, '7'))); }},
  };
  // Each alteration is applied alone to a fresh vector. The output is prefilled with 0xaa, so a
  // failed open visibly zeroes it, both into a separate buffer and in place.
  for (const auto& c : cases) {
    ChaChaVector v;
    c.tamper(v);
    Bytes plaintext(v.ciphertext.size(), 0xaa);
    EXPECT_FALSE(chachaOpen(v.key, v.nonce, v.ciphertext, v.tag, v.aad, plaintext)) << c.name;
    EXPECT_TRUE(allZero(plaintext)) << c.name;

    Bytes inPlace = v.ciphertext;
    EXPECT_FALSE(chachaOpen(v.key, v.nonce, inPlace, v.tag, v.aad, inPlace)) << c.name;
    EXPECT_TRUE(allZero(inPlace)) << c.name;

    Bytes combined = v.ciphertext;
    combined.insert(combined.end(), v.tag.begin(), v.tag.end());
    EXPECT_EQ(chachaOpenCombined(v.key, v.nonce, combined, v.aad), std::nullopt) << c.name;
  }
}

TEST(CryptoChaChaPoly, EmptyPlaintextIsAuthenticatedByTheTagAlone) {
  const ChaChaVector v;
  // Empty plaintext seals to the 16-byte tag alone, and that tag still covers the associated data,
  // so opening without it fails.
  const Bytes sealed = chachaSealCombined(v.key, v.nonce, {}, v.aad);
  ASSERT_EQ(sealed.size(), 16u);
  EXPECT_EQ(chachaOpenCombined(v.key, v.nonce, sealed, v.aad), Bytes{});
  EXPECT_EQ(chachaOpenCombined(v.key, v.nonce, sealed, {}), std::nullopt);
}

TEST(CryptoChaChaPoly, CombinedShorterThanATagIsRefused) {
  const ChaChaVector v;
  // A combined buffer shorter than a tag yields nullopt and does not throw.
  for (std::size_t size = 0; size < 16; ++size) {
    EXPECT_EQ(chachaOpenCombined(v.key, v.nonce, Bytes(size), {}), std::nullopt) << size;
  }
}

// A keyed cipher keeps its contexts between records: nothing of one record
// (a forged tag, other associated data, a failed open) may leak into the next.
TEST(CryptoChaChaCipher, EveryRecordStandsAloneOnTheSameContexts) {
  const ChaChaVector v;
  ChaChaCipher cipher(v.key);
  // Two rounds are run, so the second one reuses contexts that have just been through a forged
  // tag, a missing aad and a failed open.
  for (int round = 0; round < 2; ++round) {
    Bytes ciphertext(v.plaintext.size());
    EXPECT_EQ(hexOf(cipher.seal(v.nonce, v.plaintext, v.aad, ciphertext)), hexOf(v.tag)) << round;
    EXPECT_EQ(hexOf(ciphertext), hexOf(v.ciphertext)) << round;

    ChaChaTag forged = v.tag;
    forged[5] ^= 0x10;
    Bytes plaintext(v.ciphertext.size(), 0xaa);
    EXPECT_FALSE(cipher.open(v.nonce, v.ciphertext, forged, v.aad, plaintext)) << round;
    EXPECT_TRUE(allZero(plaintext)) << round;
    EXPECT_FALSE(cipher.open(v.nonce, v.ciphertext, v.tag, {}, plaintext)) << round;
    ASSERT_TRUE(cipher.open(v.nonce, v.ciphertext, v.tag, v.aad, plaintext)) << round;
    EXPECT_EQ(plaintext, v.plaintext) << round;

    // Another nonce in between: the one-shot functions agree record by record.
    ChaChaNonce other = v.nonce;
    other[0] ^= 0x01;
    Bytes viaCipher(7);
    Bytes viaFunction(7);
    EXPECT_EQ(cipher.seal(other, text("seven!!"), {}, viaCipher), chachaSeal(v.key, other, text("seven!!"), {}, viaFunction));
    EXPECT_EQ(viaCipher, viaFunction);
  }

  // A copy, a moved-to cipher and a copy assigned over a cipher with another key must all open
  // with the original key.
  ChaChaCipher copy = cipher;
  ChaChaCipher moved = std::move(cipher);
  for (ChaChaCipher* each : {&copy, &moved}) {
    Bytes plaintext(v.ciphertext.size());
    ASSERT_TRUE(each->open(v.nonce, v.ciphertext, v.tag, v.aad, plaintext));
    EXPECT_EQ(plaintext, v.plaintext);
  }
  ChaChaCipher otherKey(SymmetricKey(hexArray<32>(std::string(64, '7'))));
  otherKey = copy;
  Bytes plaintext(v.ciphertext.size());
  EXPECT_TRUE(otherKey.open(v.nonce, v.ciphertext, v.tag, v.aad, plaintext));

  Bytes shorter(v.plaintext.size() - 1);
  // A wrong output size is a caller error and throws, while a bad tag only returns false.
  EXPECT_EQ(failureOf([&] { copy.seal(v.nonce, v.plaintext, v.aad, shorter); }), CryptoError::Kind::invalidArgument);
}

TEST(CryptoChaChaPoly, MisshapenBuffersAreCallerErrors) {
  const ChaChaVector v;
  Bytes buffer(v.plaintext.size() + 1);
  // shifted starts one byte into the same buffer. That partial overlap is refused, while the exact
  // overlap in WorksInPlace is accepted.
  const std::span<std::uint8_t> shifted(buffer.data() + 1, v.plaintext.size());
  const std::span<std::uint8_t> shorter(buffer.data(), v.plaintext.size() - 1);
  std::copy(v.plaintext.begin(), v.plaintext.end(), buffer.begin());
  const ByteView partiallyOverlapping(buffer.data(), v.plaintext.size());
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"seal into a shorter buffer", [&] { chachaSeal(v.key, v.nonce, v.plaintext, v.aad, shorter); }},
      {"seal with partial overlap", [&] { chachaSeal(v.key, v.nonce, partiallyOverlapping, v.aad, shifted); }},
      {"open into a shorter buffer", [&] { chachaOpen(v.key, v.nonce, v.ciphertext, v.tag, v.aad, shorter); }},
      {"open with partial overlap",
       [&] { chachaOpen(v.key, v.nonce, partiallyOverlapping, v.tag, v.aad, shifted); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf(c.call), CryptoError::Kind::invalidArgument) << c.name;
  }
}

// RFC 7748 section 6.1.
const auto alicePrivate = hexArray<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const auto alicePublic = hexArray<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const auto bobPrivate = hexArray<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const auto bobPublic = hexArray<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
constexpr std::string_view aliceBobShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

// Each side derives its public key from the raw scalar, and both must arrive at the same shared
// secret.
TEST(CryptoX25519, MatchesRfc7748Vector) {
  const auto alice = X25519PrivateKey::fromRaw(alicePrivate);
  const auto bob = X25519PrivateKey::fromRaw(bobPrivate);
  EXPECT_EQ(alice.publicKey(), alicePublic);
  EXPECT_EQ(bob.publicKey(), bobPublic);
  const auto aliceShared = alice.sharedSecret(bobPublic);
  const auto bobShared = bob.sharedSecret(alicePublic);
  ASSERT_TRUE(aliceShared && bobShared);
  EXPECT_EQ(hexOf(aliceShared->view()), aliceBobShared);
  EXPECT_EQ(hexOf(bobShared->view()), aliceBobShared);
}

TEST(CryptoX25519, LowOrderPeerPointsGiveNoSecret) {
  const struct {
    const char* name;
    std::string_view point;
  } cases[] = {
      {"zero", "0000000000000000000000000000000000000000000000000000000000000000"},
      {"one", "0100000000000000000000000000000000000000000000000000000000000000"},
      {"order 8", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"},
      {"other order 8", "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"},
      {"p - 1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"p, an unreduced zero", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"p + 1, an unreduced one", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
  };
  // Each point is tried with a fixed key and a freshly generated one, so the refusal does not
  // depend on a single scalar.
  const X25519PrivateKey keys[] = {X25519PrivateKey::fromRaw(alicePrivate), X25519PrivateKey::generate()};
  for (const auto& c : cases) {
    for (const auto& key : keys) {
      // The shared secret comes back as nullopt for each of these points.
      EXPECT_EQ(key.sharedSecret(hexArray<32>(c.point)), std::nullopt) << c.name;
    }
  }
}

TEST(CryptoX25519, GeneratedKeysAgree) {
  const auto a = X25519PrivateKey::generate();
  const auto b = X25519PrivateKey::generate();
  // Two draws are expected to differ, which shows that generate() is not a constant.
  EXPECT_NE(a.raw().array(), b.raw().array());
  const auto ab = a.sharedSecret(b.publicKey());
  const auto ba = b.sharedSecret(a.publicKey());
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(ab->array(), ba->array());
}

// RFC 8032 section 7.1, TEST 1 to 3.
struct Ed25519Vector {
  const char* name;
  std::string_view seed;
  std::string_view publicKey;
  std::string_view message;
  std::string_view signature;
};
const Ed25519Vector ed25519Vectors[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
     "24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
     "eeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
     "8dc027beceea1ec40a"},
};

TEST(CryptoEd25519, MatchesRfc8032Vectors) {
  for (const auto& v : ed25519Vectors) {
    // The public key is derived from the seed, and Ed25519 signatures are deterministic, so the
    // exact signature can be compared.
    const auto key = Ed25519PrivateKey::fromSeed(hexArray<32>(v.seed));
    EXPECT_EQ(hexOf(key.publicKey()), v.publicKey) << v.name;
    EXPECT_EQ(hexOf(key.sign(hex(v.message))), v.signature) << v.name;
    EXPECT_TRUE(ed25519Verify(hexArray<32>(v.publicKey), hex(v.message), hex(v.signature))) << v.name;
  }
}

TEST(CryptoEd25519, RefusesAlteredSignaturesMessagesAndKeys) {
  const struct {
    const char* name;
    std::function<void(Ed25519PublicKey&, Bytes& message, Bytes& signature)> alter;
  } cases[] = {
      {"R first bit", [](auto&, auto&, Bytes& s) { s[0] ^= 0x01; }},
      {"R last byte", [](auto&, auto&, Bytes& s) { s[31] ^= 0x40; }},
      {"S first bit", [](auto&, auto&, Bytes& s) { s[32] ^= 0x01; }},
      {"S top bit", [](auto&, auto&, Bytes& s) { s[63] ^= 0x80; }},
      {"message extended", [](auto&, Bytes& m, auto&) { m.push_back(0); }},
      {"public key bit", [](Ed25519PublicKey& k, auto&, auto&) { k[0] ^= 0x01; }},
      {"public key not a point", [](Ed25519PublicKey& k, auto&, auto&) { k.fill(0xff); }},
      {"signature one byte short", [](auto&, auto&, Bytes& s) { s.pop_back(); }},
      {"signature one byte long", [](auto&, auto&, Bytes& s) { s.push_back(0); }},
      {"signature empty", [](auto&, auto&, Bytes& s) { s.clear(); }},
  };
  // Every alteration is applied to a fresh copy of each vector. The cases cover the R half (bytes
  // 0..31), the S half (bytes 32..63), the message, the key and a length off by one either way.
  for (const auto& v : ed25519Vectors) {
    for (const auto& c : cases) {
      auto publicKey = hexArray<32>(v.publicKey);
      Bytes message = hex(v.message);
      Bytes signature = hex(v.signature);
      c.alter(publicKey, message, signature);
      EXPECT_FALSE(ed25519Verify(publicKey, message, signature)) << v.name << ", " << c.name;
    }
  }
}

TEST(CryptoEd25519, GeneratedKeySignsVerifiably) {
  const auto key = Ed25519PrivateKey::generate();
  const Bytes message = text("identity claim");
  EXPECT_TRUE(ed25519Verify(key.publicKey(), message, key.sign(message)));
  EXPECT_NE(key.seed().array(), Ed25519PrivateKey::generate().seed().array());
}

TEST(CryptoConstantTimeEquals, ComparesLengthThenEveryByte) {
  const struct {
    const char* name;
    Bytes a;
    Bytes b;
    bool equal;
  } cases[] = {
      {"equal", {1, 2, 3}, {1, 2, 3}, true},
      {"differ in last byte", {1, 2, 3}, {1, 2, 4}, false},
      {"differ in first byte", {0, 2, 3}, {1, 2, 3}, false},
      {"prefix", {1, 2}, {1, 2, 3}, false},
      {"empty and non-empty", {}, {0}, false},
      {"both empty", {}, {}, true},
  };
  for (const auto& c : cases) {
    // Each pair is checked in both orders. Unequal lengths are always unequal, and two empty
    // inputs are equal.
    EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(constantTimeEquals(c.b, c.a), c.equal) << c.name;
  }
}

TEST(CryptoBase64, EncodesRfc4648Vectors) {
  const struct {
    Bytes bytes;
    std::string_view standard;
    std::string_view url;
  } cases[] = {
      {{}, "", ""},
      {text("f"), "Zg==", "Zg"},
      {text("fo"), "Zm8=", "Zm8"},
      {text("foo"), "Zm9v", "Zm9v"},
      {text("foob"), "Zm9vYg==", "Zm9vYg"},
      {text("fooba"), "Zm9vYmE=", "Zm9vYmE"},
      {text("foobar"), "Zm9vYmFy", "Zm9vYmFy"},
      {{0xfb, 0xff, 0xbf}, "+/+/", "-_-_"},
      {{0xfb, 0xff}, "+/8=", "-_8"},
  };
  // The URL form drops padding and uses '-' and '_' in place of '+' and '/'. Each form must decode
  // only its own text.
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.standard);
    EXPECT_EQ(base64UrlEncode(c.bytes), c.url);
    EXPECT_EQ(base64Decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64UrlDecode(c.url), c.bytes) << c.url;
  }
}

TEST(CryptoBase64, DecodersAcceptOnlyTheCanonicalText) {
  const struct {
    const char* name;
    std::string_view text;
  } standardRejects[] = {
      {"missing padding", "Zg"},
      {"short padding", "Zg="},
      {"extra padding", "Zg==="},
      {"padding group", "Zm9v===="},
      {"padding only", "===="},
      {"padding after one symbol", "Z==="},
      {"padding in the middle", "Zg==Zg=="},
      {"padding inside a group", "Zm=v"},
      {"space", "Zm 9v"},
      {"newline", "Zm9v\n"},
      {"leading space", " Zm9v"},
      {"url symbol -", "Zm9-"},
      {"url symbol _", "Zm9_"},
      {"other symbol", "Zm9*"},
      {"nul", std::string_view("Zm9\0", 4)},
      {"non-zero trailing bits after one byte", "QR=="},
      {"non-zero trailing bits after two bytes", "Zm9="},
  };
  // Besides padding and the alphabet, the decoder requires the unused low bits of the last symbol
  // to be zero, so each byte string has exactly one accepted text.
  for (const auto& c : standardRejects) {
    EXPECT_EQ(base64Decode(c.text), std::nullopt) << c.name;
  }

  const struct {
    const char* name;
    std::string_view text;
  } urlRejects[] = {
      {"padding", "Zg=="},
      {"single pad", "Zm8="},
      {"standard symbol +", "+/+/"},
      {"standard symbol /", "Zm9/"},
      {"dangling symbol", "Zm9vY"},
      {"single symbol", "Z"},
      {"space", "Zm 9v"},
      {"non-zero trailing bits", "QR"},
      {"non-zero trailing bits after two bytes", "Zm9"},
  };
  // URL text takes no '=' at all. A length of 1 mod 4, as in "Z" or "Zm9vY", cannot carry a whole
  // byte and is refused.
  for (const auto& c : urlRejects) {
    EXPECT_EQ(base64UrlDecode(c.text), std::nullopt) << c.name;
  }
}

TEST(CryptoBase64, RoundTripsEveryLength) {
  // Lengths 0 to 64 cover every remainder modulo 3, and so every padding shape.
  for (std::size_t size = 0; size <= 64; ++size) {
    const Bytes bytes = secureRandomBytes(size);
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << size;
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes) << size;
  }
}

TEST(CryptoRandom, DrawsTheRequestedCountAndDiffers) {
  // A count of 0 must yield an empty result and not a failure.
  for (const std::size_t count : {0, 1, 32, 1000}) {
    EXPECT_EQ(secureRandomBytes(count).size(), count);
  }
  EXPECT_NE(secureRandomBytes(32), secureRandomBytes(32));
  std::array<std::uint8_t, 64> filled{};
  secureRandomFill(filled);
  // A fair 64-byte draw that came out all zero is negligibly likely, so a zero result points to an
  // unfilled array.
  EXPECT_FALSE(allZero(filled));
}

TEST(CryptoSecureWipe, ZeroesEveryByte) {
  Bytes secret(33, 0x5a);
  // All 33 bytes are checked, so a wipe that stops early is caught.
  secureWipe(secret);
  EXPECT_TRUE(allZero(secret));
}

}  // namespace
}  // namespace quorvex::platform
