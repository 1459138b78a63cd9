// label: pairing-sessions
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pairing/pairing_error.h"
#include "core/pairing/pairing_labels.h"
#include "core/pairing/qr_pairing_invitation.h"
#include "core/pairing/trusted_peer_store.h"
#include "core/protocol/secure_disconnect_reason.h"
#include "platform/executor.h"
#include "platform/failure.h"
#include "platform/secret_store.h"
#include "platform/serial_queue.h"
#include "platform/tcp.h"
#include "platform/worker_pool.h"
#include "transport/control_connection.h"
#include "transport/host_pairing_session.h"
#include "transport/pairing_channel.h"
#include "transport/receiver_pairing_session.h"

#include "callback_record_test_support.h"

namespace quorvex {

// gtest finds PrintTo by argument-dependent lookup in the state's namespace, which is why it sits
// outside the file-local one. Failed comparisons then print each state's description.
void PrintTo(const PairingSessionState& state, std::ostream* out) { *out << state.description(); }

namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;
using State = PairingSessionState;

// The text a PairingError failure reports, compared with the text of the Failed states.
std::string pairingErrorText(PairingError error) { return Failure<PairingError>(error).what(); }
// The signing public key as Bytes, the form the trust providers return and PairedPeer holds.
Bytes keyBytes(const DeviceIdentity& identity) {
  return Bytes(identity.signingPublicKey().begin(), identity.signingPublicKey().end());
}
// Compares two keys by their bytes through constantTimeEquals.
bool sameKey(const platform::SymmetricKey& a, const platform::SymmetricKey& b) {
  return platform::constantTimeEquals(a.view(), b.view());
}
// The message as the given kind, or null when it is another kind. Callers assert non-null before
// using it.
template <class Kind>
const Kind* sentAs(const ControlMessage& message) {
  return std::get_if<Kind>(&message.kind);
}

// A control connection reduced to what the session asks of it: it records
// what is sent, and the test plays the connection's events and the peer's
// messages. Closing reports cancelled, as a real connection does.
class ScriptedChannel final : public PairingChannel {
 public:
  // A recorded frame, with whether encryption had been enabled when it was sent.
  struct Sent {
    ControlMessage message;
    bool sealed;
  };

  explicit ScriptedChannel(std::shared_ptr<platform::ManualExecutor> queue) : queue_(std::move(queue)) {}

  void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void start() override { started = true; }
  // Sends after close are dropped, so the sent count stops growing once the session has closed.
  void send(ControlMessage message) override {
    if (!closed) sent.push_back(Sent{std::move(message), sealed});
  }
  // Records the frame and the delay the session asked for, then closes at once. Nothing happens
  // once already closed.
  void sendThenClose(ControlMessage message, double delaySeconds) override {
    if (closed) return;
    sent.push_back(Sent{std::move(message), sealed});
    closeDelaySeconds = delaySeconds;
    closeOnce();
  }
  // Every frame recorded after this call is marked sealed. The keys and nonce prefixes are kept
  // for comparison with the scripted peer's derivation. The completion runs later, on the queue.
  void enableEncryption(const platform::SymmetricKey& sendKey, const platform::SymmetricKey& receiveKey,
                        std::uint32_t sendNoncePrefix, std::uint32_t receiveNoncePrefix,
                        std::function<void()> completion) override {
    if (closed) return;
    sealed = true;
    this->sendKey = sendKey;
    this->receiveKey = receiveKey;
    this->sendNoncePrefix = sendNoncePrefix;
    this->receiveNoncePrefix = receiveNoncePrefix;
    queue_->post([completion = std::move(completion)] {
      if (completion) completion();
    });
  }
  void close() override { closeOnce(); }
  // Reports an empty outbound queue, asynchronously on the queue.
  void outboundQueueSnapshot(std::function<void(const ControlOutboundQueueSnapshot&)> completion) override {
    queue_->post([completion = std::move(completion)] { completion(ControlOutboundQueueSnapshot{}); });
  }
  platform::NetworkEndpoint remoteEndpoint() const override { return platform::HostPortEndpoint{"192.168.1.30", 51349}; }

  void becomeReady() { handlers_.onReady(); }
  // Each delivery takes the next receive time, 7001 first, so a test can check which time reached
  // onSecureMessageWithReceiveTime.
  void deliver(ControlMessage message) { handlers_.onMessage(message, ++receiveTime); }
  // Plays a connection error through the session's error handler.
  void raise(ControlConnectionError error) { handlers_.onError(ControlChannelFailure::of(error)); }

  std::vector<Sent> sent;
  bool started = false;
  bool closed = false;
  bool sealed = false;
  std::optional<double> closeDelaySeconds;
  platform::SymmetricKey sendKey;
  platform::SymmetricKey receiveKey;
  std::uint32_t sendNoncePrefix = 0;
  std::uint32_t receiveNoncePrefix = 0;
  std::uint64_t receiveTime = 7'000;

 private:
  // Shared by close and sendThenClose, so at most one onCancelled is ever posted.
  void closeOnce() {
    if (closed) return;
    closed = true;
    queue_->post([this] { handlers_.onCancelled(); });
  }

  std::shared_ptr<platform::ManualExecutor> queue_;
  Handlers handlers_;
};

// What a session told its owner.
struct Observed {
  std::vector<State> states;
  std::vector<PairedPeer> peers;
  std::vector<std::pair<DeviceID, ControlMessage>> secureMessages;
  std::vector<std::uint64_t> receiveTimes;
  std::vector<std::string> terminations;

  // Installs a recorder on each of the session's callbacks. A test that later replaces one of them
  // stops that recording.
  void observe(PairingSession& session) {
    session.onStateChange = [this](const State& state) { states.push_back(state); };
    session.onPaired = [this](const PairedPeer& peer) { peers.push_back(peer); };
    session.onSecureMessage = [this](const DeviceID& peer, const ControlMessage& message) {
      secureMessages.emplace_back(peer, message);
    };
    session.onSecureMessageWithReceiveTime = [this](const DeviceID&, const ControlMessage&, std::uint64_t time) {
      receiveTimes.push_back(time);
    };
    session.onTerminated = [this](const std::string& reason) { terminations.push_back(reason); };
  }
  // The newest Failed text, or none. Later states that are not failures do not hide an earlier
  // failure.
  std::optional<std::string> lastFailure() const {
    for (auto state = states.rbegin(); state != states.rend(); ++state) {
      if (const auto* failed = std::get_if<State::Failed>(&state->value)) return failed->text;
    }
    return std::nullopt;
  }
};

struct Harness {
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>(5'000'000'000);
  // A single worker thread, where code stretching runs away from the queue.
  platform::WorkerPool workers{1};
  std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>(queue);
  Observed observed;

  void settle() { queue->runUntilIdle(); }
  // For steps that stretch a code on the worker thread.
  void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(queue->runUntil(done, 60s)); }
  std::size_t sentCount() const { return channel->sent.size(); }
  // Precondition: at least one frame has been sent.
  const ControlMessage& lastSent() const { return channel->sent.back().message; }
};

// ---------------------------------------------------------------------------
// Receiver session against a scripted host.

struct ReceiverFixture : Harness {
  DeviceID receiverID = DeviceID::random();
  DeviceIdentity receiverIdentity;
  DeviceID hostID = DeviceID::random();
  DeviceIdentity hostIdentity;
  PairingContext host{SessionRole::host, hostID, "Studio Mac"};
  // What the provider returns for any host id. None means the receiver has no key to offer a
  // resumption proof with.
  std::optional<Bytes> storedHostKey;
  std::shared_ptr<ReceiverPairingSession> session;
  // The code the receiver showed, read from its states by openThroughHellos; zero until then.
  PairingCode code{0};
  // The code the owner gives the session to show; none lets it draw one.
  std::optional<PairingCode> givenCode;

