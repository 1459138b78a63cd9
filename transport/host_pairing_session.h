// The host's side of pairing over one outgoing control connection: it answers
// the receiver's commitment with its hello, checks the revealed hello against
// the commitment, answers the receiver's resumption request (accepting with
// its own proof when it holds the receiver's key and the receiver's proof
// verifies, else declining and waiting for its user to type the code), then
// confirms, proves its identity, switches to sealed frames and hands the
// receiver's messages to its owner. The receiver's user approves; the host
// has no approval step.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "transport/pairing_session.h"

namespace quorvex {

class HostPairingSession final : public PairingSession {
 public:
  static constexpr std::string_view wrongCodeText = "인증 번호가 일치하지 않습니다.";
  static constexpr std::string_view noReceiverProofText = "저장된 신뢰 키로 자동 재인증할 수 없어 연결을 중지했습니다.";
  static constexpr std::string_view noStoredKeyText = "이 수신기의 신뢰 기록을 찾지 못해 자동 연결을 중지했습니다.";

  // Throws the failures of building the pairing context (an invalid device
  // name, no randomness). The connection is not started. The worker pool
  // must outlive the session.
  static std::shared_ptr<HostPairingSession> create(std::shared_ptr<PairingChannel> control,
                                                    std::shared_ptr<platform::Executor> stateQueue,
                                                    platform::WorkerPool& workers, DeviceID deviceID,
                                                    std::string deviceName, DeviceIdentity identity,
                                                    TrustedSigningKeyProvider trustedSigningKeyProvider,
                                                    bool requiresTrustedResumption);

  // The code the user typed, as typed. Ignored before the receiver's hello,
  // while a code is being checked, and once authenticated.
  void submitCode(std::string typed);

 private:
  HostPairingSession(std::shared_ptr<PairingChannel> control, std::shared_ptr<platform::Executor> stateQueue,
                     platform::WorkerPool& workers, std::shared_ptr<PairingContext> context, DeviceIdentity identity,
                     TrustedSigningKeyProvider trustedSigningKeyProvider, bool requiresTrustedResumption);

  void handleReady() override;
  void handleMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) override;

  void handleCommitment(const PairingCommitment& commitment);
  void handleHello(const PairingHello& hello);
  void handleResumptionRequest(const TrustedResumptionRequest& request);
  void declineResumption();
  void handleCode(const std::string& typed);
  void finishCode(std::shared_ptr<std::optional<PairingPINProof>> proof, std::exception_ptr error);
  void handleCodeResponse(const PairingPINResponse& response);
  // A wrong or unusable code: counted, and the session goes on while attempts remain.
  void countWrongCode();
  // Once authenticated the host confirms and claims its identity at once.
  void confirmThenAdvance();
  void advance() override;

  const bool requiresTrustedResumption_;

  std::optional<PairingCommitment> peerCommitment_;
  bool helloSent_ = false;
  bool pinAttemptPending_ = false;
  bool trustedResumptionRequestReceived_ = false;
};

}  // namespace quorvex
