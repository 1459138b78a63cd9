// The CPU a pairing costs each side, on the code path and on trusted
// resumption (the code's PBKDF2 measured on its own), and the ordered cipher
// next to raw OpenSSL ChaCha20-Poly1305 on the same buffers: the ratio of the
// two is the wrapper's overhead.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pairing/device_identity.h"
#include "core/pairing/ordered_session_cipher.h"
#include "core/pairing/pairing_context.h"
#include "core/pairing/pairing_labels.h"
#include "core/pairing/session_keys.h"

namespace {

using namespace quorvex;

// ---------------------------------------------------------------------------
// Handshake

enum class Path { code, trustedResumption };

const DeviceIdentity& hostIdentity() {
  static const DeviceIdentity identity;
  return identity;
}
const DeviceIdentity& receiverIdentity() {
  static const DeviceIdentity identity;
  return identity;
}

// Runs one complete in-memory pairing in the order the sessions exchange
// their records; only the measured side's work is timed. PBKDF2 runs one
// round here, so what remains is everything but the code's key stretching.
void pairOnce(benchmark::State& state, Path path, SessionRole measured) {
  const auto side = [&](SessionRole role, auto&& work) {
    if (role != measured) state.PauseTiming();
    work();
    if (role != measured) state.ResumeTiming();
  };
  std::unique_ptr<PairingContext> host, receiver;
  PairingCommitment commitment;
  PairingHello hostHello, receiverHello;
  std::optional<PairingCode> code;
  std::optional<TrustedResumptionProof> receiverProof, hostProof;
  PairingConfirmation hostConfirmation, receiverConfirmation;
  IdentityClaim hostClaim, receiverClaim;

  side(SessionRole::receiver, [&] {
    receiver = std::make_unique<PairingContext>(SessionRole::receiver, DeviceID::random(), "Living room",
                                                std::nullopt, std::nullopt, 1);
    commitment = receiver->makeCommitment();
  });
  side(SessionRole::host, [&] {
    host = std::make_unique<PairingContext>(SessionRole::host, DeviceID::random(), "Studio Mac", std::nullopt,
                                            std::nullopt, 1);
    hostHello = host->makeHello();
  });
  side(SessionRole::receiver, [&] {
    code = receiver->deriveHandshake(hostHello).displayedCode;
    receiverHello = receiver->makeHello();
    if (path == Path::trustedResumption) receiverProof = receiver->makeTrustedResumptionProof(receiverIdentity());
  });
  side(SessionRole::host, [&] {
    host->verifyCommitment(commitment, receiverHello);
    host->deriveHandshake(receiverHello);
  });
  if (path == Path::trustedResumption) {
    side(SessionRole::host, [&] {
      host->verifyTrustedResumptionProof(*receiverProof, receiverIdentity().signingPublicKey());
      hostProof = host->makeTrustedResumptionProof(hostIdentity());
    });
    side(SessionRole::receiver,
         [&] { receiver->verifyTrustedResumptionProof(*hostProof, hostIdentity().signingPublicKey()); });
  } else {
    PairingPINProof proof;
    PairingPINResponse response;
    side(SessionRole::host, [&] { proof = host->makePINProof(code->description()); });
    side(SessionRole::receiver, [&] {
      receiver->verifyPINProof(proof);
      response = receiver->makePINResponse(true);
    });
    side(SessionRole::host, [&] { host->verifyPINResponse(response); });
  }
  side(SessionRole::host, [&] {
    hostConfirmation = host->makeConfirmation();
    hostClaim = host->makeIdentityClaim(hostIdentity());
  });
  side(SessionRole::receiver, [&] {
    receiver->verifyConfirmation(hostConfirmation);
    receiver->verifyIdentityClaim(hostClaim);
    receiverConfirmation = receiver->makeConfirmation();
    receiverClaim = receiver->makeIdentityClaim(receiverIdentity());
    benchmark::DoNotOptimize(DirectionalSessionKeys(receiver->sessionSecrets()));
  });
  side(SessionRole::host, [&] {
    host->verifyConfirmation(receiverConfirmation);
    host->verifyIdentityClaim(receiverClaim);
    benchmark::DoNotOptimize(DirectionalSessionKeys(host->sessionSecrets()));
  });
  // Releasing the contexts is part of neither side's handshake.
  state.PauseTiming();
  host.reset();
  receiver.reset();
  state.ResumeTiming();
}

void BM_Handshake(benchmark::State& state, Path path, SessionRole measured) {
  for (auto _ : state) pairOnce(state, path, measured);
}
BENCHMARK_CAPTURE(BM_Handshake, CodePath_Host, Path::code, SessionRole::host)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Handshake, CodePath_Receiver, Path::code, SessionRole::receiver)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Handshake, TrustedResumption_Host, Path::trustedResumption, SessionRole::host)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Handshake, TrustedResumption_Receiver, Path::trustedResumption, SessionRole::receiver)
    ->Unit(benchmark::kMicrosecond);

