/*
 * Validates a room set-up and defines the JSON codecs of its three records. The configuration
 * checks its identifiers and counts, then validates each speaker and listener node in order. It
 * rejects duplicate node ids and speaker devices and throws the first failure it meets.
 */
#include "core/correction/acoustic_space_configuration.h"

#include "core/codec/json_codec.h"

#include <cmath>
#include <unordered_set>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(SpeakerNode)
QV_RECORD_JSON(ListenerNode)
QV_RECORD_JSON(AdaptiveAcousticSpaceConfiguration)

namespace {

using SpaceLimits = AdaptiveAcousticSpaceLimits;

}  // namespace

void SpeakerNode::validate() const {
  using enum AdaptiveAcousticSpaceValidationError;
  // A placement revision of 0 is refused, so every valid speaker has revision 1 or more.
  if (id.isNil() || deviceID.rawValue.isNil() || placementRevision == 0) fail(invalidIdentifier);
  // std::string holds the UTF-8 bytes, so its size is the byte count the limit is in.
  if (deviceModelIdentifier.empty() || deviceModelIdentifier.size() > SpaceLimits::maximumDeviceModelIdentifierBytes) {
    fail(invalidDeviceModelIdentifier);
  }
  if (routeFingerprint.empty() || routeFingerprint.size() > SpaceLimits::maximumRouteFingerprintBytes) {
    fail(invalidRouteFingerprint);
  }
  position.validate();
  orientation.validate();
  timing.validate();
  capabilities.validate();
}

void ListenerNode::validate() const {
  using enum AdaptiveAcousticSpaceValidationError;
  if (id.isNil() || placementRevision == 0) fail(invalidListener);
  // The finite check refuses NaN and infinities, and the range is closed, so 0 and 1 both pass.
  if (!(std::isfinite(positionConfidence) && positionConfidence >= 0 && positionConfidence <= 1)) {
    fail(invalidListener);
  }
  // Unlike confidence, a weight of 0 fails, so the range is (0, 1].
  if (!(std::isfinite(optimizationWeight) && optimizationWeight > 0 && optimizationWeight <= 1)) {
    fail(invalidListener);
  }
  // An absent reference device is allowed, and only a present but nil one fails.
  if (referenceDeviceID && referenceDeviceID->rawValue.isNil()) fail(invalidListener);
  position.validate();
  if (orientation) orientation->validate();
}

void AdaptiveAcousticSpaceConfiguration::validate() const {
  using enum AdaptiveAcousticSpaceValidationError;
  if (configurationID.isNil() || layoutRevision.isNil()) fail(invalidIdentifier);
  auto speakerCount = static_cast<std::int64_t>(speakerNodes.size());
  if (speakerCount < SpaceLimits::minimumSpeakerCount || speakerCount > SpaceLimits::maximumSpeakerCount) {
    fail(invalidSpeakerCount);
  }
  std::unordered_set<Uuid> speakerNodeIDs;
  std::unordered_set<DeviceID> speakerDevices;
  std::int64_t localCount = 0;
  for (const auto& speaker : speakerNodes) {
    speaker.validate();
    // insert reports false in second when the id is already present. Since the node is validated
    // first, a faulty node reports its own error before any duplicate error.
    if (!speakerNodeIDs.insert(speaker.id).second) fail(duplicateSpeakerNode);
    if (!speakerDevices.insert(speaker.deviceID).second) fail(duplicateSpeakerDevice);
    if (speaker.kind == AcousticSpeakerDeviceKind::macLocal) ++localCount;
  }
  if (localCount > 1) fail(multipleMacLocalSpeakers);
  // Remote speakers are all nodes that are not macLocal, so five nodes with one local Mac give 4
  // remote.
  if (speakerCount - localCount > SpaceLimits::maximumRemoteSpeakerCount) fail(tooManyRemoteSpeakers);

  auto listenerCount = static_cast<std::int64_t>(listenerNodes.size());
  // The allowed listener range depends on the optimization mode.
  if (listenerCount < fewestListeners(optimizationMode) || listenerCount > mostListeners(optimizationMode)) {
    fail(invalidListenerCount);
  }
  std::unordered_set<Uuid> listenerNodeIDs;
  for (const auto& listener : listenerNodes) {
    listener.validate();
    if (!listenerNodeIDs.insert(listener.id).second) fail(duplicateListenerNode);
  }
}

}  // namespace quorvex
