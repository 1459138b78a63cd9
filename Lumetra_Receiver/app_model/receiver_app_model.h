// The receiver application's model: one object, living as long as the process
// and confined to its main executor, that ties the receiver together — stored
// settings and identity, trusted hosts, the advertiser, admission and pairing,
// the host's session with its video and cursor paths, and the status the
// screens show. Its published properties are what the user interface binds to.
//
// Every operation runs on the main executor. Callbacks of the transport objects
// reach the model as tasks posted there that hold it weakly and check that the
// reporting object is still the current one; the model's timers do the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Lumetra_Receiver/app_model/receiver_app_environment.h"
#include "core/clock/device_clock_messages.h"
#include "core/devices/device_identifiers.h"
#include "core/devices/device_session.h"
#include "core/devices/device_session_role_upgrade.h"
#include "core/devices/remote_input_event.h"
#include "core/devices/remote_input_grant.h"
#include "core/devices/window_transfer.h"
#include "core/display/display_appearance.h"
#include "core/display/display_calibration_command.h"
#include "core/display/display_calibration_session.h"
#include "core/pairing/device_identity.h"
#include "core/pairing/trusted_peer_store.h"
#include "core/reference_capture/reference_handheld_stability.h"
#include "core/video/stream_configuration.h"
#include "platform/executor.h"
#include "receiver_kit/calibration_observation_stabilizer.h"
#include "receiver_kit/latest_cursor_packet_store.h"
#include "receiver_kit/receiver_stream_session.h"
#include "receiver_kit/sample_buffer_video_renderer.h"
#include "transport/connection_policy.h"
#include "transport/cursor_datagram_transport.h"
#include "transport/link_kind.h"
#include "transport/pairing_admission_controller.h"
#include "transport/pairing_session_state.h"

namespace quorvex {

enum class ReceiverCameraPermissionState { notRequested, requesting, authorized, denied };

enum class ReceiverCalibrationPhase {
  showingMarkers,
  awaitingCameraApproval,
  requestingCameraPermission,
  scanning,
  submitted,
};

// What the calibration screens show.
struct ReceiverCalibrationPresentation {
  Uuid sessionID;
  Uuid roundID;
  DeviceID cameraID;
  bool usesGuidedHandheldReference = false;
  ReceiverCalibrationPhase phase = ReceiverCalibrationPhase::showingMarkers;
  std::int64_t observedDisplayCount = 0;
  std::optional<ReferenceHandheldStabilityAssessment> handheldStability;

