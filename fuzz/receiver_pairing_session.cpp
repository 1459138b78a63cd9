// A script of a host's part against the receiver's pairing session: hellos,
// resumption responses, code proofs, confirmations and identity claims, each
// valid (made by a real host context that follows the receiver's messages) or
// forged, in any order, with the local user's approvals and refusals, cancels,
// connection failures and the passing of time. Whatever the script:
//   - the session asks its user for approval only after a valid code proof;
//   - it pairs only after a valid code proof and the user's approval, or
//     after a valid resumption proof by the key it trusts, whose owner it
//     then hands over;
//   - it reports at most one failure.
//
// The first byte chooses what the receiver trusts (nothing, the host's key,
// another key, or a lookup that fails); then each byte is an operation, some
// followed by an operand byte.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/pairing/device_identity.h"
#include "core/pairing/pairing_context.h"
#include "platform/executor.h"
#include "platform/failure.h"
#include "platform/worker_pool.h"
#include "transport/receiver_pairing_session.h"

namespace {

using namespace quorvex;
using namespace std::chrono_literals;
using State = PairingSessionState;

// Low, so that a script may try many codes; both sides use the same count.
constexpr std::uint32_t fuzzPinIterations = 2;

// A control connection reduced to what the session asks of it; closing
// reports cancelled, as a real connection does.
class ScriptedChannel final : public PairingChannel {
 public:
  explicit ScriptedChannel(std::shared_ptr<platform::ManualExecutor> queue) : queue_(std::move(queue)) {}

  void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void start() override {}
  void send(ControlMessage message) override {
    if (!closed) sent.push_back(std::move(message));
  }
  void sendThenClose(ControlMessage message, double) override {
    send(std::move(message));
    close();
  }
  void enableEncryption(const platform::SymmetricKey&, const platform::SymmetricKey&, std::uint32_t, std::uint32_t,
                        std::function<void()> completion) override {
    if (closed) return;
    encrypted = true;
    queue_->post([completion = std::move(completion)] {
      if (completion) completion();
    });
  }
  void close() override {
    if (closed) return;
    closed = true;
    queue_->post([this] { handlers_.onCancelled(); });
  }
  void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion) override {
    queue_->post([completion = std::move(completion)] { completion(ControlOutboundQueueSnapshot{}); });
  }
  platform::NetworkEndpoint remoteEndpoint() const override { return platform::HostPortEndpoint{"192.168.1.30", 51349}; }

  void becomeReady() { handlers_.onReady(); }
  void deliver(const ControlMessage& message) { handlers_.onMessage(message, 1); }
  void fail() { handlers_.onError(ControlChannelFailure::of(ControlConnectionError::readTimedOut)); }

  std::vector<ControlMessage> sent;
  bool closed = false;
  bool encrypted = false;

 private:
  std::shared_ptr<platform::ManualExecutor> queue_;
  Handlers handlers_;
};

const DeviceIdentity& receiverIdentity() {
  static const DeviceIdentity identity;
  return identity;
}
const DeviceIdentity& hostIdentity() {
  static const DeviceIdentity identity;
  return identity;
}
const DeviceIdentity& otherIdentity() {
  static const DeviceIdentity identity;
  return identity;
}
Bytes keyOf(const DeviceIdentity& identity) {
  return Bytes(identity.signingPublicKey().begin(), identity.signingPublicKey().end());
}

platform::WorkerPool& workers() {
  // Made after the identities have started the crypto library, so that the
  // pool's thread ends at exit before that library's own clean-up runs;
  // a thread that outlives it leaks its per-thread state.
  receiverIdentity();
  hostIdentity();
  otherIdentity();
  static platform::WorkerPool pool(1);
  return pool;
}

template <class Kind>
const Kind* as(const ControlMessage& message) {
  return std::get_if<Kind>(&message.kind);
}

// The host's side, driven by what the receiver sends.
struct Host {
  PairingContext context{SessionRole::host, DeviceID::random(), "Studio Mac", std::nullopt, std::nullopt,
                         fuzzPinIterations};
  std::optional<PairingCommitment> receiverCommitment;
  std::size_t read = 0;