  // Builds the session once. openThroughHellos builds only when no session exists, so a test that
  // needs an expected host key hash calls build first.
  void build(std::optional<Bytes> expectedHostKeyHash = std::nullopt) {
    session = ReceiverPairingSession::create(channel, queue, workers, receiverID, "Living Room", receiverIdentity,
                                             std::move(expectedHostKeyHash),
                                             [this](const DeviceID&) { return storedHostKey; },
                                             PairingContext::pinKeyIterations, givenCode);
    observed.observe(*session);
  }
  // Connects, exchanges commitment and hellos; the scripted host derives.
  void openThroughHellos() {
    if (!session) build();
    session->start();
    settle();
    channel->becomeReady();
    settle();
    // The commitment must be the first frame, sent on ready before any hello.
    ASSERT_NE(sentAs<ControlMessage::PairingCommitment>(channel->sent.at(0).message), nullptr);
    const PairingCommitment commitment = sentAs<ControlMessage::PairingCommitment>(channel->sent.at(0).message)->_0;
    // The host's hello is delivered only once the receiver's commitment is in hand.
    channel->deliver(ControlMessage::PairingHello{host.makeHello()});
    settle();
    ASSERT_GE(sentCount(), 3u);
    const auto* hello = sentAs<ControlMessage::PairingHello>(channel->sent.at(1).message);
    ASSERT_NE(hello, nullptr);
    // The scripted host checks that the receiver's hello matches its commitment, then derives the
    // secrets it needs for proofs, confirmations and session keys.
    host.verifyCommitment(commitment, hello->_0);
    host.deriveHandshake(hello->_0);
    ASSERT_NE(sentAs<ControlMessage::TrustedResumptionRequest>(channel->sent.at(2).message), nullptr);
    // The last DisplayingCode state gives the code the host's user would type.
    for (const State& state : observed.states) {
      if (const auto* shown = std::get_if<State::DisplayingCode>(&state.value)) code = shown->code;
    }
  }
  // A refusal of resumption at version 33 with no proof; the receiver goes on to the code.
  void declineResumption() {
    channel->deliver(ControlMessage::TrustedResumptionResponse{TrustedResumptionResponse{33, false, std::nullopt}});
    settle();
  }
  // Sends a code proof and waits for the answer.
  void sendCode(const std::string& typed) {
    // The proof is checked on the worker thread, so a plain settle could return too early. Waiting
    // for a new frame or a closed channel covers acceptance, refusal and failure alike.
    const std::size_t before = sentCount();
    channel->deliver(ControlMessage::PairingPINProof{host.makePINProof(typed)});
    waitFor([&] { return sentCount() > before || channel->closed; });
    settle();
  }
  // One more than the shown code, modulo a million: 999999 gives 000000, so it never equals the
  // code.
  std::string wrongCode() const { return PairingCode((code.value() + 1) % 1'000'000).digits(); }
  // Both frames go in before one settle, so the session handles them back to back.
  void sendConfirmationAndClaim(const DeviceIdentity& identity) {
    channel->deliver(ControlMessage::PairingConfirmation{host.makeConfirmation()});
    channel->deliver(ControlMessage::IdentityClaim{host.makeIdentityClaim(identity)});
    settle();
  }
  // The code path up to the point where the receiver's user is asked.
  void reachApproval() {
    openThroughHellos();
    declineResumption();
    sendCode(code.digits());
    // The receiver's answer to the right code must carry a response the host can verify.
    const auto* response = sentAs<ControlMessage::PairingPINResponse>(lastSent());
    ASSERT_NE(response, nullptr);
    ASSERT_TRUE(host.verifyPINResponse(response->_0));
    sendConfirmationAndClaim(hostIdentity);
  }
  // Only the approval remains; pairing completes when the queue runs.
  void pairByCode() {
    reachApproval();
    session->approve();
    settle();
  }
};

TEST(ReceiverPairingSessionFlow, CodePathStatesMessagesAndKeys) {
  ReceiverFixture f;
  f.pairByCode();
  // The code is reported twice, once after the hellos and again after the resumption is declined,
  // before the host's confirmation and claim lead to the approval prompt.
  const std::vector<State> expected = {
      {State::Connecting{}},
      {State::WaitingForPeer{}},
      {State::DisplayingCode{f.code}},
      {State::DisplayingCode{f.code}},
      {State::AwaitingLocalApproval{"Studio Mac"}},
      {State::Verifying{}},
      {State::Paired{f.hostID, "Studio Mac"}},
  };
  EXPECT_EQ(f.observed.states, expected);
  // The peer carries the host's signing key, and session keys equal to those the scripted host
  // derived on its side.
  ASSERT_EQ(f.observed.peers.size(), 1u);
  const PairedPeer& peer = f.observed.peers[0];
  EXPECT_EQ(peer.id, f.hostID);
  EXPECT_EQ(peer.signingPublicKey, keyBytes(f.hostIdentity));
  const DirectionalSessionKeys hostKeys(f.host.sessionSecrets());
  EXPECT_TRUE(sameKey(peer.sessionKeys.hostToReceiverVideo, hostKeys.hostToReceiverVideo));

  // Commitment, hello, request, response, confirmation, claim: all plain; the
  // switch uses the receiver's send direction.
  ASSERT_EQ(f.sentCount(), 6u);
  for (const auto& sent : f.channel->sent) EXPECT_FALSE(sent.sealed) << sent.message.kindName();
  // No stored host key, so the resumption request carried no proof.
  EXPECT_FALSE(sentAs<ControlMessage::TrustedResumptionRequest>(f.channel->sent[2].message)->_0.proof);
  f.host.verifyConfirmation(sentAs<ControlMessage::PairingConfirmation>(f.channel->sent[4].message)->_0);
  f.host.verifyIdentityClaim(sentAs<ControlMessage::IdentityClaim>(f.channel->sent[5].message)->_0);
  // The keys cross over: the receiver sends with the receiver-to-host control key and receives
  // with the host-to-receiver one. The nonce prefixes follow the same directions.
  EXPECT_TRUE(sameKey(f.channel->sendKey, hostKeys.receiverToHostControl));
  EXPECT_TRUE(sameKey(f.channel->receiveKey, hostKeys.hostToReceiverControl));
  EXPECT_EQ(f.channel->sendNoncePrefix, ControlNoncePrefix::receiver);
  EXPECT_EQ(f.channel->receiveNoncePrefix, ControlNoncePrefix::host);
}

// Attempts that run side by side share the one code their owner shows.
TEST(ReceiverPairingSessionFlow, AGivenCodeIsTheOneShownAndChecked) {
  ReceiverFixture f;
  // A code handed to the session is the one it shows and checks, in place of one it would draw.
  f.givenCode = PairingCode(424242);
  f.reachApproval();
  EXPECT_EQ(f.code, PairingCode(424242));
  EXPECT_EQ(f.observed.states.back(), (State{State::AwaitingLocalApproval{"Studio Mac"}}));
}

TEST(ReceiverPairingSessionFlow, ApprovingTwicePairsOnce) {
  ReceiverFixture f;
  f.pairByCode();
  // A second approval after pairing adds no peer, no Paired state and no frame.
  f.session->approve();
  f.settle();
  EXPECT_EQ(f.observed.peers.size(), 1u);
  EXPECT_EQ(std::count(f.observed.states.begin(), f.observed.states.end(), State{State::Paired{f.hostID, "Studio Mac"}}),
            1);
  EXPECT_EQ(f.sentCount(), 6u);
}

TEST(ReceiverPairingSessionApproval, OnlyTheFirstAnswerIsTaken) {
  enum class Answer { approve, reject };
  struct Case {
    std::string fault;
    Answer first;
    Answer second;
  };
  const std::vector<Case> cases = {
      {"a second approval reported verifying again or confirmed again", Answer::approve, Answer::approve},
      {"a refusal after the approval undid it", Answer::approve, Answer::reject},
      {"a second refusal reported the failure again", Answer::reject, Answer::reject},
      {"an approval after the refusal went on verifying", Answer::reject, Answer::approve},
  };
  for (const Case& c : cases) {
    // The second answer arrives while the first one's step is under way, or
    // once it is done.
    for (const bool settledBetween : {false, true}) {
      // Every case runs twice: the second answer either reaches the session right behind the first
      // or only after the first's step has finished.
      SCOPED_TRACE(c.fault + (settledBetween ? ", after the first settled" : ", right after the first"));
      ReceiverFixture f;
      f.reachApproval();
      ASSERT_EQ(f.observed.states.back(), State{State::AwaitingLocalApproval{"Studio Mac"}});
      // States recorded from here on are the answers' effects.
      const std::size_t asked = f.observed.states.size();
      // Frames recorded from here on are the answers' effects.
      const std::size_t sentBefore = f.sentCount();
      for (const Answer answer : {c.first, c.second}) {
        if (answer == Answer::approve) {
          f.session->approve();
        } else {
          f.session->reject();
        }
        // Settling between answers lets the first one's step finish before the second arrives.
        // Without it, both are queued together.
        if (settledBetween) f.settle();
      }
      f.settle();
      const std::vector<State> answered(f.observed.states.begin() + static_cast<std::ptrdiff_t>(asked),
                                        f.observed.states.end());
      if (c.first == Answer::approve) {
        // If the first answer approves, whatever follows yields exactly Verifying then Paired,
        // once.
        EXPECT_EQ(answered, (std::vector<State>{{State::Verifying{}}, {State::Paired{f.hostID, "Studio Mac"}}}));
        // The host is sent one confirmation and one identity claim, and both verify.
        ASSERT_EQ(f.sentCount(), sentBefore + 2);
        const auto* confirmation = sentAs<ControlMessage::PairingConfirmation>(f.channel->sent[sentBefore].message);
        const auto* claim = sentAs<ControlMessage::IdentityClaim>(f.channel->sent[sentBefore + 1].message);
        ASSERT_NE(confirmation, nullptr);
        ASSERT_NE(claim, nullptr);
        f.host.verifyConfirmation(confirmation->_0);
        f.host.verifyIdentityClaim(claim->_0);
        EXPECT_EQ(f.observed.peers.size(), 1u);
        EXPECT_FALSE(f.channel->closed);
        EXPECT_TRUE(f.observed.terminations.empty());
      } else {
        // If the first answer refuses, whatever follows fails once with rejectedText, sends
        // nothing to the unpaired host, and closes.
        EXPECT_EQ(answered, std::vector<State>{{State::Failed{std::string(ReceiverPairingSession::rejectedText)}}});
        EXPECT_EQ(f.sentCount(), sentBefore);
        EXPECT_TRUE(f.channel->closed);
        EXPECT_TRUE(f.observed.peers.empty());
        EXPECT_EQ(f.observed.terminations, std::vector<std::string>{"연결이 종료되었습니다."});
      }
    }
  }
}

TEST(ReceiverPairingSessionFlow, TrustedPathSkipsCodeAndApproval) {
  ReceiverFixture f;
  // A stored host key makes the receiver send a resumption proof. The scripted host checks it
  // against the receiver's key.
  f.storedHostKey = keyBytes(f.hostIdentity);
  f.openThroughHellos();
  const auto* request = sentAs<ControlMessage::TrustedResumptionRequest>(f.channel->sent[2].message);
  ASSERT_TRUE(request->_0.proof);
  f.host.verifyTrustedResumptionProof(*request->_0.proof, keyBytes(f.receiverIdentity));
  // The host accepts with its own proof, so no code is shown.
  f.channel->deliver(ControlMessage::TrustedResumptionResponse{
      TrustedResumptionResponse{33, true, f.host.makeTrustedResumptionProof(f.hostIdentity)}});
  f.sendConfirmationAndClaim(f.hostIdentity);
  // The approval here adds nothing: the expected states hold neither AwaitingLocalApproval nor
  // Verifying.
  f.session->approve();
  f.settle();
  const std::vector<State> expected = {
      {State::Connecting{}},          {State::WaitingForPeer{}},
      {State::Resuming{"Studio Mac"}}, {State::Resuming{"Studio Mac"}},
      {State::Paired{f.hostID, "Studio Mac"}},
  };
  EXPECT_EQ(f.observed.states, expected);
  EXPECT_EQ(f.observed.peers.size(), 1u);
}

TEST(ReceiverPairingSessionFlow, AfterPairingMessagesFlowSealedAndCloseSendsASanitizedNotice) {
  ReceiverFixture f;
  f.build();
  // Before pairing, a secure message is not sent at all, rather than sent plain.
  f.session->sendSecureMessage(ControlMessage::Ping{1, 2});
  f.settle();
  EXPECT_TRUE(f.channel->sent.empty()) << "sent before pairing";
  f.pairByCode();
  const std::size_t afterPairing = f.sentCount();

  // After pairing, the ping leaves sealed. The host's Disconnect reaches the owner as a secure
  // message, with the channel's last receive time.
  f.session->sendSecureMessage(ControlMessage::Ping{3, 4});
  f.channel->deliver(ControlMessage::Disconnect{"bye"});
  f.settle();
  ASSERT_EQ(f.sentCount(), afterPairing + 1);
  EXPECT_TRUE(f.channel->sent.back().sealed);
  ASSERT_EQ(f.observed.secureMessages.size(), 1u);
  EXPECT_EQ(f.observed.secureMessages[0].first, f.hostID);
  EXPECT_EQ(f.observed.receiveTimes, std::vector<std::uint64_t>{f.channel->receiveTime});

  // A reason of only whitespace is replaced by the fallback reason. The notice goes out sealed,
  // and the channel closes after a 0.5 s delay.
  f.session->close("  \t ");
  f.settle();
  const auto* notice = sentAs<ControlMessage::Disconnect>(f.lastSent());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->reason, SecureDisconnectReason::fallbackReason);
  EXPECT_EQ(f.channel->closeDelaySeconds, 0.5);
  EXPECT_EQ(f.observed.terminations, std::vector<std::string>{"연결이 종료되었습니다."});
}

