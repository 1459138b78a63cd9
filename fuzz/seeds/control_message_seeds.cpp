// Writes the control-message fuzz targets' valid seeds: at least one message
// of every kind, and one per case of the kinds that carry a command, made
// from the records themselves and written by the control channel's own
// encoder. Each must pass the checks its kind meets (fuzz/receiver_message_checks.h)
// against the receiver those checks assume, so fuzzing starts past them.
//
//   control_message_seeds DIRECTORY...
//
// writes valid_<kind>[_<case>].json into each directory; the other seeds there
// stay. Run it again whenever a record changes:
//   cmake --build build/test --target control_message_seeds
//   build/test/fuzz/control_message_seeds fuzz/corpus/control_message
// (the checks target reads the same seeds: its corpus folder links there)
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/json_codec.h"
#include "core/control/control_message.h"
#include "fuzz/receiver_message_checks.h"

namespace {

using namespace quorvex;
using fuzzing::numberedID;
using fuzzing::sessionToken;
using M = ControlMessage;

// Each seed becomes the file valid_<name>.json; main refuses the whole set unless the name equals
// the message's kind name or starts with that kind name followed by an underscore.
struct Seed {
  std::string name;  // the kind's key, then the case's
  ControlMessage message;
};

// device and id pass different constants to numberedID, so the same small number can be used for
// both helpers within one family without the two values being written from the same call.
DeviceID device(std::uint8_t n) { return DeviceID{numberedID(0xDE, n)}; }
Uuid id(std::uint8_t n) { return numberedID(0x1D, n); }
// Bytes step by three from the first value and wrap through the cast: filled(4, 250) gives 250,
// 253, 0, 3. The seeds give each byte field its own first value, so no two fields hold the same
// bytes.
Bytes filled(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + 3 * i);
  return bytes;
}

// The checking receiver whose identifiers, tokens, sessions and grants the seeds copy; main
// rejects a seed when receiverRefusal finds fault with it, so any field compared against receiver
// state must come from here. Being initialised at namespace scope, it is set before main calls any
// seed family.
const fuzzing::CheckingReceiver& receiver = fuzzing::checkingReceiver();

// The 48 kHz chirp every acoustic seed plays.
constexpr AcousticChirpSpecification chirp{1000, 6000, 50, -24};