  friend bool operator==(const ReceiverCalibrationPresentation&, const ReceiverCalibrationPresentation&) = default;
};

// The touch held down on the receiver's screen.
struct ActiveReceiverTouch {
  DeviceID displayID;
  std::uint32_t touchID = 0;
  double normalizedX = 0;
  double normalizedY = 0;
};

// The display-calibration round this receiver takes part in.
struct ActiveReceiverCalibration {
  DisplayCalibrationSession session;
  Uuid roundID;
  DeviceID cameraID;
  std::optional<Uuid> cameraConfigurationRevision;
  bool locallyApproved = false;
  bool didSubmit = false;
  CalibrationObservationStabilizer observationStabilizer;
};

// One case per published property; observers hear the case after each write.
enum class ReceiverAppProperty {
  pairingState,
  statusMessage,
  displayedCode,
  approvalPeerName,
  isStreaming,
  isRunning,
  streamMode,
  cursorOverlayConfiguration,
  activeSessionRoles,
  readySessionRoles,
  connectionPolicy,
  hasSelectedConnectionPolicy,
  localNetworkAddresses,
  calibrationPresentation,
  cameraPermissionState,
  grantedInputCapabilities,
  trustedHosts,
  displayAppearance,
  receiverName,
  inputCaptureEnabled,
  settingsErrorMessage,
  trustedHostsReadError,
};

// The settings keys of the receiver.
struct ReceiverSettingsKeys {
  static constexpr std::string_view deviceID = "Quorvex.Receiver.DeviceID";
  static constexpr std::string_view displayName = "Quorvex.Receiver.DisplayName";
  static constexpr std::string_view connectionPolicy = "Quorvex.Receiver.ConnectionPolicy";
  static constexpr std::string_view inputCaptureEnabled = "Quorvex.Receiver.InputCaptureEnabled";
};

// The secret-store service under which the receiver keeps its identity and
// trusted hosts: "app.quorvex.receiver", or "app.quorvex.receiver.autotest"
// for the automated-test bundle.
std::string keychainServiceBase(const std::optional<std::string>& bundleIdentifier);

// The identifier stored under `key`, or a new random one that is stored (as
// upper-case hyphenated text) when the key holds nothing, no UUID, or the
// all-zero UUID, which stands for "never set".
Uuid loadOrCreateStoredUUID(platform::SettingsStore& settings, std::string_view key);

// The descriptor this receiver announces for a screen (or 1920 × 1080 at
// 60 Hz without one). An unusual screen is brought into the ranges that the
// descriptor's validation accepts: each side 320…8192 pixels, at most
// 33,554,432 pixels, an aspect ratio within 1:4…4:1, 24…240 Hz.
ReceiverCapabilities receiverCapabilities(const std::optional<platform::ScreenDescription>& screen);

class ReceiverAppModel final : public std::enable_shared_from_this<ReceiverAppModel> {
 public:
  // Timings of the model, in nanoseconds.
  static constexpr std::uint64_t authenticationStartTimeout = 10'000'000'000;
  static constexpr std::uint64_t codeEntryTimeout = 30'000'000'000;
  static constexpr std::uint64_t localApprovalTimeout = 30'000'000'000;
  // From admission until the host has proved itself (by its code, awaiting
  // approval, or by trusted resumption, paired). The code-entry timer starts
  // again with every report of the code; this one does not, so a host that
  // never authenticates cannot hold the receiver, the one host it serves.
  static constexpr std::uint64_t authenticationDeadline = 60'000'000'000;
  static constexpr double failedAttemptBlockSeconds = 120;
  // Network attempts whose hosts have not proved themselves yet that run side
  // by side (each within its host address's admission limit).
  static constexpr std::size_t pendingPairingLimit = 4;
  // How long a new attempt keeps its place whatever comes: a real host says
  // its hello, and a trusted resumption completes, well within it.
  static constexpr std::uint64_t newPairingGrace = 2'000'000'000;
  static constexpr int advertiserRestartLimit = 5;
  // At most one log line in this time sums the connections that the
  // admission limits refused.
  static constexpr std::uint64_t refusalSummaryInterval = 5'000'000'000;
  // A refusal by the admission limits is in force, and the status tells it
  // instead of the waiting text, until the limits would take a new host
  // again and no connection has been refused for this long: a host that
  // keeps trying over its own limit does not make the status come and go.
  static constexpr std::uint64_t refusalStatusQuietInterval = 10'000'000'000;

  // Builds the model from its settings, keychain identity, trusted hosts and
  // main screen. Starts nothing. Call on the main executor.
  static std::shared_ptr<ReceiverAppModel> create(ReceiverAppEnvironment environment);
  ReceiverAppModel(const ReceiverAppModel&) = delete;
  ReceiverAppModel& operator=(const ReceiverAppModel&) = delete;

  // Called after every write of a published property (also when the value did
  // not change, except for the status, which is written only when it
  // changes), on the main executor.
  void setObserver(std::function<void(ReceiverAppProperty)> observer) { observer_ = std::move(observer); }

  // --- Start, stop and advertising ---
  void start();
  void stop();
  void startAdvertising();
  void handleAdvertiserState(const std::shared_ptr<AppAdvertiser>& reporter, const DiscoveryState& state);
  void handleAdvertiserFailure(const std::string& text);
  void retryAdvertising(std::uint64_t afterMilliseconds);

  // --- Admission and pairing ---
  void handleIncomingConnection(const std::shared_ptr<AppAdvertiser>& reporter,
                                std::shared_ptr<HostConnection> connection);
  void admitConnection(std::shared_ptr<HostConnection> connection, LinkKind linkKind);
  void presentPairingState(const PairingSessionState& state);
  void handlePaired(const PairedPeer& peer);
  void handlePairingClosed(const std::shared_ptr<AppPairingSession>& session, const std::string& reason);
  // A state report of one of the attempts; presentPairingState() for the one
  // the window shows.
  void handlePairingStateReport(const std::shared_ptr<AppPairingSession>& reporter, const PairingSessionState& state);
  void forwardRoundTripMeasurement(double milliseconds);
  void schedulePairingTimeout(const std::shared_ptr<AppPairingSession>& session, std::uint64_t nanoseconds,
                              std::string message);
  void scheduleAuthenticationDeadline(const std::shared_ptr<AppPairingSession>& session);
  void cancelPairingAttempt();
  void blockFailedPairingEndpoint(const std::shared_ptr<AppPairingSession>& session);
  // Local approval, given or refused by the approval card.
  void grantLocalApproval();
  void denyLocalApproval();

