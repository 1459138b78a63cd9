// The ordered checks of surround outputs and speaker groups.
#include "core/surround/surround_layout_validator.h"

#include <algorithm>
#include <unordered_set>

#include "core/codec/control_characters.h"
#include "core/codec/finite_range.h"
#include "platform/unicode.h"

namespace quorvex {
namespace {

using ValidationError = SurroundLayoutValidationError;
using Limits = SurroundSystemLimits;

// A scalar's UTF-8 length is set by its range: U+0041 takes 1 byte, U+00E9 takes 2, U+20AC takes 3
// and U+1F600 takes 4.
std::size_t utf8ByteCount(char32_t scalar) {
  if (scalar < 0x80) return 1;
  if (scalar < 0x800) return 2;
  if (scalar < 0x10000) return 3;
  return 4;
}

// Only leading and trailing whitespace and newlines are dropped, and inner spaces count. For
// example, "  Den room " gives 8 bytes.
std::size_t trimmedUTF8ByteCount(std::string_view text) {
  const std::u32string scalars = platform::unicode::scalars(text);
  auto first = std::find_if_not(scalars.begin(), scalars.end(), platform::unicode::isWhiteSpaceOrNewline);
  // The backward search stops at `first`, so an all-whitespace name gives `last == first` and 0
  // bytes. `.base()` turns the reverse iterator into the position just past the last non-space
  // scalar.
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
  // `all_of` stops at the first value that fails to insert, so the scan ends early on a repeat.
  return !std::all_of(values.begin(), values.end(), [&](const T& value) { return seen.insert(value).second; });
}

template <class T>
bool contains(const std::vector<T>& values, const T& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// Every check reports the same invalidCapabilities, in this order: rates present, rates distinct,
// rates in range, codecs present, codecs distinct, channel count in range.
void SurroundOutputCapabilities::validate() const {
  require(!supportedSampleRates.empty(), ValidationError::invalidCapabilities);
  require(!hasRepeats(supportedSampleRates), ValidationError::invalidCapabilities);
  require(std::all_of(supportedSampleRates.begin(), supportedSampleRates.end(),
                      [](std::uint32_t rate) {
                        return rate >= Limits::minimumSampleRateHz && rate <= Limits::maximumSampleRateHz;
                      }),
          ValidationError::invalidCapabilities);
  require(!supportedCodecs.empty(), ValidationError::invalidCapabilities);
  require(!hasRepeats(supportedCodecs), ValidationError::invalidCapabilities);
  require(maximumOutputChannelCount >= 1 && maximumOutputChannelCount <= Limits::maximumChannelsPerOutput,
          ValidationError::invalidCapabilities);
}

bool SurroundOutputCapabilities::meetsGroupPlaybackRequirements() const {
  // This does not call `validate` itself. Node validation below calls `validate` first, so
  // malformed capabilities never get this far.
  return contains(supportedSampleRates, Limits::requiredSampleRateHz) &&
         contains(supportedCodecs, AudioCodec::pcmInt16) && maximumOutputChannelCount != 0 && supportsScheduledPlayback;
}

bool SurroundLayoutValidator::isValidName(std::string_view name) {
  // An empty or whitespace-only name gives 0 bytes and fails. The control-character check gets the
  // untrimmed name.
  const std::size_t bytes = trimmedUTF8ByteCount(name);
  return bytes > 0 && bytes <= static_cast<std::size_t>(Limits::maximumNameUTF8ByteCount) &&
         !containsControlCharacter(name);
}

void SurroundLayoutValidator::validate(const std::vector<SurroundOutputNode>& outputNodes) {
  const auto count = static_cast<std::int64_t>(outputNodes.size());
  // The order of checks decides which error is reported. The total count comes first, then the
  // remote count, then the Mac count, then each node in list order.
  require(count >= Limits::minimumOutputCount && count <= Limits::maximumOutputCount,
          ValidationError::invalidOutputCount);
  const auto remote = std::count_if(outputNodes.begin(), outputNodes.end(),
                                    [](const SurroundOutputNode& node) { return isRemote(node.kind); });
  require(remote <= Limits::maximumRemoteOutputCount, ValidationError::tooManyRemoteOutputs);
  const auto macLocal = std::count_if(outputNodes.begin(), outputNodes.end(), [](const SurroundOutputNode& node) {
    return node.kind == SurroundOutputDeviceKind::macLocal;
  });
  // Up to one Mac output is allowed; zero passes.
  require(macLocal <= 1, ValidationError::multipleMacLocalOutputs);

  std::unordered_set<Uuid> nodeIDs;
  std::unordered_set<DeviceID> deviceIDs;
  for (const SurroundOutputNode& node : outputNodes) {
    // Within one node, the nil checks come before the duplicate checks, so a nil ID reports as
    // invalid even if it is repeated.
    require(!node.id.isNil(), ValidationError::invalidOutputNodeID);
    require(!node.deviceID.rawValue.isNil(), ValidationError::invalidDeviceID);
    require(nodeIDs.insert(node.id).second, ValidationError::duplicateOutputNode);
    require(deviceIDs.insert(node.deviceID).second, ValidationError::duplicateDevice);
    require(isValidName(node.displayName), ValidationError::invalidDisplayName);
    // This throws before the playback check, so malformed capabilities report invalidCapabilities
    // rather than unsupportedOutputCapabilities.
    node.capabilities.validate();
    require(node.capabilities.meetsGroupPlaybackRequirements(), ValidationError::unsupportedOutputCapabilities);
  }
}

void SurroundLayoutValidator::validate(const SurroundSpeakerGroup& group,
                                       const std::vector<SurroundOutputNode>& outputNodes) {
  validate(outputNodes);
  require(!group.id.isNil(), ValidationError::invalidGroupID);
  require(isValidName(group.name), ValidationError::invalidGroupName);
  // Equal counts, together with the per-assignment checks that each node is known and used once,
  // give every node exactly one assignment.
  require(group.assignments.size() == outputNodes.size(), ValidationError::missingAssignment);

  std::unordered_set<Uuid> nodeIDs;
  for (const SurroundOutputNode& node : outputNodes) nodeIDs.insert(node.id);
  std::unordered_set<Uuid> assignmentIDs;
  std::unordered_set<Uuid> assignedNodeIDs;
  std::unordered_set<SurroundChannelRole> roles;
  for (const SurroundSpeakerAssignment& assignment : group.assignments) {
    require(!assignment.id.isNil(), ValidationError::invalidAssignmentID);
    require(assignmentIDs.insert(assignment.id).second, ValidationError::duplicateAssignment);
    require(nodeIDs.contains(assignment.outputNodeID), ValidationError::unknownOutputNode);
    require(assignedNodeIDs.insert(assignment.outputNodeID).second, ValidationError::duplicateAssignment);
    // Roles must be distinct across all assignments, disabled ones included.
    require(roles.insert(assignment.channelRole).second, ValidationError::duplicateChannelAssignment);
    require(isFiniteWithin(assignment.gain, Limits::minimumGain, Limits::maximumGain), ValidationError::invalidGain);
    require(isFiniteWithin(assignment.delayTrimMilliseconds, Limits::minimumDelayTrimMilliseconds,
                           Limits::maximumDelayTrimMilliseconds),
            ValidationError::invalidDelayTrim);
    // An absent distance skips the check. A distance of exactly 0 passes.
    if (assignment.distanceFromListenerMeters) {
      require(isFiniteWithin(*assignment.distanceFromListenerMeters, 0.0, Limits::maximumDistanceFromListenerMeters),
              ValidationError::invalidDistance);
    }
  }
  // The steps above already make the sets equal; this is the coverage rule
  // itself, kept so that it holds whatever becomes of them.
  require(assignedNodeIDs == nodeIDs, ValidationError::missingAssignment);

  // Disabled assignments still cover their nodes above but are not counted here, so a fully
  // covered group can still fail when too many are disabled.
  const auto enabled = static_cast<std::int64_t>(group.enabledAssignments().size());
  require(enabled >= Limits::minimumOutputCount && enabled <= Limits::maximumOutputCount,
          ValidationError::invalidActiveOutputCount);

  // A Mac node counts once it has an assignment, even a disabled one, because `assignedNodeIDs`
  // holds every assignment's node.
  const bool hasMacOutput = std::any_of(outputNodes.begin(), outputNodes.end(), [&](const SurroundOutputNode& node) {
    return node.kind == SurroundOutputDeviceKind::macLocal && assignedNodeIDs.contains(node.id);
  });
  require(hasMacOutput == group.includesMacLocalOutput, ValidationError::macInclusionMismatch);
}

}  // namespace quorvex