TEST(ReceiverPairingSessionFlow, CloseBeforePairingTellsThePeerNothingAndOutlivesTheOwner) {
  ReceiverFixture f;
  f.openThroughHellos();
  const std::size_t before = f.sentCount();
  // Before pairing, the reason is not sent. The owner drops its pointer at once, yet the work
  // already queued still closes the channel.
  f.session->close("안녕히");
  f.session = nullptr;
  f.settle();
  EXPECT_TRUE(f.channel->closed);
  EXPECT_EQ(f.sentCount(), before);
}

TEST(ReceiverPairingSessionFlow, AConnectionErrorTerminatesOnce) {
  ReceiverFixture f;
  f.openThroughHellos();
  // A cancel followed by a connection error ends in one termination. The error's description is
  // the last failure reported.
  f.session->cancel();
  f.settle();
  f.channel->raise(ControlConnectionError::readTimedOut);
  f.settle();
  EXPECT_EQ(f.observed.lastFailure(), std::string(describe(ControlConnectionError::readTimedOut)));
  EXPECT_EQ(f.observed.terminations, std::vector<std::string>{"연결이 종료되었습니다."});
}

TEST(ReceiverPairingSessionFlow, ExpectedHostKeyHashMustBe32Bytes) {
  // One byte short and one byte over are both refused at creation with invalidPayload. The failure
  // table below passes a 32-byte SHA-256 hash, which creation accepts.
  for (std::size_t length : {31u, 33u}) {
    ReceiverFixture f;
    try {
      f.build(Bytes(length, 1));
      ADD_FAILURE() << length << " bytes accepted";
    } catch (const Failure<QRPairingInvitationError>& failure) {
      EXPECT_EQ(failure.error().kind, QRPairingInvitationError::Kind::invalidPayload);
    }
  }
}