  // --- Tear-down ---
  void teardownSession(const std::string& reason, bool notifyHost);
  void disconnectByUser();

  // --- Settings and trusted hosts ---
  void selectConnectionPolicy(ConnectionPolicy policy);
  void renameReceiver(const std::string& typedName);
  void resetAllTrustedHosts();
  void removeTrustedHost(const DeviceID& hostID);
  // The input-capture switch; runs its change handler after every write.
  void setInputCaptureEnabled(bool enabled);

  // --- Host session ---
  // Every secure message of the current paired session, with its receive time.
  void dispatchControlMessage(const DeviceID& sender, const ControlMessage& message,
                              std::uint64_t receivedAtNanoseconds);
  void beginAcceptedDeviceSession();
  void requestInputCapabilities();
  void revokeInput(bool notifyHost);
  void releaseAllInputs();
  void inputCaptureEnabledDidChange();

  // --- Input, window transfer and viewport: what the streaming view asks ---
  void reconnectInput();
  bool isRemoteInputActive() const;
  std::string inputStatusText() const;
  bool canTransferWindows() const;
  // The outcome is told through the status text.
  void requestWindowTransfer(WindowTransferDestination destination);
  // The size, in points, of the view that shows the stream.
  void updateViewport(double width, double height);

  // --- Video session, cursor channel, device sessions and display calibration ---
  // Opens the video path for the host paired through `session`, which must be
  // the current pairing session: a fresh video session token, the stream
  // session and the cursor channel keyed with it.
  void startVideoSession(const PairedPeer& peer, const std::shared_ptr<AppPairingSession>& session);
  void applyStreamConfiguration(const StreamConfiguration& configuration);
  void applyCursorOverlayConfiguration(const CursorOverlayConfiguration& configuration);
  // A device-session request of the host `sender`: beginDeviceSession's, or
  // the one a beginStream stands for.
  void handleDeviceSessionRequest(const DeviceSessionRequest& request, const DeviceID& sender);
  // For a command that passed its validation. Throws Failure<ProtocolValidationError>.
  void handleCalibrationCommand(const DisplayCalibrationCommand& command);
  // The camera screens' decline of a round that names this receiver as camera.
  void declineCameraCalibration();
  // Answers the host's check of a surface record that passed its validation;
  // a refusal keeps the session.
  void answerCalibrationSurfaceValidation(const CalibrationSurfaceValidation& validation, const DeviceID& sender);
  bool hasVideoSession() const { return videoSession_ != nullptr; }
  bool hasCursorReceiver() const { return cursorReceiver_ != nullptr; }
  const std::optional<DeviceSessionRequest>& activeSessionRequest() const { return activeSessionRequest_; }
  const std::optional<Uuid>& completedCalibrationSessionID() const { return completedCalibrationSessionID_; }

  // --- Published properties ---
  const PairingSessionState& pairingState() const { return pairingState_; }
  const std::string& statusMessage() const { return statusMessage_; }
  const std::optional<PairingCode>& displayedCode() const { return displayedCode_; }
  const std::optional<std::string>& approvalPeerName() const { return approvalPeerName_; }
  bool isStreaming() const { return isStreaming_; }
  bool isRunning() const { return isRunning_; }
  const std::optional<DisplayMode>& streamMode() const { return streamMode_; }
  const std::optional<CursorOverlayConfiguration>& cursorOverlayConfiguration() const {
    return cursorOverlayConfiguration_;
  }
  DeviceSessionRoles activeSessionRoles() const { return activeSessionRoles_; }
  DeviceSessionRoles readySessionRoles() const { return readySessionRoles_; }
  ConnectionPolicy connectionPolicy() const { return connectionPolicy_; }
  bool hasSelectedConnectionPolicy() const { return hasSelectedConnectionPolicy_; }
  const std::vector<std::string>& localNetworkAddresses() const { return localNetworkAddresses_; }
  const std::optional<ReceiverCalibrationPresentation>& calibrationPresentation() const {
    return calibrationPresentation_;
  }
  ReceiverCameraPermissionState cameraPermissionState() const { return cameraPermissionState_; }
  RemoteInputCapabilities grantedInputCapabilities() const { return grantedInputCapabilities_; }
  const std::vector<TrustedPeerRecord>& trustedHosts() const { return trustedHosts_; }
  // Set, with the store's text, when the trusted hosts could not be read:
  // the list is then empty, but hosts may still be trusted.
  const std::optional<std::string>& trustedHostsReadError() const { return trustedHostsReadError_; }
  const DisplayAppearanceConfiguration& displayAppearance() const { return displayAppearance_; }
  const std::string& receiverName() const { return receiverName_; }
  bool inputCaptureEnabled() const { return inputCaptureEnabled_; }
  // Set while the settings file could not be saved: which file, the system's
  // reason, and that what was not saved is lost when the receiver starts again.
  const std::optional<std::string>& settingsErrorMessage() const { return settingsErrorMessage_; }