// One mapping shared by the program audio clock calibration and the device clock calibration
// seeds, so both carry identical clock values.
DistributedAudioClockMapping clockMapping() {
  return {5'000'000'000, 9'000'000'000, 4'000'000'000.0, 1.00001, 0.4, 0.9};
}

// The hello claims to come from receiver.pairedHostID. Its name holds non-ASCII text, so the JSON
// encoder writes multibyte UTF-8 into this seed. Each byte field gets a distinct filled pattern.
std::vector<Seed> pairingSeeds() {
  PairingHello hello;
  hello.deviceID = receiver.pairedHostID;
  hello.deviceName = "작업실 Mac";
  hello.nonce = filled(32, 1);
  hello.ephemeralPublicKey = filled(32, 2);
  // The same proof is carried by both the resumption request and the resumption response.
  const TrustedResumptionProof proof{PairingHello::currentProtocolVersion, SessionRole::host, filled(32, 3),
                                     filled(64, 4)};
  // None of the pairing kinds has cases, so every name here is the bare kind key.
  return {
      {"pairingCommitment", M::PairingCommitment{{PairingHello::currentProtocolVersion, SessionRole::receiver,
                                                  filled(32, 5)}}},
      {"pairingHello", M::PairingHello{hello}},
      {"trustedResumptionRequest", M::TrustedResumptionRequest{{PairingHello::currentProtocolVersion, proof}}},
      {"trustedResumptionResponse",
       M::TrustedResumptionResponse{{PairingHello::currentProtocolVersion, true, proof}}},
      {"pairingPINProof", M::PairingPINProof{{PairingHello::currentProtocolVersion, SessionRole::host,
                                              filled(32, 6)}}},
      {"pairingPINResponse", M::PairingPINResponse{{PairingHello::currentProtocolVersion, SessionRole::receiver,
                                                    true, filled(32, 7)}}},
      {"pairingConfirmation", M::PairingConfirmation{{SessionRole::host, filled(32, 8)}}},
      {"identityClaim", M::IdentityClaim{{SessionRole::host, filled(32, 9), filled(64, 10), filled(32, 11)}}},
  };
}

// Identifiers, token, stream mode and capabilities come from the checking receiver rather than
// from local helpers, so these seeds refer to that receiver's own values.
std::vector<Seed> sessionAndStreamSeeds() {
  ReceiverDescriptor descriptor{receiver.id, "거실 화면", receiver.capabilities};

  ReferenceCalibrationSensorReadiness readiness;
  readiness.receiverID = receiver.id;
  readiness.supportsRearCamera = true;
  readiness.cameraPermissionGranted = true;
  readiness.microphonePermissionGranted = true;
  readiness.cameraConfigurationRevision = id(1);
  readiness.microphoneProfile = {ReferenceMicrophoneRouteKind::builtIn, 2, ReferenceMicrophoneOrientation::bottom,
                                 48000, 1, true, id(2)};

  // The upgrade request is built once from the receiver's active session and sent twice: as the
  // request itself and inside its result.
  const DeviceSessionRequest upgrade{receiver.activeSession.id, receiver.id, DeviceSessionRoles::displayAndAudio};

  StreamConfiguration stream;
  // Reused by streamConfigurationReady below, which names the configuration it answers.
  stream.configurationID = id(3);
  stream.receiverID = receiver.id;
  stream.displayMode = receiver.streamMode;
  stream.codec = VideoCodec::hevc;
  stream.targetBitrate = 20'000'000;
  stream.videoPort = 51000;
  stream.videoSessionToken = receiver.videoSessionToken;
  stream.colorMode = VideoColorMode::hdr10;

  DisplayAppearanceConfiguration appearance{receiver.id, 0.1, 1.2, 0.9, 5600, 0.8};

  // Every kind here is a single record, so names are bare kind keys.
  return {
      {"receiverDescriptor", M::ReceiverDescriptor{descriptor}},
      {"receiverReady", M::ReceiverReady{receiver.id, 51000, receiver.videoSessionToken}},
      {"cursorChannelReady", M::CursorChannelReady{receiver.id, 51002, receiver.videoSessionToken}},
      {"programAudioReady", M::ProgramAudioReady{receiver.id, 51004, sessionToken(0x30)}},
      {"beginDeviceSession", M::BeginDeviceSession{upgrade}},
      {"deviceSessionRoleUpgradeResult", M::DeviceSessionRoleUpgradeResult{{upgrade, true, std::nullopt}}},
      {"referenceCalibrationSensorReady", M::ReferenceCalibrationSensorReady{readiness}},
      {"inputControllerReady", M::InputControllerReady{receiver.id}},
      {"beginStream", M::BeginStream{receiver.id}},
      {"streamConfiguration", M::StreamConfiguration{stream}},
      {"streamConfigurationReady", M::StreamConfigurationReady{receiver.id, stream.configurationID}},
      {"cursorOverlayConfiguration",
       M::CursorOverlayConfiguration{{receiver.id, receiver.videoSessionToken, 1470, 956, true}}},
      {"displayAppearance", M::DisplayAppearance{appearance}},
      {"statistics", M::Statistics{{12.5, 3, 1, 58, 4.25, 2, {QuorvexThermalState::fair, true}}}},
      {"requestKeyFrame", M::RequestKeyFrame{receiver.id}},
  };
}

std::vector<Seed> skinAndSpeakerTestSeeds() {
  // The same sessionToken(0x30) appears as the audio token in programAudioReady, the room emission
  // and the program audio seeds.
  const Bytes audioToken = sessionToken(0x30);

  ReceiverSpeakerTestCommand test;
  test.testID = id(10);
  test.challengeID = id(11);
  test.receiverID = receiver.id;
  test.videoSessionToken = receiver.videoSessionToken;
  test.authorization = ReceiverSpeakerTestAuthorization::userInitiated;
  test.countdownMilliseconds = 3000;
  // Three steps, one per channel, each with its own start offset: 0, 500 and 1000.
  test.steps = {{ReceiverSpeakerTestChannel::left, 440, 0, 400, -30},
                {ReceiverSpeakerTestChannel::right, 660, 500, 400, -30},
                {ReceiverSpeakerTestChannel::center, 880, 1000, 300, -24}};
  test.programAudioMustRemainMuted = true;
  test.microphoneInputMustNeverBeMonitored = true;

  ReceiverSpeakerTestReceipt testReceipt;
  // The receipt repeats the command's test and challenge IDs and the receiver's ID, so it answers
  // this exact command.
  testReceipt.testID = test.testID;
  testReceipt.challengeID = test.challengeID;
  testReceipt.receiverID = receiver.id;
  testReceipt.phase = ReceiverSpeakerTestPhase::completed;
  testReceipt.renderedChannels = {ReceiverSpeakerTestChannel::left, ReceiverSpeakerTestChannel::right};
  testReceipt.sampleRateHz = 48000;
  testReceipt.outputVolume = 0.6;

  // Three participants, with the receiver itself first as front left; the other two are numbered
  // devices.
  SurroundGroupPulsePlan plan{id(20),
                              id(21),
                              id(22),
                              {{receiver.id, SurroundChannelRole::frontLeft}, {device(2), SurroundChannelRole::center},
                               {device(3), SurroundChannelRole::frontRight}},
                              440,
                              120,
                              -30};
  // Built for plan.participants[0], which is the receiver's own entry, so the prepare targets the
  // checking receiver.
  const SurroundGroupPulsePrepare pulse = SurroundGroupPulsePrepare::forParticipant(
      plan, plan.participants[0], id(23), audioToken, id(24), id(25), ReceiverSpeakerTestAuthorization::userInitiated,
      true, true);
  // One instant shared by the startAt seed and the receipt; the receipt's other two times fall 5 s
  // and 5.0004 s after it.
  constexpr std::uint64_t pulseAt = 12'000'000'000;
  // answering derives the receipt from the prepared pulse, so its identifiers follow the pulse
  // rather than being set by hand.
  const SurroundGroupPulseReceipt pulseReceipt = SurroundGroupPulseReceipt::answering(
      pulse, SurroundGroupPulsePhase::completed, AcousticAudioRouteKind::builtIn, 48000, 0.5, pulseAt,
      pulseAt + 5'000'000'000, pulseAt + 5'000'400'000, std::nullopt);

  // speakerTest and surroundGroupPulse carry commands, so each command case gets a name of the
  // form kind_case, such as speakerTest_start.
  return {
      {"speakerSkinGroupContext", M::SpeakerSkinGroupContext{{receiver.id, audioToken, 3}}},
      {"speakerSkinGroupSelectionRequest",
       M::SpeakerSkinGroupSelectionRequest{{id(12), receiver.id, audioToken, SpeakerSkinStyle::brownPaulownia}}},
      {"speakerSkinGroupSelection",
       M::SpeakerSkinGroupSelection{{id(12), receiver.id, audioToken, SpeakerSkinStyle::brownPaulownia, 3, 800}}},
      {"speakerTest_start", M::SpeakerTest{ReceiverSpeakerTestControlStart{test}}},
      {"speakerTest_cancel", M::SpeakerTest{ReceiverSpeakerTestControlCancel{test.testID, test.challengeID,
                                                                             receiver.id}}},
      {"speakerTestReceipt", M::SpeakerTestReceipt{testReceipt}},
      {"surroundGroupPulse_prepare", M::SurroundGroupPulse{SurroundGroupPulseControlPrepare{pulse}}},
      {"surroundGroupPulse_startAt",
       M::SurroundGroupPulse{SurroundGroupPulseControlStartAt{SurroundGroupPulseStart::following(pulse, pulseAt)}}},
      {"surroundGroupPulse_cancel",
       M::SurroundGroupPulse{SurroundGroupPulseControlCancel{SurroundGroupPulseCancel::following(pulse)}}},
      {"surroundGroupPulseReceipt", M::SurroundGroupPulseReceipt{pulseReceipt}},
  };
}

std::vector<Seed> acousticCalibrationSeeds() {
  // The receiver is both receiver and initiator here; device(4) is the responder.
  AcousticCalibrationRequest request;
  request.sessionID = id(30);
  request.challengeID = id(31);
  request.receiverID = receiver.id;
  request.initiatorID = receiver.id;
  request.responderID = device(4);
  request.sessionBindingToken = sessionToken(0x40);
  request.role = AcousticCalibrationRole::initiator;
  request.captureDurationMilliseconds = 2500;
  request.emissionOffsetMilliseconds = 300;
  request.detectedEmissionOffsetMilliseconds = 1000;
  request.emittedChirp = chirp;
  request.detectedChirp = {7000, 1500, 50, -24};
  request.requiresLocalUserApproval = true;
  request.rawAudioMustRemainOnDevice = true;

  // The start is derived from the request through forRequest, with the receiver's active session,
  // so its identifiers match the prepare seed.
  const AcousticCalibrationStart start =
      AcousticCalibrationStart::forRequest(request, receiver.activeSession.id, id(32), id(33), 15'000'000'000);
  // The cancel names the request's session and challenge and the receiver.
  const AcousticCalibrationControl cancel =
      AcousticCalibrationControlCancel{request.sessionID, request.challengeID, receiver.id};
  const AcousticCalibrationStatus status{request.sessionID, request.challengeID, receiver.id,
                                         AcousticCalibrationPhase::completed, std::nullopt};

  AcousticCalibrationObservation observation;
  // The observation copies the request's session, challenge, participants and role, so it answers
  // the same calibration.
  observation.sessionID = request.sessionID;
  observation.challengeID = request.challengeID;
  observation.receiverID = receiver.id;
  observation.initiatorID = receiver.id;
  observation.responderID = request.responderID;
  observation.role = AcousticCalibrationRole::initiator;
  observation.intervalSamples = 33'700;
  observation.sampleClock = {48000, 1'000'000, 1'048'000, 7'000'000'000, 8'000'000'000};
  observation.endpointLatency = {AcousticAudioRouteKind::builtIn, 0.01, 0.012};
  observation.signalToNoiseRatioDB = 30;
  observation.multipathQuality = 0.8;

  return {
      {"acousticCalibration_prepare", M::AcousticCalibration{AcousticCalibrationControlPrepare{request}}},
      {"acousticCalibration_startAt", M::AcousticCalibration{AcousticCalibrationControlStartAt{start}}},
      {"acousticCalibration_cancel", M::AcousticCalibration{cancel}},
      {"acousticCalibrationStatus", M::AcousticCalibrationStatus{status}},
      {"acousticCalibrationObservation", M::AcousticCalibrationObservation{observation}},
  };
}

std::vector<Seed> listenerLocalizationSeeds() {
  ListenerMicrophoneCaptureRequest capture;
  // The localization block holds the session and challenge IDs that arrival, status, begin and
  // cancel below all repeat.
  capture.localization = {id(40), id(41), ListenerAcousticCue::handClap, {-2.5, 2.5, 0.5, 4.5}, true};
  // Tied to the receiver's active session; arrival, status and the begin and cancel commands
  // repeat this ID.
  capture.deviceSessionID = receiver.activeSession.id;
  capture.receiverID = receiver.id;
  capture.clockCalibrationID = id(42);
  capture.placementRevision = 5;
  capture.captureDurationMilliseconds = 2000;
  capture.requiresLocalUserApproval = true;
  capture.rawAudioMustRemainOnDevice = true;

  // The arrival repeats the capture's session, challenge, device session, clock calibration and
  // placement revision.
  ListenerArrivalObservation arrival;
  arrival.sessionID = capture.localization.sessionID;
  arrival.challengeID = capture.localization.challengeID;
  arrival.deviceSessionID = capture.deviceSessionID;
  arrival.clockCalibrationID = capture.clockCalibrationID;
  arrival.microphoneID = receiver.id;
  arrival.arrivalMasterTimeNanoseconds = 20'000'000'000;
  arrival.inputRoute = AcousticAudioRouteKind::builtIn;
  arrival.placementRevision = capture.placementRevision;
  arrival.inputLatencyMilliseconds = 8.5;
  arrival.signalToNoiseRatioDB = 24;
  arrival.onsetConfidence = 0.9;
  arrival.peakDBFS = -12;
  arrival.clockConfidence = 0.95;
  arrival.clockUncertaintyMilliseconds = 0.3;

  const ListenerLocalizationStatus status{capture.localization.sessionID, capture.localization.challengeID,
                                          capture.deviceSessionID,         receiver.id,
                                          ListenerLocalizationPhase::completed, std::nullopt};
  // The motion report is also tied to the active session, and its placement entry names the
  // receiver.
  const SpeakerPlacementMotionReport motion{receiver.activeSession.id, {receiver.id, 5, 2.5, 0.05, 0.2, 4000, true}};

  return {
      {"listenerLocalization_prepare", M::ListenerLocalization{ListenerLocalizationControlPrepare{capture}}},
      {"listenerLocalization_begin",
       M::ListenerLocalization{ListenerLocalizationControlBegin{capture.localization.sessionID,
                                                                capture.localization.challengeID,
                                                                capture.deviceSessionID, receiver.id,
                                                                capture.clockCalibrationID}}},
      {"listenerLocalization_cancel",
       M::ListenerLocalization{ListenerLocalizationControlCancel{
           capture.localization.sessionID, capture.localization.challengeID, capture.deviceSessionID, receiver.id}}},
      {"listenerLocalizationStatus", M::ListenerLocalizationStatus{status}},
      {"listenerArrivalObservation", M::ListenerArrivalObservation{arrival}},
      {"speakerPlacementMotion", M::SpeakerPlacementMotion{motion}},
  };
}

// The request is the checking receiver's own measurement. Start, status, emission prepare, cancel
// and receipt are all derived from it through forRequest, following or answering, so their
// identifiers agree with it.
std::vector<Seed> roomMeasurementSeeds() {
  const RoomAcousticMeasurementRequest& request = receiver.roomMeasurement;
  constexpr std::uint16_t version = RoomAcousticMeasurementLimits::protocolVersion;
  constexpr std::uint64_t emissionAt = 25'000'000'000;
  // The start's two numbered IDs, id(50) and id(51), are passed again to the emission prepare
  // below.
  const RoomAcousticMeasurementStart start = RoomAcousticMeasurementStart::forRequest(
      version, request, receiver.activeSession.id, id(50), id(51), emissionAt);

  RoomAcousticMeasurementReport report;
  report.protocolVersion = version;
  report.sessionID = request.sessionID;
  report.challengeID = request.challengeID;
  report.measurementDeviceID = request.measurementDeviceID;
  report.speakerDeviceID = request.speakerDeviceID;
  report.placementRevision = request.placementRevision;
  report.speakerRouteFingerprint = request.speakerRouteFingerprint;
  report.optimizationMode = request.optimizationMode;
  report.directPathDelayMilliseconds = 7.5;
  report.relativeLevelDBFS = -18;
  report.signalToNoiseRatioDB = 35;
  report.confidence = 0.85;
  // Six bands, with deviations -4.5, -2.75, -1.0, 0.75, 2.5 and 4.25 in band order from subBass to
  // high.
  double deviation = -4.5;
  for (MaterialFrequencyBand band : {MaterialFrequencyBand::subBass, MaterialFrequencyBand::bass,
                                     MaterialFrequencyBand::lowMid, MaterialFrequencyBand::mid,
                                     MaterialFrequencyBand::highMid, MaterialFrequencyBand::high}) {
    report.bandMeasurements.push_back({band, deviation, 1.0, 0.8, 0.3, true});
    deviation += 1.75;
  }
  // The report states that raw audio was discarded, asks for user review and withholds automatic
  // correction.
  report.rawAudioWasDiscarded = true;
  report.requiresUserReview = true;
  report.automaticCorrectionApplicationAllowed = false;

  // The emission is built from the same request and reuses id(50) and id(51) from the start above,
  // along with the shared audio token.
  const RoomAcousticSpeakerEmissionPrepare emission = RoomAcousticSpeakerEmissionPrepare::forRequest(
      RoomAcousticSpeakerEmissionLimits::protocolVersion, request, id(52), sessionToken(0x30), id(50), id(51), true,
      true);
  // The receipt answers the emission at emissionAt; its later two times are 3 s and 3.0002 s after
  // it.
  const RoomAcousticSpeakerEmissionReceipt emissionReceipt = RoomAcousticSpeakerEmissionReceipt::answering(
      emission, RoomAcousticSpeakerEmissionPhase::completed, AcousticAudioRouteKind::builtIn, 48000, 0.7, emissionAt,
      emissionAt + 3'000'000'000, emissionAt + 3'000'200'000, std::nullopt);

  return {
      {"roomAcousticMeasurement_prepare", M::RoomAcousticMeasurement{RoomAcousticMeasurementControlPrepare{request}}},
      {"roomAcousticMeasurement_startAt", M::RoomAcousticMeasurement{RoomAcousticMeasurementControlStartAt{start}}},
      {"roomAcousticMeasurement_cancel",
       M::RoomAcousticMeasurement{RoomAcousticMeasurementControlCancel{version, request.sessionID, request.challengeID,
                                                                       request.measurementDeviceID}}},
      {"roomAcousticMeasurementStatus",
       M::RoomAcousticMeasurementStatus{RoomAcousticMeasurementStatus::forRequest(
           version, request, RoomAcousticMeasurementPhase::analyzing, std::nullopt)}},
      {"roomAcousticMeasurementReport", M::RoomAcousticMeasurementReport{report}},
      {"roomAcousticSpeakerEmission_prepare",
       M::RoomAcousticSpeakerEmission{RoomAcousticSpeakerEmissionControlPrepare{emission}}},
      {"roomAcousticSpeakerEmission_startAt",
       M::RoomAcousticSpeakerEmission{RoomAcousticSpeakerEmissionControlStartAt{
           RoomAcousticSpeakerEmissionStart::following(emission, emissionAt)}}},
      {"roomAcousticSpeakerEmission_cancel",
       M::RoomAcousticSpeakerEmission{
           RoomAcousticSpeakerEmissionControlCancel{RoomAcousticSpeakerEmissionCancel::following(emission)}}},
      {"roomAcousticSpeakerEmissionReceipt", M::RoomAcousticSpeakerEmissionReceipt{emissionReceipt}},
  };
}

std::vector<Seed> programAudioSeeds() {
  // One audio session ID and token run through every program audio seed, so all of them refer to
  // the same session.
  const Uuid session = id(60);
  const Bytes token = sessionToken(0x30);

  ProgramAudioConfiguration configuration;
  configuration.sessionID = session;
  configuration.receiverID = receiver.id;
  configuration.audioSessionToken = token;
  configuration.streamID = 7;
  configuration.channelMix = {1, 1};
  configuration.volume = 0.8;
  configuration.jitterBufferMilliseconds = 60;
  // Only the start configuration carries room correction; the update copy drops it.
  configuration.roomCorrection = ProgramAudioRoomCorrection{id(61), {-2, 1, 0, -1.5, 2.5}, 1500};
  configuration.videoPresentationDelayMilliseconds = 120;

  // A speaker of a surround group plays the role's own mix of the stereo source.
  ProgramAudioConfiguration surround = configuration;
  // The update seed is the start configuration copied, then given a surround role, upmix settings
  // and its own channel mix.
  surround.channelRole = SurroundChannelRole::frontLeft;
  surround.sourceMode = SurroundSourceMode::stereoUpmix;
  surround.upmixStrategy = SurroundUpmixStrategy::conservative;
  surround.channelMix = {1, 0};
  surround.roomCorrection.reset();

  // Probe and reply share id(62), sequence 4 and the 30 s time; the reply adds two later times.
  const ProgramAudioClockProbe probe{session, receiver.id, token, id(62), 4, 30'000'000'000};
  const ProgramAudioClockReply reply{session,       receiver.id,    token,          id(62),
                                     4,             30'000'000'000, 41'000'000'000, 41'000'300'000};
  // The calibration reuses id(62) from the probe and reply and takes the shared clock mapping.
  const ProgramAudioClockCalibration calibration{session, receiver.id, token, id(62), id(63), clockMapping()};

  // Counters and levels of a session that has mostly played, to fill every field of the status's
  // health record.
  ProgramAudioPlaybackHealth health;
  health.receivedPackets = 9000;
  health.scheduledPackets = 8990;
  health.reorderedPackets = 12;
  health.duplicatePackets = 2;
  health.latePacketDrops = 3;
  health.concealedPackets = 5;
  health.overflowPacketDrops = 1;
  health.underrunCount = 1;
  health.pendingPacketCount = 9;
  health.scheduledFrameDepth = 2880;
  health.peakScheduledFrameDepth = 4800;
  health.currentScheduleLeadMilliseconds = 60;
  health.maximumScheduleLatenessMilliseconds = 4;
  health.outputLatencyMilliseconds = 22;
  health.thermalStateRawValue = 1;
  health.isLowPowerModeEnabled = false;
  health.sourcePeakAmplitude = 0.7;
  health.renderedPeakAmplitude = 0.5;
  health.sourceFullScaleSampleCount = 0;
  health.preLimiterOverrangeSampleCount = 0;

  ProgramAudioStatus status;
  status.sessionID = session;
  status.receiverID = receiver.id;
  status.phase = ProgramAudioStatusPhase::playing;
  status.outputVolume = 0.8;
  status.outputLatencyMilliseconds = 22;
  status.playbackHealth = health;

  // Six program audio command cases and three reply or status kinds.
  return {
      {"programAudio_start", M::ProgramAudio{ProgramAudioControlStart{configuration}}},
      {"programAudio_update", M::ProgramAudio{ProgramAudioControlUpdate{surround}}},
      {"programAudio_clockProbe", M::ProgramAudio{ProgramAudioControlClockProbe{probe}}},
      {"programAudio_clockCalibration", M::ProgramAudio{ProgramAudioControlClockCalibration{calibration}}},
      {"programAudio_setPlaybackState", M::ProgramAudio{ProgramAudioControlSetPlaybackState{
                                            {session, receiver.id, token, ProgramAudioPlaybackState::paused}}}},
      {"programAudio_stop", M::ProgramAudio{ProgramAudioControlStop{session, receiver.id, token}}},
      {"programAudioClockReply", M::ProgramAudioClockReply{reply}},
      {"programAudioStatus", M::ProgramAudioStatus{status}},
      {"programAudioRemoteCommand", M::ProgramAudioRemoteCommand{ProgramAudioRemoteCommand::requestingGroupVolume(
                                        id(64), session, receiver.id, token, 0.35)}},
  };
}

std::vector<Seed> deviceClockSeeds() {
  // The device clock seeds use the receiver's active session and one generation, id(70),
  // throughout.
  const Uuid session = receiver.activeSession.id;
  const Uuid generation = id(70);
  // The reply below echoes this probe's sequence 9 and its 33 s time, adding two times of its own.
  const DeviceClockProbe probe{session, receiver.id, generation, 9, 33'000'000'000};
  // id(71) names this calibration, and the acknowledgement seed repeats it.
  const DeviceClockCalibration calibration{session, receiver.id, generation, id(71), clockMapping()};
  return {
      {"deviceClock_probe", M::DeviceClock{DeviceClockControlProbe{probe}}},
      {"deviceClock_calibration", M::DeviceClock{DeviceClockControlCalibration{calibration}}},
      {"deviceClock_stop", M::DeviceClock{DeviceClockControlStop{session, receiver.id, generation}}},
      {"deviceClockReply",
       M::DeviceClockReply{{session, receiver.id, generation, 9, 33'000'000'000, 7'000'000'000, 7'002'000'000}}},
      {"deviceClockAcknowledgement", M::DeviceClockAcknowledgement{{session, receiver.id, generation, id(71)}}},
  };
}

std::vector<Seed> inputAndWindowSeeds() {
  // The grant is the checking receiver's own active grant; acknowledgement, revocation, release
  // and every input seed name it.
  const RemoteInputGrant& grant = receiver.activeInputGrant;
  const DeviceID display = receiver.id;
  using E = RemoteInputEvent;
  // Each event becomes an input seed named input_ followed by this label, one per event kind
  // listed.
  const std::vector<std::pair<std::string, RemoteInputEvent>> events{
      {"pointerMove", E::PointerMove{display, 0.5, 0.25}},
      {"relativePointerMove", E::RelativePointerMove{12.5, -3}},
      {"pointerButton", E::PointerButtonChange{PointerButton::right, InputPhase::began, 2}},
      {"scroll", E::Scroll{0, -120, true, RemoteScrollPhase::momentumChanged}},
      {"key", E::Key{0x24, true, ModifierKeys::shift.unionWith(ModifierKeys::command)}},
      {"keyStroke", E::KeyStroke{0x31, ModifierKeys::option}},
      {"touch", E::Touch{display, 3, InputPhase::changed, 0.75, 0.5}},
  };
  // Window transfer seeds take the receiver's pending transfer, and the response answers it by ID
  // and destination.
  std::vector<Seed> seeds{
      {"windowTransferRequest", M::WindowTransferRequest{receiver.pendingWindowTransfer}},
      {"windowTransferResponse",
       M::WindowTransferResponse{{receiver.pendingWindowTransfer.id, receiver.id,
                                  receiver.pendingWindowTransfer.destination, WindowTransferOutcome::moved}}},
      {"inputCapabilityRequest",
       M::InputCapabilityRequest{{receiver.id, receiver.id, RemoteInputCapabilities::keyboardAndTrackpad}}},
      {"inputGrant", M::InputGrant{{id(80), receiver.id, receiver.id, RemoteInputCapabilities::keyboardAndTrackpad,
                                    120'000}}},
      {"inputGrantAcknowledgement", M::InputGrantAcknowledgement{grant.id}},
      {"inputGrantRevoked", M::InputGrantRevoked{grant.id}},
      {"releaseAllInputs", M::ReleaseAllInputs{grant.id}},
  };
  // Input sequence numbers start at 1 and rise by one per event, so the seven input seeds carry 1
  // to 7 in list order.
  std::uint64_t sequence = 1;
  for (const auto& [name, event] : events) {
    // Only events that report pointer motion carry a send time, 40 s plus their sequence number;
    // the rest carry none.
    const std::optional<std::uint64_t> sentAt =
        event.isPointerMotion() ? std::optional<std::uint64_t>(40'000'000'000 + sequence) : std::nullopt;
    seeds.push_back({"input_" + name, M::Input{{grant.id, sequence++, display, event, sentAt}}});
  }
  return seeds;
}

std::vector<Seed> displayCalibrationSeeds() {
  // The session reuses the receiver's completed calibration session ID, with device(6) in both
  // lists and the receiver among the displays.
  const DisplayCalibrationSession session{
      receiver.completedCalibrationSessionID, {device(6)}, {device(6), receiver.id, device(7)},
      DisplayCalibrationCameraPolicy::participatingDisplays};

  // The round's camera is device(6), the one named in the session, and the begin-round command
  // repeats its round and camera IDs.
  DisplayCalibrationRound round;
  round.sessionID = session.id;
  round.roundID = id(90);
  round.cameraID = device(6);
  round.imageSize = {4032, 3024};
  // Two observed displays, the receiver and device(7), each with four points whose coordinates lie
  // between 0 and 1 and a confidence value.
  round.observations = {
      {receiver.id, {{0.1, 0.2}, {0.45, 0.21}, {0.44, 0.5}, {0.11, 0.49}}, 0.92},
      {device(7), {{0.55, 0.22}, {0.9, 0.2}, {0.91, 0.52}, {0.56, 0.5}}, 0.88},
  };

  // One surface validation record serves as both the request and, with true added, the response.
  const CalibrationSurfaceValidation surface{session.id, id(91), receiver.id, receiver.streamMode,
                                             receiver.capabilities};

  // The layout puts the paired host's display first as primary, then attaches the receiver's
  // display to its right edge.
  DisplayLayout layout = DisplayLayout::withPrimaryDisplay({receiver.pairedHostID, 1, "Built-in Display", {}, {1512, 982}, true});
  layout.addDisplay({receiver.id, std::nullopt, "거실 화면", {}, {1280, 800}, false}, receiver.pairedHostID,
                    DisplayEdge::right, 0, 0.5);

  return {
      {"displayLayout", M::DisplayLayout{layout}},
      {"calibrationCommand_beginRound",
       M::CalibrationCommand{DisplayCalibrationBeginRound{session, round.roundID, round.cameraID}}},
      {"calibrationCommand_finish", M::CalibrationCommand{DisplayCalibrationFinish{session.id}}},
      {"calibrationCommand_cancel", M::CalibrationCommand{DisplayCalibrationCancel{session.id}}},
      {"calibrationObservation", M::CalibrationObservation{round}},
      {"calibrationDeclined", M::CalibrationDeclined{session.id, round.roundID, receiver.id}},
      {"calibrationSurfaceValidationRequest", M::CalibrationSurfaceValidationRequest{surface}},
      {"calibrationSurfaceValidationResponse", M::CalibrationSurfaceValidationResponse{surface, true}},
  };
}

std::vector<Seed> connectionSeeds() {
  return {
      {"ping", M::Ping{41, 50'000'000'000}},
      {"pong", M::Pong{41, 50'000'000'000}},
      {"disconnect", M::Disconnect{"호스트가 연결을 종료했습니다."}},
  };
}

// Seeds are collected family by family in this order, which is also the order they are checked and
// written.
std::vector<Seed> everySeed() {
  std::vector<Seed> seeds;
  for (auto* family : {pairingSeeds, sessionAndStreamSeeds, skinAndSpeakerTestSeeds, acousticCalibrationSeeds,
                       listenerLocalizationSeeds, roomMeasurementSeeds, programAudioSeeds, deviceClockSeeds,
                       inputAndWindowSeeds, displayCalibrationSeeds, connectionSeeds}) {
    // Each family returns a fresh vector that lives for the inner loop, so moving its seeds out
    // leaves nothing else using them.
    for (Seed& seed : family()) seeds.push_back(std::move(seed));
  }
  return seeds;
}

}  // namespace

// Exits with 2 on missing arguments, 1 on any unsound seed or write failure, and 0 after writing
// every seed into every directory.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: control_message_seeds DIRECTORY...\n";
    return 2;
  }
  // All seeds are built and checked before any directory is touched, so an unsound set writes no
  // files.
  const std::vector<Seed> seeds = everySeed();
  bool sound = true;
  std::set<std::string_view> kinds;
  // Problems are reported for every seed before deciding, so one run lists all bad seeds rather
  // than the first.
  for (const Seed& seed : seeds) {
    kinds.insert(seed.message.kindName());
    // For example, speakerTest_start passes for kind speakerTest, while a name such as
    // speakerTests fails because it neither equals the kind nor begins with speakerTest_.
    if (seed.name != seed.message.kindName() && !seed.name.starts_with(std::string(seed.message.kindName()) + "_")) {
      std::cerr << seed.name << ": named for another kind than " << seed.message.kindName() << '\n';
      sound = false;
    }
    // Checks the seed against the checking receiver; any refusal text is printed and marks the
    // whole set unsound.
    if (const auto refusal = fuzzing::receiverRefusal(seed.message)) {
      std::cerr << seed.name << ": refused: " << *refusal << '\n';
      sound = false;
    }
  }
  // Every kind in controlMessageKindNames must have at least one seed, so a newly added kind
  // without one stops the run.
  for (std::string_view kind : controlMessageKindNames) {
    if (!kinds.contains(kind)) {
      std::cerr << kind << ": no seed\n";
      sound = false;
    }
  }
  if (!sound) return 1;

  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path directory = argv[i];
    // The error_code overload reports failure instead of throwing; a directory that already exists
    // is not an error.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
      std::cerr << directory.string() << ": " << error.message() << '\n';
      return 1;
    }
    for (const Seed& seed : seeds) {
      // Truncation replaces an existing seed file of the same name, while files with other names
      // in the directory stay.
      std::ofstream out(directory / ("valid_" + seed.name + ".json"), std::ios::binary | std::ios::trunc);
      out << json::encode(seed.message);
      // The stream state covers both a file that could not be opened and a failed write. The run
      // stops at the first failure, so earlier directories may already hold a full set.
      if (!out) {
        std::cerr << directory.string() << ": cannot write " << seed.name << '\n';
        return 1;
      }
    }
  }
  // The count is seeds per directory, not the total number of files written across all
  // directories.
  std::cout << "wrote " << seeds.size() << " seeds of " << kinds.size() << " kinds\n";
  return 0;
}