TEST(ReceiverPairingSessionFailures, EachEndsWithItsTextAndCloses) {
  const std::string unexpected = pairingErrorText(PairingError::unexpectedHandshakeMessage);
  // A hash of another identity's key, so the real host's key cannot match it.
  const Bytes anotherHostsHash = [] {
    DeviceIdentity other;
    const auto hash = platform::sha256(keyBytes(other));
    return Bytes(hash.begin(), hash.end());
  }();
  struct Case {
    std::string fault;
    std::function<void(ReceiverFixture&)> script;
    std::string text;
    std::optional<Bytes> expectedHostKeyHash = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"a hello before the commitment was accepted",
       [](ReceiverFixture& f) {
         // Started but not ready, so no commitment has gone out when the hello arrives.
         f.session->start();
         f.channel->deliver(ControlMessage::PairingHello{f.host.makeHello()});
       },
       unexpected},
      {"a second hello was accepted",
       [](ReceiverFixture& f) {
         f.openThroughHellos();
         f.channel->deliver(ControlMessage::PairingHello{f.host.makeHello()});
       },
       unexpected},
      {"a hello with the receiver's role was accepted",
       [](ReceiverFixture& f) {
         f.session->start();
         f.channel->becomeReady();
         f.settle();
         PairingHello hello = f.host.makeHello();
         // The host's hello, but claiming the receiver's role.
         hello.role = SessionRole::receiver;
         f.channel->deliver(ControlMessage::PairingHello{hello});
       },
       unexpected},
      {"the connection becoming ready twice was accepted",
       [](ReceiverFixture& f) {
         f.openThroughHellos();
         // A second ready after the handshake has begun.
         f.channel->becomeReady();
       },
       unexpected},
      {"a confirmation before authentication was accepted",
       [](ReceiverFixture& f) {
         f.openThroughHellos();
         // A confirmation with a zero-filled tag, before any code or resumption has authenticated
         // the host.
         f.channel->deliver(ControlMessage::PairingConfirmation{PairingConfirmation{SessionRole::host, Bytes(32, 0)}});
       },
       unexpected},
      {"an accepted resumption response without an offered proof was accepted",
       [](ReceiverFixture& f) {
         // No stored key, so the request carried no proof, yet the host answers with an accepted
         // resumption.
         f.openThroughHellos();
         f.channel->deliver(ControlMessage::TrustedResumptionResponse{
             TrustedResumptionResponse{33, true, f.host.makeTrustedResumptionProof(f.hostIdentity)}});
       },
       pairingErrorText(PairingError::invalidTrustedResumptionProof)},
      {"a host proof made with another key fell back to the code",
       [](ReceiverFixture& f) {
         f.storedHostKey = keyBytes(f.hostIdentity);
         f.openThroughHellos();
         // A proof signed by an identity other than the stored one must fail, not fall back to the
         // code.
         DeviceIdentity impostor;
         f.channel->deliver(ControlMessage::TrustedResumptionResponse{
             TrustedResumptionResponse{33, true, f.host.makeTrustedResumptionProof(impostor)}});
       },
       pairingErrorText(PairingError::invalidTrustedResumptionProof)},
      {"a resumed host's claim to another key was accepted",
       [](ReceiverFixture& f) {
         f.storedHostKey = keyBytes(f.hostIdentity);
         f.openThroughHellos();
         f.channel->deliver(ControlMessage::TrustedResumptionResponse{
             TrustedResumptionResponse{33, true, f.host.makeTrustedResumptionProof(f.hostIdentity)}});
         // The host verifies the receiver's proof to move its own state forward, then claims a key
         // other than the stored one.
         f.host.verifyTrustedResumptionProof(
             *sentAs<ControlMessage::TrustedResumptionRequest>(f.channel->sent[2].message)->_0.proof,
             keyBytes(f.receiverIdentity));
         DeviceIdentity other;
         f.sendConfirmationAndClaim(other);
       },
       pairingErrorText(PairingError::invalidIdentityClaim)},
      {"a code proof of another protocol version was checked",
       [](ReceiverFixture& f) {
         f.openThroughHellos();
         PairingPINProof proof = f.host.makePINProof(f.code.digits());
         // Version 32, while the session works at 33.
         proof.protocolVersion = 32;
         f.channel->deliver(ControlMessage::PairingPINProof{proof});
       },
       pairingErrorText(PairingError::protocolVersionMismatch)},
      {"a first code proof after the validity window was checked",
       [](ReceiverFixture& f) {
         f.openThroughHellos();
         // Moves the queue's clock past the code's validity window before the first proof is sent.
         f.queue->advanceBy(120'000'000'001);
         f.sendCode(f.code.digits());
         const auto* response = sentAs<ControlMessage::PairingPINResponse>(f.lastSent());
         ASSERT_NE(response, nullptr);
         // The late proof is answered as refused before the session fails.
         EXPECT_FALSE(response->_0.accepted);
       },
       std::string(ReceiverPairingSession::windowClosedText)},
      {"five wrong codes did not end the session",
       [](ReceiverFixture& f) {
         f.openThroughHellos();
         // Each wrong code is refused with an empty authentication tag. Only the fifth closes the
         // channel; until then the code stays displayed.
         for (int attempt = 1; attempt <= 5; ++attempt) {
           f.sendCode(f.wrongCode());
           const auto* response = sentAs<ControlMessage::PairingPINResponse>(f.lastSent());
           ASSERT_NE(response, nullptr);
           EXPECT_FALSE(response->_0.accepted);
           EXPECT_TRUE(response->_0.authenticationTag.empty());
           EXPECT_EQ(f.channel->closed, attempt == 5) << "attempt " << attempt;
           if (attempt < 5) {
             EXPECT_EQ(f.observed.states.back(), State{State::DisplayingCode{f.code}});
           }
         }
       },
       std::string(ReceiverPairingSession::attemptsExhaustedText)},
      {"a host key other than the expected one was accepted",
       [](ReceiverFixture& f) { f.reachApproval(); },
       describe(QRPairingInvitationError{QRPairingInvitationError::Kind::unexpectedHostIdentity}),
       anotherHostsHash},
      {"the local user's refusal paired",
       [](ReceiverFixture& f) {
         // This path sends the code right after the hellos, without answering the resumption
         // request.
         f.openThroughHellos();
         f.sendCode(f.code.digits());
         f.host.verifyPINResponse(sentAs<ControlMessage::PairingPINResponse>(f.lastSent())->_0);
         f.sendConfirmationAndClaim(f.hostIdentity);
         // The local user refuses at the approval prompt.
         f.session->reject();
       },
       std::string(ReceiverPairingSession::rejectedText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case runs on a fresh fixture built with its expected hash. It must end failed, closed
    // and unpaired, with exactly one termination.
    ReceiverFixture f;
    f.build(c.expectedHostKeyHash);
    c.script(f);
    f.settle();
    EXPECT_EQ(f.observed.lastFailure(), c.text);
    EXPECT_TRUE(f.channel->closed);
    EXPECT_TRUE(f.observed.peers.empty());
    EXPECT_EQ(f.observed.terminations, std::vector<std::string>{"연결이 종료되었습니다."});
  }
}

// ---------------------------------------------------------------------------
// Host session against a scripted receiver.

struct HostFixture : Harness {
  DeviceID hostID = DeviceID::random();
  DeviceIdentity hostIdentity;
  DeviceID receiverID = DeviceID::random();
  DeviceIdentity receiverIdentity;
  PairingContext receiver{SessionRole::receiver, receiverID, "Living Room"};
  std::optional<Bytes> storedReceiverKey;
  // Counts lookups in the trust provider.
  int providerCalls = 0;
  // When set, the host pairs only through trusted resumption.
  bool requiresTrustedResumption = false;
  std::shared_ptr<HostPairingSession> session;
  PairingCode code{0};

  void build() {
    session = HostPairingSession::create(
        channel, queue, workers, hostID, "Studio Mac", hostIdentity,
        [this](const DeviceID&) {
          ++providerCalls;
          return storedReceiverKey;
        },
        requiresTrustedResumption);
    observed.observe(*session);
  }
  // Started and ready, with nothing handled yet.
  void connect() {
    if (!session) build();
    session->start();
    // Ready is played right after start, with no settle between them.
    channel->becomeReady();
  }
  void openThroughHellos() {
    connect();
    settle();
    // The receiver commits first. The host answers with its hello, its only frame so far.
    channel->deliver(ControlMessage::PairingCommitment{receiver.makeCommitment()});
    settle();
    ASSERT_EQ(sentCount(), 1u);
    const auto* hello = sentAs<ControlMessage::PairingHello>(lastSent());
    ASSERT_NE(hello, nullptr);
    // The receiver's derivation yields the code it would display, which is the one the host's user
    // must type.
    code = *receiver.deriveHandshake(hello->_0).displayedCode;
    channel->deliver(ControlMessage::PairingHello{receiver.makeHello()});
    settle();
  }
  void requestResumption(bool withProof) {
    std::optional<TrustedResumptionProof> proof;
    // The proof is signed with the receiver's identity; without one, the request only asks.
    if (withProof) proof = receiver.makeTrustedResumptionProof(receiverIdentity);
    channel->deliver(ControlMessage::TrustedResumptionRequest{TrustedResumptionRequest{33, proof}});
    settle();
  }
  // The same to a host that pairs only by trusted resumption.
  void requestRequiredResumption(bool withProof) {
    // Sets the flag, then builds a new session over any that was built before.
    requiresTrustedResumption = true;
    build();
    openThroughHellos();
    requestResumption(withProof);
  }
  // The receiver offers no resumption, so the host waits for its user's code.
  void awaitCodeEntry() {
    openThroughHellos();
    requestResumption(false);
  }
  // Types a code and waits until the session has dealt with it.
  void typeCode(const std::string& typed) {
    const std::size_t statesBefore = observed.states.size();
    // submitCode stretches the code on the worker, so the test waits for the state it leads to,
    // then settles.
    session->submitCode(typed);
    waitFor([&] { return observed.states.size() > statesBefore; });
    settle();
  }
  // The scripted receiver checks the host's last frame as a code proof. A Failure means the typed
  // code was wrong, and the answer is a refusal.
  void answerProof() {
    const auto* proof = sentAs<ControlMessage::PairingPINProof>(lastSent());
    ASSERT_NE(proof, nullptr);
    bool accepted = true;
    try {
      receiver.verifyPINProof(proof->_0);
    } catch (const Failure<PairingError>&) {
      accepted = false;
    }
    channel->deliver(ControlMessage::PairingPINResponse{receiver.makePINResponse(accepted)});
    settle();
  }
  // One more than the code, modulo a million, so it never equals the code.
  std::string wrongCode() const { return PairingCode((code.value() + 1) % 1'000'000).digits(); }
  void sendConfirmationAndClaim() {
    channel->deliver(ControlMessage::PairingConfirmation{receiver.makeConfirmation()});
    channel->deliver(ControlMessage::IdentityClaim{receiver.makeIdentityClaim(receiverIdentity)});
    settle();
  }
};

TEST(HostPairingSessionFlow, CodePathWithOneWrongCode) {
  HostFixture f;
  f.awaitCodeEntry();
  EXPECT_EQ(f.providerCalls, 0) << "the provider is asked only about a proof";
  ASSERT_NE(sentAs<ControlMessage::TrustedResumptionResponse>(f.lastSent()), nullptr);
  EXPECT_FALSE(sentAs<ControlMessage::TrustedResumptionResponse>(f.lastSent())->_0.accepted);
  // A wrong code shows Verifying, then Failed with wrongCodeText. The session stays open for
  // another try.
  f.typeCode(f.wrongCode());
  f.answerProof();
  // The right code yields Verifying on submission and again on the receiver's acceptance, then
  // Paired after the confirmation and claim.
  f.typeCode(f.code.description());
  f.answerProof();
  f.sendConfirmationAndClaim();
  const std::vector<State> expected = {
      {State::Connecting{}},
      {State::WaitingForPeer{}},
      {State::AwaitingCodeEntry{"Living Room"}},
      {State::Verifying{}},
      {State::Failed{std::string(HostPairingSession::wrongCodeText)}},
      {State::Verifying{}},
      {State::Verifying{}},
      {State::Paired{f.receiverID, "Living Room"}},
  };
  EXPECT_EQ(f.observed.states, expected);
  ASSERT_EQ(f.observed.peers.size(), 1u);
  EXPECT_EQ(f.observed.peers[0].signingPublicKey, keyBytes(f.receiverIdentity));
  const DirectionalSessionKeys receiverKeys(f.receiver.sessionSecrets());
  // The host sends with the host-to-receiver key and receives with the receiver-to-host one,
  // crossing the receiver's derivation.
  EXPECT_TRUE(sameKey(f.channel->sendKey, receiverKeys.hostToReceiverControl));
  EXPECT_TRUE(sameKey(f.channel->receiveKey, receiverKeys.receiverToHostControl));
  EXPECT_EQ(f.channel->sendNoncePrefix, ControlNoncePrefix::host);
  EXPECT_EQ(f.channel->receiveNoncePrefix, ControlNoncePrefix::receiver);
  // The host's confirmation and claim left plain, before the switch.
  const std::size_t n = f.sentCount();
  // The last two frames are the host's confirmation and claim, and the scripted receiver must
  // accept both.
  f.receiver.verifyConfirmation(sentAs<ControlMessage::PairingConfirmation>(f.channel->sent[n - 2].message)->_0);
  f.receiver.verifyIdentityClaim(sentAs<ControlMessage::IdentityClaim>(f.channel->sent[n - 1].message)->_0);
  // The claim, the last frame, left before encryption was switched on.
  EXPECT_FALSE(f.channel->sent[n - 1].sealed);
  EXPECT_FALSE(f.channel->closed);
}

TEST(HostPairingSessionFlow, TrustedPathSendsThreePlainFramesAndNeverAsksForTheCode) {
  HostFixture f;
  f.storedReceiverKey = keyBytes(f.receiverIdentity);
  f.openThroughHellos();
  f.requestResumption(true);
  // Hello, accepted response with the host's proof, confirmation and claim, all plain.
  ASSERT_EQ(f.sentCount(), 4u);
  const auto* response = sentAs<ControlMessage::TrustedResumptionResponse>(f.channel->sent[1].message);
  ASSERT_NE(response, nullptr);
  EXPECT_TRUE(response->_0.accepted);
  f.receiver.verifyTrustedResumptionProof(*response->_0.proof, keyBytes(f.hostIdentity));
  EXPECT_NE(sentAs<ControlMessage::PairingConfirmation>(f.channel->sent[2].message), nullptr);
  EXPECT_NE(sentAs<ControlMessage::IdentityClaim>(f.channel->sent[3].message), nullptr);
  f.sendConfirmationAndClaim();
  const std::vector<State> expected = {
      {State::Connecting{}},
      {State::WaitingForPeer{}},
      {State::Resuming{"Living Room"}},
      {State::Paired{f.receiverID, "Living Room"}},
  };
  EXPECT_EQ(f.observed.states, expected);
  // One lookup, for the receiver's proof.
  EXPECT_EQ(f.providerCalls, 1);
  EXPECT_TRUE(std::none_of(f.channel->sent.begin(), f.channel->sent.end(), [](const auto& sent) { return sent.sealed; }));

  // After pairing, the receiver's Disconnect reaches the owner as a secure message. A fresh hello
  // is refused as unexpected.
  f.channel->deliver(ControlMessage::Disconnect{"다른 Mac에 연결합니다."});
  f.channel->deliver(ControlMessage::PairingHello{f.receiver.makeHello()});
  f.settle();
  ASSERT_EQ(f.observed.secureMessages.size(), 1u);
  EXPECT_EQ(f.observed.secureMessages[0].first, f.receiverID);
  EXPECT_EQ(f.observed.lastFailure(), pairingErrorText(PairingError::unexpectedHandshakeMessage));
}

TEST(HostPairingSessionFlow, CodesOutsideTheirTurnAreIgnored) {
  HostFixture f;
  f.build();
  // A code before the session has started is ignored. The flow below still asks for a code and
  // takes one.
  f.session->submitCode("123456");
  f.awaitCodeEntry();
  f.typeCode(f.code.digits());
  const std::size_t sent = f.sentCount();
  const std::size_t states = f.observed.states.size();
  // A second code while the first proof awaits its answer sends nothing and changes no state.
  f.session->submitCode(f.code.digits());
  f.settle();
  EXPECT_EQ(f.sentCount(), sent) << "a code while a proof is outstanding";
  EXPECT_EQ(f.observed.states.size(), states);
}

TEST(HostPairingSessionFailures, EachEndsWithItsTextAndCloses) {
  const std::string unexpected = pairingErrorText(PairingError::unexpectedHandshakeMessage);
  struct Case {
    std::string fault;
    std::function<void(HostFixture&)> script;
    std::string text;
    // Frames the host has sent in all by the time it fails.
    std::size_t framesSent;
  };
  const std::vector<Case> cases = {
      {"five malformed codes did not end the session, or reached the receiver",
       [](HostFixture& f) {
         f.awaitCodeEntry();
         for (int attempt = 1; attempt <= 5; ++attempt) {
           // Five digits are refused before any proof is made, so nothing reaches the receiver.
           // Only the hello and the resumption response are sent.
           f.typeCode("12345");
           EXPECT_EQ(f.channel->closed, attempt == 5) << "attempt " << attempt;
           if (attempt < 5) {
             EXPECT_EQ(f.observed.states.back(), State{State::Failed{std::string(HostPairingSession::wrongCodeText)}});
           }
         }
       },
       std::string(HostPairingSession::attemptsExhaustedText), 2},
      {"five codes refused by the receiver did not end the session",
       [](HostFixture& f) {
         f.awaitCodeEntry();
         // Each refused code costs one proof frame: 2 + 5 = 7.
         for (int attempt = 1; attempt <= 5; ++attempt) {
           f.typeCode(f.wrongCode());
           f.answerProof();
           EXPECT_EQ(f.channel->closed, attempt == 5) << "attempt " << attempt;
         }
       },
       std::string(HostPairingSession::attemptsExhaustedText), 7},
      {"a first code after the validity window was sent",
       [](HostFixture& f) {
         f.awaitCodeEntry();
         // The first code after the window is refused without sending a proof.
         f.queue->advanceBy(120'000'000'001);
         f.typeCode(f.code.digits());
       },
       std::string(HostPairingSession::windowClosedText), 2},
      {"required resumption went on without the receiver's proof",
       [](HostFixture& f) { f.requestRequiredResumption(false); },
       std::string(HostPairingSession::noReceiverProofText), 1},
      {"required resumption went on without a stored key",
       [](HostFixture& f) { f.requestRequiredResumption(true); },
       std::string(HostPairingSession::noStoredKeyText), 1},
      {"a receiver proof made with another key fell back to the code",
       [](HostFixture& f) {
         DeviceIdentity previous;
         // A stored key from an earlier identity, so the receiver's proof does not verify.
         f.storedReceiverKey = keyBytes(previous);
         f.openThroughHellos();
         f.requestResumption(true);
       },
       pairingErrorText(PairingError::invalidTrustedResumptionProof), 1},
      {"a hello before the commitment was accepted",
       [](HostFixture& f) {
         f.connect();
         // A hello before any commitment fails before the host sends anything.
         f.channel->deliver(ControlMessage::PairingHello{f.receiver.makeHello()});
       },
       unexpected, 0},
      {"a second commitment was accepted",
       [](HostFixture& f) {
         f.connect();
         f.channel->deliver(ControlMessage::PairingCommitment{f.receiver.makeCommitment()});
         // The first commitment draws the host's hello; the second one fails the session.
         f.channel->deliver(ControlMessage::PairingCommitment{f.receiver.makeCommitment()});
       },
       unexpected, 1},
      {"a commitment of protocol version 32 was accepted",
       [](HostFixture& f) {
         f.connect();
         PairingCommitment commitment = f.receiver.makeCommitment();
         // A commitment at version 32 fails before the host sends anything.
         commitment.protocolVersion = 32;
         f.channel->deliver(ControlMessage::PairingCommitment{commitment});
       },
       unexpected, 0},
      {"a second hello was accepted",
       [](HostFixture& f) {
         f.openThroughHellos();
         f.channel->deliver(ControlMessage::PairingHello{f.receiver.makeHello()});
       },
       unexpected, 1},
      {"a hello other than the committed one was accepted",
       [](HostFixture& f) {
         f.connect();
         f.channel->deliver(ControlMessage::PairingCommitment{f.receiver.makeCommitment()});
         PairingHello hello = f.receiver.makeHello();
         // A hello whose name differs from the committed one fails the commitment check.
         hello.deviceName = "Living Room 2";
         f.channel->deliver(ControlMessage::PairingHello{hello});
       },
       pairingErrorText(PairingError::invalidCommitment), 1},
      {"a confirmation before authentication was accepted",
       [](HostFixture& f) {
         f.awaitCodeEntry();
         f.channel->deliver(ControlMessage::PairingConfirmation{PairingConfirmation{SessionRole::receiver, Bytes(32, 0)}});
       },
       unexpected, 2},
      {"a code response with no proof outstanding was accepted",
       [](HostFixture& f) {
         f.awaitCodeEntry();
         // A response when no proof has been sent.
         f.channel->deliver(ControlMessage::PairingPINResponse{PairingPINResponse{33, SessionRole::receiver, false, {}}});
       },
       unexpected, 2},
      {"a code response of protocol version 32 was accepted",
       [](HostFixture& f) {
         f.awaitCodeEntry();
         f.typeCode(f.code.digits());
         // Version 32 after the host's proof: hello, resumption response and proof make three
         // frames.
         f.channel->deliver(ControlMessage::PairingPINResponse{PairingPINResponse{32, SessionRole::receiver, false, {}}});
       },
       pairingErrorText(PairingError::protocolVersionMismatch), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case starts from a fresh fixture.
    HostFixture f;
    c.script(f);
    f.settle();
    EXPECT_EQ(f.observed.lastFailure(), c.text);
    EXPECT_TRUE(f.channel->closed);
    EXPECT_EQ(f.sentCount(), c.framesSent);
    EXPECT_TRUE(f.observed.peers.empty());
    EXPECT_EQ(f.observed.terminations, std::vector<std::string>{"연결이 종료되었습니다."});
  }
}

// ---------------------------------------------------------------------------
// Both sessions over real loopback TCP, each on its own serial queue.

// What a session told its owner, readable from the test thread.
class LiveObserved : test_support::CallbackRecord {
 public:
  // Each callback records through the base's add, and every reader goes through locked. The
  // session queues' threads and the test thread therefore share the vectors only under the base's
  // lock.
  void observe(PairingSession& session) {
    session.onStateChange = [this](const State& state) { add([&] { states_.push_back(state); }); };
    session.onPaired = [this](const PairedPeer& peer) { add([&] { peers_.push_back(peer.id); }); };
    session.onSecureMessage = [this](const DeviceID&, const ControlMessage& message) {
      add([&] { messages_.push_back(message); });
    };
    session.onTerminated = [this](const std::string& reason) { add([&] { terminations_.push_back(reason); }); };
    session.onRoundTripMeasurement = [this](double) { add([&] { ++roundTrips_; }); };
  }
  // On a time-out, says what was seen instead.
  bool waitFor(const std::function<bool(const LiveObserved&)>& done) {
    if (waitUntil(20s, [&] { return done(*this); })) return true;
    const std::string seen = locked([&] {
      std::string seen;
      for (const State& state : states_) seen += state.description() + "; ";
      for (const std::string& reason : terminations_) seen += "terminated: " + reason + "; ";
      return seen;
    });
    ADD_FAILURE() << "still waiting after " << seen;
    return false;
  }
  // Each accessor returns a copy taken under the lock.
  std::vector<State> states() const { return locked([&] { return states_; }); }
  std::vector<ControlMessage> messages() const { return locked([&] { return messages_; }); }
  std::vector<std::string> terminations() const { return locked([&] { return terminations_; }); }
  std::size_t roundTrips() const { return locked([&] { return roundTrips_; }); }
  std::optional<PairingCode> code() const { return locked([&] { return shownCode(); }); }

  // For waitFor's predicate, which runs under the lock.
  bool saw(const State& state) const { return std::find(states_.begin(), states_.end(), state) != states_.end(); }
  // Matches on the variant's alternative index, for states whose payload the test does not know.
  bool sawKind(std::size_t index) const {
    return std::any_of(states_.begin(), states_.end(), [&](const State& s) { return s.value.index() == index; });
  }
  std::optional<PairingCode> shownCode() const {
    for (const State& state : states_) {
      if (const auto* shown = std::get_if<State::DisplayingCode>(&state.value)) return shown->code;
    }
    return std::nullopt;
  }
  std::size_t messageCount() const { return messages_.size(); }
  std::size_t terminationCount() const { return terminations_.size(); }
  std::size_t roundTripCount() const { return roundTrips_; }
  std::size_t peerCount() const { return peers_.size(); }

 private:
  std::vector<State> states_;
  std::vector<DeviceID> peers_;
  std::vector<ControlMessage> messages_;
  std::vector<std::string> terminations_;
  std::size_t roundTrips_ = 0;
};

// Alternative indexes for AwaitingCodeEntry and AwaitingLocalApproval, passed to sawKind.
constexpr std::size_t awaitingCodeEntryIndex = 1;
constexpr std::size_t awaitingLocalApprovalIndex = 3;

// A host and a receiver device with their identities and, optionally, what
// each remembers of the other from an earlier pairing.
struct Devices {
  DeviceID hostID = DeviceID::random();
  DeviceIdentity hostIdentity;
  DeviceID receiverID = DeviceID::random();
  DeviceIdentity receiverIdentity;
  platform::InMemorySecretStore hostSecrets;
  platform::InMemorySecretStore receiverSecrets;
  // Each side keeps its own store, over its own in-memory secrets.
  TrustedPeerStore receiverTrust{receiverSecrets, "app.quorvex.receiver.trusted-hosts"};
  TrustedPeerStore hostTrust{hostSecrets, "app.quorvex.host.trusted-receivers"};

  // Records each side's key in the other's store, so both can make and check a trusted resumption
  // proof.
  void rememberEachOther() {
    receiverTrust.verify(hostID, "Studio Mac", keyBytes(hostIdentity), Date{1000});
    hostTrust.verify(receiverID, "Living Room", keyBytes(receiverIdentity), Date{1000});
  }
  // Looks the peer up in the store; a missing record gives none. The store is captured by
  // reference and must outlive the provider.
  static TrustedSigningKeyProvider provider(TrustedPeerStore& store) {
    return [&store](const DeviceID& id) -> std::optional<Bytes> {
      std::optional<TrustedPeerRecord> record = store.load(id);
      return record ? std::optional<Bytes>(record->signingPublicKey) : std::nullopt;
    };
  }
};

constexpr ConnectionPolicy automaticPolicy = ConnectionPolicy::automatic;

// Only the heartbeat interval varies between tests; the other values are fixed.
ControlConnectionTimeouts sessionTimeouts(std::optional<double> heartbeatInterval = 2) {
  return ControlConnectionTimeouts{15, 180, 10, heartbeatInterval, 30};
}

struct LoopbackPairing {
  LoopbackPairing(platform::IoContextPool& pool, platform::WorkerPool& workers, Devices& devices,
                  bool requiresTrustedResumption, ControlConnectionTimeouts timeouts = sessionTimeouts())
      : hostQueue(std::make_shared<platform::SerialQueue>("app.quorvex.pairing.host", pool)),
        receiverQueue(std::make_shared<platform::SerialQueue>("app.quorvex.pairing.receiver", pool)) {
    platform::NetworkParameters parameters;
    parameters.noDelay = true;
    parameters.requiredLocalEndpoint = platform::HostPortEndpoint{"127.0.0.1", 0};
    // Shared with the handler, so the promise lives as long as the listener may call it. Only the
    // host connects, so one value is set.
    auto acceptedConnection = std::make_shared<std::promise<std::shared_ptr<platform::TcpConnection>>>();
    listener = platform::TcpListener::create(pool, parameters, 0);
    listener->setNewConnectionHandler([acceptedConnection](std::shared_ptr<platform::TcpConnection> connection) {
      acceptedConnection->set_value(std::move(connection));
    });
    listenerQueue = std::make_shared<platform::SerialQueue>("test.listener", pool);
    listener->start(listenerQueue);
    std::optional<std::uint16_t> port;
    // Polls for the listener's port, up to 5000 times, a millisecond apart.
    for (int i = 0; i < 5000 && !(port = listener->port()); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(port);

    // The host dials the listener's port. A missing port becomes 0, after the failed expectation
    // above.
    host = HostPairingSession::create(
        makePairingChannel(ControlConnection::outgoing(ControlConnection::makeQueue(pool, "HOST"), pool,
                                                       {"127.0.0.1", port.value_or(0)}, automaticPolicy,
                                                       std::nullopt, false, timeouts)),
        hostQueue, workers, devices.hostID,
        "Studio Mac", devices.hostIdentity, Devices::provider(devices.hostTrust), requiresTrustedResumption);
    hostEvents.observe(*host);
    // Starting the host opens the connection the listener accepts below.
    host->start();

    // Waits up to 60 s for the accepted connection, which the receiver's channel then wraps.
    auto accepted = acceptedConnection->get_future();
    EXPECT_EQ(accepted.wait_for(60s), std::future_status::ready);
    // Created but not started; each test starts the receiver itself.
    receiver = ReceiverPairingSession::create(
        makePairingChannel(ControlConnection::accepted(ControlConnection::makeQueue(pool, "RECEIVER"), accepted.get(),
                                                       false, false, timeouts)),
        receiverQueue, workers, devices.receiverID,
        "Living Room", devices.receiverIdentity, std::nullopt, Devices::provider(devices.receiverTrust));
    receiverEvents.observe(*receiver);
  }
  // The observers must outlive every callback: once the sessions are let go,
  // a callback already running on a state queue is waited for.
  ~LoopbackPairing() {
    listener->cancel();
    host.reset();
    receiver.reset();
    // Empty syncs wait out any callback already queued on the state queues.
    hostQueue->sync([] {});
    receiverQueue->sync([] {});
  }

  // Host's user types the code the receiver shows.
  void enterShownCode() {
    // Both sides must have reached the code step before the host submits, since a code outside its
    // turn is ignored.
    ASSERT_TRUE(receiverEvents.waitFor([](const LiveObserved& o) { return o.shownCode().has_value(); }));
    ASSERT_TRUE(hostEvents.waitFor([](const LiveObserved& o) { return o.sawKind(awaitingCodeEntryIndex); }));
    host->submitCode(receiverEvents.code()->description());
  }
  void waitForApprovalPrompt() {
    ASSERT_TRUE(receiverEvents.waitFor([](const LiveObserved& o) { return o.sawKind(awaitingLocalApprovalIndex); }));
  }
  void startThroughCodeToApprovalPrompt() {
    receiver->start();
    enterShownCode();
    waitForApprovalPrompt();
  }
  void waitForBothPaired() {
    ASSERT_TRUE(receiverEvents.waitFor([](const LiveObserved& o) { return o.peerCount() == 1; }));
    ASSERT_TRUE(hostEvents.waitFor([](const LiveObserved& o) { return o.peerCount() == 1; }));
  }

  std::shared_ptr<platform::SerialQueue> hostQueue;
  std::shared_ptr<platform::SerialQueue> receiverQueue;
  std::shared_ptr<platform::SerialQueue> listenerQueue;
  std::shared_ptr<platform::TcpListener> listener;
  std::shared_ptr<HostPairingSession> host;
  std::shared_ptr<ReceiverPairingSession> receiver;
  LiveObserved hostEvents;
  LiveObserved receiverEvents;
};

TEST(PairingSessionLoopback, CodeWithApprovalThenSealedMessagesAndASanitizedNotice) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(2);
  Devices devices;
  {
    LoopbackPairing pairing(pool, workers, devices, false);
    pairing.startThroughCodeToApprovalPrompt();
    pairing.receiver->approve();
    pairing.waitForBothPaired();
    const std::vector<State> receiverStates = pairing.receiverEvents.states();
    // The shown code is read back so that the expected list can include it.
    const auto displayed = std::get<State::DisplayingCode>(receiverStates.at(2).value);
    EXPECT_EQ(receiverStates, (std::vector<State>{{State::Connecting{}},
                                                  {State::WaitingForPeer{}},
                                                  {displayed},
                                                  {displayed},
                                                  {State::AwaitingLocalApproval{"Studio Mac"}},
                                                  {State::Verifying{}},
                                                  {State::Paired{devices.hostID, "Studio Mac"}}}));
    // The host reports Verifying once on submitting and again on the receiver's acceptance.
    EXPECT_EQ(pairing.hostEvents.states(), (std::vector<State>{{State::Connecting{}},
                                                               {State::WaitingForPeer{}},
                                                               {State::AwaitingCodeEntry{"Living Room"}},
                                                               {State::Verifying{}},
                                                               {State::Verifying{}},
                                                               {State::Paired{devices.receiverID, "Living Room"}}}));

    // Each side sends one sealed message, and each must arrive once.
    pairing.host->sendSecureMessage(ControlMessage::BeginStream{devices.receiverID});
    pairing.receiver->sendSecureMessage(ControlMessage::InputControllerReady{devices.receiverID});
    ASSERT_TRUE(pairing.receiverEvents.waitFor([](const LiveObserved& o) { return o.messageCount() == 1; }));
    ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.messageCount() == 1; }));
    EXPECT_EQ(pairing.receiverEvents.messages()[0], ControlMessage{ControlMessage::BeginStream{devices.receiverID}});

    // A reason holding a control character reaches the host as the fallback reason, its second
    // secure message. Then both sides terminate.
    pairing.receiver->close("종료\u0007");
    ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.messageCount() == 2; }));
    EXPECT_EQ(pairing.hostEvents.messages()[1],
              ControlMessage{ControlMessage::Disconnect{std::string(SecureDisconnectReason::fallbackReason)}});
    ASSERT_TRUE(pairing.receiverEvents.waitFor([](const LiveObserved& o) { return o.terminationCount() == 1; }));
    ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.terminationCount() == 1; }));
  }
}

