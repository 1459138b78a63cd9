// The receiver's side of pairing over one accepted control connection: it
// commits to its hello, reveals it after the host's, always answers with a
// trusted-resumption request, and then either checks the host's code proofs
// (asking its user for approval) or verifies the host's resumption proof
// against the key stored for it; then it confirms, proves its identity,
// switches to sealed frames and hands the host's messages to its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transport/pairing_session.h"

namespace quorvex {

class ReceiverPairingSession final : public PairingSession {
 public:
  static constexpr std::string_view rejectedText = "수신 기기에서 연결을 거부했습니다.";
  static constexpr std::string_view noTrustNoCodeText =
      "저장된 신뢰로 자동 재연결할 수 없고 새 인증 번호도 만들 수 없습니다.";

  // Throws Failure<QRPairingInvitationError>{invalidPayload} when an expected
  // host key hash is given that is not 32 bytes, and the failures of building
  // the pairing context (an invalid device name, no randomness). The
  // connection is not started. The worker pool must outlive the session.
  // Tests and fuzz targets may lower `pinIterations` (the host must use the
  // same count). `code` is the code to show, when the owner runs several
  // attempts at once under one code; without it the session draws its own.
  static std::shared_ptr<ReceiverPairingSession> create(
      std::shared_ptr<PairingChannel> control, std::shared_ptr<platform::Executor> stateQueue,
      platform::WorkerPool& workers, DeviceID deviceID, std::string deviceName, DeviceIdentity identity,
      std::optional<Bytes> expectedHostSigningKeyHash, TrustedSigningKeyProvider trustedSigningKeyProvider,
      std::uint32_t pinIterations = PairingContext::pinKeyIterations, std::optional<PairingCode> code = std::nullopt);

  // The user's answer: taken only while the user is being asked and the
  // session is not paired, and only once; a later answer of either kind does
  // nothing.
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
  // An invitation names the host it was shown for.
  bool acceptsPeerIdentity(const IdentityClaim& claim) override;
  // The receiver confirms only after its user has approved.
  void advance() override;

  const std::optional<Bytes> expectedHostSigningKeyHash_;

  std::optional<PairingCode> pairingCode_;
  bool commitmentSent_ = false;
  bool trustedResumptionRequestSent_ = false;
  bool trustedResumptionOffered_ = false;
  bool trustedResumptionResponseReceived_ = false;
  std::optional<Bytes> trustedHostSigningKey_;
  bool approvalRequested_ = false;
  // Set by the first approve() or reject(): a repeated approval would report
  // verifying again, and a refusal after it would close a session that is
  // already switching to sealed frames.
  bool localAnswerTaken_ = false;
  bool localApprovalGranted_ = false;
};

}  // namespace quorvex