  // --- Derived values ---
  bool isAudioOnlySession() const;
  std::string sessionRoleTitle() const;
  static std::vector<ConnectionPolicy> selectableConnectionPolicies();

  // --- Plain state the screens and tests read ---
  const DeviceID& receiverID() const { return receiverID_; }
  const ReceiverDescriptor& descriptor() const { return descriptor_; }
  bool hasIdentity() const { return identity_.has_value(); }
  const std::optional<std::string>& identityErrorMessage() const { return identityErrorMessage_; }
  LinkKind activeLinkKind() const { return activeLinkKind_; }
  bool hasPairingSession() const { return pairing_ != nullptr; }
  // Attempts whose hosts have not proved themselves yet, the shown one included.
  std::size_t pendingPairingCount() const { return pendingPairings_.size(); }
  const std::optional<PairedPeer>& pairedPeer() const { return pairedPeer_; }
  int advertiserRetryAttempt() const { return advertiserRetryAttempt_; }
  bool hasAdvertiser() const { return advertiser_ != nullptr; }
  // The advertiser holds its port: it has reported ready, or that only the
  // publication failed. Until then, and once it is gone, addresses shown
  // with that port could lead a host to another program.
  bool isListening() const { return advertiser_ != nullptr && advertiserListening_; }
  const std::shared_ptr<LatestCursorPacketStore>& cursorPacketStore() const { return cursorPacketStore_; }
  // The one video renderer of the process, created on first use.
  SampleBufferVideoRenderer& renderer();

 private:
  explicit ReceiverAppModel(ReceiverAppEnvironment environment);
  void construct();

  void notify(ReceiverAppProperty property) const {
    if (observer_) observer_(property);
  }
  template <class T>
  void publish(T& field, T value, ReceiverAppProperty property) {
    field = std::move(value);
    notify(property);
  }
  // Told only when the text changes: the same text again (a refusal that a
  // flood of connections repeats a thousand times a second) is no news.
  void setStatus(std::string text) { tellStatus(std::move(text), std::nullopt); }
  // `underRefusal`: for the refusal's text, the status it takes the place of.
  void tellStatus(std::string text, std::optional<std::string> underRefusal) {
    if (text == statusMessage_) return;
    statusUnderRefusal_ = std::move(underRefusal);
    ++statusChanges_;
    publish(statusMessage_, std::move(text), ReceiverAppProperty::statusMessage);
  }
  // A status text that passes through the desktop's text lookup.
  void setLocalizedStatus(std::string_view key);
  std::string systemName() const;
  // After each write of the settings: publishes whether the file is saved
  // and, while running, tells a failure in the status.
  void noteSettingsWrite();

  // Runs `work` on the main executor with the model, if it still exists.
  void post(std::function<void(ReceiverAppModel&)> work);
  platform::TaskHandle postAfter(std::uint64_t nanoseconds, std::function<void(ReceiverAppModel&)> work);
  // Runs one of the model's tasks. What escapes it is logged and ends the
  // host's session, whose state the task may have left half changed.
  void runTask(const std::function<void(ReceiverAppModel&)>& work);
  void endSessionAfterEscapedFailure(std::string_view details);
  // Counts a connection refused by the admission limits for the next log
  // line that sums them, and tells the refusal while no attempt runs.
  void noteRefusedConnection();
  // Writes the refusals not yet summed, with the whole seconds they cover.
  void logPendingRefusals();
  // The waiting text of a published service, or, while a refusal is in
  // force, the refusal, which gives way to the waiting text.
  void tellWaitingForHosts();
  // Ends the refusal once it is over (see refusalStatusQuietInterval), and
  // the status gives up its text; until then asks again when it may be.
  void endRefusalWhenOver();
  // After a tear-down that keeps a published listener: the waiting text, as
  // its ready report would tell, unless something newer has been told.
  void sayWaitingAfterTeardown(const std::shared_ptr<AppAdvertiser>& advertiser, std::uint64_t toldChanges);
  static void cancel(std::optional<platform::TaskHandle>& task);