TEST(PairingSessionLoopback, ApprovingTwiceReachesTheHostOnce) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(2);
  Devices devices;
  LoopbackPairing pairing(pool, workers, devices, false);
  pairing.startThroughCodeToApprovalPrompt();
  pairing.receiver->approve();
  pairing.receiver->approve();
  pairing.waitForBothPaired();
  // A message sent after pairing reaches the host behind anything the second
  // approval could have sent.
  pairing.receiver->sendSecureMessage(ControlMessage::InputControllerReady{devices.receiverID});
  ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.messageCount() == 1; }));
  const std::vector<State> receiverStates = pairing.receiverEvents.states();
  // A single Verifying: the second approval was ignored.
  EXPECT_EQ(std::count(receiverStates.begin(), receiverStates.end(), State{State::Verifying{}}), 1);
  EXPECT_EQ(receiverStates.back(), (State{State::Paired{devices.hostID, "Studio Mac"}}));
  EXPECT_EQ(pairing.hostEvents.states().back(), (State{State::Paired{devices.receiverID, "Living Room"}}));
  EXPECT_TRUE(pairing.hostEvents.terminations().empty());
}

TEST(PairingSessionLoopback, RefusedApprovalEndsBothSides) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(2);
  Devices devices;
  LoopbackPairing pairing(pool, workers, devices, false);
  pairing.startThroughCodeToApprovalPrompt();
  pairing.receiver->reject();
  ASSERT_TRUE(pairing.receiverEvents.waitFor([](const LiveObserved& o) { return o.terminationCount() == 1; }));
  ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.terminationCount() == 1; }));
  EXPECT_EQ(pairing.receiverEvents.states().back(),
            State{State::Failed{std::string(ReceiverPairingSession::rejectedText)}});
  // The receiver tells an unpaired host nothing: the host sees its connection end.
  EXPECT_EQ(pairing.hostEvents.terminations(),
            std::vector<std::string>{std::string(describe(ControlConnectionError::connectionClosed))});
  // The host never counts the receiver as paired.
  EXPECT_EQ(pairing.hostEvents.peerCount(), 0u);
}

