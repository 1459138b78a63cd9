// The checks a control message meets after it is read: those the receiver
// applies to the kinds a host sends it (against a receiver caught mid-session:
// paired, streaming, with a window transfer pending and an input grant
// active), and every acoustic, speaker, program-audio, clock and calibration
// record's own check. Shared by the control_message_checks fuzz target and
// by the seed writer, which keeps only messages that pass.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "core/control/calibration_message_validation.h"
#include "core/control/control_message.h"
#include "core/program_audio/program_audio_datagram.h"
#include "core/protocol/protocol_validation.h"
#include "core/protocol/secure_disconnect_reason.h"
#include "platform/failure.h"
#include "receiver_kit/calibration_surface_validation_gate.h"

namespace quorvex::fuzzing {

// What the receiver holds when a message arrives. Every identifier is fixed,
// so a seed can name them.
struct CheckingReceiver {
  // checkingReceiver fixes every field on first use, and the visitor below compares incoming
  // messages against these values rather than against any live state.
  DeviceID id;
  // Passed twice to the surface validation gate; no other check reads it.
  DeviceID pairedHostID;
  ReceiverCapabilities capabilities;
  // What the receiver last asked the host for; grants are held to it.
  RemoteInputCapabilities requestedInput;
  // Input messages are validated against this grant together with the receiver's id.
  RemoteInputGrant activeInputGrant;
  // A window transfer response is validated against this request.
  WindowTransferRequest pendingWindowTransfer;
  // Session requests, BeginStream, and device clock probes and calibrations are compared with this
  // session's id. Its display role makes a displayAndAudio request for the same id the upgrade
  // case.
  DeviceSessionRequest activeSession;
  Uuid completedCalibrationSessionID;
  DisplayMode streamMode;
  // Stream and cursor overlay configurations must carry these exact bytes, or they are refused as
  // another receiver's or stream's.
  Bytes videoSessionToken;
  // The measurement that a room measurement's start-at and report answer.
  RoomAcousticMeasurementRequest roomMeasurement;
};

// Only the family byte and the number vary between calls. So numberedID(0xD0, 1) and
// numberedID(0xD0, 2) differ in the last byte alone, and a seed can spell out each identifier.
inline Uuid numberedID(std::uint8_t family, std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0x5C;
  id.bytes[1] = family;
  id.bytes[6] = 0x40;  // version 4
  id.bytes[8] = 0x80;  // variant 1
  id.bytes[15] = n;
  return id;
}

// Sixteen bytes counting up from first: 0x10 gives 0x10 through 0x1F, and 0x50 gives 0x50 through
// 0x5F. A first above 0xF0 wraps past 0xFF to 0x00 through the cast.
inline Bytes sessionToken(std::uint8_t first) {
  Bytes token(16);
  for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::uint8_t>(first + i);
  return token;
}

inline const CheckingReceiver& checkingReceiver() {
  // A function-local static built by a lambda: it is initialized once, on the first call, and the
  // same object is then returned to every caller, including receiverRefusal's default argument.
  static const CheckingReceiver receiver = [] {
    CheckingReceiver r;
    r.id = DeviceID{numberedID(0xD0, 1)};
    r.pairedHostID = DeviceID{numberedID(0xD0, 2)};
    r.capabilities.platform = DevicePlatform::macOS;
    r.capabilities.nativeWidth = 2560;
    r.capabilities.nativeHeight = 1600;
    r.capabilities.maximumRefreshRate = 120;
    r.capabilities.supportsHEVC = true;
    r.capabilities.supportsHDR = true;
    r.capabilities.supportsTouch = true;
    r.capabilities.remoteInputCapabilities = RemoteInputCapabilities::all;
    r.requestedInput = RemoteInputCapabilities::all;
    // Built after r.id is set, because the grant, transfer and session records here copy it.
    r.activeInputGrant = {numberedID(0xD1, 1), r.id, r.id, RemoteInputCapabilities::all, 60'000};
    r.pendingWindowTransfer = {numberedID(0xD2, 1), r.id, WindowTransferDestination::macPrimaryDisplay};
    r.activeSession = {numberedID(0xD3, 1), r.id, DeviceSessionRoles::display};
    r.completedCalibrationSessionID = numberedID(0xD4, 1);
    r.streamMode = DisplayMode{2560, 1600, 2.0, 60};
    r.videoSessionToken = sessionToken(0x10);

    // The speaker in this request is the receiver itself; start-at and report messages are
    // validated against every field set here.
    RoomAcousticMeasurementRequest& m = r.roomMeasurement;
    m.protocolVersion = RoomAcousticMeasurementLimits::protocolVersion;
    m.sessionID = numberedID(0xD5, 1);
    m.challengeID = numberedID(0xD5, 2);
    m.measurementDeviceID = DeviceID{numberedID(0xD5, 3)};
    m.speakerDeviceID = r.id;
    m.sessionBindingToken = sessionToken(0x50);
    m.placementRevision = 3;
    m.speakerRouteFingerprint = Bytes{'b', 'u', 'i', 'l', 't', '-', 'i', 'n'};
    m.optimizationMode = ListenerOptimizationMode::sofa;
    m.captureDurationMilliseconds = 4000;
    m.signal = AcousticChirpSpecification{500, 8000, 120, -24};
    m.requiresLocalUserApproval = true;
    m.rawAudioMustRemainOnDevice = true;
    m.automaticCorrectionApplicationAllowed = false;
    return r;
  }();
  return receiver;
}

namespace detail {

// Runs `check`; a failure of one of the families its records document is a
// refusal, whose text is returned. Any other exception leaves to the caller.
template <class... Errors, class Check>
std::optional<std::string> refusalOf(Check&& check) {
  try {
    check();
  } catch (const std::exception& failure) {
    // The fold over Errors tests the caught exception against Failure<E> for each listed family. A
    // match becomes a refusal carrying what(), and anything else is rethrown unchanged by the bare
    // throw. An exception not derived from std::exception is not caught here at all.
    if (!((dynamic_cast<const Failure<Errors>*>(&failure) != nullptr) || ...)) throw;
    return failure.what();
  }
  // The check returned normally, so there is no refusal.
  return std::nullopt;
}

// What must hold whatever the message said.
inline void invariant(bool holds) {
  // Traps rather than throws, so no catch, refusalOf's included, can turn a broken invariant into
  // a refusal; the fuzzer sees it as a crash.
  if (!holds) __builtin_trap();
}

// False for every kind by default. The static_assert at the end of the visitor makes any kind that
// has neither a branch there nor an entry below fail to compile.
template <class Kind>
inline constexpr bool needsNoFurtherCheck = false;
// The pairing session answers the pairing records; the receiver refuses most
// of the others from a host by their kind alone or looks only at an
// identifier; the calibration kinds are checked with every message.
#define QV_UNCHECKED_KIND(Kind) \
  template <>                   \
  inline constexpr bool needsNoFurtherCheck<ControlMessage::Kind> = true;
// Each entry specializes the flag to true for one ControlMessage kind; the macro is undefined
// right after, so its name does not reach includers.
QV_UNCHECKED_KIND(PairingCommitment)
QV_UNCHECKED_KIND(PairingHello)
QV_UNCHECKED_KIND(TrustedResumptionRequest)
QV_UNCHECKED_KIND(TrustedResumptionResponse)
QV_UNCHECKED_KIND(PairingPINProof)
QV_UNCHECKED_KIND(PairingPINResponse)
QV_UNCHECKED_KIND(PairingConfirmation)
QV_UNCHECKED_KIND(IdentityClaim)
QV_UNCHECKED_KIND(ReceiverReady)
QV_UNCHECKED_KIND(CursorChannelReady)
QV_UNCHECKED_KIND(ProgramAudioReady)
QV_UNCHECKED_KIND(InputControllerReady)
QV_UNCHECKED_KIND(StreamConfigurationReady)
QV_UNCHECKED_KIND(InputGrantAcknowledgement)
QV_UNCHECKED_KIND(InputGrantRevoked)
QV_UNCHECKED_KIND(ReleaseAllInputs)
QV_UNCHECKED_KIND(RequestKeyFrame)
QV_UNCHECKED_KIND(CalibrationCommand)
QV_UNCHECKED_KIND(CalibrationObservation)
QV_UNCHECKED_KIND(CalibrationDeclined)
QV_UNCHECKED_KIND(CalibrationSurfaceValidationResponse)
QV_UNCHECKED_KIND(Ping)
QV_UNCHECKED_KIND(Pong)
#undef QV_UNCHECKED_KIND

// The request's own check, then what the receiver compares before it admits
// it; an upgrade is evaluated against the running session.
inline std::optional<std::string> sessionRequestRefusal(const DeviceSessionRequest& request,
                                                        const CheckingReceiver& receiver) {
  // The request's own check comes first, so a request that fails it never reaches the comparisons.
  if (auto refusal = refusalOf<DeviceSessionError>([&] { request.validate(); })) return refusal;
  if (request.receiverID != receiver.id) return "another receiver's session";
  const DeviceSessionRoles supported = DeviceSessionRoleSupport::supportedRoles(receiver.capabilities.platform);
  // With the fixed receiver's display session, the invariant below lets evaluate return no value
  // only for a displayAndAudio request that reuses the active session's id; any other empty result
  // traps.
  const auto upgrade = DeviceSessionRoleUpgradePolicy::evaluate(receiver.activeSession, request, supported);
  // The one upgrade ever accepted: the same session, from display to display and audio.
  invariant(upgrade.has_value() ||
            (request.roles == DeviceSessionRoles::displayAndAudio && request.id == receiver.activeSession.id &&
             receiver.activeSession.roles == DeviceSessionRoles::display));
  // Even a request that passes every check above is refused when none of its roles is in the
  // platform's supported set.
  if (request.roles.intersection(supported).isEmpty()) return "no supported role";
  return std::nullopt;
}

// The probe's reply or the calibration's acknowledgement that the receiver
// makes, after it has checked the control and its binding to the session.
inline std::optional<std::string> deviceClockRefusal(const DeviceClockControl& control,
                                                     const CheckingReceiver& receiver) {
  // The control must pass its own check before its identifiers are compared.
  if (auto refusal = refusalOf<DeviceClockMessageError>([&] { validate(control); })) return refusal;
  // The receiver's own clock when the probe arrived and when it answers.
  constexpr std::uint64_t receivedAt = 7'000'000'000;
  // The receiver's times are fixed, received at 7,000,000,000 and answered at 7,002,000,000
  // nanoseconds, so the reply's check turns only on what is copied from the probe.
  constexpr std::uint64_t sentAt = receivedAt + 2'000'000;
  if (const auto* probe = std::get_if<DeviceClockControlProbe>(&control)) {
    const DeviceClockProbe& p = probe->_0;
    // A probe naming any other session or receiver is refused before a reply is built.
    if (p.sessionID != receiver.activeSession.id || p.receiverID != receiver.id) return "another session's probe";
    const DeviceClockReply reply{p.sessionID,          receiver.id, p.generation, p.sequence,
                                 p.hostSentNanoseconds, receivedAt,  sentAt};
    return refusalOf<DeviceClockMessageError>([&] { reply.validate(); });
  }
  if (const auto* calibration = std::get_if<DeviceClockControlCalibration>(&control)) {
    const DeviceClockCalibration& c = calibration->_0;
    if (c.sessionID != receiver.activeSession.id || c.receiverID != receiver.id) return "another session's mapping";
    // A checked mapping converts the times it was fitted at.
    c.mapping.receiverTime(c.mapping.hostReferenceNanoseconds);
    c.mapping.hostTime(c.mapping.receiverReferenceNanoseconds);
    const DeviceClockAcknowledgement acknowledgement{c.sessionID, receiver.id, c.generation, c.calibrationID};
    // The acknowledgement repeats the calibration's session, generation and calibration ids with
    // this receiver's id, so its check judges those copied values.
    return refusalOf<DeviceClockMessageError>([&] { acknowledgement.validate(); });
  }
  return std::nullopt;
}

inline std::optional<std::string> disconnectRefusal(const std::string& reason) {
  auto refusal = refusalOf<ProtocolValidationError>([&] { SecureDisconnectReason::validate(reason); });
  // Validation and the boolean form must agree: a reason that validate refuses must be
  // unacceptable, and one it accepts must be acceptable.
  invariant(SecureDisconnectReason::isAcceptable(reason) == !refusal);
  // Whatever reason arrived, sanitizing it must give an acceptable one; otherwise the process
  // traps.
  invariant(SecureDisconnectReason::isAcceptable(SecureDisconnectReason::sanitized(reason)));
  return refusal;
}

}  // namespace detail

// Nothing when the message passes every check that applies to its kind;
// otherwise the first refusal's text. A failure of a family the records do
// not document, or a broken invariant, is not a refusal: it escapes or traps.
inline std::optional<std::string> receiverRefusal(const ControlMessage& message,
                                                  const CheckingReceiver& receiver = checkingReceiver()) {
  using namespace detail;
  using M = ControlMessage;
  using Protocol = ProtocolValidationError;
  // A calibration payload refusal ends the check before the message's kind is looked at.
  if (auto refusal = refusalOf<Protocol>([&] { validateCalibrationPayload(message); })) return refusal;
  // The generic lambda is instantiated once per alternative of message.kind, and the if constexpr
  // chain keeps only the branch for that alternative.
  return std::visit(
      [&]<class Kind>(const Kind& m) -> std::optional<std::string> {
        if constexpr (std::is_same_v<Kind, M::BeginDeviceSession>) {
          return sessionRequestRefusal(m._0, receiver);
        } else if constexpr (std::is_same_v<Kind, M::BeginStream>) {
          // BeginStream is read as a displayAndAudio request on the running session's id for the
          // named receiver. Against the fixed display session, that is the one upgrade the
          // invariant allows.
          return sessionRequestRefusal({receiver.activeSession.id, m.receiver, DeviceSessionRoles::displayAndAudio},
                                       receiver);
        } else if constexpr (std::is_same_v<Kind, M::StreamConfiguration>) {
          // Validated against the receiver's capabilities first, then bound to this receiver and
          // its video session token.
          if (auto refusal = refusalOf<Protocol>([&] { m._0.validate(receiver.capabilities); })) return refusal;
          if (m._0.receiverID != receiver.id || m._0.videoSessionToken != receiver.videoSessionToken) {
            return "another receiver's stream";
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<Kind, M::CursorOverlayConfiguration>) {
          // The overlay check takes the receiver id; only the token is compared here.
          if (auto refusal = refusalOf<Protocol>([&] { m._0.validate(receiver.id); })) return refusal;
          if (m._0.videoSessionToken != receiver.videoSessionToken) return "another stream's overlay";
          return std::nullopt;
        } else if constexpr (std::is_same_v<Kind, M::DisplayAppearance>) {
          return refusalOf<Protocol>([&] { m._0.validate(receiver.id); });
        } else if constexpr (std::is_same_v<Kind, M::DeviceClock>) {
          return deviceClockRefusal(m._0, receiver);
        } else if constexpr (std::is_same_v<Kind, M::WindowTransferResponse>) {
          // The window transfer, input grant, input and capability request checks each take the
          // receiver state they answer: the pending transfer, the requested input, the active
          // grant, or the advertised input capabilities.
          return refusalOf<Protocol>([&] { validate(m._0, receiver.pendingWindowTransfer, receiver.id); });
        } else if constexpr (std::is_same_v<Kind, M::InputGrant>) {
          return refusalOf<Protocol>([&] { validate(m._0, receiver.id, receiver.requestedInput); });
        } else if constexpr (std::is_same_v<Kind, M::Input>) {
          return refusalOf<Protocol>([&] { validate(m._0, receiver.activeInputGrant, receiver.id); });
        } else if constexpr (std::is_same_v<Kind, M::InputCapabilityRequest>) {
          return refusalOf<Protocol>(
              [&] { validate(m._0, receiver.id, receiver.capabilities.remoteInputCapabilities); });
        } else if constexpr (std::is_same_v<Kind, M::WindowTransferRequest>) {
          return refusalOf<Protocol>([&] { validate(m._0, receiver.id); });
        } else if constexpr (std::is_same_v<Kind, M::CalibrationSurfaceValidationRequest>) {
          // The gate answers yes or no without throwing, so a decline becomes refusal text here;
          // the paired host's id fills two of its arguments.
          const bool accepted = CalibrationSurfaceValidationGate::shouldAccept(
              m._0, receiver.pairedHostID, receiver.pairedHostID, receiver.id, receiver.completedCalibrationSessionID,
              true, receiver.streamMode, receiver.capabilities);
          if (!accepted) return "declined";
          return std::nullopt;
        } else if constexpr (std::is_same_v<Kind, M::Disconnect>) {
          return disconnectRefusal(m.reason);
        } else if constexpr (std::is_same_v<Kind, M::ReceiverDescriptor>) {
          return refusalOf<Protocol>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::ReferenceCalibrationSensorReady>) {
          // The sensor is checked as one on an iOS device, whatever the receiver's own platform.
          return refusalOf<Protocol>([&] { validate(m._0, receiver.id, DevicePlatform::iOS); });
        } else if constexpr (std::is_same_v<Kind, M::DeviceSessionRoleUpgradeResult>) {
          // The disposition is computed and dropped. A throw from it is outside refusalOf and
          // escapes, so only the validate that follows can refuse.
          DeviceSessionRoleUpgradeResponsePolicy::disposition(m._0, receiver.id, receiver.activeSession);
          return refusalOf<DeviceSessionError>([&] { m._0.validate(receiver.id); });
        } else if constexpr (std::is_same_v<Kind, M::Statistics>) {
          return refusalOf<Protocol>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::DisplayLayout>) {
          return refusalOf<DisplayLayoutError>([&] { m._0.validate({}); });
        } else if constexpr (std::is_same_v<Kind, M::SpeakerSkinGroupContext> ||
                             std::is_same_v<Kind, M::SpeakerSkinGroupSelectionRequest> ||
                             std::is_same_v<Kind, M::SpeakerSkinGroupSelection>) {
          return refusalOf<SpeakerSkinGroupMessageError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::SpeakerTest>) {
          return refusalOf<Protocol>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::SpeakerTestReceipt>) {
          return refusalOf<Protocol>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::SurroundGroupPulse>) {
          return refusalOf<SurroundGroupPulseError>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::SurroundGroupPulseReceipt>) {
          return refusalOf<SurroundGroupPulseError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::AcousticCalibration>) {
          return refusalOf<AcousticCalibrationError>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::AcousticCalibrationStatus>) {
          return refusalOf<AcousticCalibrationError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::AcousticCalibrationObservation>) {
          // An observation may be refused by either family.
          return refusalOf<AcousticCalibrationError, SpatialPositioningError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::ListenerLocalization>) {
          return refusalOf<ListenerAcousticLocalizationError>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::ListenerLocalizationStatus> ||
                             std::is_same_v<Kind, M::ListenerArrivalObservation> ||
                             std::is_same_v<Kind, M::SpeakerPlacementMotion>) {
          return refusalOf<ListenerAcousticLocalizationError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::RoomAcousticMeasurement>) {
          // Both checks run inside one refusalOf, so a start-at that passes the generic check can
          // still be refused by the fixed measurement request.
          return refusalOf<RoomAcousticMeasurementProtocolError>([&] {
            validate(m._0);
            if (const auto* start = std::get_if<RoomAcousticMeasurementControlStartAt>(&m._0)) {
              start->_0.validate(receiver.roomMeasurement);
            }
          });
        } else if constexpr (std::is_same_v<Kind, M::RoomAcousticMeasurementStatus>) {
          return refusalOf<RoomAcousticMeasurementProtocolError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::RoomAcousticMeasurementReport>) {
          // A report is held to the same fixed measurement request as a start-at.
          return refusalOf<RoomAcousticMeasurementProtocolError>([&] { m._0.validate(receiver.roomMeasurement); });
        } else if constexpr (std::is_same_v<Kind, M::RoomAcousticSpeakerEmission>) {
          return refusalOf<RoomAcousticSpeakerEmissionError>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::RoomAcousticSpeakerEmissionReceipt>) {
          return refusalOf<RoomAcousticSpeakerEmissionError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::ProgramAudio>) {
          return refusalOf<ProgramAudioError>([&] { validate(m._0); });
        } else if constexpr (std::is_same_v<Kind, M::ProgramAudioClockReply> ||
                             std::is_same_v<Kind, M::ProgramAudioStatus> ||
                             std::is_same_v<Kind, M::ProgramAudioRemoteCommand>) {
          return refusalOf<ProgramAudioError>([&] { m._0.validate(); });
        } else if constexpr (std::is_same_v<Kind, M::DeviceClockReply> ||
                             std::is_same_v<Kind, M::DeviceClockAcknowledgement>) {
          return refusalOf<DeviceClockMessageError>([&] { m._0.validate(); });
        } else {
          // Reached only for kinds with no branch above; the build stops here unless the kind was
          // marked as needing no further check.
          static_assert(needsNoFurtherCheck<Kind>, "a kind with a check of its own needs it here");
          return std::nullopt;
        }
      },
      message.kind);
}

}  // namespace quorvex::fuzzing