  // An admitted host connection whose host has not proved itself yet, with
  // its own timers. Attempts over the network run side by side until one
  // host proves itself (by its code, then asked for approval, or by trusted
  // resumption, paired): that one becomes the host's session and the others
  // are refused.
  struct PendingPairing {
    std::shared_ptr<AppPairingSession> session;
    // Its host's admission key: one attempt per host address.
    std::string endpointKey;
    std::uint64_t admittedAtNanoseconds = 0;
    PairingSessionState lastState{PairingSessionState::Idle{}};
    // Its last report of the code or of a trusted resumption: what the window
    // shows for it.
    std::optional<PairingSessionState> prompt;
    // The 10-s start and 30-s code timers, and the minute to prove itself.
    std::optional<platform::TaskHandle> timeoutTask;
    std::optional<platform::TaskHandle> deadlineTask;
  };
  PendingPairing* pendingPairing(const std::shared_ptr<AppPairingSession>& session);
  bool isPendingPairing(const std::shared_ptr<AppPairingSession>& session) const;
  // Whether `session` is the current pairing session, or one of the attempts
  // beside it, of a running model.
  bool isCurrent(const std::shared_ptr<AppPairingSession>& session) const {
    return isRunning_ && session && (pairing_ == session || isPendingPairing(session));
  }
  void installPairingCallbacks(const std::shared_ptr<AppPairingSession>& session);
  // Ends every attempt's timers and hands the attempts over; the next
  // admission draws a new code.
  std::vector<PendingPairing> takePendingPairings();
  // Takes `session` out of the attempts and ends its timers; the window then
  // shows no attempt until presentRemainingPairing().
  void dropPendingPairing(const std::shared_ptr<AppPairingSession>& session);
  // Shows the attempt that has come the farthest (the oldest of those).
  void presentRemainingPairing();
  // Makes room for one more attempt when every place is taken.
  void makeRoomForPairing();
  // The first host that proves itself gets the receiver.
  void acceptPairing(const std::shared_ptr<AppPairingSession>& session);
  // A time-out, failure or close of `session` before its host is paired:
  // blocks the host and ends the attempt; the last one ends with a tear-down.
  void endFailedPairing(const std::shared_ptr<AppPairingSession>& session, const std::string& reason);
  void showPairingCode(const PairingCode& code);
  void showTrustedResumption(const std::string& peerName);
  // A session whose host has not proved itself yet holds no trust that the
  // user's changes of the trusted hosts could pull from under it.
  bool hasAuthenticatedSession() const { return pairing_ && pendingPairings_.empty(); }
  // After a change of the trusted hosts: ends a session whose host has not
  // proved itself (it may have looked up a trust that is gone now) with
  // `text`, or only shows `text`.
  void finishTrustedHostsChange(std::string text);
  // The stored signing key of a trusted host; throws the store's failure.
  static std::optional<Bytes> trustedPeerLookup(TrustedPeerStore& store, const DeviceID& hostID);
  void reloadTrustedHosts();
  void resetAppearance();
  // The clearing steps that the tear-down and stop() share, each in its order.
  void stopMediaPaths();
  void clearSessionIdentity();
  void clearPairingPrompt();
  void clearStreamState();

  // --- Control-message dispatch, input, window transfer, viewport, device clock ---
  // Tests reach what no message shows or sets: an input offer and held input,
  // which this receiver never makes, a camera round, and the clock run.
  friend struct AppModelDispatchTestAccess;
  // Ends the session over a host message, telling the host why.
  void refuseHostMessage(std::string_view reason);
  // Hands `message` to the current pairing session; without one nothing is sent.
  void sendToHost(ControlMessage message);
  void answerProgramAudio();
  void applyDisplayAppearance(const DisplayAppearanceConfiguration& configuration);
  void dispatchCalibrationCommand(const DisplayCalibrationCommand& command, const DeviceID& sender);
  void dispatchCalibrationSurfaceValidation(const CalibrationSurfaceValidation& validation, const DeviceID& sender);
  void dispatchHostDisconnect(const std::string& reason);
  bool hasInputSessionRole() const;
  void applyInputGrant(const RemoteInputGrant& grant, const DeviceID& sender);
  void handleInputGrantRevoked(const Uuid& grantID);
  void scheduleInputGrantRenewal(const RemoteInputGrant& grant);
  // True when the event went out under the grant in force.
  bool sendInputEvent(const RemoteInputEvent& event);
  void endActiveTouchLease();
  void clearTouchLease();
  void flushPendingPointerMove();
  void handleWindowTransferResponse(const WindowTransferResponse& response);
  void sendViewportDescriptor();
  void handleDeviceClock(const DeviceClockControl& control, const DeviceID& sender,
                         std::uint64_t receivedAtNanoseconds);

