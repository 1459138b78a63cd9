// The receiver's side of pairing over one accepted control connection: it
// commits to its hello, reveals it after the host's, always answers with a
// trusted-resumption request, and then either checks the host's code proofs
// (asking its user for approval) or verifies the host's resumption proof
// against the key stored for it; then it confirms, proves its identity,
// switches to sealed frames and hands the host's messages to its owner.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/device_identity.h"
#include "core/pairing_attempt_limiter.h"
#include "transport/pairing_session.h"

namespace quorvex {

class ReceiverPairingSession final : public PairingSession {
 public:
  static constexpr std::string_view rejectedText = "수신 기기에서 연결을 거부했습니다.";
  static constexpr std::string_view windowClosedText =
      "인증 시간이 만료되었거나 시도 횟수를 초과했습니다. 다시 연결하세요.";
  static constexpr std::string_view attemptsExhaustedText = "인증 시도 횟수를 초과했습니다. 다시 연결하세요.";
  static constexpr std::string_view noTrustNoCodeText =
      "저장된 신뢰로 자동 재연결할 수 없고 새 인증 번호도 만들 수 없습니다.";

  // Throws Failure<QRPairingInvitationError>{invalidPayload} when an expected
  // host key hash is given that is not 32 bytes, and the failures of building
  // the pairing context (an invalid device name, no randomness). The
  // connection is not started. The worker pool must outlive the session.
  static std::shared_ptr<ReceiverPairingSession> create(std::shared_ptr<PairingChannel> control,
                                                        std::shared_ptr<platform::Executor> stateQueue,
                                                        platform::WorkerPool& workers, DeviceID deviceID,
                                                        std::string deviceName, DeviceIdentity identity,
                                                        std::optional<Bytes> expectedHostSigningKeyHash,
                                                        TrustedSigningKeyProvider trustedSigningKeyProvider);

  // Both act only while the user is being asked and the session is not paired.
  void approve();
  void reject();

 private:
  ReceiverPairingSession(std::shared_ptr<PairingChannel> control, std::shared_ptr<platform::Executor> stateQueue,
                         platform::WorkerPool& workers, std::shared_ptr<PairingContext> context,
                         DeviceIdentity identity, std::optional<Bytes> expectedHostSigningKeyHash,
                         TrustedSigningKeyProvider trustedSigningKeyProvider);

  void handleReady() override;
  void handleMessage(const ControlMessage& message, std::uint64_t receivedAtNanoseconds) override;

  void handleHello(const PairingHello& hello);
  void handleCodeProof(const PairingPINProof& proof);
  void finishCodeProof(std::exception_ptr error);
  void handleResumptionResponse(const TrustedResumptionResponse& response);
  void handleConfirmation(const PairingConfirmation& confirmation);
  void handleIdentityClaim(const IdentityClaim& claim);
  void advance();
  void failUnexpected();

  const DeviceIdentity identity_;
  const std::optional<Bytes> expectedHostSigningKeyHash_;
  const TrustedSigningKeyProvider trustedSigningKeyProvider_;

  std::optional<PairingCode> pairingCode_;
  bool commitmentSent_ = false;
  bool pinAuthenticated_ = false;
  bool trustedResumptionRequestSent_ = false;
  bool trustedResumptionOffered_ = false;
  std::optional<Bytes> trustedHostSigningKey_;
  // The key a successful resumption proved; the host's identity claim must name it.
  std::optional<Bytes> resumedHostSigningKey_;
  bool peerConfirmationReceived_ = false;
  std::optional<IdentityClaim> peerIdentityClaim_;
  bool approvalRequested_ = false;
  bool localApprovalGranted_ = false;
  PairingAttemptLimiter attemptLimiter_;
};

}  // namespace quorvex
