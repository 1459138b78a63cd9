// Whether a list of outputs can form a surround layout, and whether a speaker
// group is consistent with the outputs it names. Checks run in a fixed order
// and the first failure is thrown, so every input has exactly one answer.
#pragma once

#include <string_view>
#include <vector>

#include "core/codec/json_record.h"
#include "core/surround/surround_output.h"
#include "core/surround/surround_speaker_group.h"

namespace quorvex {

enum class SurroundLayoutValidationError {
  invalidOutputCount,
  tooManyRemoteOutputs,
  multipleMacLocalOutputs,
  invalidOutputNodeID,
  invalidDeviceID,
  duplicateOutputNode,
  duplicateDevice,
  invalidDisplayName,
  invalidCapabilities,
  unsupportedOutputCapabilities,
  invalidGroupID,
  invalidGroupName,
  invalidAssignmentID,
  duplicateAssignment,
  unknownOutputNode,
  missingAssignment,
  duplicateChannelAssignment,
  invalidActiveOutputCount,
  invalidGain,
  invalidDelayTrim,
  invalidDistance,
  macInclusionMismatch,
};
QV_STRING_ENUM(SurroundLayoutValidationError, invalidOutputCount, tooManyRemoteOutputs, multipleMacLocalOutputs,
               invalidOutputNodeID, invalidDeviceID, duplicateOutputNode, duplicateDevice, invalidDisplayName,
               invalidCapabilities, unsupportedOutputCapabilities, invalidGroupID, invalidGroupName,
               invalidAssignmentID, duplicateAssignment, unknownOutputNode, missingAssignment,
               duplicateChannelAssignment, invalidActiveOutputCount, invalidGain, invalidDelayTrim, invalidDistance,
               macInclusionMismatch)

struct SurroundLayoutValidator {
  // Both throw Failure<SurroundLayoutValidationError>; the group form checks
  // the outputs first.
  static void validate(const std::vector<SurroundOutputNode>& outputNodes);
  static void validate(const SurroundSpeakerGroup& group, const std::vector<SurroundOutputNode>& outputNodes);

  // The rule for output display names and group names: not empty and at most
  // 128 UTF-8 bytes once trimmed of white space and line breaks, and no
  // control or format character anywhere in the untrimmed text (so a
  // trailing line break fails although trimming would drop it).
  static bool isValidName(std::string_view name);
};

}  // namespace quorvex