  // --- Video session, cursor channel, device sessions and display calibration ---
  // At most this many requests wait for the host's trust check.
  static constexpr std::size_t heldDeviceSessionRequestLimit = 4;
  std::shared_ptr<SampleBufferVideoRenderer> sharedRenderer();
  // A token whose stream identifier `session` has not carried yet.
  Bytes drawVideoSessionToken(const std::shared_ptr<AppPairingSession>& session);
  void installVideoSessionCallbacks(const std::shared_ptr<ReceiverStreamSession>& streamSession,
                                    const std::shared_ptr<AppPairingSession>& session, const Bytes& token);
  void sendReceiverReady(std::uint16_t port, const std::shared_ptr<AppPairingSession>& session,
                         const std::shared_ptr<ReceiverStreamSession>& streamSession, const Bytes& token);
  void handleVideoSessionError(const std::shared_ptr<ReceiverStreamSession>& streamSession,
                               const std::string& description);
  void handleFirstFrameEnqueued(const std::shared_ptr<ReceiverStreamSession>& streamSession,
                                const Uuid& configurationID);
  // Throws what building or starting the receiver throws.
  void startCursorChannel(const PairedPeer& peer, const std::shared_ptr<AppPairingSession>& session,
                          const Bytes& token);
  void handleCursorChannelReady(std::uint16_t port, const std::shared_ptr<AppPairingSession>& session,
                                const std::shared_ptr<CursorPacketReceiving>& receiver, const Bytes& token);
  void handleCursorChannelError(const std::shared_ptr<CursorPacketReceiving>& receiver,
                                const std::string& description);
  void handleRoleUpgrade(const DeviceSessionRequest& current, const DeviceSessionRequest& requested);
  void beginCalibrationRound(const DisplayCalibrationBeginRound& command);
  void finishCalibration(const Uuid& sessionID);
  void cancelCalibration(const Uuid& sessionID);

  // Requests that arrived before the trust check of `heldRequestsPairing_`'s
  // host finished, with their senders, in arrival order.
  std::vector<std::pair<DeviceSessionRequest, DeviceID>> heldDeviceSessionRequests_;
  std::weak_ptr<AppPairingSession> heldRequestsPairing_;
  // The stream identifiers of the video sessions of `issuedStreamIDsPairing_`:
  // its video key and the frame sequence make the frame nonces, so a stream
  // identifier is never issued twice under one pairing.
  std::set<std::uint16_t> issuedStreamIDs_;
  std::weak_ptr<AppPairingSession> issuedStreamIDsPairing_;

  ReceiverAppEnvironment environment_;
  std::function<void(ReceiverAppProperty)> observer_;

  // Published properties.
  PairingSessionState pairingState_{PairingSessionState::Idle{}};
  std::string statusMessage_;
  std::optional<PairingCode> displayedCode_;
  std::optional<std::string> approvalPeerName_;
  bool isStreaming_ = false;
  bool isRunning_ = false;
  std::optional<DisplayMode> streamMode_;
  std::optional<CursorOverlayConfiguration> cursorOverlayConfiguration_;
  DeviceSessionRoles activeSessionRoles_;
  DeviceSessionRoles readySessionRoles_;
  ConnectionPolicy connectionPolicy_ = ConnectionPolicy::automatic;
  bool hasSelectedConnectionPolicy_ = false;
  std::vector<std::string> localNetworkAddresses_;
  std::optional<ReceiverCalibrationPresentation> calibrationPresentation_;
  ReceiverCameraPermissionState cameraPermissionState_ = ReceiverCameraPermissionState::notRequested;
  RemoteInputCapabilities grantedInputCapabilities_;
  std::vector<TrustedPeerRecord> trustedHosts_;
  std::optional<std::string> trustedHostsReadError_;
  DisplayAppearanceConfiguration displayAppearance_;
  std::string receiverName_;
  bool inputCaptureEnabled_ = true;
  std::optional<std::string> settingsErrorMessage_;