TEST(PairingSessionLoopback, TrustedResumptionNeedsNoCodeAndNoApproval) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(2);
  Devices devices;
  // Both sides remember each other and the host requires resumption, so pairing must come from
  // resumption alone, with no code.
  devices.rememberEachOther();
  LoopbackPairing pairing(pool, workers, devices, true);
  pairing.receiver->start();
  pairing.waitForBothPaired();
  EXPECT_EQ(pairing.receiverEvents.states(), (std::vector<State>{{State::Connecting{}},
                                                                 {State::WaitingForPeer{}},
                                                                 {State::Resuming{"Studio Mac"}},
                                                                 {State::Resuming{"Studio Mac"}},
                                                                 {State::Paired{devices.hostID, "Studio Mac"}}}));
  EXPECT_EQ(pairing.hostEvents.states(), (std::vector<State>{{State::Connecting{}},
                                                             {State::WaitingForPeer{}},
                                                             {State::Resuming{"Living Room"}},
                                                             {State::Paired{devices.receiverID, "Living Room"}}}));
  pairing.receiver->sendSecureMessage(ControlMessage::InputControllerReady{devices.receiverID});
  ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.messageCount() == 1; }));
}

TEST(PairingSessionLoopback, ANoticeSentRightAfterPairingReachesTheHost) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(2);
  Devices devices;
  devices.rememberEachOther();
  LoopbackPairing pairing(pool, workers, devices, true);
  const std::string reason = "이 Mac의 보안 키가 바뀌어 연결을 끊었습니다.";
  // The receiver's first sealed frame may reach the host before the host has
  // switched to sealed frames itself.
  pairing.receiver->onPaired = [receiver = std::weak_ptr(pairing.receiver), reason](const PairedPeer&) {
    if (auto session = receiver.lock()) session->close(reason);
  };
  pairing.receiver->start();
  ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.terminationCount() == 1; }));
  // The host gets exactly the notice with the given reason, and had already counted the receiver
  // as paired.
  EXPECT_EQ(pairing.hostEvents.messages(), std::vector<ControlMessage>{ControlMessage::Disconnect{reason}});
  EXPECT_EQ(pairing.hostEvents.peerCount(), 1u);
}