  void follow(const std::vector<ControlMessage>& sent) {
    for (; read < sent.size(); ++read) {
      const ControlMessage& message = sent[read];
      try {
        if (const auto* commitment = as<ControlMessage::PairingCommitment>(message)) {
          receiverCommitment = commitment->_0;
        } else if (const auto* hello = as<ControlMessage::PairingHello>(message)) {
          if (receiverCommitment) context.verifyCommitment(*receiverCommitment, hello->_0);
          context.deriveHandshake(hello->_0);
        } else if (const auto* request = as<ControlMessage::TrustedResumptionRequest>(message)) {
          if (request->_0.proof) context.verifyTrustedResumptionProof(*request->_0.proof, keyOf(receiverIdentity()));
        } else if (const auto* response = as<ControlMessage::PairingPINResponse>(message)) {
          context.verifyPINResponse(response->_0);
        }
      } catch (const std::exception&) {
        // A host that cannot follow simply has no valid records to send.
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t trust = data[0] % 4;
  const auto queue = std::make_shared<platform::ManualExecutor>(1'000'000'000);
  const auto channel = std::make_shared<ScriptedChannel>(queue);
  TrustedSigningKeyProvider provider = [trust](const DeviceID&) -> std::optional<Bytes> {
    switch (trust) {
      case 1: return keyOf(hostIdentity());
      case 2: return keyOf(otherIdentity());
      case 3: throw std::runtime_error("keychain unavailable");
      default: return std::nullopt;
    }
  };
  auto session = ReceiverPairingSession::create(channel, queue, workers(), DeviceID::random(), "Living Room",
                                                receiverIdentity(), std::nullopt, provider, fuzzPinIterations);
  std::vector<State> states;
  std::optional<PairedPeer> paired;
  bool terminated = false;
  session->onStateChange = [&](const State& state) { states.push_back(state); };
  session->onPaired = [&](const PairedPeer& peer) { paired = peer; };
  session->onTerminated = [&](const std::string&) { terminated = true; };
  session->start();
  queue->runUntilIdle();

  Host host;
  bool validCodeProofDelivered = false;
  bool approvedWhenAsked = false;
  // A resumption proof made with the key the receiver trusts for the host:
  // the host's own key, or another one when that is what the record holds.
  bool validResumptionDelivered = false;
  std::size_t pinResponses = 0;

  const auto settle = [&] {
    queue->runUntilIdle();
    host.follow(channel->sent);
  };
  const auto hasReported = [&](auto kind) {
    for (const State& state : states) {
      if (std::holds_alternative<decltype(kind)>(state.value)) return true;
    }
    return false;
  };
  const auto displayedCode = [&]() -> std::optional<PairingCode> {
    for (const State& state : states) {
      if (const auto* shown = std::get_if<State::DisplayingCode>(&state.value)) return shown->code;
    }
    return std::nullopt;
  };
  const auto countResponses = [&] {
    std::size_t count = 0;
    for (const ControlMessage& message : channel->sent) count += as<ControlMessage::PairingPINResponse>(message) != nullptr;
    return count;
  };
  // A proof is stretched on the worker thread: wait for its answer.
  const auto deliverProof = [&](const PairingPINProof& proof, bool wait) {
    channel->deliver(ControlMessage::PairingPINProof{proof});
    if (wait) {
      queue->runUntil([&] { return channel->closed || hasReported(State::Failed{}) || countResponses() > pinResponses; },
                      10s);
      pinResponses = countResponses();
    }
    settle();
  };
  const auto proofFor = [&](std::string_view typed) -> std::optional<PairingPINProof> {
    try {
      return host.context.makePINProof(typed);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const auto wrongCode = [&] {
    const std::optional<PairingCode> code = displayedCode();
    return PairingCode(code ? (code->value() + 1) % 1'000'000 : 0).digits();
  };

  for (std::size_t position = 1; position < size; ++position) {
    const std::uint8_t operation = data[position];
    const std::uint8_t operand = position + 1 < size ? data[position + 1] : 0;
    switch (operation % 16) {
      case 0:
        channel->becomeReady();
        break;
      case 1:
        channel->deliver(ControlMessage::PairingHello{host.context.makeHello()});
        break;
      case 2: {  // a forged hello
        PairingHello hello = host.context.makeHello();
        switch (operand % 5) {
          case 0: hello.role = SessionRole::receiver; break;
          case 1: hello.nonce.resize(operand % 40); break;
          case 2: hello.ephemeralPublicKey.assign(32, operand); break;
          case 3: hello.protocolVersion += 1 + operand; break;
          default: hello.deviceName = std::string(1, '\x07'); break;
        }
        channel->deliver(ControlMessage::PairingHello{hello});
        ++position;
        break;
      }
      case 3: {  // a resumption response
        TrustedResumptionResponse response{PairingContext::protocolVersion, false, std::nullopt};
        std::optional<TrustedResumptionProof> hostProof;
        std::optional<TrustedResumptionProof> otherProof;
        try {
          hostProof = host.context.makeTrustedResumptionProof(hostIdentity());
          otherProof = host.context.makeTrustedResumptionProof(otherIdentity());
        } catch (const std::exception&) {
        }
        switch (operand % 7) {
          case 0: break;
          case 1: response.proof = hostProof; break;
          case 2:
            response.accepted = true;
            response.proof = hostProof;
            validResumptionDelivered = validResumptionDelivered || (hostProof && trust == 1);
            break;
          case 3:
            response.accepted = true;
            response.proof = otherProof;
            validResumptionDelivered = validResumptionDelivered || (otherProof && trust == 2);
            break;
          case 4: response.accepted = true; break;
          case 5:
            response.accepted = true;
            response.proof = hostProof;
            if (response.proof && !response.proof->signature.empty()) response.proof->signature[operand % 64 % response.proof->signature.size()] ^= 1;
            break;
          default: response.protocolVersion = operand; break;
        }
        channel->deliver(ControlMessage::TrustedResumptionResponse{response});
        ++position;
        break;
      }
      case 4:  // the code the receiver shows
        if (const std::optional<PairingCode> code = displayedCode()) {
          if (const auto proof = proofFor(code->digits())) {
            validCodeProofDelivered = true;
            deliverProof(*proof, true);
          }
        }
        break;
      case 5:
        if (const auto proof = proofFor(wrongCode())) deliverProof(*proof, true);
        break;
      case 6: {  // a forged proof
        PairingPINProof proof{PairingContext::protocolVersion, SessionRole::host, Bytes(32, operand)};
        if (operand & 1) proof.protocolVersion = 32;
        deliverProof(proof, true);
        ++position;
        break;
      }
      case 7:  // proofs in a burst, without waiting for the answers
        for (int i = 0; i <= operand % 8; ++i) {
          if (const auto proof = proofFor(wrongCode())) deliverProof(*proof, false);
        }
        ++position;
        break;
      case 8:
        try {
          channel->deliver(ControlMessage::PairingConfirmation{host.context.makeConfirmation()});
        } catch (const std::exception&) {
          channel->deliver(ControlMessage::PairingConfirmation{PairingConfirmation{SessionRole::host, Bytes(32, 1)}});
        }
        break;
      case 9:
        channel->deliver(ControlMessage::PairingConfirmation{PairingConfirmation{SessionRole::host, Bytes(operand % 40, operand)}});
        ++position;
        break;
      case 10: {  // an identity claim
        std::optional<IdentityClaim> claim;
        try {
          claim = host.context.makeIdentityClaim(operand % 3 == 1 ? otherIdentity() : hostIdentity());
        } catch (const std::exception&) {
          claim = IdentityClaim{SessionRole::host, keyOf(hostIdentity()), Bytes(64, 2), Bytes(32, 3)};
        }
        if (operand % 3 == 2 && !claim->signature.empty()) claim->signature[0] ^= 1;
        channel->deliver(ControlMessage::IdentityClaim{*claim});
        ++position;
        break;
      }
      case 11:
        approvedWhenAsked = approvedWhenAsked || hasReported(State::AwaitingLocalApproval{});
        session->approve();
        break;
      case 12:
        session->reject();
        break;
      case 13:
        session->cancel();
        break;
      case 14:
        channel->fail();
        break;
      default:
        switch (operand % 4) {
          case 0: channel->deliver(ControlMessage::Ping{operand, 0}); break;
          case 1: channel->deliver(ControlMessage::Disconnect{"bye"}); break;
          case 2: channel->deliver(ControlMessage::PairingCommitment{host.context.makeCommitment()}); break;
          default: queue->advanceBy(std::uint64_t{operand} * 1'000'000'000); break;
        }
        ++position;
        break;
    }
    settle();

    if (hasReported(State::AwaitingLocalApproval{}) && !validCodeProofDelivered) std::abort();
  }

  session->cancel();
  queue->runUntil([&] { return terminated; }, 10s);
  settle();

  if (paired) {
    const bool byCode = validCodeProofDelivered && approvedWhenAsked;
    const bool byResumption =
        validResumptionDelivered && paired->signingPublicKey == keyOf(trust == 1 ? hostIdentity() : otherIdentity());
    if (!byCode && !byResumption) std::abort();
    if (!channel->encrypted) std::abort();
  }
  std::size_t failures = 0;
  for (const State& state : states) failures += std::holds_alternative<State::Failed>(state.value);
  if (failures > 1) std::abort();
  return 0;
}