  // Plain fields.
  std::shared_ptr<SampleBufferVideoRenderer> renderer_;
  std::shared_ptr<LatestCursorPacketStore> cursorPacketStore_;
  DeviceID receiverID_;
  std::optional<DeviceIdentity> identity_;
  std::optional<std::string> identityErrorMessage_;
  std::shared_ptr<TrustedPeerStore> trustedPeers_;
  PairingAdmissionController pairingAdmission_{PairingAdmissionController::receiverEndpointAttemptLimit,
                                               PairingAdmissionController::receiverGlobalAttemptLimit,
                                               PairingAdmissionController::receiverWindowSeconds};
  std::shared_ptr<AppAdvertiser> advertiser_;
  std::optional<platform::TaskHandle> advertiserRetryTask_;
  int advertiserRetryAttempt_ = 0;
  // Whether advertiser_ reported its listener up (see isListening()).
  bool advertiserListening_ = false;
  // Whether advertiser_'s latest report was ready: its service stands
  // published, and a tear-down that keeps it says at once that the receiver
  // waits again.
  bool advertiserPublished_ = false;
  // Connections refused by the admission limits since the last log line,
  // which sums them at most once a refusalSummaryInterval, from the first
  // of them (on the main executor's clock).
  std::uint64_t refusedConnections_ = 0;
  std::uint64_t refusalsCountedSinceNanoseconds_ = 0;
  std::optional<platform::TaskHandle> refusalSummaryTask_;
  // Connections have been refused and new hosts may still be: the waiting
  // text would not be true. Outlives a stop, as the limits do.
  bool refusalInForce_ = false;
  std::uint64_t lastRefusalAtNanoseconds_ = 0;
  std::optional<platform::TaskHandle> refusalStatusTask_;
  // While the status tells of refused connections: what it says without
  // them. Any other status ends it.
  std::optional<std::string> statusUnderRefusal_;
  // Counts the status changes, so that a task told later can see whether
  // anything has been told since.
  std::uint64_t statusChanges_ = 0;
  // The host's session once its host has proved itself; before, the attempt
  // the window shows, one of `pendingPairings_`.
  std::shared_ptr<AppPairingSession> pairing_;
  // In admission order, oldest first; empty once a host has proved itself.
  std::vector<PendingPairing> pendingPairings_;
  // The code every attempt of the running round checks.
  std::optional<PairingCode> pendingPairingCode_;
  // The session the user asked to close (compared by identity only).
  const AppPairingSession* locallyRequestedDisconnectPairingID_ = nullptr;
  // The approval timer of the host's session.
  std::optional<platform::TaskHandle> pairingTimeoutTask_;
  std::optional<platform::TaskHandle> inactiveSessionGraceTask_;
  std::optional<platform::TaskHandle> viewportUpdateTask_;
  std::optional<platform::TaskHandle> touchLeaseTask_;
  std::optional<ActiveReceiverTouch> activeTouchLease_;
  std::optional<RemoteInputGrant> activeInputGrant_;
  std::uint64_t inputGrantSequence_ = 0;
  std::optional<RemoteInputEvent> pendingPointerMove_;
  std::optional<WindowTransferRequest> pendingWindowTransferRequest_;
  std::optional<platform::TaskHandle> inputGrantRenewalTask_;
  RemoteInputCapabilities lastRequestedInputCapabilities_;
  std::optional<PairedPeer> pairedPeer_;
  std::optional<DeviceSessionRequest> activeSessionRequest_;
  std::optional<Uuid> activeDeviceClockGeneration_;
  std::optional<DeviceClockCalibration> activeDeviceClockCalibration_;
  std::shared_ptr<ReceiverStreamSession> videoSession_;
  std::optional<Bytes> videoSessionToken_;
  std::optional<Uuid> activeStreamConfigurationID_;
  std::shared_ptr<CursorPacketReceiving> cursorReceiver_;
  ReceiverDescriptor descriptor_;
  LinkKind activeLinkKind_ = LinkKind::other;
  std::optional<ActiveReceiverCalibration> activeCalibration_;
  std::optional<Uuid> completedCalibrationSessionID_;
};

}  // namespace quorvex
