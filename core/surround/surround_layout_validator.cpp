// The ordered checks of surround outputs and speaker groups.
#include "core/surround/surround_layout_validator.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/codec/control_characters.h"
#include "platform/unicode.h"

namespace quorvex {
namespace {

using Error = SurroundLayoutValidationError;
using Limits = SurroundSystemLimits;

void require(bool condition, Error error) {
  if (!condition) fail(error);
}

std::size_t utf8ByteCount(char32_t scalar) {
  if (scalar < 0x80) return 1;
  if (scalar < 0x800) return 2;
  if (scalar < 0x10000) return 3;
  return 4;
}

std::size_t trimmedUTF8ByteCount(std::string_view text) {
  const std::u32string scalars = platform::unicode::scalars(text);
  auto first = std::find_if_not(scalars.begin(), scalars.end(), platform::unicode::isWhiteSpaceOrNewline);
  auto last =
      std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first), platform::unicode::isWhiteSpaceOrNewline)
          .base();
  std::size_t bytes = 0;
  for (auto it = first; it != last; ++it) bytes += utf8ByteCount(*it);
  return bytes;
}

// A device reports these lists; a set keeps a long one from costing quadratic time.
template <class T>
bool hasRepeats(const std::vector<T>& values) {
  std::unordered_set<T> seen;
  return !std::all_of(values.begin(), values.end(), [&](const T& value) { return seen.insert(value).second; });
}

template <class T>
bool contains(const std::vector<T>& values, const T& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Written so that NaN fails: a comparison with NaN is false.
bool isWithin(double value, double minimum, double maximum) { return value >= minimum && value <= maximum; }

}  // namespace

void SurroundOutputCapabilities::validate() const {
  require(!supportedSampleRates.empty(), Error::invalidCapabilities);
  require(!hasRepeats(supportedSampleRates), Error::invalidCapabilities);
  require(std::all_of(supportedSampleRates.begin(), supportedSampleRates.end(),
                      [](std::uint32_t rate) {
                        return rate >= Limits::minimumSampleRateHz && rate <= Limits::maximumSampleRateHz;
                      }),
          Error::invalidCapabilities);
  require(!supportedCodecs.empty(), Error::invalidCapabilities);
  require(!hasRepeats(supportedCodecs), Error::invalidCapabilities);
  require(maximumOutputChannelCount >= 1 && maximumOutputChannelCount <= Limits::maximumChannelsPerOutput,
          Error::invalidCapabilities);
}

bool SurroundOutputCapabilities::meetsGroupPlaybackRequirements() const {
  return contains(supportedSampleRates, Limits::requiredSampleRateHz) &&
         contains(supportedCodecs, AudioCodec::pcmInt16) && maximumOutputChannelCount != 0 && supportsScheduledPlayback;
}

bool SurroundLayoutValidator::isValidName(std::string_view name) {
  const std::size_t bytes = trimmedUTF8ByteCount(name);
  return bytes > 0 && bytes <= static_cast<std::size_t>(Limits::maximumNameUTF8ByteCount) &&
         !containsControlCharacter(name);
}

void SurroundLayoutValidator::validate(const std::vector<SurroundOutputNode>& outputNodes) {
  const auto count = static_cast<std::int64_t>(outputNodes.size());
  require(count >= Limits::minimumOutputCount && count <= Limits::maximumOutputCount, Error::invalidOutputCount);
  const auto remote = std::count_if(outputNodes.begin(), outputNodes.end(),
                                    [](const SurroundOutputNode& node) { return isRemote(node.kind); });
  require(remote <= Limits::maximumRemoteOutputCount, Error::tooManyRemoteOutputs);
  const auto macLocal = std::count_if(outputNodes.begin(), outputNodes.end(), [](const SurroundOutputNode& node) {
    return node.kind == SurroundOutputDeviceKind::macLocal;
  });
  require(macLocal <= 1, Error::multipleMacLocalOutputs);

  std::unordered_set<Uuid> nodeIDs;
  std::unordered_set<DeviceID> deviceIDs;
  for (const SurroundOutputNode& node : outputNodes) {
    require(!node.id.isNil(), Error::invalidOutputNodeID);
    require(!node.deviceID.rawValue.isNil(), Error::invalidDeviceID);
    require(nodeIDs.insert(node.id).second, Error::duplicateOutputNode);
    require(deviceIDs.insert(node.deviceID).second, Error::duplicateDevice);
    require(isValidName(node.displayName), Error::invalidDisplayName);
    node.capabilities.validate();
    require(node.capabilities.meetsGroupPlaybackRequirements(), Error::unsupportedOutputCapabilities);
  }
}

void SurroundLayoutValidator::validate(const SurroundSpeakerGroup& group,
                                       const std::vector<SurroundOutputNode>& outputNodes) {
  validate(outputNodes);
  require(!group.id.isNil(), Error::invalidGroupID);
  require(isValidName(group.name), Error::invalidGroupName);
  require(group.assignments.size() == outputNodes.size(), Error::missingAssignment);

  std::unordered_set<Uuid> nodeIDs;
  for (const SurroundOutputNode& node : outputNodes) nodeIDs.insert(node.id);
  std::unordered_set<Uuid> assignmentIDs;
  std::unordered_set<Uuid> assignedNodeIDs;
  std::unordered_set<SurroundChannelRole> roles;
  for (const SurroundSpeakerAssignment& assignment : group.assignments) {
    require(!assignment.id.isNil(), Error::invalidAssignmentID);
    require(assignmentIDs.insert(assignment.id).second, Error::duplicateAssignment);
    require(nodeIDs.contains(assignment.outputNodeID), Error::unknownOutputNode);
    require(assignedNodeIDs.insert(assignment.outputNodeID).second, Error::duplicateAssignment);
    require(roles.insert(assignment.channelRole).second, Error::duplicateChannelAssignment);
    require(std::isfinite(assignment.gain) && assignment.gain >= Limits::minimumGain &&
                assignment.gain <= Limits::maximumGain,
            Error::invalidGain);
    require(isWithin(assignment.delayTrimMilliseconds, Limits::minimumDelayTrimMilliseconds,
                     Limits::maximumDelayTrimMilliseconds),
            Error::invalidDelayTrim);
    if (assignment.distanceFromListenerMeters) {
      require(isWithin(*assignment.distanceFromListenerMeters, 0.0, Limits::maximumDistanceFromListenerMeters),
              Error::invalidDistance);
    }
  }
  // The steps above already make the sets equal; this is the coverage rule
  // itself, kept so that it holds whatever becomes of them.
  require(assignedNodeIDs == nodeIDs, Error::missingAssignment);

  const auto enabled = static_cast<std::int64_t>(group.enabledAssignments().size());
  require(enabled >= Limits::minimumOutputCount && enabled <= Limits::maximumOutputCount,
          Error::invalidActiveOutputCount);

  const bool hasMacOutput = std::any_of(outputNodes.begin(), outputNodes.end(), [&](const SurroundOutputNode& node) {
    return node.kind == SurroundOutputDeviceKind::macLocal && assignedNodeIDs.contains(node.id);
  });
  require(hasMacOutput == group.includesMacLocalOutput, Error::macInclusionMismatch);
}

}  // namespace quorvex