TEST(PairingSessionLoopback, CodeStretchingLeavesOtherConnectionsOnSchedule) {
  // One thread serves every socket and timer: had the key stretching run on
  // it, no heartbeat could be exchanged while it ran.
  platform::IoContextPool pool(1);
  platform::WorkerPool workers(1);
  Devices busyDevices;
  busyDevices.rememberEachOther();
  // A paired pair with a 0.01 s heartbeat, whose round trips show whether the single I/O thread is
  // free.
  LoopbackPairing busy(pool, workers, busyDevices, true, sessionTimeouts(0.01));
  busy.receiver->start();
  busy.waitForBothPaired();

  Devices devices;
  LoopbackPairing pairing(pool, workers, devices, false);
  pairing.receiver->start();
  ASSERT_TRUE(pairing.hostEvents.waitFor([](const LiveObserved& o) { return o.sawKind(awaitingCodeEntryIndex); }));

  // Hold the worker: the host's code proof now waits for it, with the session
  // handling nothing else meanwhile.
  std::promise<void> release;
  std::promise<void> holding;
  // Occupies the only worker. Waiting on holding makes sure the job is running before the code is
  // entered, so the host's proof must wait behind it.
  workers.post([&] {
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  pairing.enterShownCode();
  const std::size_t before = busy.hostEvents.roundTrips();
  // Five more heartbeat round trips must complete while the stretch waits. Meanwhile the host
  // still shows AwaitingCodeEntry.
  EXPECT_TRUE(busy.hostEvents.waitFor([before](const LiveObserved& o) { return o.roundTripCount() >= before + 5; }));
  EXPECT_EQ(pairing.hostEvents.states().back(), State{State::AwaitingCodeEntry{"Living Room"}});
  // Lets the worker go; the stretch runs and pairing carries on to the approval.
  release.set_value();

  pairing.waitForApprovalPrompt();
  pairing.receiver->approve();
  pairing.waitForBothPaired();
}

}  // namespace
}  // namespace quorvex
