// One room set-up: two to five speakers (the local Mac and remote iPads and
// iPhones), the listener positions, and the mode that says whom the sound is
// tuned for. A speaker's placement revision changes when it is moved and its
// route fingerprint when its audio route changes; corrections bind to both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_primitives.h"
#include "core/correction/listener_optimization_mode.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct SpeakerNode {
  Uuid id;  // the node within its configuration
  DeviceID deviceID;
  AcousticSpeakerDeviceKind kind = AcousticSpeakerDeviceKind::macLocal;
  std::string deviceModelIdentifier;  // 1…128 bytes of UTF-8
  AcousticVector3 position;
  AcousticOrientation orientation;
  std::uint64_t placementRevision = 0;
  Bytes routeFingerprint;  // 1…128 bytes
  SpeakerTimingState timing;
  SpeakerAcousticCapabilities capabilities;

  // Throws Failure<AdaptiveAcousticSpaceValidationError>: invalidIdentifier,
  // invalidDeviceModelIdentifier, invalidRouteFingerprint, then the errors of
  // position, orientation, timing and capabilities, in that order. The kind
  // is left to the configuration.
  void validate() const;

  QV_RECORD(SpeakerNode, id, deviceID, kind, deviceModelIdentifier, position, orientation, placementRevision,
            routeFingerprint, timing, capabilities)
};

struct ListenerNode {
  Uuid id;
  AcousticVector3 position;
  std::optional<AcousticOrientation> orientation;  // absent when the facing is unknown
  std::optional<DeviceID> referenceDeviceID;
  double positionConfidence = 0;  // 0…1
  double optimizationWeight = 0;  // above 0, at most 1
  std::uint64_t placementRevision = 0;

  // Throws Failure<AdaptiveAcousticSpaceValidationError>: invalidListener
  // for its own fields, then the errors of position and orientation.
  void validate() const;

  QV_RECORD(ListenerNode, id, position, orientation, referenceDeviceID, positionConfidence, optimizationWeight,
            placementRevision)
};

struct AdaptiveAcousticSpaceConfiguration {
  Uuid configurationID;
  Uuid layoutRevision;
  std::vector<SpeakerNode> speakerNodes;
  std::vector<ListenerNode> listenerNodes;
  ListenerOptimizationMode optimizationMode = ListenerOptimizationMode::personal;

  // Throws the first Failure<AdaptiveAcousticSpaceValidationError>: the
  // identifiers, the speaker count, each speaker node and its duplicates,
  // at most one local Mac and four remote speakers, the listener count of
  // the mode, each listener node and its duplicates. Speaker and listener
  // identities are separate: a listener may share a speaker node's id.
  void validate() const;

  QV_RECORD(AdaptiveAcousticSpaceConfiguration, configurationID, layoutRevision, speakerNodes, listenerNodes,
            optimizationMode)
};

}  // namespace quorvex