// The code's key stretching at the production count: run once by the host
// per typed code and once by the receiver per proof it checks.
void BM_PINKeyDerivation(benchmark::State& state) {
  const Bytes salt(PairingLabels::pinKeyDerivation.size() + 32, 0x5C);
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::pbkdf2HmacSha256(asBytes("123456"), salt, PairingContext::pinKeyIterations, 32));
  }
}
BENCHMARK(BM_PINKeyDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------------------
// Ordered cipher against raw OpenSSL

platform::SymmetricKey benchKey() {
  std::array<std::uint8_t, 32> raw;
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return platform::SymmetricKey(raw);
}

// Enough envelopes in flight that opening never runs out of fresh sequence
// numbers within a batch; the same buffers feed both implementations.
constexpr std::size_t batch = 64;

struct Buffers {
  std::vector<Bytes> plaintexts;
  std::vector<Bytes> envelopes;
  Bytes output;

  explicit Buffers(std::size_t size) : output(size + EncryptedEnvelope::minimumByteCount) {
    OrderedSessionCipher sender(benchKey(), ControlNoncePrefix::host);
    for (std::size_t i = 0; i < batch; ++i) {
      Bytes plaintext(size);
      for (std::size_t j = 0; j < size; ++j) plaintext[j] = static_cast<std::uint8_t>(i + j);
      envelopes.push_back(sender.seal(plaintext, {}));
      plaintexts.push_back(std::move(plaintext));
    }
  }
};

void setThroughput(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_OrderedCipherSeal(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Buffers buffers(size);
  OrderedSessionCipher sender(benchKey(), ControlNoncePrefix::host);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sender.seal(buffers.plaintexts[i++ % batch], {}));
  }
  setThroughput(state, size);
}

void BM_OrderedCipherOpen(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Buffers buffers(size);
  OrderedSessionCipher receiver(benchKey(), ControlNoncePrefix::host);
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == batch) {
      // A fresh receiver expects sequence 0 again; a copy of a 32-byte key.
      receiver = OrderedSessionCipher(benchKey(), ControlNoncePrefix::host);
      i = 0;
    }
    benchmark::DoNotOptimize(receiver.open(buffers.envelopes[i++], {}));
  }
  setThroughput(state, size);
}

// The least work OpenSSL allows: one context for the whole run, re-keyed with
// each nonce, writing into a buffer allocated once.
struct RawContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~RawContext() { EVP_CIPHER_CTX_free(context); }
};

void BM_RawChaChaSeal(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Buffers buffers(size);
  const platform::SymmetricKey key = benchKey();
  RawContext raw;
  EVP_EncryptInit_ex(raw.context, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr);
  std::uint64_t sequence = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const platform::ChaChaNonce nonce = sessionNonce(ControlNoncePrefix::host, sequence++);
    const Bytes& plaintext = buffers.plaintexts[i++ % batch];
    int written = 0;
    EVP_EncryptInit_ex(raw.context, nullptr, nullptr, key.data(), nonce.data());
    EVP_EncryptUpdate(raw.context, buffers.output.data() + 8, &written, plaintext.data(), static_cast<int>(size));
    EVP_EncryptFinal_ex(raw.context, nullptr, &written);
    EVP_CIPHER_CTX_ctrl(raw.context, EVP_CTRL_AEAD_GET_TAG, 16, buffers.output.data() + 8 + size);
    benchmark::DoNotOptimize(buffers.output.data());
  }
  setThroughput(state, size);
}

void BM_RawChaChaOpen(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Buffers buffers(size);
  const platform::SymmetricKey key = benchKey();
  RawContext raw;
  EVP_DecryptInit_ex(raw.context, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t index = i++ % batch;
    const Bytes& envelope = buffers.envelopes[index];
    const platform::ChaChaNonce nonce = sessionNonce(ControlNoncePrefix::host, index);
    int written = 0;
    EVP_DecryptInit_ex(raw.context, nullptr, nullptr, key.data(), nonce.data());
    EVP_DecryptUpdate(raw.context, buffers.output.data(), &written, envelope.data() + 8, static_cast<int>(size));
    EVP_CIPHER_CTX_ctrl(raw.context, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<std::uint8_t*>(envelope.data() + 8 + size));
    if (EVP_DecryptFinal_ex(raw.context, nullptr, &written) != 1) state.SkipWithError("raw open failed");
    benchmark::DoNotOptimize(buffers.output.data());
  }
  setThroughput(state, size);
}

// Each size's four runs side by side: ours, raw, for sealing then opening.
const bool registered = [] {
  for (const std::int64_t size : {64, 1024, 64 * 1024}) {
    benchmark::RegisterBenchmark("OrderedCipherSeal", BM_OrderedCipherSeal)->Arg(size);
    benchmark::RegisterBenchmark("RawChaChaSeal", BM_RawChaChaSeal)->Arg(size);
    benchmark::RegisterBenchmark("OrderedCipherOpen", BM_OrderedCipherOpen)->Arg(size);
    benchmark::RegisterBenchmark("RawChaChaOpen", BM_RawChaChaOpen)->Arg(size);
  }
  return true;
}();

}  // namespace
